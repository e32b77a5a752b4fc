/*
 * Sets up the property page shared by exports: a save-dialog file name, a read-only source and,
 * where wanted, radio group choices. The properties are bound by name, and the validation context
 * looks up the same "FileName" property on the edited object.
 */
#include "Korvane.ExportFileNameProp.h"

#include "Korvane.GridExportOptions.h"
#include "Zel.ObjectEditor.FileNameProp.h"
#include "Zel.ObjectEditor.PickListProp.h"
#include "Zel.ObjectEditor.StringProp.h"
#include "Zel.System.FileNameTypes.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QMetaProperty>

using namespace Qt::StringLiterals;

void TExportFileNameContext::Validate(QObject* Source, QStringList& Errors)
{
    // The inherited checks run first, even without a Source, and their errors are kept.
    TObjectEditorContext::Validate(Source, Errors);
    if (!Source)
        return;
    const QMetaObject* meta = Source->metaObject();
    const int index = meta->indexOfProperty("FileName");
    if (index < 0)
        return;
    const QMetaProperty property = meta->property(index);
    const int type = property.metaType().id();
    // Accepts a plain string or a TFileName; an object with no such property, or one of another
    // type, gets no error from this check.
    if (type != QMetaType::QString && type != QMetaType::fromType<TFileName>().id())
        return;
    const QVariant value = property.read(Source);
    const QString text = type == QMetaType::QString ? value.toString() : QString(value.value<TFileName>());
    if (text.isEmpty())
        Errors << LoadResString(u"A file name is required"_s);
}

IObjectEditorContextPtr CreateExportFileNameContext()
{
    auto context = std::make_shared<TExportFileNameContext>();
    context->SetAcceptSameValue(true);
    return context;
}

void AddExportFileNameProperty(TObjectViewModel* Page, const QString& DialogTitle, const QString& DefaultExt,
                               const QString& Filter, const QString& InitialDir)
{
    auto* file = Page->Add<TFileNameProperty>(u"FileName"_s, u"Label="_s + LoadResString(u"File Name"_s));
    file->SetIsSaveDialog(true);
    file->SetTitle(DialogTitle);
    file->SetDefaultExt(DefaultExt);
    file->SetFilter(Filter);
    file->SetInitialDir(InitialDir);
    // Adds the overwrite question to the options already set instead of replacing them.
    file->SetOptions(file->Options() | ofOverwritePrompt);
}

void AddExportSourceProperty(TObjectViewModel* Page)
{
    Page->Add<TStringProperty>(u"Source"_s, u"Label="_s + LoadResString(u"Source"_s) + u",ReadOnly=True"_s);
}

TPickListProperty* AddExportChoiceProperty(TObjectViewModel* Page, const QMetaObject* OptionClass, const QString& Name, const QString& Label,
                                           const QStringList& Choices)
{
    auto* property = Page->Add<TPickListProperty>(Name, QString());
    const QMetaObject* meta = OptionClass;
    // Name must be a property of OptionClass: for an unknown name the index is -1 and the meta
    // property passed on is invalid. Only the class description is read, so no option object is
    // needed.
    property->Initialize(meta->property(meta->indexOfProperty(Name.toLatin1().constData())));
    property->SetValue(ZelAttributeKeys::Label, Label);
    property->SetEditorType(plRadioGroup);
    // Cleared first, so the group shows exactly the given choices in their order.
    property->DisplayValues()->Clear();
    for (const QString& choice : Choices)
        property->DisplayValues()->Add(choice);
    return property;
}

void InitExportOptionsPage(TObjectViewModel* Page, const QString& Title, const QString& DialogTitle,
                           const QString& DefaultExt, const QString& Filter, const QString& FolderKey)
{
    Page->SetShowApplyButton(false);
    Page->SetTitle(Title);
    // The dialog's starting folder comes from the export settings under FolderKey. The file name
    // is added before the source.
    AddExportFileNameProperty(Page, DialogTitle, DefaultExt, Filter, ExportSettingsValue(FolderKey));
    AddExportSourceProperty(Page);
}
