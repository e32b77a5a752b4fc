/*
 * Asks for one text by handing a TInputQuery to the object editor. InputQuery fills the object
 * with the incoming text and passes a context along, which supplies the view model with its single
 * row and the text that a buffer opens with; the result is then read back from the object.
 * InputBox is a shorter form of the same call.
 */
#include "Zel.Dialogs.h"

#include "Zel.ObjectEditor.StringProp.h"
#include "Zel.System.Classes.h"
#include "Zel.System.Initialization.h"

using namespace Qt::StringLiterals;

void TInputQuery::SetValue(const QString& Value)
{
    // An equal text ends here, so that listeners hear of real changes only.
    if (FValue == Value)
        return;
    FValue = Value;
    NotifyPropertyChanged(u"Value"_s);
}

TInputQueryContext::TInputQueryContext(QString DefaultValue, QString Caption, QString Prompt, bool ShowGutter,
                                       bool Multiline)
    : FDefaultValue(std::move(DefaultValue)), FCaption(std::move(Caption)), FPrompt(std::move(Prompt)),
      FShowGutter(ShowGutter), FMultiline(Multiline)
{
}

std::unique_ptr<TObjectViewModel> TInputQueryContext::CreateViewModel(TClass SourceClass)
{
    // The row built below is for TInputQuery's Value, so a different class gets null.
    if (SourceClass != &TInputQuery::staticMetaObject)
        return nullptr;
    auto vm = std::make_unique<TInputQueryViewModel>();
    vm->SetShowApplyButton(false);
    vm->SetTitle(FCaption);
    // One flag drives two settings: with Multiline the row is added as
    // Syntax=Text,AlignToClient=True and its MultiLine attribute is True as well.
    const QString flag = FMultiline ? u"True"_s : u"False"_s;
    TProperty* value = vm->Add<TStringProperty>(u"Value"_s, u"Syntax=Text,AlignToClient="_s + flag);
    value->SetValue(ZelAttributeKeys::Label, FPrompt);
    value->SetValue(ZelAttributeKeys::ShowGutter, FShowGutter ? u"True"_s : u"False"_s);
    value->SetValue(ZelAttributeKeys::MultiLine, flag);
    return vm;
}

void TInputQueryContext::SetDefault(QObject* Source)
{
    if (auto* query = qobject_cast<TInputQuery*>(Source))
        query->SetValue(FDefaultValue);
}

bool InputQuery(const QString& Caption, const QString& Prompt, QString& Value, const QString& DefaultValue,
                bool AcceptSameValue, bool ShowGutter, bool Multiline)
{
    TInputQuery query;
    query.SetValue(Value);
    auto context = std::make_shared<TInputQueryContext>(DefaultValue, Caption, Prompt, ShowGutter, Multiline);
    context->SetAcceptSameValue(AcceptSameValue);
    if (!ObjectEditor()->EditObject(&query, context))
        return false;
    Value = query.Value();
    return true;
}

QString InputBox(const QString& Caption, const QString& Prompt, const QString& Default, bool ShowGutter, bool Multiline)
{
    QString value = Default;
    return InputQuery(Caption, Prompt, value, Default, false, ShowGutter, Multiline) ? value : Default;
}

ZEL_REGISTER_CLASS(TInputQuery)

namespace {

const TUnitRegistration unitReg("Zel.Dialogs", uoRegistrations + 70,
                                [] { RegisterObjectViewModelClass<TInputQueryViewModel>(); });

} // namespace
