/*
 * Checks the list of syntax colour schemes in three situations: reset to the defaults, completed
 * from a partial list, and written to and read back from a settings file. The tests rely on the
 * default order, which is SQL, JSON, Pascal and Lua, each light scheme followed by its dark one. A
 * scheme is identified by its language together with whether it is dark, and that pair decides
 * what counts as missing.
 */
#include "Korvane.SynHighlighters.h"

#include "Korvane.Settings.h"
#include "Zel.SynHighlighterSQLite.h"
#include "Zel.System.Classes.h"
#include "Zel.System.Rtti.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.SyntaxHighlighters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(SynHighlighters, EightSchemesInOrderWithTheirColours)
{
    TZelSyntaxHighlighterList list;
    // A list that already holds a Lua scheme shows that the reset replaces the content: appending
    // would give nine entries with Lua first.
    list.Add(new TSynLuaSyn);
    ResetDefaultHighlighters(&list);   // through the settings' hook
    ASSERT_EQ(list.Count(), 8);
    const struct { const char* cls; bool dark; } order[] = {
        {"TZelSynSQLiteSyn", false}, {"TZelSynSQLiteSyn", true}, {"TSynJSONSyn", false}, {"TSynJSONSyn", true},
        {"TSynPasSyn", false}, {"TSynPasSyn", true}, {"TSynLuaSyn", false}, {"TSynLuaSyn", true},
    };
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(list.Items(i)->metaObject()->className(), order[i].cls);
        EXPECT_EQ(list.Items(i)->IsDarkScheme(), order[i].dark);
    }
    const auto* light = qobject_cast<TZelSynSQLiteSyn*>(list.Items(0));
    const auto* dark = qobject_cast<TZelSynSQLiteSyn*>(list.Items(1));
    // Stops here if either cast failed, because the table below dereferences both pointers while
    // it is being built.
    ASSERT_TRUE(light && dark);
    // Colours are written blue, green, red from the high byte down, so 0x800000 is navy and
    // 0x0000FF is red.
    const struct { TSynHighlighterAttributes *l, *d; TColor lf, df; } sql[] = {
        {light->GetCommentAttri(), dark->GetCommentAttri(), 0x808080, 0xC0C0C0},
        {light->GetKeyAttri(), dark->GetKeyAttri(), 0x800000, 0xFFFF00},       // navy, aqua
        {light->GetStringAttri(), dark->GetStringAttri(), 0x008000, 0x00FF00},  // green, lime
        {light->GetNumberAttri(), dark->GetNumberAttri(), 0x008000, 0x00FF00},
        {light->GetPLSQLAttri(), dark->GetPLSQLAttri(), clBlack, clWhite},
        {light->GetIdentifierAttri(), dark->GetIdentifierAttri(), clBlack, clWhite},
    };
    for (const auto& a : sql) {
        SCOPED_TRACE(a.l->Name().toStdString());
        EXPECT_EQ(a.l->Foreground(), a.lf);
        EXPECT_EQ(a.d->Foreground(), a.df);
        EXPECT_EQ(a.l->Background(), clWhite);
        EXPECT_EQ(a.d->Background(), clBlack);
    }
    EXPECT_EQ(light->GetKeyAttri()->Style(), TFontStyles(fsBold));   // the highlighter's own styles
    const auto* json = qobject_cast<TSynJSONSyn*>(list.Items(3));
    EXPECT_EQ(json->GetReservedAttri()->Foreground(), 0x00FFFF);      // yellow
    EXPECT_EQ(json->GetEscapeAttri()->Foreground(), 0xFF00FF);        // fuchsia
    EXPECT_EQ(json->GetIllegalCharAttri()->Foreground(), 0x0000FF);   // red
}

TEST(SynHighlighters, MissingSchemesAreAddedBehindStoredOnes)
{
    TZelSyntaxHighlighterList list;
    auto* mine = new TZelSynSQLiteSyn;
    mine->ResetColors(clWhite);
    mine->GetKeyAttri()->SetForeground(0x0000FF);
    list.Add(mine);
    auto* grey = new TZelSynSQLiteSyn;
    grey->ResetColors(0x303030);   // dark grey counts as dark
    list.Add(grey);
    // The two SQL schemes already fill the light and dark places, so six are added: light JSON
    // lands at index 2 and the total is 8.
    AddMissingDefaultHighlighters(&list);
    ASSERT_EQ(list.Count(), 8);
    EXPECT_EQ(list.Items(0), mine);
    EXPECT_EQ(mine->GetKeyAttri()->Foreground(), 0x0000FF);
    EXPECT_EQ(list.Items(1), grey);
    EXPECT_STREQ(list.Items(2)->metaObject()->className(), "TSynJSONSyn");
    // A second call finds each pair present and must add nothing.
    AddMissingDefaultHighlighters(&list);
    EXPECT_EQ(list.Count(), 8);
    // language names are compared without letter case
    EXPECT_EQ(list.Find(u"sql"_s, true), grey);
}

TEST(SynHighlighters, AnEditedSchemeSurvivesTheSettingsFile)
{
    EXPECT_EQ(GetClass(u"TZelSynSQLiteSyn"_s), &TZelSynSQLiteSyn::staticMetaObject);
    TKorvaneSettings original;
    auto* sql = qobject_cast<TZelSynSQLiteSyn*>(original.GetHighlighters()->Find(u"SQL"_s, false));
    ASSERT_TRUE(sql);
    // Two kinds of edit are made, a colour inside an attribute and a property of the highlighter
    // itself, as both have to be stored.
    sql->GetStringAttri()->SetForeground(0x123456);
    sql->SetSQLDialect(sqlPostgres);
    const QString file = ZelTest::ProcessTempFolder() + u"/schemes/Settings.json"_s;
    SaveSettingsFile(&original, file);
    TKorvaneSettings back;
    ASSERT_TRUE(LoadSettingsFile(&back, file));
    // A new settings object already holds its default schemes, as the Find above shows. Loading
    // must therefore replace them; adding the stored ones behind would give 16.
    ASSERT_EQ(back.GetHighlighters()->Count(), 8);
    auto* read = qobject_cast<TZelSynSQLiteSyn*>(back.GetHighlighters()->Items(0));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetStringAttri()->Foreground(), 0x123456);
    EXPECT_EQ(read->SQLDialect(), sqlPostgres);
    // Compares the two lists as a whole, which also covers the schemes and properties not checked
    // singly above.
    EXPECT_TRUE(SameObjects(back.GetHighlighters(), original.GetHighlighters()));
}
