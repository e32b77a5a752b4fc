// The object-editor descriptions of the schema items: which entries each
// designer page shows, in which order, with which editor and choices.
#include "Korvane.ViewModels.h"

#include "Zel.ObjectEditor.PickListProp.h"
#include "Zel.ObjectEditor.StringProp.h"
#include "Zel.SQLite3.Metadata.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Keeps the order of the properties, so a comparison with a full list catches a missing, extra or
// moved entry alike.
QStringList Names(const TObjectViewModel& Model)
{
    QStringList names;
    for (const TProperty* property : Model.Properties())
        names.append(property->Name());
    return names;
}

// Sets the global flag for the length of a block. The destructor always sets it to true rather
// than to the value it found, so a scope nested in another would switch the names back on too
// early.
class ConstraintNamesScope
{
public:
    explicit ConstraintNamesScope(bool Value) { SetShowConstraintNames(Value); }
    ~ConstraintNamesScope() { SetShowConstraintNames(true); }
};

TEST(SQLiteViewModels, ConstraintNameEntriesFollowTheFlagAtCreation)
{
    // Declared outside the block so that the models outlive the scope. They are examined only
    // after the flag is on again, which shows that the entries were fixed when the model was
    // built.
    std::unique_ptr<TSQLiteFieldInfoViewModel> without;
    std::unique_ptr<TSQLiteTableInfoViewModel> tableWithout;
    {
        ConstraintNamesScope off(false);
        without = std::make_unique<TSQLiteFieldInfoViewModel>();
        tableWithout = std::make_unique<TSQLiteTableInfoViewModel>();
    }
    // Built after the scope has ended, hence with the flag on.
    const TSQLiteFieldInfoViewModel with;
    EXPECT_EQ(Names(*without),
              QStringList({u"RecNo"_s, u"FieldName"_s, u"PKDisplay"_s, u"FKDisplay"_s, u"SQLType"_s, u"Size"_s,
                           u"Scale"_s, u"DefaultValue"_s, u"NotNull"_s, u"NotNullConflictClause"_s, u"Unique"_s,
                           u"UniqueConflictClause"_s, u"CollateValue"_s, u"GeneratedExpr"_s, u"GeneratedStorage"_s,
                           u"CheckConstraints"_s}));
    // The same list with five name entries added, each directly before the entry it names:
    // DefaultConstraintName before DefaultValue, GeneratedConstraintName before GeneratedExpr.
    EXPECT_EQ(Names(with),
              QStringList({u"RecNo"_s, u"FieldName"_s, u"PKDisplay"_s, u"FKDisplay"_s, u"SQLType"_s, u"Size"_s,
                           u"Scale"_s, u"DefaultConstraintName"_s, u"DefaultValue"_s, u"NotNullConstraintName"_s,
                           u"NotNull"_s, u"NotNullConflictClause"_s, u"UniqueConstraintName"_s, u"Unique"_s,
                           u"UniqueConflictClause"_s, u"CollateConstraintName"_s, u"CollateValue"_s,
                           u"GeneratedConstraintName"_s, u"GeneratedExpr"_s, u"GeneratedStorage"_s,
                           u"CheckConstraints"_s}));
    EXPECT_EQ(tableWithout->GetPropertyByName(u"PrimaryKeyConstraintName"_s), nullptr);
    const TSQLiteTableInfoViewModel table;
    // The name must stand directly before the conflict clause. Were both missing, indexOf would
    // give -1 on the left and -2 on the right, and the check would still fail.
    EXPECT_EQ(Names(table).indexOf(u"PrimaryKeyConstraintName"_s), Names(table).indexOf(u"PrimaryKeyConflictClause"_s) - 1);
}

// Attributes are stored as "Name=Value" texts. Comparing the whole list fixes their order too,
// while GetValue and IsTrue pick out a single one.
TEST(SQLiteViewModels, PagesAttributesAndButtons)
{
    const TSQLiteTableInfoViewModel table;
    EXPECT_EQ(table.Title(), u"Table Editor"_s);
    // The table editor offers Apply without OK; the index editor below is the other way round.
    EXPECT_FALSE(table.ShowOkButton());
    EXPECT_TRUE(table.ShowApplyButton());
    EXPECT_FALSE(table.ShowList());
    EXPECT_EQ(table.GetPropertyByName(u"WithoutRowID"_s)->Properties(),
              QStringList({u"Page=General"_s, u"Label=Without RowID"_s,
                           u"Hint=Stored as an index on the primary key. One is required."_s}));
    EXPECT_EQ(table.GetPropertyByName(u"PrimaryKeyColumns"_s)->Properties(),
              QStringList({u"Page=Primary Key"_s, u"Group=Primary Key Columns"_s, u"ColumnVisible=False"_s,
                           u"Sortable=True"_s, u"AlignToClient=True"_s, u"AllowCopyPaste=True"_s}));
    TProperty* script = table.GetPropertyByName(u"ChangeScript"_s);
    // The cast checks only which kind of editor the entry gets; the attributes are read through
    // the base pointer.
    EXPECT_NE(qobject_cast<TStringProperty*>(script), nullptr);
    EXPECT_TRUE(script->IsTrue(u"ReadOnly"_s));
    EXPECT_EQ(script->GetValue(u"Syntax"_s), u"SQL"_s);

    const TSQLiteIndexInfoViewModel index;
    EXPECT_FALSE(index.ShowApplyButton());
    EXPECT_TRUE(index.ShowOkButton());
    // Appears as a column but not in the editor, so it carries a column title and no label.
    EXPECT_EQ(index.GetPropertyByName(u"IndexFieldsDisplay"_s)->Properties(),
              QStringList({u"Page=General"_s, u"ColumnTitle=Columns"_s, u"Sortable=True"_s, u"ReadOnly=True"_s,
                           u"ShowInEditor=False"_s}));
    const TSQLiteTriggerInfoViewModel trigger;
    EXPECT_EQ(trigger.GetPropertyByName(u"TriggerBody"_s)->GetValue(u"Page"_s), u"Trigger Body"_s);
    // QString treats null and empty as equal, so this holds for a label that is absent as well as
    // for one set to nothing.
    EXPECT_EQ(trigger.GetPropertyByName(u"TriggerBody"_s)->GetValue(u"Label"_s), QString());
    EXPECT_EQ(trigger.GetPropertyByName(u"WhenClause"_s)->GetValue(u"ColumnTitle"_s), u"When"_s);

    const TSQLitePrimaryKeyFieldInfoViewModel key;
    EXPECT_EQ(key.Title(), u"Primary Key Column Editor"_s);
    EXPECT_EQ(Names(key), QStringList({u"RecNo"_s, u"FieldName"_s, u"Expression"_s, u"Collate"_s, u"SortOrder"_s,
                                       u"Autoincrement"_s}));
    // Names the item class this model describes, as a meta object compared by address.
    EXPECT_EQ(TSQLitePrimaryKeyFieldInfoViewModel::SourceClassType(), &TSQLitePrimaryKeyFieldInfo::staticMetaObject);
}

TEST(SQLiteViewModels, PickListsOfferTheirKeywords)
{
    const TSQLiteForeignKeyInfoViewModel key;
    const TSQLiteTriggerInfoViewModel trigger;
    const TSQLiteVirtualTableInfoViewModel virtualTable;
    // One row for each pick list: where to find it, its exact choices in order, and whether it is
    // plDropDown or plDropDownList.
    struct TCase
    {
        const TObjectViewModel* Model;
        QString Property;
        QStringList Items;
        TPickListEditorType Type;
    };
    // An empty first choice lets the clause be left out; DatabaseEvent has none, so every choice
    // there is a keyword. WhenClause offers the timing words BEFORE, AFTER and INSTEAD OF, not a
    // condition. ParentTableName starts with the empty entry alone, as no database is involved
    // here.
    const TCase cases[] = {
        {&key, u"OnDeleteAction"_s, {QString(), u"SET NULL"_s, u"SET DEFAULT"_s, u"CASCADE"_s, u"RESTRICT"_s, u"NO ACTION"_s}, plDropDownList},
        {&key, u"MatchIdentifier"_s, {QString(), u"SIMPLE"_s, u"PARTIAL"_s, u"FULL"_s}, plDropDown},
        {&key, u"ParentTableName"_s, {QString()}, plDropDownList},
        {&trigger, u"DatabaseEvent"_s, {u"DELETE"_s, u"INSERT"_s, u"UPDATE"_s, u"UPDATE OF"_s}, plDropDownList},
        {&trigger, u"WhenClause"_s, {QString(), u"BEFORE"_s, u"AFTER"_s, u"INSTEAD OF"_s}, plDropDownList},
        {&virtualTable, u"ModuleName"_s, {QString(), u"FTS3"_s, u"FTS4"_s, u"FTS5"_s, u"RTREE"_s}, plDropDown},
    };
    for (const TCase& c : cases) {
        // The cast gives null for an unknown name as well as for another kind of editor, and the
        // assertion stops the test before the pointer is used.
        auto* list = qobject_cast<TPickListProperty*>(c.Model->GetPropertyByName(c.Property));
        ASSERT_NE(list, nullptr) << c.Property.toStdString();
        EXPECT_EQ(list->Items()->Lines(), c.Items) << c.Property.toStdString();
        EXPECT_EQ(list->EditorType(), c.Type) << c.Property.toStdString();
    }
}

} // namespace

#include "Zel.ObjectEditor.Base.h"

namespace {

// Looks each item class up the way an editor would, by its meta object alone. An item class added
// to the schema needs its own pair here to be covered.
TEST(SQLiteViewModels, EveryItemClassFindsItsDescription)
{
    const std::pair<TClass, TClass> pairs[] = {
        {&TSQLiteTableInfo::staticMetaObject, &TSQLiteTableInfoViewModel::staticMetaObject},
        {&TSQLiteViewInfo::staticMetaObject, &TSQLiteViewInfoViewModel::staticMetaObject},
        {&TSQLiteVirtualTableInfo::staticMetaObject, &TSQLiteVirtualTableInfoViewModel::staticMetaObject},
        {&TSQLiteFieldInfo::staticMetaObject, &TSQLiteFieldInfoViewModel::staticMetaObject},
        {&TSQLiteCheckConstraintInfo::staticMetaObject, &TSQLiteCheckConstraintInfoViewModel::staticMetaObject},
        {&TSQLiteIndexInfo::staticMetaObject, &TSQLiteIndexInfoViewModel::staticMetaObject},
        {&TSQLiteIndexFieldInfo::staticMetaObject, &TSQLiteIndexFieldInfoViewModel::staticMetaObject},
        {&TSQLitePrimaryKeyFieldInfo::staticMetaObject, &TSQLitePrimaryKeyFieldInfoViewModel::staticMetaObject},
        {&TSQLiteTriggerInfo::staticMetaObject, &TSQLiteTriggerInfoViewModel::staticMetaObject},
        {&TSQLiteForeignKeyInfo::staticMetaObject, &TSQLiteForeignKeyInfoViewModel::staticMetaObject},
        {&TSQLiteUniqueConstraintInfo::staticMetaObject, &TSQLiteUniqueConstraintInfoViewModel::staticMetaObject},
    };
    for (const auto& [item, model] : pairs) {
        // A null result means that no description is registered for the class. The assertion ends
        // the loop there, since the next line reads through the pointer.
        TObjectViewModelClass found = TObjectEditor::FindViewModelClass(item);
        ASSERT_NE(found, nullptr) << item->className();
        // There is one static meta object per class, so comparing addresses demands exactly this
        // model; one written for a related class would not pass.
        EXPECT_EQ(found->Class, model) << item->className();
    }
}

} // namespace
