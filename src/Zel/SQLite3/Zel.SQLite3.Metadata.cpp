/*
 * Turns the cached CREATE statements of a SQLite connection into a tree of items (tables, columns,
 * constraints, indexes, triggers, views, virtual tables) and keeps that tree in step with the
 * schema. A refresh asks the DDL cache which entries were added, modified or deleted, parses those
 * statements into items, then derives references, per-schema lists and one joined DDL text, in
 * that order. Items report changes through observed lists; tables, views and virtual tables
 * regenerate their SQL text from them, once per update bracket. Connection events drive the model:
 * connect reads it, disconnect empties it, and a change notice compares version counters first.
 */
#include "Zel.SQLite3.Metadata.h"

#include "Zel.Binding.Action.h"
#include "Zel.Binding.Events.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Connecting.h"
#include "Zel.SQLite3.DDLCache.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Parser.h"
#include "Zel.SQLite3.ParserTools.h"
#include "Zel.SQLite3.SQLClasses.h"
#include "Zel.SQLite3.SQLGen.h"
#include "Zel.SQLite3.SafePoint.h"
#include "Zel.System.Application.h"
#include "Zel.System.Async.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Logging.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.StringBuilder.h"
#include "Zel.System.Unicode.Tools.h"
#include "Zel.UI.Progress.h"

#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>

#include <algorithm>
#include <type_traits>
#include <unordered_set>
#include <vector>

using namespace Qt::StringLiterals;

ZEL_REGISTER_CLASS(TSQLiteIndexFieldInfo)
ZEL_REGISTER_CLASS(TSQLitePrimaryKeyFieldInfo)
ZEL_REGISTER_CLASS(TSQLiteCheckConstraintInfo)
ZEL_REGISTER_CLASS(TSQLiteUniqueConstraintInfo)
ZEL_REGISTER_CLASS(TSQLiteForeignKeyInfo)
ZEL_REGISTER_CLASS(TSQLiteFieldInfo)
ZEL_REGISTER_CLASS(TSQLiteIndexInfo)
ZEL_REGISTER_CLASS(TSQLiteTriggerInfo)
ZEL_REGISTER_CLASS(TSQLiteTableInfo)
ZEL_REGISTER_CLASS(TSQLiteViewInfo)
ZEL_REGISTER_CLASS(TSQLiteVirtualTableInfo)

namespace {

// SortedUnique hands this to std::unique after sorting with the same CompareTextAZ. The two must
// agree on what is equal, or names differing in case would not end up side by side and would both
// survive.
bool SameTextAZ(const QString& a, const QString& b)
{
    return CompareTextAZ(a, b) == 0;
}

// The observer rule of the lists this unit's items create: Owner follows the
// entry; the list's name is notified for every change but the brackets.
void ListNotify(TCloneableItem* owner, QObject* item, TZelCollectionNotification action,
                const QString& name, const QString& displayName = QString())
{
    // Comes before the bracket test, so the owner bookkeeping sees all actions, including the two
    // that are not reported as a property change.
    FollowOwner(owner, item, action);
    if (action == vnBeginUpdate || action == vnEndUpdate)
        return;
    owner->NotifyPropertyChanged(name);
    if (!displayName.isEmpty())
        owner->NotifyPropertyChanged(displayName);
}

// The generated text is made from the item's definition, not from what is
// stored beside it (the text itself, the stored DDL, the references).
bool ShapesGeneratedSQL(const QString& name)
{
    // Leaving out GeneratedSQL also ends a recursion: RegenerateSQL notifies that very name, which
    // comes back through NotifyPropertyChanged and would start the next regeneration.
    return name != u"GeneratedSQL"_s && name != u"DDL"_s && name != u"References"_s;
}

// An owned text list whose every change notifies its name and its display name.
TStringList* NotifyingList(TCloneableItem* owner, const QString& name, const QString& displayName)
{
    auto* list = new TStringList(owner);
    // The handler keeps owner as a bare pointer, so the list must not outlive the item it was made
    // for. One edit gives two notices, first the list's name and then that of its joined text.
    list->SetOnChange([owner, name, displayName] {
        owner->NotifyPropertyChanged(name);
        owner->NotifyPropertyChanged(displayName);
    });
    return list;
}

QString JoinIfNeeded(const TStringList* list)
{
    return JoinIdentifierList(list->Lines(), false, u',');
}

// Replaces the lines equal to the old name (A to Z folded), or removes them.
void EditLines(TStringList* list, const QString& oldName, const QString& newName, bool remove)
{
    // Works on a copy and stores it once at the end, so several matches cost one change of the
    // list and no match costs none. Going backwards keeps the indexes still to visit valid after
    // removeAt: removing "a" from a, b, A takes index 2, passes index 1, takes index 0 and leaves
    // b.
    QStringList lines = list->Lines();
    bool changed = false;
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (!SameTextAZ(lines.at(i), oldName))
            continue;
        if (remove)
            lines.removeAt(i);
        else
            lines[i] = newName;
        changed = true;
    }
    if (changed)
        list->SetLines(lines);
}

// Parses one statement and hands it over as the class the caller expects. Anything else, a null
// result included, fails the dynamic_cast and raises EInvalidCast, so callers can use the result
// without a test.
template<class T>
std::unique_ptr<T> ParseAs(const QString& sql)
{
    std::unique_ptr<TSQLStmt> stmt = ParseStatement(sql);
    auto* typed = dynamic_cast<T*>(stmt.get());
    if (!typed)
        throw EInvalidCast();
    // Given up after the cast has succeeded: until then stmt still owns the object and frees it
    // when EInvalidCast is thrown. From here the typed pointer is the sole owner.
    stmt.release();
    return std::unique_ptr<T>(typed);
}

} // namespace

// ---------------------------------------------------------------------------
// Index columns and constraints

TSQLiteIndexFieldInfo::TSQLiteIndexFieldInfo(QObject* parent) : TBaseIndexFieldInfo(parent) {}

// An index column is either a name or an expression, and the two setters clear each other. The
// recursion ends because an empty value clears nothing: SetExpression("lower(a)") calls
// SetFieldName(""), which finds the name empty and leaves the expression alone.
void TSQLiteIndexFieldInfo::SetExpression(const QString& value)
{
    if (FExpression == value)
        return;
    FExpression = value;
    if (!value.isEmpty())
        SetFieldName(QString());
    NotifyPropertyChanged(u"Expression"_s);
}

void TSQLiteIndexFieldInfo::SetFieldName(const QString& value)
{
    // The test below reads the name back after the base class has stored it, so what counts is the
    // name the item now has, not the argument.
    TBaseIndexFieldInfo::SetFieldName(value);
    if (!FieldName().isEmpty())
        SetExpression(QString());
}

TSQLitePrimaryKeyFieldInfo::TSQLitePrimaryKeyFieldInfo(QObject* parent) : TSQLiteIndexFieldInfo(parent) {}

TSQLiteCheckConstraintInfo::TSQLiteCheckConstraintInfo(QObject* parent) : TBaseConstraintInfo(parent) {}

TSQLiteUniqueConstraintInfo::TSQLiteUniqueConstraintInfo(QObject* parent)
    : TBaseConstraintInfo(parent), FFields(new TZelObjectList<TSQLiteIndexFieldInfo>(this))
{
    // The destructor has to remove exactly this handler again, so both places build it from the
    // same method and object.
    FFields->AddObserver(TZelCollectionNotifyEvent::Of<&TSQLiteUniqueConstraintInfo::FieldsChanged>(this));
}

TSQLiteUniqueConstraintInfo::~TSQLiteUniqueConstraintInfo()
{
    // The observer goes before the list is deleted, so nothing the list reports while it is being
    // destroyed reaches an object already in its own destructor. Deleting the list here, rather
    // than leaving it to the parent, keeps that order under control.
    FFields->RemoveObserver(TZelCollectionNotifyEvent::Of<&TSQLiteUniqueConstraintInfo::FieldsChanged>(this));
    delete FFields;
}

void TSQLiteUniqueConstraintInfo::SetFields(const TZelObjectList<TSQLiteIndexFieldInfo>* value)
{
    // A null list is ignored; it does not stand for an empty one. The other list setters of these
    // items follow the same rule.
    if (value)
        FFields->CopyFrom(*value);
}

QString TSQLiteUniqueConstraintInfo::FieldsDisplay() const
{
    QStringList names;
    for (const TSQLiteIndexFieldInfo* field : *FFields)
        names.append(QuoteIdentifierIfNeeded(field->FieldName()));
    return names.join(u", "_s);
}

void TSQLiteUniqueConstraintInfo::FieldsChanged(QObject*, QObject* Item, TZelCollectionNotification Action)
{
    ListNotify(this, Item, Action, u"Fields"_s, u"FieldsDisplay"_s);
}

TSQLiteForeignKeyInfo::TSQLiteForeignKeyInfo(QObject* parent)
    : TBaseConstraintInfo(parent),
      FChildKey(NotifyingList(this, u"ChildKey"_s, u"ChildKeyDisplay"_s)),
      FParentKey(NotifyingList(this, u"ParentKey"_s, u"ParentKeyDisplay"_s))
{
}

QString TSQLiteForeignKeyInfo::ChildKeyDisplay() const { return JoinIfNeeded(FChildKey); }
QString TSQLiteForeignKeyInfo::ParentKeyDisplay() const { return JoinIfNeeded(FParentKey); }

// The parent key names columns of the parent table, so another table makes them meaningless and
// they are cleared. Callers therefore have to set the table first and the parent key after it, as
// AddForeignKey does; the other way round the columns would be lost.
void TSQLiteForeignKeyInfo::SetParentTableName(const TIdentString& value)
{
    if (FParentTableName == value)
        return;
    FParentTableName = value;
    FParentKey->Clear();
    NotifyPropertyChanged(u"ParentTableName"_s);
}

void TSQLiteForeignKeyInfo::CopyProperties(const QObject* Source)
{
    const auto* source = qobject_cast<const TSQLiteForeignKeyInfo*>(Source);
    if (!source)
        throw EInvalidCast();
    TBaseConstraintInfo::CopyProperties(Source);
    // Assigned straight to the field after the base class has copied its part, so the notice that
    // follows is sent by hand, also when the value stays the same.
    FOnTable = source->FOnTable;
    NotifyPropertyChanged(u"OnTable"_s);
}

bool TSQLiteForeignKeyInfo::IsTableConstraint() const
{
    // A key over several columns cannot be written behind one column, so the number of child
    // columns overrides the flag. With FOnTable false, a child key (a) gives false, while (a, b)
    // gives true because 2 is not 1; a key without child columns also counts as a table
    // constraint.
    return FOnTable || FChildKey->Count() != 1;
}

// ---------------------------------------------------------------------------
// Columns, indexes and triggers

TSQLiteFieldInfo::TSQLiteFieldInfo(QObject* parent) : TBaseFieldInfo(parent) {}

TSQLiteFieldInfo::~TSQLiteFieldInfo()
{
    // The list exists only if CheckConstraints() was asked for; a column without it has neither an
    // observer to remove nor a list to delete.
    if (!FCheckConstraints)
        return;
    FCheckConstraints->RemoveObserver(TZelCollectionNotifyEvent::Of<&TSQLiteFieldInfo::CheckConstraintsChanged>(this));
    delete FCheckConstraints;
}

// Makes the list on first access, from a const getter too, so a column that nobody asks about its
// checks carries none. Creating it sends no notice, and the pointer stays the same until the
// column is destroyed.
TZelObjectList<TSQLiteCheckConstraintInfo>* TSQLiteFieldInfo::CheckConstraints() const
{
    if (!FCheckConstraints) {
        auto* self = const_cast<TSQLiteFieldInfo*>(this);
        FCheckConstraints = new TZelObjectList<TSQLiteCheckConstraintInfo>(self);
        FCheckConstraints->AddObserver(TZelCollectionNotifyEvent::Of<&TSQLiteFieldInfo::CheckConstraintsChanged>(self));
    }
    return FCheckConstraints;
}

void TSQLiteFieldInfo::SetCheckConstraints(const TZelObjectList<TSQLiteCheckConstraintInfo>* value)
{
    if (value)
        CheckConstraints()->CopyFrom(*value);
}

void TSQLiteFieldInfo::CheckConstraintsChanged(QObject*, QObject* Item, TZelCollectionNotification Action)
{
    ListNotify(this, Item, Action, u"CheckConstraints"_s);
}

TSQLiteIndexInfo::TSQLiteIndexInfo(QObject* parent) : TBaseIndexInfo(parent)
{
    IndexFields()->SetItemClass(&TSQLiteIndexFieldInfo::staticMetaObject);
}

TBaseIndexFieldInfo* TSQLiteIndexInfo::CreateIndexField() const
{
    return new TSQLiteIndexFieldInfo();
}

// Shows a named column by its name, quoted where needed, and an expression column by its text as
// it stands, so columns a and lower(b) give "a, lower(b)". An entry that is not a
// TSQLiteIndexFieldInfo has no expression to show and goes by its name.
QString TSQLiteIndexInfo::GetIndexFieldsDisplay() const
{
    QStringList parts;
    for (const TBaseIndexFieldInfo* field : *IndexFields()) {
        const auto* column = qobject_cast<const TSQLiteIndexFieldInfo*>(field);
        if (!field->FieldName().isEmpty() || !column)
            parts.append(QuoteIdentifierIfNeeded(field->FieldName()));
        else
            parts.append(column->Expression());
    }
    return parts.join(u", "_s);
}

TSQLiteTriggerInfo::TSQLiteTriggerInfo(QObject* parent)
    : TBaseTriggerInfo(parent), FColumns(NotifyingList(this, u"Columns"_s, u"ColumnsDisplay"_s))
{
}

void TSQLiteTriggerInfo::SetDatabaseEvent(const QString& value)
{
    if (FDatabaseEvent == value)
        return;
    FDatabaseEvent = value;
    // Just the event text UPDATE OF carries a column list, so any other event empties it.
    // ReadTrigger relies on this: it sets the columns first and the event later, and the columns
    // survive when the event is UPDATE OF.
    if (!SameTextAZ(value, u"UPDATE OF"_s))
        FColumns->Clear();
    NotifyPropertyChanged(u"DatabaseEvent"_s);
}

QString TSQLiteTriggerInfo::ColumnsDisplay() const { return JoinIfNeeded(FColumns); }

// Gives the body, parsing it first if SetTriggerBodyOf left a whole CREATE TRIGGER statement to be
// read later. The parse happens at most once per stored statement, and the result stays in
// FTriggerBody.
const QString& TSQLiteTriggerInfo::TriggerBody() const
{
    if (!FBodySource.isEmpty()) {
        // The source is taken out before parsing. If ParseAs throws, the statement is already
        // gone, so a later call returns the former body instead of failing again.
        const QString sql = std::move(FBodySource);
        FBodySource.clear();
        FTriggerBody = ParseAs<TCreateTriggerStmt>(sql)->TriggerBody();
    }
    return FTriggerBody;
}

void TSQLiteTriggerInfo::SetTriggerBody(const QString& value)
{
    // The value to compare with is the one a due body gives.
    TriggerBody();
    SetPropertyValue(FTriggerBody, value, u"TriggerBody"_s);
}

// Takes the body from a whole CREATE TRIGGER statement. With observers it is parsed now, because
// they must hear whether the body changed; without them the statement is kept and TriggerBody()
// parses it on demand, which spares a schema read the work for triggers nobody opens.
void TSQLiteTriggerInfo::SetTriggerBodyOf(const QString& sql)
{
    if (ObserverCount() > 0) {
        // An older statement still waiting must go first: SetTriggerBody calls TriggerBody() to
        // get the value to compare with, and that would parse the outdated source.
        FBodySource.clear();
        SetTriggerBody(ParseAs<TCreateTriggerStmt>(sql)->TriggerBody());
        return;
    }
    // Nobody sees the text move, so nobody is told.
    FBodySource = sql;
}

// ---------------------------------------------------------------------------
// TSQLiteTableInfo

TSQLiteTableInfo::TSQLiteTableInfo(QObject* parent)
    : TBaseTableInfo(parent),
      FPrimaryKeyColumns(new TZelObjectList<TSQLitePrimaryKeyFieldInfo>(this)),
      FUniqueConstraints(new TZelObjectList<TSQLiteUniqueConstraintInfo>(this)),
      FCheckConstraints(new TZelObjectList<TSQLiteCheckConstraintInfo>(this)),
      FForeignKeys(new TZelObjectList<TSQLiteForeignKeyInfo>(this))
{
    Fields()->SetItemClass(&TSQLiteFieldInfo::staticMetaObject);
    Indexes()->SetItemClass(&TSQLiteIndexInfo::staticMetaObject);
    Triggers()->SetItemClass(&TSQLiteTriggerInfo::staticMetaObject);
    // One handler serves all four constraint lists; ConstraintsChanged tells them apart by the
    // sender.
    const auto handler = TZelCollectionNotifyEvent::Of<&TSQLiteTableInfo::ConstraintsChanged>(this);
    FPrimaryKeyColumns->AddObserver(handler);
    FUniqueConstraints->AddObserver(handler);
    FCheckConstraints->AddObserver(handler);
    FForeignKeys->AddObserver(handler);
}

TSQLiteTableInfo::~TSQLiteTableInfo()
{
    // Takes each list off the handler before deleting it, so that no notice reaches this table
    // while it is being torn down.
    const auto handler = TZelCollectionNotifyEvent::Of<&TSQLiteTableInfo::ConstraintsChanged>(this);
    for (TZelObjectListBase* list : std::initializer_list<TZelObjectListBase*>{
             FPrimaryKeyColumns, FUniqueConstraints, FCheckConstraints, FForeignKeys}) {
        list->RemoveObserver(handler);
        delete list;
    }
}

void TSQLiteTableInfo::SetPrimaryKeyColumns(const TZelObjectList<TSQLitePrimaryKeyFieldInfo>* value)
{
    if (value)
        FPrimaryKeyColumns->CopyFrom(*value);
}

void TSQLiteTableInfo::SetUniqueConstraints(const TZelObjectList<TSQLiteUniqueConstraintInfo>* value)
{
    if (value)
        FUniqueConstraints->CopyFrom(*value);
}

void TSQLiteTableInfo::SetCheckConstraints(const TZelObjectList<TSQLiteCheckConstraintInfo>* value)
{
    if (value)
        FCheckConstraints->CopyFrom(*value);
}

void TSQLiteTableInfo::SetForeignKeys(const TZelObjectList<TSQLiteForeignKeyInfo>* value)
{
    if (value)
        FForeignKeys->CopyFrom(*value);
}

// Maps the list that changed to its property name. The last branch takes any other sender to be
// the foreign keys, so a further list given this handler needs a branch of its own.
void TSQLiteTableInfo::ConstraintsChanged(QObject* Sender, QObject* Item, TZelCollectionNotification Action)
{
    QString name;
    if (Sender == FPrimaryKeyColumns)
        name = u"PrimaryKeyColumns"_s;
    else if (Sender == FUniqueConstraints)
        name = u"UniqueConstraints"_s;
    else if (Sender == FCheckConstraints)
        name = u"CheckConstraints"_s;
    else
        name = u"ForeignKeys"_s;
    ListNotify(this, Item, Action, name);
}

// Each property change passes here. Observers are told first; then a change that shapes the text
// either counts towards the open bracket or regenerates the text at once. So a run of setters
// outside a bracket may rebuild the text for each of them, which is why the reading functions open
// one.
void TSQLiteTableInfo::NotifyPropertyChanged(const QString& PropertyName)
{
    TBaseTableInfo::NotifyPropertyChanged(PropertyName);
    if (!ShapesGeneratedSQL(PropertyName))
        return;
    if (FLockCount > 0)
        ++FUpdateCount;
    else
        RegenerateSQL();
}

// The text is built now only when the caller wants it and someone observes the table; otherwise
// building is left to the next GeneratedSQL() call. The notice goes out when Changed answers true,
// and it does not lead back here because ShapesGeneratedSQL excludes that name.
void TSQLiteTableInfo::RegenerateSQL(bool BuildNow)
{
    if (FGeneratedSQL.Changed(BuildNow && ObserverCount() > 0, [this] { return BuildTableDDL(this); }))
        NotifyPropertyChanged(u"GeneratedSQL"_s);
}

const QString& TSQLiteTableInfo::GeneratedSQL() const
{
    return FGeneratedSQL.Text([this] { return BuildTableDDL(this); });
}

void TSQLiteTableInfo::CopyProperties(const QObject* Source)
{
    const auto* source = qobject_cast<const TSQLiteTableInfo*>(Source);
    if (!source)
        throw EInvalidCast();
    TBaseTableInfo::CopyProperties(Source);
    // The two fields are assigned before the single notice below. That notice also triggers the
    // regeneration of the text, which must already see the copied primary key placement.
    FPrimaryKeyOnTable = source->FPrimaryKeyOnTable;
    FOriginalName = source->FOriginalName;
    NotifyPropertyChanged(u"PrimaryKeyOnTable"_s);
}

// Joins the stored statements, not the generated text: the table first, because its indexes and
// triggers need it to exist, then each index and each trigger. Each statement ends with a
// semicolon and a line break, and a blank line stands before each one after the first.
QString TSQLiteTableInfo::GetDDLText() const
{
    TStringBuilder b;
    b.Append(SQL()).Append(u';').AppendLine();
    for (const TBaseIndexInfo* index : *Indexes())
        b.AppendLine().Append(index->SQL()).Append(u';').AppendLine();
    for (const TBaseTriggerInfo* trigger : *Triggers())
        b.AppendLine().Append(trigger->SQL()).Append(u';').AppendLine();
    return b.ToString();
}

void TSQLiteTableInfo::Clear()
{
    TBaseTableInfo::Clear();
    SetIsShadow(false);
    FPrimaryKeyOnTable = false;
    SetPrimaryKeyConflictClause(QString());
    SetPrimaryKeyConstraintName(QString());
    FPrimaryKeyColumns->Clear();
    FUniqueConstraints->Clear();
    FCheckConstraints->Clear();
    FForeignKeys->Clear();
}

TBaseIndexInfo* TSQLiteTableInfo::CreateIndex() const { return new TSQLiteIndexInfo(); }
TBaseFieldInfo* TSQLiteTableInfo::CreateField() const { return new TSQLiteFieldInfo(); }

// Opens or closes the brackets of all the table's lists together. BeginUpdate and EndUpdate call
// it for the outermost bracket only, so each list sees one opening and one closing however deep
// the table's own brackets nest.
void TSQLiteTableInfo::ListsUpdate(bool Starting)
{
    for (TZelObjectListBase* list : std::initializer_list<TZelObjectListBase*>{
             Fields(), Indexes(), Triggers(), FPrimaryKeyColumns, FUniqueConstraints, FCheckConstraints,
             FForeignKeys}) {
        if (!list)
            continue;
        if (Starting)
            list->BeginUpdate();
        else
            list->EndUpdate();
    }
}

void TSQLiteTableInfo::BeginUpdate()
{
    // The lists report the opening of their brackets: that is no change,
    // and inside the bracket it writes no text.
    if (FLockCount++ == 0) {
        ListsUpdate(true);
        // Reset after the lists have opened, so that whatever they reported on opening is not
        // taken for a change made inside the bracket.
        FUpdateCount = 0;
    }
}

// Closes one level; a call without a matching BeginUpdate does nothing. With two nested brackets
// and three changes inside, the inner call goes from 2 to 1 and writes no text; the outer one
// closes the lists, goes from 1 to 0, finds the count above zero and regenerates once.
void TSQLiteTableInfo::EndUpdate(bool BuildNow)
{
    if (FLockCount == 0)
        return;
    // The lists' closing notifications still count as changes of the bracket.
    if (FLockCount == 1)
        ListsUpdate(false);
    // Lowered after the lists have closed. Were it lowered first, each closing notice would find
    // FLockCount at 0 and regenerate the text on its own.
    --FLockCount;
    if (FLockCount == 0 && FUpdateCount > 0) {
        FUpdateCount = 0;
        RegenerateSQL(BuildNow);
    }
}

// Decides where the PRIMARY KEY clause belongs. Two or more columns do not fit behind one column,
// and neither does a single column with its own collation, since the column form has no place for
// COLLATE in the key. So PRIMARY KEY(a) read from a table clause stays there through the flag, and
// PRIMARY KEY(a COLLATE NOCASE) does so even without it.
bool TSQLiteTableInfo::PrimaryKeyIsTableConstraint() const
{
    return FPrimaryKeyOnTable || FPrimaryKeyColumns->Count() > 1
        || (FPrimaryKeyColumns->Count() == 1 && !FPrimaryKeyColumns->Items(0)->Collate().isEmpty());
}

// The table's constraints and triggers refer to columns by name, not by pointer, so after the base
// class has done its part each list that can hold the old name is searched. Comparison folds A to
// Z, so a constraint written with "ID" follows a rename of "id".
void TSQLiteTableInfo::FieldRenamed(QObject* Sender, const QString& OldName, const QString& NewName)
{
    TBaseTableInfo::FieldRenamed(Sender, OldName, NewName);
    for (TSQLiteUniqueConstraintInfo* unique : *FUniqueConstraints)
        for (TSQLiteIndexFieldInfo* column : *unique->Fields())
            if (SameTextAZ(column->FieldName(), OldName))
                column->SetFieldName(NewName);
    for (TSQLiteForeignKeyInfo* key : *FForeignKeys)
        EditLines(key->ChildKey(), OldName, NewName, false);
    for (TSQLitePrimaryKeyFieldInfo* column : *FPrimaryKeyColumns)
        if (SameTextAZ(column->FieldName(), OldName))
            column->SetFieldName(NewName);
    for (TBaseTriggerInfo* trigger : *Triggers())
        if (auto* t = qobject_cast<TSQLiteTriggerInfo*>(trigger))
            EditLines(t->Columns(), OldName, NewName, false);
}

// Takes the column out of the unique constraints, the child keys, the primary key and the trigger
// columns. A unique constraint or foreign key left without columns is deleted with it: UNIQUE(a)
// disappears when a is deleted, while UNIQUE(a, b) becomes UNIQUE(b).
void TSQLiteTableInfo::FieldDeleted(const QString& FieldName)
{
    TBaseTableInfo::FieldDeleted(FieldName);
    // These loops run from the last index down, since deleting an entry moves the ones behind it
    // and a forward walk would then skip one.
    for (qsizetype i = FUniqueConstraints->Count() - 1; i >= 0; --i) {
        TZelObjectList<TSQLiteIndexFieldInfo>* columns = FUniqueConstraints->Items(i)->Fields();
        for (qsizetype j = columns->Count() - 1; j >= 0; --j)
            if (SameTextAZ(columns->Items(j)->FieldName(), FieldName))
                columns->Delete(j);
        if (columns->IsEmpty())
            FUniqueConstraints->Delete(i);
    }
    for (qsizetype i = FForeignKeys->Count() - 1; i >= 0; --i) {
        TStringList* childKey = FForeignKeys->Items(i)->ChildKey();
        EditLines(childKey, FieldName, QString(), true);
        if (childKey->Count() == 0)
            FForeignKeys->Delete(i);
    }
    for (qsizetype i = FPrimaryKeyColumns->Count() - 1; i >= 0; --i)
        if (SameTextAZ(FPrimaryKeyColumns->Items(i)->FieldName(), FieldName))
            FPrimaryKeyColumns->Delete(i);
    for (TBaseTriggerInfo* trigger : *Triggers())
        if (auto* t = qobject_cast<TSQLiteTriggerInfo*>(trigger))
            EditLines(t->Columns(), FieldName, QString(), true);
}

// ---------------------------------------------------------------------------
// TSQLiteViewInfo

TSQLiteViewInfo::TSQLiteViewInfo(QObject* parent)
    : TBaseViewInfo(parent),
      FColumns(NotifyingList(this, u"Columns"_s, u"ColumnsDisplay"_s)),
      FTriggers(new TZelObjectList<TSQLiteTriggerInfo>(this))
{
    FTriggers->AddObserver(TZelCollectionNotifyEvent::Of<&TSQLiteViewInfo::TriggersChanged>(this));
}

TSQLiteViewInfo::~TSQLiteViewInfo()
{
    FTriggers->RemoveObserver(TZelCollectionNotifyEvent::Of<&TSQLiteViewInfo::TriggersChanged>(this));
    delete FTriggers;
}

QString TSQLiteViewInfo::ColumnsDisplay() const { return JoinIfNeeded(FColumns); }

void TSQLiteViewInfo::SetTriggers(const TZelObjectList<TSQLiteTriggerInfo>* value)
{
    if (value)
        FTriggers->CopyFrom(*value);
}

void TSQLiteViewInfo::TriggersChanged(QObject*, QObject* Item, TZelCollectionNotification Action)
{
    ListNotify(this, Item, Action, u"Triggers"_s);
}

// Works like the table's version: observers are told at once, and the generated text follows now
// or at the end of the bracket.
void TSQLiteViewInfo::NotifyPropertyChanged(const QString& PropertyName)
{
    TBaseViewInfo::NotifyPropertyChanged(PropertyName);
    if (!ShapesGeneratedSQL(PropertyName))
        return;
    if (FLockCount > 0)
        ++FUpdateCount;
    else
        RegenerateSQL();
}

// As for tables, nothing is built for a view that nobody observes; the text then waits for the
// first GeneratedSQL() call.
void TSQLiteViewInfo::RegenerateSQL(bool BuildNow)
{
    if (FGeneratedSQL.Changed(BuildNow && ObserverCount() > 0, [this] { return BuildViewDDL(this); }))
        NotifyPropertyChanged(u"GeneratedSQL"_s);
}

const QString& TSQLiteViewInfo::GeneratedSQL() const
{
    return FGeneratedSQL.Text([this] { return BuildViewDDL(this); });
}

// The view's statement comes first because its triggers can be created only once it exists.
QString TSQLiteViewInfo::GetDDLText() const
{
    TStringBuilder b;
    b.Append(SQL()).Append(u';').AppendLine();
    for (const TSQLiteTriggerInfo* trigger : *FTriggers)
        b.AppendLine().Append(trigger->SQL()).Append(u';').AppendLine();
    return b.ToString();
}

void TSQLiteViewInfo::Clear()
{
    TBaseViewInfo::Clear();
    SetAsClause(QString());
    FTriggers->Clear();
}

// Unlike the table, the view does not open brackets on its lists. Their changes are still notified
// one by one while the bracket is open; just the generated text waits for its end.
void TSQLiteViewInfo::BeginUpdate()
{
    if (FLockCount == 0)
        FUpdateCount = 0;
    ++FLockCount;
}

void TSQLiteViewInfo::EndUpdate(bool BuildNow)
{
    // An unmatched call is ignored; otherwise the count would turn negative and the view would
    // regenerate inside the next real bracket.
    if (FLockCount == 0)
        return;
    if (--FLockCount == 0 && FUpdateCount > 0) {
        FUpdateCount = 0;
        RegenerateSQL(BuildNow);
    }
}

// ---------------------------------------------------------------------------
// TSQLiteVirtualTableInfo

TSQLiteVirtualTableInfo::TSQLiteVirtualTableInfo(QObject* parent)
    : TMetadataBaseItem(parent), FFields(new TZelObjectList<TBaseFieldInfo>(this))
{
    FFields->AddObserver(TZelCollectionNotifyEvent::Of<&TSQLiteVirtualTableInfo::FieldsChanged>(this));
}

TSQLiteVirtualTableInfo::~TSQLiteVirtualTableInfo()
{
    FFields->RemoveObserver(TZelCollectionNotifyEvent::Of<&TSQLiteVirtualTableInfo::FieldsChanged>(this));
    delete FFields;
}

void TSQLiteVirtualTableInfo::FieldsChanged(QObject*, QObject* Item, TZelCollectionNotification Action)
{
    ListNotify(this, Item, Action, u"Fields"_s);
}

// The same rule again for virtual tables: changes inside a bracket are counted, and those outside
// it regenerate the text at once.
void TSQLiteVirtualTableInfo::NotifyPropertyChanged(const QString& PropertyName)
{
    TMetadataBaseItem::NotifyPropertyChanged(PropertyName);
    if (!ShapesGeneratedSQL(PropertyName))
        return;
    if (FLockCount > 0)
        ++FUpdateCount;
    else
        RegenerateSQL();
}

void TSQLiteVirtualTableInfo::RegenerateSQL(bool BuildNow)
{
    if (FGeneratedSQL.Changed(BuildNow && ObserverCount() > 0, [this] { return BuildCreateVirtualTableSQL(this); }))
        NotifyPropertyChanged(u"GeneratedSQL"_s);
}

const QString& TSQLiteVirtualTableInfo::GeneratedSQL() const
{
    return FGeneratedSQL.Text([this] { return BuildCreateVirtualTableSQL(this); });
}

QString TSQLiteVirtualTableInfo::GetDDLText() const
{
    // A virtual table has no index or trigger items here, so its own statement is the whole text.
    return FSQL + u";\r\n"_s;
}

void TSQLiteVirtualTableInfo::Clear()
{
    TMetadataBaseItem::Clear();
    SetSQL(QString());
    SetTableName(QString());
    FFields->Clear();
    SetModuleArguments(QString());
    SetModuleName(QString());
}

void TSQLiteVirtualTableInfo::BeginUpdate()
{
    if (FLockCount++ == 0) {
        FFields->BeginUpdate();
        FUpdateCount = 0;
    }
}

void TSQLiteVirtualTableInfo::EndUpdate(bool BuildNow)
{
    if (FLockCount == 0)
        return;
    // The column list closes while the table's bracket is still open, so its closing notice is
    // counted and leads to one regeneration, not to one of its own.
    if (FLockCount == 1)
        FFields->EndUpdate();
    if (--FLockCount == 0 && FUpdateCount > 0) {
        FUpdateCount = 0;
        RegenerateSQL(BuildNow);
    }
}

// ---------------------------------------------------------------------------
// Reading items from the stored statements

namespace {

// Reading an item is one bracket: its SQL text is generated once at the end,
// also when the reading fails part way.
template<class T>
struct TUpdateScope
{
    // Holds a bare pointer, so the item must outlive the scope. With buildNow false the closing
    // bracket builds no text and leaves it to the first reader; new items are read that way, while
    // items that views may already show have theirs rebuilt at once if observed.
    explicit TUpdateScope(T* item, bool buildNow = true) : Item(item), BuildNow(buildNow) { Item->BeginUpdate(); }
    ~TUpdateScope() { Item->EndUpdate(BuildNow); }
    T* Item;
    bool BuildNow;
};

// An invalid value means the column has no default and gives a null string. Booleans are written
// out here because QVariant would turn them into lower case "true" and "false".
QString DefaultText(const QVariant& value)
{
    if (!value.isValid())
        return QString();
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? u"True"_s : u"False"_s;
    return value.toString();
}

// Prefers the text of the parsed expression and falls back to the text as it was written when
// there is no parsed one.
QString CheckText(const TCheckConstraint& check)
{
    return check.Expr() ? check.Expr()->Text() : check.ExprText();
}

void FillIndexColumn(TSQLiteIndexFieldInfo* item, const TIndexColumn& column)
{
    // The order settles which of the two wins, as the setters clear each other. For an expression
    // column the name is empty and SetFieldName leaves the expression in place; if the statement
    // supplies both, the name is set last and clears the expression.
    item->SetExpression(column.ExprText());
    item->SetFieldName(UnquoteIdentifier(column.ColumnName()));
    item->SetCollate(UnquoteIdentifier(column.Collation()));
    item->SetSortOrder(column.OrderDir());
}

// The caller owns the new item and hands it to a list straight away.
TSQLiteCheckConstraintInfo* NewCheck(const TCheckConstraint& check)
{
    auto* item = new TSQLiteCheckConstraintInfo();
    item->SetConstraintName(UnquoteIdentifier(check.ConstraintName()));
    item->SetExpression(CheckText(check));
    item->SetConflictClause(check.ConflictClause());
    return item;
}

// Builds one foreign key item for a clause behind a column (onTable false, childKey holding just
// that column) or for a table level FOREIGN KEY (onTable true). The flag lets IsTableConstraint
// keep a single column key in the place where it was written.
void AddForeignKey(TSQLiteTableInfo* table, const TForeignKeyConstraint& constraint, const QStringList& childKey,
                   bool onTable)
{
    auto* key = new TSQLiteForeignKeyInfo();
    key->SetConstraintName(UnquoteIdentifier(constraint.ConstraintName()));
    // Copied because unquoting works in place and the caller's list is const.
    QStringList children = childKey;
    UnquoteIdentifierList(children);
    key->ChildKey()->SetLines(children);
    if (const TForeignKeyClause* clause = constraint.ForeignKeyClause()) {
        // Has to come before the parent key is filled, since SetParentTableName clears it. A
        // clause without columns (REFERENCES p) leaves the parent key empty;
        // FillImplicitParentKeys completes it once all tables are read.
        key->SetParentTableName(UnquoteIdentifier(clause->ParentTable()));
        QStringList parents = clause->ParentColumns();
        UnquoteIdentifierList(parents);
        key->ParentKey()->SetLines(parents);
        key->SetOnDeleteAction(clause->OnDeleteAction());
        key->SetOnUpdateAction(clause->OnUpdateAction());
        key->SetMatchIdentifier(clause->MatchIdentifier());
        key->SetDeferrable(clause->Deferrable());
        key->SetInitially(clause->Initially());
    }
    key->SetOnTable(onTable);
    table->ForeignKeys()->Add(key);
}

// Fills a trigger from its cached entry. An entry without a statement gets its empty SQL and
// nothing more, as there is nothing to parse.
void ReadTrigger(TSQLiteTriggerInfo* trigger, const TDDLItem* entry)
{
    trigger->SetSQL(entry->SQL());
    if (entry->SQL().isEmpty())
        return;
    const std::unique_ptr<TCreateTriggerStmt> stmt = ParseAs<TCreateTriggerStmt>(entry->SQL());
    // Set before the event further down, which empties the columns again unless it is UPDATE OF.
    trigger->Columns()->SetLines(stmt->Columns());
    trigger->SetTriggerBodyOf(entry->SQL());
    trigger->SetWhenClause(stmt->WhenClause());
    trigger->SetDatabaseEvent(stmt->DatabaseEvent());
    trigger->SetTriggerAction(stmt->TriggerAction());
    trigger->SetWhenExpression(stmt->WhenExpression() ? stmt->WhenExpression()->Text() : QString());
}

template<class TList>
void ReadTriggerEntries(TList* triggers, const TDDLItem* entry, const std::function<bool(const TDDLItem*)>& isTemporary)
{
    // The old triggers go in any case, so a null entry leaves the owner without triggers.
    triggers->Clear();
    if (!entry)
        return;
    for (const TDDLItem* triggerEntry : entry->Triggers()) {
        auto* trigger = new TSQLiteTriggerInfo();
        try {
            trigger->SetTriggerName(triggerEntry->ShortName());
            trigger->SetIsTemporary(isTemporary(triggerEntry));
            ReadTrigger(trigger, triggerEntry);
        } catch (...) {
            // Not in the list yet, so nobody else would free it. The exception ends the walk,
            // while the triggers read before it stay in the list.
            delete trigger;
            throw;
        }
        triggers->Add(trigger);
    }
}

} // namespace

// Rebuilds the table's options, columns and constraints from Table->SQL(), which must be set
// beforehand. The constraint lists are emptied before parsing but the columns after it, so a
// statement that does not parse leaves the old columns without constraints. RefreshTableInfo then
// replaces them from the connection.
void ParseCreateTable(TSQLiteTableInfo* Table, const TCreateFieldInfo& CreateFieldInfo)
{
    const TUpdateScope bracket(Table);
    Table->SetPrimaryKeyOnTable(false);
    Table->SetPrimaryKeyConflictClause(QString());
    Table->SetPrimaryKeyConstraintName(QString());
    Table->PrimaryKeyColumns()->Clear();
    Table->CheckConstraints()->Clear();
    Table->UniqueConstraints()->Clear();
    Table->ForeignKeys()->Clear();

    const std::unique_ptr<TCreateTableStmt> stmt = ParseAs<TCreateTableStmt>(Table->SQL());
    Table->SetWithoutRowID(stmt->WithoutRowid());
    Table->SetStrict(stmt->Strict());
    // CREATE TABLE ... AS SELECT lists no column definitions, so there is nothing to build columns
    // from. The exception makes RefreshTableInfo read them from the connection.
    if (stmt->AsSelectStmt())
        throw Exception(LoadResString(u"Could not extract column information"_s));

    Table->Fields()->Clear();
    for (const auto& def : stmt->ColumnDefs()) {
        // A caller's factory may make its own column class, but it must derive from
        // TSQLiteFieldInfo, because the properties set below belong to that class. Anything else
        // is freed and refused.
        TBaseFieldInfo* made = CreateFieldInfo ? CreateFieldInfo() : new TSQLiteFieldInfo();
        auto* column = qobject_cast<TSQLiteFieldInfo*>(made);
        if (!column) {
            delete made;
            throw EInvalidCast();
        }
        try {
            const QString name = UnquoteIdentifier(def->ColumnName());
            column->SetFieldName(name);
            column->SetSQLType(def->TypeName().Name().trimmed());
            column->SetSize(def->TypeName().Size());
            column->SetPrecision(def->TypeName().Precision());
            column->SetScale(def->TypeName().Scale());
            column->SetPKDisplay(def->PrimaryKey());
            column->SetFKDisplay(QString());
            // A PRIMARY KEY behind a column becomes one entry without a collation, and
            // PrimaryKeyOnTable stays false. For id INTEGER PRIMARY KEY,
            // PrimaryKeyIsTableConstraint then sees a count of 1, an empty collation and a false
            // flag, so the clause goes back behind the column.
            if (def->PrimaryKey()) {
                auto* key = new TSQLitePrimaryKeyFieldInfo();
                key->SetFieldName(name);
                key->SetCollate(QString());
                key->SetSortOrder(def->PrimaryKeyOrderDir());
                key->SetAutoincrement(def->PrimaryKeyAutoincrement());
                Table->PrimaryKeyColumns()->Add(key);
                Table->SetPrimaryKeyConflictClause(def->PrimaryKeyConflictClause());
                Table->SetPrimaryKeyConstraintName(UnquoteIdentifier(def->PrimaryKeyConstraintName()));
            }
            column->SetNotNull(def->NotNull());
            column->SetNotNullConstraintName(UnquoteIdentifier(def->NotNullConstraintName()));
            column->SetNotNullConflictClause(def->NotNullConflictClause());
            column->SetUnique(def->Unique());
            column->SetUniqueConstraintName(UnquoteIdentifier(def->UniqueConstraintName()));
            column->SetUniqueConflictClause(def->UniqueConflictClause());
            column->SetCollateConstraintName(UnquoteIdentifier(def->CollateConstraintName()));
            column->SetCollateValue(def->CollateValue());
            column->SetDefaultConstraintName(UnquoteIdentifier(def->DefaultConstraintName()));
            column->SetDefaultValue(DefaultText(def->DefaultValue()));
            column->SetGeneratedConstraintName(UnquoteIdentifier(def->GeneratedConstraintName()));
            column->SetGeneratedExpr(def->GeneratedExpr());
            column->SetGeneratedStorage(def->GeneratedStorage());
            for (const auto& fk : def->ForeignKeys())
                AddForeignKey(Table, *fk, {column->FieldName()}, false);
            for (const auto& check : def->CheckConstraints())
                column->CheckConstraints()->Add(NewCheck(*check));
        } catch (...) {
            // The column enters the field list after it has been read whole, so up to then it has
            // no other owner and must be freed here.
            delete column;
            throw;
        }
        Table->Fields()->Add(column);
    }

    // A table level PRIMARY KEY clause. The flag keeps it at table level even for one column, and
    // the autoincrement mark of the clause is given to each of its columns.
    if (!stmt->PrimaryKeyColumns().IsEmpty()) {
        Table->SetPrimaryKeyOnTable(true);
        Table->SetPrimaryKeyConstraintName(UnquoteIdentifier(stmt->PrimaryKeyConstraintName()));
        Table->SetPrimaryKeyConflictClause(stmt->PrimaryKeyConflictClause());
        for (const auto& column : stmt->PrimaryKeyColumns()) {
            auto* key = new TSQLitePrimaryKeyFieldInfo();
            FillIndexColumn(key, *column);
            key->SetAutoincrement(stmt->PrimaryKeyAutoincrement());
            Table->PrimaryKeyColumns()->Add(key);
            // An expression has no field name and so no column to mark. The columns are all in the
            // table by now, which this lookup needs.
            if (!key->FieldName().isEmpty())
                if (TBaseFieldInfo* field = Table->FieldByName(key->FieldName()))
                    field->SetPKDisplay(true);
        }
    }

    // Passing true marks the key as written at table level, so FOREIGN KEY(a) is not moved behind
    // column a although it has one child column.
    for (const auto& fk : stmt->ForeignKeys())
        AddForeignKey(Table, *fk, fk->Columns(), true);
    for (const auto& check : stmt->CheckConstraints())
        Table->CheckConstraints()->Add(NewCheck(*check));
    for (const auto& unique : stmt->UniqueConstraints()) {
        auto* item = new TSQLiteUniqueConstraintInfo();
        item->SetConstraintName(UnquoteIdentifier(unique->ConstraintName()));
        item->SetConflictClause(unique->ConflictClause());
        for (const auto& column : unique->Columns()) {
            auto* field = new TSQLiteIndexFieldInfo();
            FillIndexColumn(field, *column);
            item->Fields()->Add(field);
        }
        Table->UniqueConstraints()->Add(item);
    }

    // Fills the text each column shows for its foreign keys, pairing child and parent columns by
    // position. FOREIGN KEY(a, b) REFERENCES p(x, y) shows p.x at a and p.y at b, and a further
    // key on a is added after a comma. Keys whose two sides differ in length, such as REFERENCES p
    // without columns, cannot be paired and are passed over.
    for (const TSQLiteForeignKeyInfo* key : *Table->ForeignKeys()) {
        const QStringList& children = key->ChildKey()->Lines();
        const QStringList& parents = key->ParentKey()->Lines();
        if (children.size() != parents.size())
            continue;
        for (qsizetype j = 0; j < children.size(); ++j) {
            auto* column = qobject_cast<TSQLiteFieldInfo*>(Table->FieldByName(children.at(j)));
            if (!column)
                continue;
            QString display = column->FKDisplay();
            if (!display.isEmpty())
                display += u", "_s;
            column->SetFKDisplay(display + QualifyNameIfNeeded(key->ParentTableName(), parents.at(j)));
        }
    }
}

// Replaces the table's indexes with those of the cached entry; a null entry leaves none. The first
// statement that fails ends the walk with its exception, and the indexes read before it stay.
void ReadIndexes(TSQLiteTableInfo* Table, const TDDLItem* Entry)
{
    const TUpdateScope bracket(Table);
    Table->Indexes()->Clear();
    if (!Entry)
        return;
    for (const TDDLItem* indexEntry : Entry->Indexes()) {
        if (indexEntry->SQL().isEmpty())
            continue;   // the engine's own index of a UNIQUE or PRIMARY KEY constraint
        auto* index = new TSQLiteIndexInfo();
        try {
            index->SetIndexName(indexEntry->Name());
            index->SetSQL(indexEntry->SQL());
            const std::unique_ptr<TCreateIndexStmt> stmt = ParseAs<TCreateIndexStmt>(indexEntry->SQL());
            if (stmt->Unique())
                index->SetOptions(ixUnique);
            index->SetWhere(stmt->Where() ? stmt->Where()->Text() : QString());
            for (const auto& column : stmt->Columns()) {
                auto* field = new TSQLiteIndexFieldInfo();
                FillIndexColumn(field, *column);
                index->IndexFields()->Add(field);
            }
        } catch (...) {
            // The index joins the table's list after it has been read, so a failed one is still
            // ours to free.
            delete index;
            throw;
        }
        Table->Indexes()->Add(index);
    }
}

void ReadTriggers(TSQLiteTableInfo* Table, const TDDLItem* Entry)
{
    const TUpdateScope bracket(Table);
    // Each trigger is asked for its own schema, since a temporary trigger can sit on a table that
    // is not temporary itself.
    ReadTriggerEntries(Table->Triggers(), Entry,
                       [](const TDDLItem* trigger) { return SameIdentifier(trigger->DatabaseName(), u"temp"_s); });
}

void ReadViewTriggers(TSQLiteViewInfo* View, const TDDLItem* Entry)
{
    const TUpdateScope bracket(View);
    const bool temporary = Entry && SameIdentifier(Entry->DatabaseName(), u"temp"_s);
    ReadTriggerEntries(View->Triggers(), Entry, [temporary](const TDDLItem*) { return temporary; });
}

// Reads the query text and the column names from View->SQL(), which the caller must have set. The
// text of the parsed SELECT is preferred, with the raw text as the fallback.
void ParseCreateView(TSQLiteViewInfo* View)
{
    const TUpdateScope bracket(View);
    const std::unique_ptr<TCreateViewStmt> stmt = ParseAs<TCreateViewStmt>(View->SQL());
    View->SetAsClause(stmt->SelectStmt() ? stmt->SelectStmt()->Text() : stmt->SelectSQL());
    View->Columns()->SetLines(stmt->Columns());
}

// Collects both messages instead of stopping at the first, and adds to Errors without emptying it.
// A name made up of blanks counts as missing; without an item or a list nothing is checked.
void ValidateVirtualTable(const TSQLiteVirtualTableInfo* Item, TStringList* Errors)
{
    if (!Item || !Errors)
        return;
    if (TrimBlanks(Item->TableName()).isEmpty())
        Errors->Add(LoadResString(u"A virtual table name is required."_s));
    if (TrimBlanks(Item->ModuleName()).isEmpty())
        Errors->Add(LoadResString(u"A module name is required."_s));
}

// Describes the columns as the connection reports them, for views, for virtual tables and for
// tables whose statement could not be read. The list is emptied first, so it stays empty if
// GetFields throws. Sizes come as numbers and are stored as text, like those taken from a
// statement.
void ReadFieldsFromDatabase(TDLSQLiteDatabase* Database, const QString& Name, TZelObjectList<TBaseFieldInfo>* List,
                            const TCreateFieldInfo& CreateFieldInfo)
{
    List->Clear();
    TFieldRecordArray records;
    Database->GetFields(Name, records);
    for (const TFieldRecord& record : records) {
        // Any column class will do here, since the properties set are those of the base class; no
        // cast is needed as in ParseCreateTable.
        TBaseFieldInfo* column = CreateFieldInfo ? CreateFieldInfo() : new TSQLiteFieldInfo();
        column->SetFieldName(record.FieldName);
        column->SetSQLType(record.SQLType);
        column->SetSize(QString::number(record.Size));
        column->SetPrecision(QString::number(record.Precision));
        column->SetScale(QString::number(record.Scale));
        column->SetNotNull(record.Required);
        column->SetDefaultValue(record.DefaultValue);
        List->Add(column);
    }
}

// ---------------------------------------------------------------------------
// the schema model

ZEL_REGISTER_CLASS(TAttachedDatabase, ISQLiteDB)
ZEL_REGISTER_CLASS(TAttachedDatabases)
ZEL_REGISTER_CLASS(TDLSQLiteMetadata, ISQLiteDB)
ZEL_REGISTER_EVENTS(TDLSQLiteMetadata, ZEL_EVENT(TDLSQLiteMetadata, AfterRefresh),
                    ZEL_EVENT(TDLSQLiteMetadata, BeforeRefresh), ZEL_EVENT(TDLSQLiteMetadata, OnRenameAlias),
                    ZEL_EVENT(TDLSQLiteMetadata, OnChange), ZEL_EVENT(TDLSQLiteMetadata, OnObjectsListed))

namespace {

constexpr const char* kUnit = "Zel.SQLite3.Metadata";

// The four connection events the model follows, by name.
const struct
{
    // The methods are bound by name at run time, so renaming one of the Database... handlers means
    // changing this table too; the compiler does not notice. SetDatabase adds and removes its
    // bindings from the same rows, which keeps the two in step.
    const char16_t* Event;
    const char16_t* Method;
} kDatabaseBindings[] = {
    {u"AfterConnect", u"DatabaseAfterConnect"},
    {u"BeforeDisconnect", u"DatabaseBeforeDisconnect"},
    {u"OnChange", u"DatabaseChange"},
    {u"OnRenameAlias", u"DatabaseRenameAlias"},
};

// The text is passed through LoadResString before it is shown. A report can end the work with an
// exception when the user stops it, so it matters whether a call stands inside or outside the try
// block that records the errors of one item.
void ReportProgress(const QString& text, int position = 0, int count = 0)
{
    Progress()->DoProgress(LoadResString(text), position, count);
}

struct TWaitCursorScope
{
    TWaitCursorScope() { BeginWaitCursor(); }
    ~TWaitCursorScope() { EndWaitCursor(); }
};

// The schema of an item name: main when it has none.
QString SchemaOf(const QString& name)
{
    // A name without a dot is main's, as most are: nothing to split.
    if (!name.contains(u'.'))
        return u"main"_s;
    // A name like temp.t gives temp as its schema.
    QString schema, object;
    SplitQualifiedName(name, schema, object);
    return SchemaOrMain(schema);
}

// The message of the error being handled, headed by the object it belongs to.
[[noreturn]] void RaiseForObject(const QString& kind, const QString& name)
{
    // To be called from a catch block, since the message comes from the exception being handled,
    // which is also passed on as the cause. The result reads like: Error refreshing schema for
    // table "t": followed by the original message.
    throw Exception(LoadResString(kind) + u'"' + name + u"\": "_s + ExceptionMessage(std::current_exception()),
                    std::current_exception());
}

// The models with a change notice posted for after their refresh (main
// thread, as the models are). A handful at most.
std::vector<const TDLSQLiteMetadata*> gChangeWaiting;

using TRefreshingScope = TModelRefreshScope;

bool IsRefreshing(const TDLSQLiteMetadata* model)
{
    return ModelRefreshing(model);
}

// True when no notice was waiting yet.
bool MarkChangeWaiting(const TDLSQLiteMetadata* model)
{
    // The list keeps a model from posting a second notice while one is on its way, so a hundred
    // changes during one read lead to a single check after it.
    if (std::find(gChangeWaiting.begin(), gChangeWaiting.end(), model) != gChangeWaiting.end())
        return false;
    gChangeWaiting.push_back(model);
    return true;
}

void ClearChangeWaiting(const TDLSQLiteMetadata* model)
{
    // The pointer is only compared here, not followed, so the posted notice can clear the mark of
    // a model that has been destroyed meanwhile.
    gChangeWaiting.erase(std::remove(gChangeWaiting.begin(), gChangeWaiting.end(), model), gChangeWaiting.end());
}

// Runs a fallback step of a failed read; its own failure must not hide the first one.
template<class F>
void TryStep(F&& step)
{
    try {
        step();
    } catch (...) {
    }
}

// Walks an item list from the last item to the first: deleted entries go,
// modified ones are read again in place (a failure is recorded and the walk
// goes on).
template<class T, class Read>
void ApplyDeletedAndModified(TBaseMetadata& model, TZelObjectList<T>& list, const TDDLCache& cache,
                             const QString& progressText, QStringList& Errors, Read&& read)
{
    // Without deletions and modifications the walk, with a report and a lookup per item, can be
    // skipped; a first read into an empty model ends here.
    if (cache.Deleted().IsEmpty() && cache.Modified().IsEmpty())
        return;
    for (qsizetype i = list.Count() - 1; i >= 0; --i) {
        const int count = int(list.Count());
        ReportProgress(progressText, int(count - i), count);
        T* item = list.Items(i);
        // The cache is asked with names in lower case, so an item whose name differs from its
        // entry in letter case alone is still found.
        const QString key = LowerCaseAZ(item->Name());
        if (cache.Deleted().Contains(key)) {
            list.Delete(i);
        } else if (const TDDLItem* entry = cache.Modified().Value(key)) {
            try {
                read(item, entry);
            } catch (...) {
                // The item stays in the list with whatever its reading managed to set. One broken
                // object thus costs neither its own place in the list nor the reading of the
                // others.
                model.RecordRefreshError(Errors);
            }
        }
    }
}

// Appends one new item per added entry that Takes accepts, in the cache's order.
template<class T, class Take, class Make, class Read>
void AddNewItems(TBaseMetadata& model, TZelObjectList<T>& list, const TDDLCache& cache, const QString& progressText,
                 QStringList& Errors, Take&& take, Make&& make, Read&& read)
{
    // Counts all added entries, also those take refuses, while position counts the accepted ones.
    // With 5 added entries of which 3 are tables, the last report of the table pass says 3 of 5.
    const int count = int(cache.Added().Count());
    int position = 0;
    for (const TDDLItem* entry : cache.Added()) {
        if (!take(entry))
            continue;
        ReportProgress(progressText, ++position, count);
        auto* item = make(entry);
        // The owner the list gives it is a change of the item like those of
        // its reading: one bracket holds both, so the text nobody has seen
        // yet is built when first read, not once for the empty item.
        const TUpdateScope bracket(item, false);
        // Appended before it is read, so an object whose statement cannot be read is still listed
        // under its name and its error is recorded.
        list.Add(item);
        try {
            read(item, entry);
        } catch (...) {
            model.RecordRefreshError(Errors);
        }
    }
}

// AddNewItems in two passes, so that the new items can be shown before they
// are read: the first appends every one with its name (Make) and what Label
// sets inside its bracket, serving the window at a safe point now and then,
// and then Listed runs; the second reads them in the cache's order with the
// same reports and error records as one pass. Each item's bracket spans both
// passes: what it tells its observers comes when it is read, as in one pass,
// and its text is built when first read. A failure outside an item's reading
// (a Stop raised at a report or a safe point) ends the reading and takes the
// items not read yet out of the list again (Unlisting runs first), so the
// list holds what one pass would have read; the failure passes on.
constexpr std::size_t kListedSlice = 256;

// The callbacks split the work: make names the item, label sets what sorting and classifying need,
// listed shows the items, read fills them, and unlisting empties derived lists that would
// otherwise point to items about to be deleted.
template<class T, class Take, class Make, class Label, class Read, class Listed, class Unlisting>
void AddNewItemsListedFirst(TBaseMetadata& model, const TDLSQLiteDatabase* database, TZelObjectList<T>& list,
                            const TDDLCache& cache,
                            const QString& progressText, QStringList& Errors, Take&& take, Make&& make, Label&& label,
                            Read&& read, Listed&& listed, Unlisting&& unlisting)
{
    // The class Make answers has the update bracket.
    using TItemPtr = std::invoke_result_t<Make&, const TDDLItem*>;
    struct TMade
    {
        const TDDLItem* Entry;
        TItemPtr Item;
    };
    // The entries are pointers into the cache and must stay valid through both passes, although
    // events are served in between. DatabaseChange sees to that by putting off a schema change
    // that arrives while the model is being read.
    std::vector<TMade> made;
    // The count of added entries is the upper bound, so the push_back below allocates nothing and
    // each item made is noted here before it goes into the list.
    made.reserve(std::size_t(cache.Added().Count()));
    std::size_t done = 0;   // made[0, done) are read and out of their brackets
    try {
        for (const TDDLItem* entry : cache.Added()) {
            if (!take(entry))
                continue;
            const TItemPtr item = make(entry);
            item->BeginUpdate();
            made.push_back({entry, item});
            label(item, entry);
            list.Add(item);
            // Ten thousand items take longer than a click may wait: the
            // window is served between two of them now and then.
            if (made.size() % kListedSlice == 0)
                SafePoint(database);
        }
        if (!made.empty())
            listed();
        const int count = int(cache.Added().Count());
        int position = 0;
        // Moves on after the item has been read and its bracket closed. If a report throws,
        // made[done] is still unread with its bracket open, which is just what the catch block
        // expects.
        for (; done < made.size(); ++done) {
            ReportProgress(progressText, ++position, count);
            try {
                read(made[done].Item, made[done].Entry);
            } catch (...) {
                model.RecordRefreshError(Errors);
            }
            made[done].Item->EndUpdate(false);
        }
    } catch (...) {
        // Takes back the items not read. With 10 items made and a Stop at the report for index 4,
        // done is 4: items 0 to 3 stay and the 6 from index 4 on are removed.
        std::unordered_set<const QObject*> unread;
        for (std::size_t i = done; i < made.size(); ++i) {
            made[i].Item->EndUpdate(false);
            unread.insert(made[i].Item);
        }
        if (!unread.empty()) {
            unlisting();
            // erase answers both whether the item is one of the unread and removes it from the
            // set, so what remains in the set afterwards was never appended. That keeps the two
            // deletions from freeing the same item.
            for (qsizetype i = list.Count() - 1; i >= 0; --i)
                if (unread.erase(list.Items(i)) > 0)
                    list.Delete(i);
            // Made but never appended (the append failed): in no list.
            for (const QObject* item : unread)
                delete item;
        }
        throw;
    }
}

} // namespace

// One entry per schema of the connection. Its lists refer to items that live in the model's own
// lists, so an entry must be emptied or dropped before those items are deleted; RefreshObjects and
// Clear keep that order.
TAttachedDatabase::TAttachedDatabase(QObject* parent)
    : TCloneableItem(parent),
      FTables(new TZelObjectList<TBaseTableInfo>(false, this)),
      FUserTables(new TZelObjectList<TBaseTableInfo>(false, this)),
      FSystemTables(new TSystemTableInfoList(false, this)),
      FViews(new TZelObjectList<TBaseViewInfo>(false, this)),
      FVirtualTables(new TZelObjectList<TSQLiteVirtualTableInfo>(false, this)),
      FShadowTables(new TZelObjectList<TSQLiteTableInfo>(false, this))
{
}

TAttachedDatabase::~TAttachedDatabase()
{
    delete FShadowTables;
    delete FVirtualTables;
    delete FViews;
    delete FSystemTables;
    delete FUserTables;
    delete FTables;
}

TDLSQLiteMetadata::TDLSQLiteMetadata(QObject* AOwner)
    : TBaseMetadata(AOwner),
      FVirtualTables(new TZelObjectList<TSQLiteVirtualTableInfo>(this)),
      FShadowTables(new TZelObjectList<TSQLiteTableInfo>(false, this)),
      FDDLCache(std::make_unique<TDDLCache>()),
      FAttachedDatabases(new TAttachedDatabases(this))
{
    FVirtualTables->AddObserver(TZelCollectionNotifyEvent::Of<&TDLSQLiteMetadata::VirtualTablesChanged>(this));
    Tables()->AddObserver(TZelCollectionNotifyEvent::Of<&TDLSQLiteMetadata::TablesChangedHere>(this));
}

TDLSQLiteMetadata::~TDLSQLiteMetadata()
{
    // Leaving the connection removes the event bindings and empties the model. An exception must
    // not leave a destructor, so it ends as a log line.
    try {
        SetDatabase(nullptr);
    } catch (...) {
        TLogging::Log(u"the schema model could not leave its connection"_s);
    }
    // Tables() belongs to the base class and outlives this part of the object, so its observer has
    // to go before the lists that TablesChangedHere uses are deleted.
    Tables()->RemoveObserver(TZelCollectionNotifyEvent::Of<&TDLSQLiteMetadata::TablesChangedHere>(this));
    FVirtualTables->RemoveObserver(TZelCollectionNotifyEvent::Of<&TDLSQLiteMetadata::VirtualTablesChanged>(this));
    delete FAttachedDatabases;
    delete FShadowTables;
    delete FVirtualTables;
}

// Moves the model to another connection, or to none with null; the same connection again changes
// nothing. It leaves the old connection's events first, then empties the model, then binds the new
// one. Nothing is read here: that follows when the new connection reports AfterConnect.
void TDLSQLiteMetadata::SetDatabase(TDLSQLiteDatabase* value)
{
    if (value == FDatabase)
        return;
    if (FDatabase) {
        for (const auto& b : kDatabaseBindings)
            ActionBinding().Remove(FDatabase, QString::fromUtf16(b.Event), this, QString::fromUtf16(b.Method));
        QObject::disconnect(FDestroyedConnection);
    }
    Clear();   // while the connection left is still known: its alias goes into the log line
    FDatabase = value;
    if (!FDatabase)
        return;
    for (const auto& b : kDatabaseBindings)
        ActionBinding().Add(FDatabase, QString::fromUtf16(b.Event), this, QString::fromUtf16(b.Method));
    // The model does not own the connection. Should it be destroyed while still bound, this signal
    // is what resets the pointer.
    FDestroyedConnection = connect(FDatabase, &QObject::destroyed, this, [this] { Notification(); });
}

// The connection was destroyed without telling the model: its destructor
// disconnected (which emptied the model), and what is left of it must not
// be read any more.
void TDLSQLiteMetadata::Notification()
{
    // Reset before Clear, which asks for the alias name and would otherwise read it from the
    // destroyed connection.
    FDatabase = nullptr;
    Clear();
}

QString TDLSQLiteMetadata::AliasName() const
{
    return FDatabase ? FDatabase->AliasName() : QString();
}

TDatabaseStatus TDLSQLiteMetadata::Status() const
{
    return FDatabase ? FDatabase->Status() : dsUnavailable;
}

void TDLSQLiteMetadata::CheckBound() const
{
    if (!FDatabase)
        throw EAssertionFailed(LoadResString(u"Assertion failure"_s), kUnit);
}

void TDLSQLiteMetadata::DoAfterRefresh()
{
    if (AfterRefresh)
        AfterRefresh(this);
}

void TDLSQLiteMetadata::DoBeforeRefresh()
{
    if (BeforeRefresh)
        BeforeRefresh(this);
}

void TDLSQLiteMetadata::DoRenameAlias()
{
    if (OnRenameAlias)
        OnRenameAlias(this);
}

// Stores the two counters that CheckForChanges compares when the schema version is unchanged. The
// model must be bound.
void TDLSQLiteMetadata::RecordVersions()
{
    FDataVersion = FDatabase->DataVersion();
    FTotalChanges = FDatabase->TotalChanges();
}

void TDLSQLiteMetadata::DoChange()
{
    // Recorded before the listeners run, so a change one of them makes to the data counts as new
    // at the next check, and a listener that throws does not cause the same change to be reported
    // again.
    if (FDatabase)
        RecordVersions();
    if (OnChange)
        OnChange(this);
}

// Reads what has changed since the last refresh. The errors of single objects are collected and
// raised together at the end, after references and DDL text have been brought up to date.
// AfterRefresh is called on success and on failure alike, so a listener can pair it with
// BeforeRefresh once the reading has begun.
void TDLSQLiteMetadata::Refresh()
{
    CheckBound();
    // A read serves the window's events at its safe points; what they run
    // may change the schema, whose notice waits for the end of this read.
    const TRefreshingScope refreshing(this);
    const TWaitCursorScope waitCursor;
    // Only a read into an empty model lists first: a later one changes items
    // a view shows already.
    FListFirst = bool(OnObjectsListed) && Tables()->IsEmpty() && Views()->IsEmpty() && FVirtualTables->IsEmpty();
    // Resets the flag on each way out, exceptions included; left on, it would make a later refresh
    // list its new tables before reading them.
    const auto listFirstEnds = qScopeGuard([this] { FListFirst = false; });
    ReportProgress(u"Refreshing metadata..."_s);
    DoBeforeRefresh();
    try {
        ReportProgress(u"Reading metadata..."_s);
        // Taken before the objects are read. A schema change that happens during the read then
        // leaves the connection's version different from this one, and the notice waiting for the
        // end finds it.
        FSchemaVersion = FDatabase->SchemaVersion();
        // Inside an update bracket the counters stay as they were, so that the CheckForChanges at
        // the end of the bracket still sees the data changes made in it and tells the listeners.
        if (FLockCount == 0)
            RecordVersions();
        QStringList errors;
        FDDLCache->Refresh(FDatabase, &errors);
        const qsizetype added = FDDLCache->Added().Count();
        const qsizetype modified = FDDLCache->Modified().Count();
        const qsizetype deleted = FDDLCache->Deleted().Count();
        // With no entry added, modified or deleted, the items, references and DDL text are still
        // right and the three steps below are skipped.
        FModified = added + modified + deleted > 0;
        TLogging::Log(u"metadata refresh %1: %2 added, %3 modified, %4 deleted"_s.arg(
            AliasName(), QString::number(added), QString::number(modified), QString::number(deleted)));
        if (FModified) {
            ReportProgress(u"Refreshing schema..."_s);
            RefreshObjects(errors);
            // A failed object freezes neither the references nor the DDL text.
            ReportProgress(u"Refreshing references..."_s);
            RefreshReferences();
            ReportProgress(u"Refreshing DDL..."_s);
            RefreshDDLText();
        }
        // Raised as late as this so that the objects that could be read are complete, with their
        // references and DDL, before the caller hears of the others.
        RaiseRefreshErrors(errors);
    } catch (...) {
        DoAfterRefresh();
        throw;
    }
    DoAfterRefresh();
}

// Empties the model from the outside in: the shadow and schema lists refer to tables and views the
// base class deletes, so they go first. With the cache emptied as well, the next refresh meets an
// empty model.
void TDLSQLiteMetadata::Clear()
{
    if (!AliasName().isEmpty() || Tables()->Count() + Views()->Count() > 0)
        TLogging::Log(u"metadata cleared %1: %2 tables, %3 views"_s.arg(
            AliasName(), QString::number(Tables()->Count()), QString::number(Views()->Count())));
    ReportProgress(u"Deleting metadata objects"_s);
    FShadowTables->Clear();
    FAttachedDatabases->Clear();
    TBaseMetadata::Clear();
    FVirtualTables->Clear();
    FDDLCache->Clear();
}

// An unmatched call does nothing. The end of the outermost bracket makes up for the change notices
// that DatabaseChange ignored while the bracket was open.
void TDLSQLiteMetadata::EndUpdate()
{
    if (FLockCount < 1)
        return;
    if (--FLockCount == 0)
        CheckForChanges();
}

// Sorts out when a change notice of the connection may be acted on: ignored inside a bracket,
// whose end checks anyway, and during a connect; put off during a refresh; otherwise checked at
// once.
void TDLSQLiteMetadata::DatabaseChange(QObject*)
{
    // The connect's own change check reports the schema version it found;
    // the schema is read once, after the connect (DatabaseAfterConnect).
    if (FLockCount != 0 || IsConnecting(FDatabase))
        return;
    // A change made while the schema is read (by what the read's safe points
    // ran) is checked once that read has ended: a read inside the read would
    // free the rows and items the outer one is walking.
    if (IsRefreshing(this)) {
        // Posts at most one notice per model. The QPointer tells whether the model still exists
        // when the notice runs, and the plain pointer is just the key to clear. The mark is
        // cleared first and the notice goes through DatabaseChange again, so if another read is
        // running by then, it is put off once more.
        if (MarkChangeWaiting(this))
            QueueOnMainThread([self = QPointer<TDLSQLiteMetadata>(this), model = static_cast<const TDLSQLiteMetadata*>(this)] {
                ClearChangeWaiting(model);
                if (!self)
                    return;
                if (self->Database() && self->Database()->Connected())
                    self->DatabaseChange(self->Database());
            });
        return;
    }
    CheckForChanges();
}

void TDLSQLiteMetadata::CheckForChanges()
{
    CheckBound();
    // A new schema version needs a refresh; other counters alone just a notice. With version 7
    // stored, finding 8 reads the schema and then tells the listeners; finding 7 again with
    // TotalChanges gone from 40 to 41 tells them without reading; with all three unchanged nothing
    // happens.
    if (FSchemaVersion != FDatabase->SchemaVersion()) {
        // The listeners hear of the change also when the refresh failed part way.
        try {
            Refresh();
        } catch (...) {
            DoChange();
            throw;
        }
        DoChange();
    } else if (FDataVersion != FDatabase->DataVersion() || FTotalChanges != FDatabase->TotalChanges()) {
        DoChange();
    }
}

void TDLSQLiteMetadata::DatabaseAfterConnect(QObject*)
{
    Refresh();
}

void TDLSQLiteMetadata::DatabaseBeforeDisconnect(QObject*)
{
    Clear();
}

void TDLSQLiteMetadata::DatabaseRenameAlias(QObject*)
{
    DoRenameAlias();
}

// The function keeps a pointer to the model and is meant for use during a read, not for storing
// beyond the model's life.
TCreateFieldInfo TDLSQLiteMetadata::FieldFactory()
{
    return [this] { return CreateFieldInfo(); };
}

// --- reading the objects

void TDLSQLiteMetadata::RefreshObjects(QStringList& Errors)
{
    // The schema entries point into the lists about to change: they go first
    // and come back last.
    FAttachedDatabases->Clear();
    TBaseMetadata::RefreshObjects(Errors);
    RefreshVirtualTables(Errors);
    RefreshAttachedDatabases();
}

void TDLSQLiteMetadata::RefreshTables(QStringList& Errors)
{
    TZelObjectList<TBaseTableInfo>& tables = *Tables();
    {
        // One list change for the tree; lookups inside the bracket scan, so
        // the parent keys are filled after it.
        const TListUpdateScope bracket(tables);
        try {
            // The cast in the callback is unchecked, as are those on Tables() and Views()
            // elsewhere in the model. The two lists must hold nothing but TSQLiteTableInfo and
            // TSQLiteViewInfo items.
            ApplyDeletedAndModified(*this, tables, *FDDLCache, u"Updating modified tables"_s, Errors,
                                    [this](TBaseTableInfo* table, const TDDLItem* entry) {
                                        RefreshTableInfo(static_cast<TSQLiteTableInfo*>(table), entry, false);
                                    });
            const auto take = [](const TDDLItem* entry) {
                // Virtual tables have the item type "table" too; RefreshVirtualTables takes those,
                // so the two passes share the added entries without overlap.
                return entry->ItemType() == u"table"_s && !entry->IsVirtual();
            };
            const auto make = [](const TDDLItem* entry) {
                auto* table = new TSQLiteTableInfo();
                table->SetTableName(entry->ShortName());
                return table;
            };
            const auto read = [this](TBaseTableInfo* table, const TDDLItem* entry) {
                RefreshTableInfo(static_cast<TSQLiteTableInfo*>(table), entry, true);
            };
            if (FListFirst) {
                AddNewItemsListedFirst(
                    *this, FDatabase, tables, *FDDLCache, u"Adding new tables"_s, Errors, take, make,
                    [](TSQLiteTableInfo* table, const TDDLItem* entry) {
                        // What the lists are sorted by and sorted into is
                        // known from the row: the name and these two flags.
                        table->SetIsShadow(entry->IsShadow());
                        table->SetIsSystemTable(entry->IsSystem());
                    },
                    read,
                    [this, &tables] {
                        // Sorted and classified before the listener runs, as it shows the lists as
                        // they are then. The same sort at the end of the refresh covers the other
                        // path and a reading that failed.
                        SortMetadataItems(tables);
                        ClassifyTables();
                        // The tree takes ten thousand nodes next: the window
                        // is served before, the lists made and classified.
                        SafePoint(FDatabase);
                        if (OnObjectsListed)
                            OnObjectsListed(this);
                    },
                    [this] {
                        // Made again from Tables after this read, as always.
                        UserTables()->Clear();
                        SystemTables()->Clear();
                        FShadowTables->Clear();
                    });
            } else {
                AddNewItems(*this, tables, *FDDLCache, u"Adding new tables"_s, Errors, take, make, read);
            }
        } catch (...) {
            // A failure outside a single item, such as a Stop, ends up here; whatever the list
            // holds by then is still sorted and its implicit parent keys filled.
            RecordRefreshError(Errors);
        }
        SortMetadataItems(tables);
    }
    FillImplicitParentKeys();
}

void TDLSQLiteMetadata::RefreshViews(QStringList& Errors)
{
    TZelObjectList<TBaseViewInfo>& views = *Views();
    const TListUpdateScope bracket(views);
    try {
        // Views are read in one pass, also on a first refresh; OnObjectsListed is called for the
        // tables alone.
        ApplyDeletedAndModified(*this, views, *FDDLCache, u"Updating modified views"_s, Errors,
                                [this](TBaseViewInfo* view, const TDDLItem* entry) {
                                    RefreshViewInfo(static_cast<TSQLiteViewInfo*>(view), entry, false);
                                });
        AddNewItems(
            *this, views, *FDDLCache, u"Adding new views"_s, Errors,
            [](const TDDLItem* entry) { return entry->ItemType() == u"view"_s; },
            [](const TDDLItem* entry) {
                auto* view = new TSQLiteViewInfo();
                view->SetViewName(entry->ShortName());
                return view;
            },
            [this](TBaseViewInfo* view, const TDDLItem* entry) {
                RefreshViewInfo(static_cast<TSQLiteViewInfo*>(view), entry, true);
            });
    } catch (...) {
        RecordRefreshError(Errors);
    }
    SortMetadataItems(views);
}

void TDLSQLiteMetadata::RefreshVirtualTables(QStringList& Errors)
{
    const TListUpdateScope bracket(*FVirtualTables);
    try {
        ApplyDeletedAndModified(*this, *FVirtualTables, *FDDLCache, u"Updating modified virtual tables"_s, Errors,
                                [this](TSQLiteVirtualTableInfo* table, const TDDLItem* entry) {
                                    RefreshVirtualTableInfo(table, entry, false);
                                });
        AddNewItems(
            *this, *FVirtualTables, *FDDLCache, u"Adding new virtual tables"_s, Errors,
            [](const TDDLItem* entry) { return entry->ItemType() == u"table"_s && entry->IsVirtual(); },
            [](const TDDLItem* entry) {
                auto* table = new TSQLiteVirtualTableInfo();
                table->SetTableName(entry->ShortName());
                return table;
            },
            [this](TSQLiteVirtualTableInfo* table, const TDDLItem* entry) { RefreshVirtualTableInfo(table, entry, true); });
    } catch (...) {
        RecordRefreshError(Errors);
    }
    SortMetadataItems(*FVirtualTables);
}

// Reads one table from its cached entry. The inner try block replaces what the statement could not
// give; the outer one puts the table's name in front of the message. IsNew leaves the generated
// text unbuilt, as nobody has seen the table yet.
void TDLSQLiteMetadata::RefreshTableInfo(TSQLiteTableInfo* Table, const TDDLItem* Entry, bool IsNew)
{
    try {
        const TUpdateScope bracket(Table, !IsNew);
        Table->SetTableName(Entry->ShortName());
        Table->SetOriginalName(Entry->ShortName());
        Table->SetSQL(Entry->SQL());
        Table->SetIsShadow(Entry->IsShadow());
        Table->SetIsTemporary(SameIdentifier(Entry->DatabaseName(), u"temp"_s));
        Table->SetIsSystemTable(Entry->IsSystem());
        try {
            ParseCreateTable(Table, FieldFactory());
            ReadIndexes(Table, Entry);
            ReadTriggers(Table, Entry);
        } catch (...) {
            // What the statement could not give comes from the connection.
            TryStep([&] { ReadFieldsFromDatabase(FDatabase, Table->TableName(), Table->Fields(), FieldFactory()); });
            // Indexes and triggers have statements of their own, so they can be read even when the
            // table's statement failed. Each step stands in its own TryStep, so one that fails
            // does not keep the next from running.
            TryStep([&] { ReadIndexes(Table, Entry); });
            TryStep([&] { ReadTriggers(Table, Entry); });
            // Passes on the first failure: exceptions caught inside TryStep are finished by now,
            // so the one being handled is again that of the statement.
            throw;
        }
        // Follows the reading of indexes and triggers because GetDDLText joins their statements
        // with the table's.
        Table->RefreshDDL();
    } catch (...) {
        RaiseForObject(u"Error refreshing schema for table "_s, Table->TableName());
    }
}

// A view's columns come from the connection, since its statement gives a query and perhaps column
// names, but no types. Failing to get them is tolerated, while a failure in the triggers or in the
// view's own statement is reported with the view's name.
void TDLSQLiteMetadata::RefreshViewInfo(TSQLiteViewInfo* View, const TDDLItem* Entry, bool IsNew)
{
    try {
        const TUpdateScope bracket(View, !IsNew);
        View->SetViewName(Entry->ShortName());
        View->SetSQL(Entry->SQL());
        View->SetIsTemporary(IsTemporaryView(View->ViewName()));
        // A view over a table that is gone has no columns: it still is a view.
        TryStep([&] { ReadFieldsFromDatabase(FDatabase, View->ViewName(), View->Fields(), FieldFactory()); });
        ReadViewTriggers(View, Entry);
        ParseCreateView(View);
        View->RefreshDDL();
    } catch (...) {
        RaiseForObject(u"Error refreshing schema for view "_s, View->ViewName());
    }
}

void TDLSQLiteMetadata::RefreshVirtualTableInfo(TSQLiteVirtualTableInfo* VirtualTable, const TDDLItem* Entry,
                                                bool IsNew)
{
    try {
        const TUpdateScope bracket(VirtualTable, !IsNew);
        VirtualTable->SetTableName(Entry->ShortName());
        VirtualTable->SetSQL(Entry->SQL());
        // Can come this early, unlike for tables: GetDDLText needs nothing but the SQL set in the
        // line before.
        VirtualTable->RefreshDDL();
        VirtualTable->SetModuleName(Entry->ModuleName());
        VirtualTable->SetModuleArguments(Entry->ModuleArguments());
        // The cache called the entry virtual; the parser has to agree, or the assertion is raised
        // and reported as this table's error.
        if (TSQLiteParser::GetParser(Entry->SQL())->GetSQLCommand() != scCreateVirtualTable)
            throw EAssertionFailed(LoadResString(u"Assertion failure"_s), kUnit);
        ReadFieldsFromDatabase(FDatabase, VirtualTable->TableName(), VirtualTable->Fields(), FieldFactory());
    } catch (...) {
        RaiseForObject(u"Error refreshing schema for table "_s, VirtualTable->TableName());
    }
}

// A key written without parent columns (REFERENCES p) means p's primary key.
void TDLSQLiteMetadata::FillImplicitParentKeys()
{
    // Runs after all tables are read, so a key may refer to a table that comes later in the list.
    // For pid REFERENCES p, where p has the primary key id, the parent key becomes id. Keys that
    // name their parent columns are left alone.
    for (TBaseTableInfo* item : *Tables()) {
        auto* table = static_cast<TSQLiteTableInfo*>(item);
        for (TSQLiteForeignKeyInfo* key : *table->ForeignKeys()) {
            if (key->ParentKey()->Count() > 0)
                continue;
            TBaseTableInfo* parent = nullptr;
            // The parent is looked up in the child's own schema, as a foreign key cannot reach
            // into another one. A parent that does not exist is no error; the key just stays
            // without parent columns.
            if (!FindTable(QualifyNameIfNeeded(SchemaOf(table->TableName()), key->ParentTableName()), parent))
                continue;
            QStringList columns;
            for (const TSQLitePrimaryKeyFieldInfo* column : *static_cast<TSQLiteTableInfo*>(parent)->PrimaryKeyColumns())
                columns.append(column->FieldName());
            // A parent without a declared primary key has no columns to offer, and the key stays
            // as it is.
            if (columns.isEmpty())
                continue;
            UnquoteIdentifierList(columns);
            key->ParentKey()->SetLines(columns);
        }
    }
}

// Puts each table into exactly one of the three derived lists. The system test comes first, so a
// table with both marks is listed as a system table.
void TDLSQLiteMetadata::ClassifyTables()
{
    UserTables()->Clear();
    SystemTables()->Clear();
    FShadowTables->Clear();
    for (TBaseTableInfo* item : *Tables()) {
        auto* table = static_cast<TSQLiteTableInfo*>(item);
        if (table->IsSystemTable())
            SystemTables()->Add(table);
        else if (table->IsShadow())
            FShadowTables->Add(table);
        else
            UserTables()->Add(table);
    }
}

// Makes one entry per schema name the connection reports and sorts the items into them. It reads
// the derived user, system and shadow lists as well, so those must be up to date before it runs.
void TDLSQLiteMetadata::RefreshAttachedDatabases()
{
    FAttachedDatabases->Clear();
    QStringList names;
    FDatabase->GetDatabaseNames(names);
    for (const QString& name : std::as_const(names)) {
        auto* entry = new TAttachedDatabase();
        entry->SetDatabaseName(name);
        entry->SetOwner(this);
        FAttachedDatabases->Add(entry);
    }
    // Finds the entry for an item by the schema in its name: aux.t belongs to aux, plain t to
    // main. An item whose schema the connection did not report gets null and is put in no entry.
    const auto entryOf = [this](const QString& itemName) -> TAttachedDatabase* {
        // A name without a dot is main's, as most are: nothing to split.
        QString schema = u"main"_s;
        if (itemName.contains(u'.')) {
            QString name;
            SplitQualifiedName(QualifyWithMainSchema(itemName), schema, name);
        }
        for (TAttachedDatabase* entry : *FAttachedDatabases)
            if (SameObjectName(schema, entry->DatabaseName(), false))
                return entry;
        return nullptr;
    };
    const auto distribute = [&](const TZelObjectListBase& list, auto listOf) {
        for (QObject* object : list) {
            auto* item = static_cast<TMetadataBaseItem*>(object);
            if (TAttachedDatabase* entry = entryOf(item->Name()))
                listOf(entry)->Add(object);
        }
    };
    distribute(*Tables(), [](TAttachedDatabase* e) -> TZelObjectListBase* { return e->Tables(); });
    distribute(*UserTables(), [](TAttachedDatabase* e) -> TZelObjectListBase* { return e->UserTables(); });
    distribute(*SystemTables(), [](TAttachedDatabase* e) -> TZelObjectListBase* { return e->SystemTables(); });
    distribute(*Views(), [](TAttachedDatabase* e) -> TZelObjectListBase* { return e->Views(); });
    distribute(*FVirtualTables, [](TAttachedDatabase* e) -> TZelObjectListBase* { return e->VirtualTables(); });
    distribute(*FShadowTables, [](TAttachedDatabase* e) -> TZelObjectListBase* { return e->ShadowTables(); });
}

// --- references and the DDL text

namespace {

// Puts the references in place only when they changed: most items keep
// theirs across a refresh, and each change is a notice to every observer.
template<class T>
void StoreReferences(T* item, const QList<TCloneableItem*>& references)
{
    // Compares the pointers in order. SortedUnique gives the names a fixed order, so unchanged
    // references come out in the same sequence and are recognised as equal.
    const TZelObjectList<TCloneableItem>& current = *item->References();
    if (current.Count() == references.size()
        && std::equal(references.begin(), references.end(), current.begin()))
        return;
    item->References()->Clear();
    for (TCloneableItem* reference : references)
        item->References()->Add(reference);
}

// Sorts and drops repeats with A to Z folded: B, a, b leaves two names, a and one of the two
// spellings of b. Which spelling stays is open, and the lookups that follow must not depend on it.
QStringList SortedUnique(QStringList names)
{
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return CompareTextAZ(a, b) < 0; });
    names.erase(std::unique(names.begin(), names.end(), SameTextAZ), names.end());
    return names;
}

} // namespace

// Links each table to the tables its foreign keys name and each view to the tables and views its
// query uses. Names that lead to no item are left out. RefreshDDLText sorts by these links, so it
// has to run after this.
void TDLSQLiteMetadata::RefreshReferences()
{
    // Reported every 256 tables: a large schema takes a while here too.
    const int count = int(Tables()->Count());
    int done = 0;
    for (TBaseTableInfo* item : *Tables()) {
        if (++done % 256 == 0)
            ReportProgress(u"Refreshing references..."_s, done, count);
        auto* table = static_cast<TSQLiteTableInfo*>(item);
        QStringList parents;
        for (const TSQLiteForeignKeyInfo* key : *table->ForeignKeys())
            parents.append(key->ParentTableName());
        // A key refers into its own table's schema.
        const QString schema = SchemaOf(table->TableName());
        QList<TCloneableItem*> references;
        for (const QString& name : SortedUnique(parents)) {
            TBaseTableInfo* parent = nullptr;
            if (FindTable(QualifyNameIfNeeded(schema, name), parent))
                references.append(parent);
        }
        StoreReferences(table, references);
    }
    for (TBaseViewInfo* item : *Views()) {
        auto* view = static_cast<TSQLiteViewInfo*>(item);
        QStringList used;
        TSQLiteParser::GetParser(view->AsClause())->GetTableNames(used);
        QList<TCloneableItem*> references;
        for (const QString& name : SortedUnique(used)) {
            // The query does not tell tables from views, so each name is tried as both. The
            // contains test is still needed after SortedUnique, because two different spellings
            // such as t and main.t can lead to the same item.
            TBaseTableInfo* table = nullptr;
            if (FindTable(name, table) && !references.contains(table))
                references.append(table);
            TBaseViewInfo* other = nullptr;
            if (FindView(name, other) && !references.contains(other))
                references.append(other);
        }
        StoreReferences(view, references);
    }
}

void TDLSQLiteMetadata::RefreshDDLText()
{
    // Made with false, as it just refers to items that belong to the model and must not free them
    // at the end.
    TZelObjectList<TMetadataBaseItem> items(false);
    const int tableCount = int(Tables()->Count());
    for (int i = 0; i < tableCount; ++i) {
        ReportProgress(u"Refreshing table DDL"_s, i + 1, tableCount);
        TBaseTableInfo* table = Tables()->Items(i);
        // Passing over a system table also leaves out its indexes and triggers, which are added
        // below for the other tables only.
        if (table->IsSystemTable())
            continue;
        items.Add(table);
        for (TBaseIndexInfo* index : *table->Indexes())
            items.Add(index);
        for (TBaseTriggerInfo* trigger : *table->Triggers())
            items.Add(trigger);
    }
    const int virtualCount = int(FVirtualTables->Count());
    for (int i = 0; i < virtualCount; ++i) {
        ReportProgress(u"Refreshing virtual table DDL"_s, i + 1, virtualCount);
        items.Add(FVirtualTables->Items(i));
    }
    const int viewCount = int(Views()->Count());
    for (int i = 0; i < viewCount; ++i) {
        ReportProgress(u"Refreshing view DDL"_s, i + 1, viewCount);
        auto* view = static_cast<TSQLiteViewInfo*>(Views()->Items(i));
        items.Add(view);
        for (TSQLiteTriggerInfo* trigger : *view->Triggers())
            items.Add(trigger);
    }
    SortMetadataItemsByReferences(items);

    // A plain string: the text of a large schema is several megabytes,
    // appended in five pieces per object, into room taken once.
    const auto sqlOf = [](const TMetadataBaseItem* item) -> const QString& {
        // The kind the sort order names is the item's base class (one call,
        // not a chain of casts per item); anything else is asked by class.
        switch (item->SortOrder()) {
        // The numbers must match what SortOrder() answers in the item classes, since the casts are
        // unchecked. Whoever changes the sort order of a class has to change this switch with it.
        case 1:
            return static_cast<const TBaseTableInfo*>(item)->SQL();
        case 2:
            return static_cast<const TBaseViewInfo*>(item)->SQL();
        case 3:
            return static_cast<const TBaseIndexInfo*>(item)->SQL();
        case 4:
            return static_cast<const TBaseTriggerInfo*>(item)->SQL();
        default:
            break;
        }
        // Static because the function returns a reference, which has to stay valid after the call.
        static const QString none;
        if (const auto* table = qobject_cast<const TBaseTableInfo*>(item))
            return table->SQL();
        if (const auto* view = qobject_cast<const TBaseViewInfo*>(item))
            return view->SQL();
        if (const auto* virtualTable = qobject_cast<const TSQLiteVirtualTableInfo*>(item))
            return virtualTable->SQL();
        if (const auto* index = qobject_cast<const TBaseIndexInfo*>(item))
            return index->SQL();
        if (const auto* trigger = qobject_cast<const TBaseTriggerInfo*>(item))
            return trigger->SQL();
        return none;
    };
    qsizetype length = 0;
    // The 7 is the most that can be added per object: one semicolon and three line breaks of two
    // characters each, the third being the one put after a closing comment. The reserved room is
    // therefore enough for the whole text.
    for (const TMetadataBaseItem* item : items)
        length += sqlOf(item).size() + 7;
    QString text;
    text.reserve(length);
    const QStringView lineBreak = u"\r\n";
    // A counted report now and then: an open's strip serves the window's
    // events at such reports, and the text of 40,000 objects takes longer
    // than a user waits for a click to register.
    constexpr int kJoinReportEvery = 256;
    const int itemCount = int(items.Count());
    int joined = 0;
    for (const TMetadataBaseItem* item : items) {
        if (++joined % kJoinReportEvery == 0)
            ReportProgress(u"Refreshing DDL..."_s, joined, itemCount);
        const QString& sql = sqlOf(item);
        text += sql;
        // A closing "--" comment would swallow the semicolon.
        QStringView lastLine = QStringView(sql).mid(sql.lastIndexOf(u'\n') + 1);
        // Skips the indentation, so that a last line like "  -- end" is recognised. For a
        // statement without a line feed lastIndexOf gives -1, mid(0) takes the whole statement,
        // and it is tested as one line.
        while (!lastLine.isEmpty() && lastLine.front().unicode() <= u' ')
            lastLine = lastLine.sliced(1);
        if (lastLine.startsWith(u"--"))
            text += lineBreak;
        text += u';';
        text += lineBreak;
        text += lineBreak;
    }
    // Replaced in one step at the end, so a Stop at one of the reports above leaves the former
    // text whole.
    FDDL = text;
    ReportProgress(u"Finished refreshing DDL"_s);
}

// A name without a table adds nothing to List or Keys, and that is no error.
void TDLSQLiteMetadata::GetReferences(const QString& TableName, const QString& FieldName, QStringList& List,
                                      QList<TSQLiteForeignKeyInfo*>* Keys) const
{
    TBaseTableInfo* table = nullptr;
    if (FindTable(TableName, table))
        GetReferences(table, FieldName, List, Keys);
}

// Finds the foreign keys of other tables that point to this one, optionally just those whose
// parent key has the given column; an empty FieldName accepts any. It appends one line per key, so
// a table with two keys to the target appears twice, and entries of List and Keys correspond if
// both were empty at the start.
void TDLSQLiteMetadata::GetReferences(const TBaseTableInfo* TableInfo, const QString& FieldName, QStringList& List,
                                      QList<TSQLiteForeignKeyInfo*>* Keys) const
{
    const QString target = QualifyWithMainSchema(TableInfo->TableName());
    for (const TBaseTableInfo* item : *Tables()) {
        // The table's own keys to itself are not counted as references from elsewhere.
        if (item == TableInfo)
            continue;
        const auto* table = static_cast<const TSQLiteTableInfo*>(item);
        const QString schema = SchemaOf(table->TableName());
        for (TSQLiteForeignKeyInfo* key : *table->ForeignKeys()) {
            // The parent name is taken to be in the schema of the table that holds the key. A key
            // REFERENCES p in aux.c means aux.p and so does not match a target main.p.
            if (!SameObjectName(QualifyName(schema, key->ParentTableName()), target, false))
                continue;
            const QStringList& parentKey = key->ParentKey()->Lines();
            if (!FieldName.isEmpty()
                && std::none_of(parentKey.begin(), parentKey.end(),
                                [&](const QString& column) { return SameTextAZ(column, FieldName); }))
                continue;
            List.append(table->TableName());
            if (Keys)
                Keys->append(key);
        }
    }
}

// Counts foreign keys, not tables, since GetReferences adds a line per key. An unknown table gives
// 0.
int TDLSQLiteMetadata::GetReferenceCount(const QString& TableName, const QString& FieldName) const
{
    QStringList lines;
    GetReferences(TableName, FieldName, lines);
    return int(lines.size());
}

// --- forwarding and factories

void TDLSQLiteMetadata::ReadTableNames(QStringList&, bool)
{
    // Table names come from the DDL cache in this model (RefreshTables), so a call of this reader
    // is a programming error.
    throw EAssertionFailed(LoadResString(u"Assertion failure"_s), kUnit);
}

void TDLSQLiteMetadata::ReadViewNames(QStringList& List)
{
    if (FDatabase && FDatabase->Exists())
        FDatabase->GetViewNames(List);
}

TBaseTableInfo* TDLSQLiteMetadata::CreateTableInfo() { return new TSQLiteTableInfo(); }
TBaseViewInfo* TDLSQLiteMetadata::CreateViewInfo() { return new TSQLiteViewInfo(); }
TBaseFieldInfo* TDLSQLiteMetadata::CreateFieldInfo() { return new TSQLiteFieldInfo(); }

// Answered from the cached rows, so it gives the statement as of the last refresh and an empty
// string for an unknown name. GetObjectDDL and GetTriggerDDL ask the connection instead and
// therefore need a bound model.
QString TDLSQLiteMetadata::GetTableDDL(const QString& FullName)
{
    const TDDLItem* row = FDDLCache->GetTableDDL(FullName);
    return row ? row->SQL() : QString();
}

QString TDLSQLiteMetadata::GetViewDDL(const QString& FullName)
{
    const TDDLItem* row = FDDLCache->GetViewDDL(FullName);
    return row ? row->SQL() : QString();
}

QString TDLSQLiteMetadata::GetObjectDDL(const QString& OwnerName, const QString& ObjectName)
{
    CheckBound();
    return FDatabase->GetObjectDDL(OwnerName, ObjectName);
}

QString TDLSQLiteMetadata::GetTriggerDDL(const QString& OwnerName, const QString& TriggerName, bool IsTemporary)
{
    CheckBound();
    return FDatabase->GetTriggerDDL(OwnerName, TriggerName, IsTemporary);
}

void TDLSQLiteMetadata::GetTriggerNames(const QString& TableName, QStringList& List)
{
    CheckBound();
    FDatabase->GetTriggerNames(TableName, List);
}

void TDLSQLiteMetadata::GetTemporaryTriggerNames(const QString& TableName, QStringList& List)
{
    CheckBound();
    FDatabase->GetTemporaryTriggerNames(TableName, List);
}

bool TDLSQLiteMetadata::IsSystemTable(const QString& TableName)
{
    return TDLSQLiteDatabase::IsSystemTable(TableName);
}

bool TDLSQLiteMetadata::IsTemporaryTable(const QString& TableName)
{
    return TDLSQLiteDatabase::IsTemporaryTable(TableName);
}

bool TDLSQLiteMetadata::IsTemporaryView(const QString& ViewName)
{
    return TDLSQLiteDatabase::IsTemporaryView(ViewName);
}

// Virtual tables are kept outside the lists of the base class and are searched after it. Both
// names are completed with main before comparing, so ft and main.ft find the same table. On
// failure Obj is set to null, whatever it held before.
bool TDLSQLiteMetadata::FindObject(const QString& ObjectName, QObject*& Obj)
{
    if (TBaseMetadata::FindObject(ObjectName, Obj))
        return true;
    const QString wanted = QualifyWithMainSchema(ObjectName);
    for (TSQLiteVirtualTableInfo* table : *FVirtualTables) {
        if (SameObjectName(QualifyWithMainSchema(table->TableName()), wanted, false)) {
            Obj = table;
            return true;
        }
    }
    Obj = nullptr;
    return false;
}

void TDLSQLiteMetadata::GetTableNames(const QString& DatabaseName, QStringList& TableNames, bool IncludeSystemTables,
                                      bool IncludeShadowTables) const
{
    FDDLCache->GetTableNames(DatabaseName, TableNames, IncludeSystemTables, IncludeShadowTables);
}

void TDLSQLiteMetadata::GetViewNames(const QString& DatabaseName, QStringList& ViewNames) const
{
    FDDLCache->GetViewNames(DatabaseName, ViewNames);
}

void TDLSQLiteMetadata::GetVirtualTableNames(const QString& DatabaseName, QStringList& ViewNames) const
{
    FDDLCache->GetVirtualTableNames(DatabaseName, ViewNames);
}

// --- list observers

void TDLSQLiteMetadata::TablesChangedHere(QObject*, QObject* Item, TZelCollectionNotification Action)
{
    // A table leaving Tables leaves ShadowTables at once, like the other derived lists.
    if ((Action == vnRemoved || Action == vnExtracted) && Item) {
        auto* table = static_cast<TSQLiteTableInfo*>(Item);
        // Extracted, not deleted: the table belongs to Tables, and this list merely refers to it.
        // Left in, the entry would point to a table that may be freed next.
        if (FShadowTables->Contains(table))
            FShadowTables->Extract(table);
    }
}

void TDLSQLiteMetadata::VirtualTablesChanged(QObject*, QObject* Item, TZelCollectionNotification Action)
{
    FollowOwner(this, Item, Action);
}
