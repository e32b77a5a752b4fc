/*
 * Describes the editors and grids for SQLite schema objects. Each view model's constructor adds
 * named properties, and each property carries an attribute text that says on which page, in which
 * group and under which caption it appears. Attributes and General build those texts, translating
 * captions on the way, and AddPickList adds the choices. Object-level models are set up by
 * ObjectLevel, most items inside them by ItemLevel. The constraint-name option is read while a
 * model is being built, so it must be set before the model is created.
 */
#include "Korvane.ViewModels.h"

#include "Zel.ObjectEditor.FieldListProp.h"
#include "Zel.ObjectEditor.PickListProp.h"
#include "Zel.ObjectEditor.StringProp.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.ResourceStrings.h"

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

// Shared by the constructors in this file and atomic, so it may be read and set from different
// threads without a data race.
std::atomic<bool> gShowConstraintNames {true};

// A translated value as one attribute entry: quoted when it holds a comma
// or a quote, so a translation cannot split the entry.
QString Entry(const QString& Key, const QString& Text)
{
    // The text is translated before the test for commas and quotes, because the translation
    // decides whether quoting is needed. With key Label and the translation a,"b" the entry
    // becomes "Label=a,""b""": the inner quotes are doubled and the whole entry, key included, is
    // enclosed.
    const QString value = LoadResString(Text);
    if (!value.contains(u',') && !value.contains(u'"'))
        return Key + u'=' + value;
    QString quoted = value;
    quoted.replace(u"\""_s, u"\"\""_s);
    return u'"' + Key + u'=' + quoted + u'"';
}

// Captions before translation, filled by position in the order page, group, label, hint, column
// title. An empty member is left out of the attribute text, except the page, which is written
// regardless.
struct TPlace
{
    QString Page;
    QString Group;
    QString Label;
    QString Hint;
    QString ColumnTitle;
};

// "Page=..." with the group, label, hint and column title present, then the
// fixed entries.
QString Attributes(const TPlace& Place, const QString& Further = {})
{
    QStringList entries {Entry(u"Page"_s, Place.Page)};
    if (!Place.Group.isEmpty())
        entries << Entry(u"Group"_s, Place.Group);
    if (!Place.Label.isEmpty())
        entries << Entry(u"Label"_s, Place.Label);
    if (!Place.Hint.isEmpty())
        entries << Entry(u"Hint"_s, Place.Hint);
    if (!Place.ColumnTitle.isEmpty())
        entries << Entry(u"ColumnTitle"_s, Place.ColumnTitle);
    // Further goes in as it is, neither translated nor quoted, so it must already be a well-formed
    // list of entries separated by commas.
    if (!Further.isEmpty())
        entries << Further;
    return entries.join(u',');
}

// On page General with the column titled as the label: how every item
// description places its entries.
QString General(const QString& Label, const QString& Further = {})
{
    // With untranslated captions, General("PK", "ReadOnly=True") gives
    // Page=General,Label=PK,ColumnTitle=PK,ReadOnly=True.
    return Attributes({u"General"_s, {}, Label, {}, Label}, Further);
}

// These constants are initialised at program start, in the order written and ahead of unitReg
// below. The constructors use them, so no model may be created from another file's static
// initialiser, which could run earlier.
const QString kList = u"ColumnVisible=False,AlignToClient=True,AllowCopyPaste=True"_s;
const QString kScript = u"ColumnVisible=False,MultiLine=True,Syntax=SQL,ReadOnly=True,AlignToClient=True"_s;
// Unlike kScript this neither hides the grid column nor forbids editing. A property that wants the
// column hidden puts ColumnVisible=False in front.
const QString kCode = u"MultiLine=True,Syntax=SQL,AlignToClient=True"_s;

// The empty first entry in these lists lets the user choose no clause at all, so that SQLite's
// default applies.
const QStringList kConflictClause {QString(), u"ROLLBACK"_s, u"ABORT"_s, u"FAIL"_s, u"IGNORE"_s, u"REPLACE"_s};
const QStringList kStorage {QString(), u"STORED"_s, u"VIRTUAL"_s};
const QStringList kForeignKeyAction {QString(), u"SET NULL"_s, u"SET DEFAULT"_s, u"CASCADE"_s, u"RESTRICT"_s,
                                     u"NO ACTION"_s};
const QStringList kMatch {QString(), u"SIMPLE"_s, u"PARTIAL"_s, u"FULL"_s};
const QStringList kDeferrable {QString(), u"DEFERRABLE"_s, u"NOT DEFERRABLE"_s};
const QStringList kInitially {QString(), u"DEFERRED"_s, u"IMMEDIATE"_s};
const QStringList kTriggerTiming {QString(), u"BEFORE"_s, u"AFTER"_s, u"INSTEAD OF"_s};
// No empty entry here: a trigger cannot be created without an event.
const QStringList kTriggerEvent {u"DELETE"_s, u"INSERT"_s, u"UPDATE"_s, u"UPDATE OF"_s};
const QStringList kTriggerAction {QString(), u"FOR EACH ROW"_s};
const QStringList kSortOrder {QString(), u"ASC"_s, u"DESC"_s};
// SQLite can have other modules than these; ModuleName shows the list with plDropDown instead of
// the default plDropDownList.
const QStringList kModules {QString(), u"FTS3"_s, u"FTS4"_s, u"FTS5"_s, u"RTREE"_s};
// The editor context fills these when the list is shown.
const QStringList kFilledByContext {QString()};

TPickListProperty* AddPickList(TObjectViewModel* Model, const QString& Name, const QString& AttributeText,
                               const QStringList& Items, TPickListEditorType EditorType = plDropDownList)
{
    auto* property = Model->Add<TPickListProperty>(Name, AttributeText);
    property->SetEditorType(EditorType);
    // Items replaces the property's lines as a whole, so the list passed must be complete,
    // including an empty entry where no choice is allowed.
    property->Items()->SetLines(Items);
    return property;
}

// The two script pages every object-level description ends with.
void AddScriptPages(TObjectViewModel* Model)
{
    // Both pages are read-only through kScript: the scripts are shown here, not typed.
    Model->Add<TStringProperty>(u"ChangeScript"_s, Attributes({u"Change Script"_s}, kScript));
    Model->Add<TStringProperty>(u"LastChangeScript"_s, Attributes({u"Last Change Script"_s}, kScript));
}

// Caption, then Apply and no OK, no page list: an object-level designer.
void ObjectLevel(TObjectViewModel* Model, const QString& Caption)
{
    Model->SetTitle(LoadResString(Caption));
    // Apply is not touched here, so it stays as the model has it by default.
    Model->SetShowOkButton(false);
    Model->SetShowList(false);
}

// Caption, then OK and no Apply: an item edited inside a designer.
void ItemLevel(TObjectViewModel* Model, const QString& Caption, bool ShowList)
{
    Model->SetTitle(LoadResString(Caption));
    Model->SetShowApplyButton(false);
    // The constraint and index column editors pass true; the column, index and trigger editors
    // pass false.
    Model->SetShowList(ShowList);
}

// The row-number column every item grid starts with, and the item's
// constraint name when constraint names are shown.
void AddItemHead(TObjectViewModel* Model, bool ConstraintName)
{
    Model->Add<TProperty>(u"RecNo"_s, General(u"RecNo"_s, u"ReadOnly=True"_s));
    // Both conditions must hold. Columns pass false because they carry a separate name for each
    // kind of constraint, and indexes and triggers because they have names of their own.
    if (ConstraintName && ShowConstraintNames())
        Model->Add<TStringProperty>(u"ConstraintName"_s, General(u"Constraint Name"_s));
}

// Registration comes at a fixed place in the unit order, 30 after uoRegistrations. A new view
// model in this file needs its own line here to be registered.
const TUnitRegistration unitReg("Korvane.ViewModels", uoRegistrations + 30, [] {
    RegisterObjectViewModelClass<TSQLiteTableInfoViewModel>();
    RegisterObjectViewModelClass<TSQLiteFieldInfoViewModel>();
    RegisterObjectViewModelClass<TSQLiteCheckConstraintInfoViewModel>();
    RegisterObjectViewModelClass<TSQLiteIndexFieldInfoViewModel>();
    RegisterObjectViewModelClass<TSQLitePrimaryKeyFieldInfoViewModel>();
    RegisterObjectViewModelClass<TSQLiteIndexInfoViewModel>();
    RegisterObjectViewModelClass<TSQLiteTriggerInfoViewModel>();
    RegisterObjectViewModelClass<TSQLiteForeignKeyInfoViewModel>();
    RegisterObjectViewModelClass<TSQLiteUniqueConstraintInfoViewModel>();
    RegisterObjectViewModelClass<TSQLiteViewInfoViewModel>();
    RegisterObjectViewModelClass<TSQLiteVirtualTableInfoViewModel>();
    // Running this initialisation again puts the option back to shown, whatever was set in
    // between.
    SetShowConstraintNames(true);
});

} // namespace

bool ShowConstraintNames()
{
    return gShowConstraintNames.load();
}

void SetShowConstraintNames(bool Value)
{
    // Affects only models created afterwards; one that already exists keeps the properties it was
    // built with.
    gShowConstraintNames.store(Value);
}

// --- table, view, virtual table ------------------------------------------------------

TSQLiteTableInfoViewModel::TSQLiteTableInfoViewModel()
{
    ObjectLevel(this, u"Table Editor"_s);
    Add<TStringProperty>(u"TableName"_s, Attributes({u"General"_s, {}, u"Table Name"_s}));
    Add<TProperty>(u"IsTemporary"_s,
                   Attributes({u"General"_s, {}, u"Temporary"_s, u"A table that is gone when the connection closes."_s}));
    Add<TProperty>(u"Strict"_s,
                   Attributes({u"General"_s, {}, u"Strict"_s, u"Values must match the types the columns declare."_s}));
    Add<TProperty>(u"WithoutRowID"_s, Attributes({u"General"_s, {}, u"Without RowID"_s,
                                                  u"Stored as an index on the primary key. One is required."_s}));
    // The order of columns matters in a table, and so does that of the key columns below; both
    // lists carry Sortable=True, which kList lacks.
    Add<TProperty>(u"Fields"_s, Attributes({u"Columns"_s}, u"Sortable=True,AlignToClient=True,AllowCopyPaste=True"_s));
    // With the option off the property is not hidden but absent, so code that looks it up by name
    // must expect not to find it. The conflict clause below is there either way.
    if (ShowConstraintNames())
        Add<TStringProperty>(u"PrimaryKeyConstraintName"_s,
                             Attributes({u"Primary Key"_s, u"Primary Key"_s, u"Constraint Name"_s}));
    AddPickList(this, u"PrimaryKeyConflictClause"_s, Attributes({u"Primary Key"_s, u"Primary Key"_s, u"On Conflict"_s}),
                kConflictClause);
    Add<TProperty>(u"PrimaryKeyColumns"_s,
                   Attributes({u"Primary Key"_s, u"Primary Key Columns"_s},
                              u"ColumnVisible=False,Sortable=True,AlignToClient=True,AllowCopyPaste=True"_s));
    Add<TProperty>(u"Indexes"_s, Attributes({u"Indexes"_s}, kList));
    Add<TProperty>(u"Triggers"_s, Attributes({u"Triggers"_s}, kList));
    Add<TProperty>(u"ForeignKeys"_s, Attributes({u"Foreign Keys"_s}, kList));
    Add<TProperty>(u"UniqueConstraints"_s, Attributes({u"Unique Constraints"_s}, kList));
    Add<TProperty>(u"CheckConstraints"_s, Attributes({u"Check Constraints"_s}, kList));
    AddScriptPages(this);
}

TClass TSQLiteTableInfoViewModel::SourceClassType()
{
    // The property names given to Add are plain strings, so the compiler does not check them
    // against this class; renaming one there means changing it here too.
    return &TSQLiteTableInfo::staticMetaObject;
}

TSQLiteViewInfoViewModel::TSQLiteViewInfoViewModel()
{
    ObjectLevel(this, u"View Editor"_s);
    Add<TStringProperty>(u"ViewName"_s, Attributes({u"General"_s, {}, u"View Name"_s}));
    Add<TProperty>(u"IsTemporary"_s, Attributes({u"General"_s, {}, u"Temporary"_s}));
    Add<TFieldListProperty>(u"Columns"_s, Attributes({u"General"_s, {}, u"Columns"_s, {}, u"Columns"_s},
                                                     u"ColumnVisible=False"_s));
    // kCode alone would leave the column visible. The joined text is
    // ColumnVisible=False,MultiLine=True,Syntax=SQL,AlignToClient=True, without ReadOnly, so the
    // body can be edited.
    Add<TStringProperty>(u"AsClause"_s, Attributes({u"General"_s, {}, u"View Body"_s}, u"ColumnVisible=False,"_s + kCode));
    Add<TProperty>(u"Triggers"_s, Attributes({u"Triggers"_s}, kList));
    AddScriptPages(this);
}

TClass TSQLiteViewInfoViewModel::SourceClassType()
{
    return &TSQLiteViewInfo::staticMetaObject;
}

TSQLiteVirtualTableInfoViewModel::TSQLiteVirtualTableInfoViewModel()
{
    ObjectLevel(this, u"Virtual Table Editor"_s);
    Add<TStringProperty>(u"TableName"_s, Attributes({u"General"_s, {}, u"Virtual Table Name"_s}));
    AddPickList(this, u"ModuleName"_s, Attributes({u"General"_s, {}, u"Module Name"_s, {}, u"Module Name"_s}), kModules,
                plDropDown);
    Add<TStringProperty>(u"ModuleArguments"_s, Attributes({u"General"_s, {}, u"Module Arguments"_s},
                                                          u"ColumnVisible=False,"_s + kCode + u",AllowCopyPaste=True"_s));
    AddScriptPages(this);
}

TClass TSQLiteVirtualTableInfoViewModel::SourceClassType()
{
    return &TSQLiteVirtualTableInfo::staticMetaObject;
}

// --- items -------------------------------------------------------------------------

TSQLiteFieldInfoViewModel::TSQLiteFieldInfoViewModel()
{
    ItemLevel(this, u"Column Editor"_s, false);
    // Read once, so that the five constraint-name properties below are either all added or all
    // left out, even if the option changes meanwhile.
    const bool names = ShowConstraintNames();
    AddItemHead(this, false);
    Add<TStringProperty>(u"FieldName"_s, General(u"Column Name"_s));
    // The PK and FK marks are for the grid only: they are left out of the editor and cannot be
    // typed into.
    Add<TProperty>(u"PKDisplay"_s, General(u"PK"_s, u"ShowInEditor=False,ReadOnly=True"_s));
    Add<TProperty>(u"FKDisplay"_s, General(u"FK"_s, u"ShowInEditor=False,ReadOnly=True"_s));
    // The list holds just one empty entry until the context fills it. SQLite accepts nearly any
    // type name, and this list uses plDropDown, while Collate below keeps the default
    // plDropDownList.
    AddPickList(this, u"SQLType"_s, General(u"SQL Type"_s), kFilledByContext, plDropDown);
    Add<TProperty>(u"Size"_s, General(u"Size"_s));
    Add<TProperty>(u"Scale"_s, General(u"Scale"_s));
    if (names)
        Add<TProperty>(u"DefaultConstraintName"_s, General(u"Default Constraint Name"_s));
    Add<TProperty>(u"DefaultValue"_s, General(u"Default Value"_s));
    if (names)
        Add<TProperty>(u"NotNullConstraintName"_s, General(u"Not Null Constraint Name"_s));
    Add<TProperty>(u"NotNull"_s, General(u"Not Null"_s));
    AddPickList(this, u"NotNullConflictClause"_s, General(u"Not Null Conflict Clause"_s), kConflictClause);
    if (names)
        Add<TProperty>(u"UniqueConstraintName"_s, General(u"Unique Constraint Name"_s));
    Add<TProperty>(u"Unique"_s, General(u"Unique"_s));
    AddPickList(this, u"UniqueConflictClause"_s, General(u"Unique Conflict Clause"_s), kConflictClause);
    if (names)
        Add<TProperty>(u"CollateConstraintName"_s, General(u"Collate Constraint Name"_s));
    AddPickList(this, u"CollateValue"_s, General(u"Collate"_s), kFilledByContext);
    if (names)
        Add<TProperty>(u"GeneratedConstraintName"_s, General(u"Generated Constraint Name"_s));
    Add<TProperty>(u"GeneratedExpr"_s, General(u"Generated Always As"_s));
    // With the empty entry SQLite makes a generated column VIRTUAL.
    AddPickList(this, u"GeneratedStorage"_s, General(u"Storage"_s), kStorage);
    Add<TProperty>(u"CheckConstraints"_s, Attributes({u"Check Constraints"_s}, kList));
}

TClass TSQLiteFieldInfoViewModel::SourceClassType()
{
    return &TSQLiteFieldInfo::staticMetaObject;
}

TSQLiteCheckConstraintInfoViewModel::TSQLiteCheckConstraintInfoViewModel()
{
    ItemLevel(this, u"Check Constraint Editor"_s, true);
    AddItemHead(this, true);
    // The column stays visible, so the expression can be read in the grid as well as edited as
    // SQL.
    Add<TStringProperty>(u"Expression"_s, General(u"Expression"_s, kCode));
}

TClass TSQLiteCheckConstraintInfoViewModel::SourceClassType()
{
    return &TSQLiteCheckConstraintInfo::staticMetaObject;
}

TSQLiteIndexInfoViewModel::TSQLiteIndexInfoViewModel()
{
    ItemLevel(this, u"Index Editor"_s, false);
    AddItemHead(this, false);
    Add<TStringProperty>(u"IndexName"_s, General(u"Index Name"_s));
    // The index's columns appear twice: this read-only form gives the grid its column, and
    // IndexFields below is the editable list, hidden from the grid. With no label the text starts
    // Page=General,ColumnTitle=Columns.
    Add<TProperty>(u"IndexFieldsDisplay"_s, Attributes({u"General"_s, {}, {}, {}, u"Columns"_s},
                                                       u"Sortable=True,ReadOnly=True,ShowInEditor=False"_s));
    Add<TProperty>(u"Unique"_s, General(u"Unique"_s));
    Add<TStringProperty>(u"Where"_s, General(u"WHERE Clause"_s));
    Add<TProperty>(u"IndexFields"_s,
                   General(u"Columns"_s, u"ColumnVisible=False,Sortable=True,AlignToClient=True,AllowCopyPaste=True"_s));
}

TClass TSQLiteIndexInfoViewModel::SourceClassType()
{
    return &TSQLiteIndexInfo::staticMetaObject;
}

TSQLiteIndexFieldInfoViewModel::TSQLiteIndexFieldInfoViewModel()
{
    ItemLevel(this, u"Index Column Editor"_s, true);
    AddItemHead(this, false);
    // An index column is either a table column or an expression, so one of this field and the next
    // is normally left empty.
    AddPickList(this, u"FieldName"_s, General(u"Column Name"_s), kFilledByContext);
    Add<TProperty>(u"Expression"_s, General(u"Expression"_s));
    AddPickList(this, u"Collate"_s, General(u"Collate"_s), kFilledByContext);
    // Left empty, the order is ascending, as with ASC.
    AddPickList(this, u"SortOrder"_s, General(u"Sort Order"_s), kSortOrder);
}

TClass TSQLiteIndexFieldInfoViewModel::SourceClassType()
{
    return &TSQLiteIndexFieldInfo::staticMetaObject;
}

TSQLitePrimaryKeyFieldInfoViewModel::TSQLitePrimaryKeyFieldInfoViewModel()
{
    SetTitle(LoadResString(u"Primary Key Column Editor"_s));
    // SQLite accepts AUTOINCREMENT only on a single INTEGER PRIMARY KEY column of a table with a
    // rowid; nothing here enforces that.
    Add<TProperty>(u"Autoincrement"_s, General(u"Autoincrement"_s));
}

TClass TSQLitePrimaryKeyFieldInfoViewModel::SourceClassType()
{
    return &TSQLitePrimaryKeyFieldInfo::staticMetaObject;
}

TSQLiteTriggerInfoViewModel::TSQLiteTriggerInfoViewModel()
{
    ItemLevel(this, u"Trigger Editor"_s, false);
    AddItemHead(this, false);
    Add<TStringProperty>(u"TriggerName"_s, General(u"Trigger Name"_s));
    Add<TProperty>(u"IsTemporary"_s, General(u"Temporary"_s));
    // WhenClause is the timing, BEFORE, AFTER or INSTEAD OF; the condition of the trigger's WHEN
    // is WhenExpression further down.
    AddPickList(this, u"WhenClause"_s, General(u"When"_s), kTriggerTiming);
    AddPickList(this, u"DatabaseEvent"_s, General(u"Database Event"_s), kTriggerEvent);
    // The column list belongs to the event UPDATE OF. It is edited here without a grid column,
    // while ColumnsDisplay shows it read-only in the grid.
    Add<TFieldListProperty>(u"Columns"_s, General(u"Columns"_s, u"ColumnVisible=False"_s));
    Add<TFieldListProperty>(u"ColumnsDisplay"_s, General(u"Columns"_s, u"ShowInEditor=False,ReadOnly=True"_s));
    // SQLite has row-level triggers only, so the empty entry and FOR EACH ROW mean the same.
    AddPickList(this, u"TriggerAction"_s, General(u"Trigger Action"_s), kTriggerAction);
    Add<TStringProperty>(u"WhenExpression"_s, General(u"WHEN Expression"_s, kCode));
    Add<TStringProperty>(u"TriggerBody"_s, Attributes({u"Trigger Body"_s, {}, {}, {}, u"Trigger Body"_s}, kCode));
}

TClass TSQLiteTriggerInfoViewModel::SourceClassType()
{
    return &TSQLiteTriggerInfo::staticMetaObject;
}

TSQLiteForeignKeyInfoViewModel::TSQLiteForeignKeyInfoViewModel()
{
    ItemLevel(this, u"Foreign Key Editor"_s, true);
    AddItemHead(this, true);
    // Child and parent keys each come as a pair: the list to edit, hidden from the grid, and a
    // read-only display form for the grid alone. The two key lists must match in number and order,
    // since SQLite pairs their columns by position.
    Add<TFieldListProperty>(u"ChildKey"_s, General(u"Child Key"_s, u"ColumnVisible=False,Sortable=True,AllowCopyPaste=True"_s));
    Add<TFieldListProperty>(u"ChildKeyDisplay"_s, General(u"Child Key"_s, u"ShowInEditor=False,ReadOnly=True"_s));
    AddPickList(this, u"ParentTableName"_s, General(u"Parent Table"_s), kFilledByContext);
    Add<TFieldListProperty>(u"ParentKey"_s,
                            General(u"Parent Key"_s, u"ColumnVisible=False,Sortable=True,AllowCopyPaste=True"_s));
    Add<TFieldListProperty>(u"ParentKeyDisplay"_s, General(u"Parent Key"_s, u"ShowInEditor=False,ReadOnly=True"_s));
    // Left empty, the action is NO ACTION, for deletes and updates alike.
    AddPickList(this, u"OnDeleteAction"_s, General(u"On Delete"_s), kForeignKeyAction);
    AddPickList(this, u"OnUpdateAction"_s, General(u"On Update"_s), kForeignKeyAction);
    // SQLite parses MATCH but handles every foreign key as SIMPLE, so the choice changes the
    // script and not the checking.
    AddPickList(this, u"MatchIdentifier"_s, General(u"Match"_s), kMatch, plDropDown);
    AddPickList(this, u"Deferrable"_s, General(u"Deferrable"_s), kDeferrable);
    // INITIALLY DEFERRED takes effect only together with DEFERRABLE; in the other combinations
    // SQLite checks the key at the end of each statement.
    AddPickList(this, u"Initially"_s, General(u"Initially"_s), kInitially);
}

TClass TSQLiteForeignKeyInfoViewModel::SourceClassType()
{
    return &TSQLiteForeignKeyInfo::staticMetaObject;
}

TSQLiteUniqueConstraintInfoViewModel::TSQLiteUniqueConstraintInfoViewModel()
{
    ItemLevel(this, u"Unique Constraint Editor"_s, true);
    AddItemHead(this, true);
    Add<TProperty>(u"Fields"_s, General(u"Columns"_s, u"ColumnVisible=False,Sortable=True,AllowCopyPaste=True"_s));
    Add<TProperty>(u"FieldsDisplay"_s, General(u"Columns"_s, u"ShowInEditor=False,ReadOnly=True"_s));
    // Left empty, a violation is handled as ABORT, unless the statement itself names another
    // conflict action.
    AddPickList(this, u"ConflictClause"_s, General(u"On Conflict"_s), kConflictClause);
}

TClass TSQLiteUniqueConstraintInfoViewModel::SourceClassType()
{
    return &TSQLiteUniqueConstraintInfo::staticMetaObject;
}
