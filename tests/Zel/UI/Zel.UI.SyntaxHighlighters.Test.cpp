#include "Zel.UI.SyntaxHighlighters.h"

#include "Zel.System.Classes.h"
#include "Zel.System.JSON.Serialization.h"
#include "Zel.Test.Support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(TZelSyntaxHighlighterList, WritesItsOwnShapeAndRecreatesSchemesByClass)
{
    TZelSyntaxHighlighterList list;
    auto* scheme = new TStringList;   // any registered class serves as a scheme here
    scheme->Add(u"keyword=blue"_s);
    list.Add(scheme);
    const QString json = ObjectToJSONString(&list);
    EXPECT_EQ(json, uR"({"Type":"TZelSyntaxHighlighterList","Value":{"Type":"TZelSyntaxHighlighterList",)"
                    uR"("Items":[{"Type":"TStringList","Value":{"Items":["keyword=blue"]}}]}})"_s);
    TZelSyntaxHighlighterList back;
    back.Add(new TStringList);
    back.Add(new TStringList);
    JSONStringToObject(json, &back);
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(qobject_cast<TStringList*>(back[0])->Lines(), QStringList {u"keyword=blue"_s});
    // The class name is read without regard to letter case, as for every other object.
    QString otherCase = json;
    otherCase.replace(u"\"TZelSyntaxHighlighterList\""_s, u"\"tzelsyntaxHIGHLIGHTERlist\""_s);
    ASSERT_NE(otherCase, json);
    back.Clear();
    JSONStringToObject(otherCase, &back);
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(qobject_cast<TStringList*>(back[0])->Lines(), QStringList {u"keyword=blue"_s});
    try {
        JSONStringToObject(uR"({"Type":"TZelSyntaxHighlighterList","Value":{"Type":"TOther","Items":[]}})"_s, &back);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Class type mismatch in JSONToObject"_s);
    }
}

TEST(TZelSyntaxHighlighterList, DefaultRoutinesComeFromTheEditorSide)
{
    TZelSyntaxHighlighterList list;
    list.Add(new TStringList);
    ResetDefaultHighlighters(&list);   // without the editor side: cleared
    EXPECT_EQ(list.Count(), 0);
    SetDefaultHighlighterRoutines([](TZelSyntaxHighlighterList* l) { l->Clear(); l->Add(new TStringList); },
                                  [](TZelSyntaxHighlighterList* l) { l->Add(new TStringList); });
    ResetDefaultHighlighters(&list);
    AddMissingDefaultHighlighters(&list);
    EXPECT_EQ(list.Count(), 2);
    SetDefaultHighlighterRoutines(nullptr, nullptr);
    EXPECT_NE(SyntaxHighlighters(), nullptr);
}
