// The alias and attached-database pickers' models: the alias rule as the
// user types, the proposal the dialog opens with, the one validator row,
// and the detach list that never offers main or temp.
#include "Korvane.PickAlias.h"
#include "Korvane.SelectAttachedDatabase.h"

#include "Zel.ObjectEditor.PickListProp.h"
#include "Zel.System.Classes.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(PickAlias, TheRuleAsTheUserTypes)
{
    TPickAliasContext context;
    context.Aliases() = {u"shop"_s, u"Orders"_s, u"main"_s};
    // Orders is both taken and the proposal, so it must be exempt from the check for existing
    // aliases.
    context.SetDefaultAlias(u"Orders"_s);
    struct Case
    {
        QString Typed;
        QString Error;
    };
    const Case cases[] = {
        {u"orders"_s, QString()},                 // the proposal itself, in another letter case
        {u"SHOP"_s, u"Alias already exists"_s},   // taken, letter case aside
        {u"   "_s, u"Alias is blank"_s},
        {QString(), u"Alias is blank"_s},
        {u"new one"_s, QString()},
    };
    TPickAlias pick;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Typed.toStdString());
        pick.SetAlias(c.Typed);
        // The old entry proves that Validate clears the list before it adds its own message, since
        // a valid alias has to leave it empty.
        QStringList errors {u"left from before"_s};
        context.Validate(&pick, errors);
        EXPECT_EQ(errors, c.Error.isEmpty() ? QStringList() : QStringList {c.Error});
        EXPECT_EQ(context.IsValid(&pick), c.Error.isEmpty());
    }
    EXPECT_EQ(context.GetValidatorRows(), 1);
    // The last alias typed was "new one"; the proposal replaces it in its own spelling, not as the
    // "orders" typed earlier.
    context.SetDefault(&pick);
    EXPECT_EQ(pick.Alias(), u"Orders"_s);
}

TEST(PickAlias, ViewModelsAreMadeOnlyForTheirOwnClass)
{
    TPickAliasContext aliasContext;
    aliasContext.Aliases() = {u"shop"_s};
    // A context answers with nullptr for the other picker's class, and the same is checked the
    // other way round below.
    EXPECT_EQ(aliasContext.CreateViewModel(&TSelectAttachedDatabase::staticMetaObject), nullptr);
    const auto aliasModel = aliasContext.CreateViewModel(&TPickAlias::staticMetaObject);
    ASSERT_NE(aliasModel, nullptr);
    EXPECT_EQ(aliasModel->Title(), u"Select Alias"_s);
    EXPECT_FALSE(aliasModel->ShowApplyButton());
    auto* alias = qobject_cast<TPickListProperty*>(aliasModel->GetPropertyByName(u"Alias"_s));
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ(alias->EditorType(), plDropDown);
    QStringList offered;
    // The names are fetched when the list is asked for, and the handler gets by without its first
    // two arguments.
    alias->OnGetItems(nullptr, nullptr, offered);
    EXPECT_EQ(offered, QStringList {u"shop"_s});

    TSelectAttachedDatabaseContext detachContext;
    // main and temp are left out whatever their letter case, so five names shrink to aux and
    // other, in their given order.
    detachContext.Aliases() = AttachedDatabaseNames({u"main"_s, u"TEMP"_s, u"aux"_s, u"Main"_s, u"other"_s});
    EXPECT_EQ(detachContext.Aliases(), (QStringList {u"aux"_s, u"other"_s}));
    EXPECT_EQ(AttachedDatabaseNames({u"main"_s, u"temp"_s}), QStringList());
    EXPECT_EQ(detachContext.CreateViewModel(&TPickAlias::staticMetaObject), nullptr);
    const auto detachModel = detachContext.CreateViewModel(&TSelectAttachedDatabase::staticMetaObject);
    ASSERT_NE(detachModel, nullptr);
    EXPECT_EQ(detachModel->Title(), u"Select Attached Database"_s);
    auto* choice = qobject_cast<TPickListProperty*>(detachModel->GetPropertyByName(u"Alias"_s));
    ASSERT_NE(choice, nullptr);
    // This editor takes a choice from the list, whereas the alias picker's plDropDown goes with a
    // name that may be new.
    EXPECT_EQ(choice->EditorType(), plDropDownList);
    // Here the lines are already filled in when the model is made, unlike the alias list, which
    // comes through OnGetItems.
    EXPECT_EQ(choice->Items()->Lines(), (QStringList {u"aux"_s, u"other"_s}));
    EXPECT_EQ(detachContext.GetValidatorRows(), 0);
}
