/*
 * Lets the user choose an alias in the object editor. PickAliasWithEditor puts the proposal into a
 * temporary TPickAlias and gives the context the aliases in use and the default. The context
 * builds the view model and checks the entry, and the choice is copied back only when the editor
 * accepts it.
 */
#include "Korvane.PickAlias.h"

#include "Korvane.DatabaseLifecycle.h"
#include "Zel.ObjectEditor.PickListProp.h"
#include "Zel.System.Classes.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.ResourceStrings.h"

using namespace Qt::StringLiterals;

void TPickAlias::SetAlias(const QString& Value)
{
    // An equal value sends no notification, so a handler that writes the same alias back does not
    // start another round.
    if (FAlias == Value)
        return;
    FAlias = Value;
    NotifyPropertyChanged(u"Alias"_s);
}

std::unique_ptr<TObjectViewModel> TPickAliasContext::CreateViewModel(TClass SourceClass)
{
    // Only the exact class matches; a class derived from TPickAlias gets no view model.
    if (SourceClass != &TPickAlias::staticMetaObject)
        return nullptr;
    auto vm = std::make_unique<TPickAliasViewModel>();
    vm->SetShowApplyButton(false);
    vm->SetTitle(LoadResString(u"Select Alias"_s));
    auto* alias = vm->Add<TPickListProperty>(u"Alias"_s, u"Label="_s + LoadResString(u"Alias"_s));
    alias->SetEditorType(plDropDown);
    // Items and display values get the same list, so each entry is shown as the alias it stands
    // for.
    alias->Items()->SetLines(FAliases);
    alias->DisplayValues()->SetLines(FAliases);
    alias->OnGetItems = TGetItemsEvent::Of<&TPickAliasContext::GetAliasItems>(this);
    return vm;
}

void TPickAliasContext::GetAliasItems(QObject*, QObject*, QStringList& Items)
{
    Items = FAliases;
}

void TPickAliasContext::Validate(QObject* Source, QStringList& Errors)
{
    Errors.clear();
    if (auto* pick = qobject_cast<TPickAlias*>(Source)) {
        // The rule lives in one place: the lifecycle's text prompt asks it too.
        const QString error = PickAliasError(pick->Alias(), FAliases, FDefaultAlias);
        if (!error.isEmpty())
            Errors.append(error);
    }
}

void TPickAliasContext::SetDefault(QObject* Source)
{
    // An object of another class is left untouched.
    if (auto* pick = qobject_cast<TPickAlias*>(Source))
        pick->SetAlias(FDefaultAlias);
}

bool PickAliasWithEditor(QString& Alias, const QStringList& Aliases, const QString& DefaultAlias)
{
    TPickAlias pick;
    pick.SetAlias(Alias);
    auto context = std::make_shared<TPickAliasContext>();
    context->Aliases() = Aliases;
    context->SetDefaultAlias(DefaultAlias);
    context->SetAcceptSameValue(true);
    // The context is shared with the editor, while pick stays on this stack frame and must not be
    // used after the function returns.
    if (!ObjectEditor()->EditObject(&pick, context))
        return false;
    Alias = pick.Alias();
    return true;
}

ZEL_REGISTER_CLASS(TPickAlias)

namespace {
const TUnitRegistration unitReg("Korvane.PickAlias", uoRegistrations + 70,
                                [] { RegisterObjectViewModelClass<TPickAliasViewModel>(); });
} // namespace
