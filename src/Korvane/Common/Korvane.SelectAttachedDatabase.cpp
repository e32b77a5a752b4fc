/*
 * Asks which attached database to detach by editing a small one-property object in the object
 * editor. The entry function filters the schema names and passes them in a context; when the
 * editor asks that context for a view model, it builds one pick-list row from the names. The
 * chosen name comes back through the edited object.
 */
#include "Korvane.SelectAttachedDatabase.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.ObjectEditor.PickListProp.h"
#include "Zel.System.Classes.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.ResourceStrings.h"

using namespace Qt::StringLiterals;

void TSelectAttachedDatabase::SetAlias(const QString& Value)
{
    if (FAlias == Value)
        return;
    FAlias = Value;
    NotifyPropertyChanged(u"Alias"_s);
}

std::unique_ptr<TObjectViewModel> TSelectAttachedDatabaseContext::CreateViewModel(TClass SourceClass)
{
    // Any class but the picker's own object gets nullptr, so this context supplies no other model.
    if (SourceClass != &TSelectAttachedDatabase::staticMetaObject)
        return nullptr;
    auto vm = std::make_unique<TSelectAttachedDatabaseViewModel>();
    vm->SetShowApplyButton(false);
    vm->SetTitle(LoadResString(u"Select Attached Database"_s));
    auto* alias = vm->Add<TPickListProperty>(u"Alias"_s, u"Label="_s + LoadResString(u"Alias"_s));
    // Only a listed name can be chosen: detaching takes no typed text.
    alias->SetEditorType(plDropDownList);
    alias->Items()->SetLines(FAliases);
    alias->DisplayValues()->SetLines(FAliases);
    return vm;
}

QStringList AttachedDatabaseNames(const QStringList& SchemaNames)
{
    QStringList names;
    // Order is kept: main, sales, TEMP, aux gives sales, aux.
    for (const QString& name : SchemaNames)
        if (!SameIdentifier(name, u"main"_s) && !SameIdentifier(name, u"temp"_s))
            names.append(name);
    return names;
}

bool SelectAttachedDatabaseWithEditor(const QStringList& Aliases, QString& Alias)
{
    TSelectAttachedDatabase select;
    select.SetAlias(Alias);
    auto context = std::make_shared<TSelectAttachedDatabaseContext>();
    context->Aliases() = AttachedDatabaseNames(Aliases);
    // The caller's Alias is written only after an accepted, non-empty choice; on false it keeps
    // its old value.
    if (!ObjectEditor()->EditObject(&select, context) || select.Alias().isEmpty())
        return false;
    Alias = select.Alias();
    return true;
}

ZEL_REGISTER_CLASS(TSelectAttachedDatabase)

namespace {
const TUnitRegistration unitReg("Korvane.SelectAttachedDatabase", uoRegistrations + 70,
                                [] { RegisterObjectViewModelClass<TSelectAttachedDatabaseViewModel>(); });
} // namespace
