#include "Zel.SQLite3.Metadata.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.DDLCache.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.ParserTools.h"
#include "Zel.SQLite3.SQLClasses.h"
#include "Zel.SQLite3.SQLGen.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.StringBuilder.h"
#include "Zel.System.Unicode.Tools.h"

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

bool SameTextAZ(const QString& a, const QString& b)
{
    return CompareTextAZ(a, b) == 0;
}

// The observer rule of the lists this unit's items create: Owner follows the
// entry; the list's name is notified for every change but the brackets.
void ListNotify(TCloneableItem* owner, QObject* item, TZelCollectionNotification action,
                const QString& name, const QString& displayName = QString())
{
    if (auto* entry = qobject_cast<TCloneableItem*>(item)) {
        if (action == vnAdded)
            entry->SetOwner(owner);
        else if (action == vnRemoved || action == vnExtracted)
            entry->SetOwner(nullptr);
    }
    if (action == vnBeginUpdate || action == vnEndUpdate)
        return;
    owner->NotifyPropertyChanged(name);
    if (!displayName.isEmpty())
        owner->NotifyPropertyChanged(displayName);
}

// An owned text list whose every change notifies its name and its display name.
TStringList* NotifyingList(TCloneableItem* owner, const QString& name, const QString& displayName)
{
    auto* list = new TStringList(owner);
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

} // namespace

// ---------------------------------------------------------------------------
// Index columns and constraints

TSQLiteIndexFieldInfo::TSQLiteIndexFieldInfo(QObject* parent) : TBaseIndexFieldInfo(parent) {}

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
    TBaseIndexFieldInfo::SetFieldName(value);
    if (!FieldName().isEmpty())
        SetExpression(QString());
}

TSQLitePrimaryKeyFieldInfo::TSQLitePrimaryKeyFieldInfo(QObject* parent) : TSQLiteIndexFieldInfo(parent) {}

TSQLiteCheckConstraintInfo::TSQLiteCheckConstraintInfo(QObject* parent) : TBaseConstraintInfo(parent) {}

TSQLiteUniqueConstraintInfo::TSQLiteUniqueConstraintInfo(QObject* parent)
    : TBaseConstraintInfo(parent), FFields(new TZelObjectList<TSQLiteIndexFieldInfo>(this))
{
    FFields->AddObserver(TZelCollectionNotifyEvent::Of<&TSQLiteUniqueConstraintInfo::FieldsChanged>(this));
}

TSQLiteUniqueConstraintInfo::~TSQLiteUniqueConstraintInfo()
{
    FFields->RemoveObserver(TZelCollectionNotifyEvent::Of<&TSQLiteUniqueConstraintInfo::FieldsChanged>(this));
    delete FFields;
}

void TSQLiteUniqueConstraintInfo::SetFields(const TZelObjectList<TSQLiteIndexFieldInfo>* value)
{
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
    FOnTable = source->FOnTable;
    NotifyPropertyChanged(u"OnTable"_s);
}

bool TSQLiteForeignKeyInfo::IsTableConstraint() const
{
    return FOnTable || FChildKey->Count() != 1;
}

// ---------------------------------------------------------------------------
// Columns, indexes and triggers

TSQLiteFieldInfo::TSQLiteFieldInfo(QObject* parent)
    : TBaseFieldInfo(parent), FCheckConstraints(new TZelObjectList<TSQLiteCheckConstraintInfo>(this))
{
    FCheckConstraints->AddObserver(TZelCollectionNotifyEvent::Of<&TSQLiteFieldInfo::CheckConstraintsChanged>(this));
}

TSQLiteFieldInfo::~TSQLiteFieldInfo()
{
    FCheckConstraints->RemoveObserver(TZelCollectionNotifyEvent::Of<&TSQLiteFieldInfo::CheckConstraintsChanged>(this));
    delete FCheckConstraints;
}

void TSQLiteFieldInfo::SetCheckConstraints(const TZelObjectList<TSQLiteCheckConstraintInfo>* value)
{
    if (value)
        FCheckConstraints->CopyFrom(*value);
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
    if (!SameTextAZ(value, u"UPDATE OF"_s))
        FColumns->Clear();
    NotifyPropertyChanged(u"DatabaseEvent"_s);
}

QString TSQLiteTriggerInfo::ColumnsDisplay() const { return JoinIfNeeded(FColumns); }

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
    const auto handler = TZelCollectionNotifyEvent::Of<&TSQLiteTableInfo::ConstraintsChanged>(this);
    FPrimaryKeyColumns->AddObserver(handler);
    FUniqueConstraints->AddObserver(handler);
    FCheckConstraints->AddObserver(handler);
    FForeignKeys->AddObserver(handler);
}

TSQLiteTableInfo::~TSQLiteTableInfo()
{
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

void TSQLiteTableInfo::NotifyPropertyChanged(const QString& PropertyName)
{
    TBaseTableInfo::NotifyPropertyChanged(PropertyName);
    if (FLockCount > 0)
        ++FUpdateCount;
    else if (PropertyName != u"GeneratedSQL")
        RegenerateSQL();
}

void TSQLiteTableInfo::RegenerateSQL()
{
    SetPropertyValue(FGeneratedSQL, BuildTableDDL(this), u"GeneratedSQL"_s);
}

void TSQLiteTableInfo::CopyProperties(const QObject* Source)
{
    const auto* source = qobject_cast<const TSQLiteTableInfo*>(Source);
    if (!source)
        throw EInvalidCast();
    TBaseTableInfo::CopyProperties(Source);
    FPrimaryKeyOnTable = source->FPrimaryKeyOnTable;
    FOriginalName = source->FOriginalName;
    NotifyPropertyChanged(u"PrimaryKeyOnTable"_s);
}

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
    if (FLockCount == 0) {
        FUpdateCount = 0;
        ListsUpdate(true);
    }
    ++FLockCount;
}

void TSQLiteTableInfo::EndUpdate()
{
    if (FLockCount == 0)
        return;
    // The lists' closing notifications still count as changes of the bracket.
    if (FLockCount == 1)
        ListsUpdate(false);
    --FLockCount;
    if (FLockCount == 0 && FUpdateCount > 0) {
        FUpdateCount = 0;
        RegenerateSQL();
    }
}

bool TSQLiteTableInfo::PrimaryKeyIsTableConstraint() const
{
    return FPrimaryKeyOnTable || FPrimaryKeyColumns->Count() > 1
        || (FPrimaryKeyColumns->Count() == 1 && !FPrimaryKeyColumns->Items(0)->Collate().isEmpty());
}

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

void TSQLiteTableInfo::FieldDeleted(const QString& FieldName)
{
    TBaseTableInfo::FieldDeleted(FieldName);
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

void TSQLiteViewInfo::NotifyPropertyChanged(const QString& PropertyName)
{
    TBaseViewInfo::NotifyPropertyChanged(PropertyName);
    if (FLockCount > 0)
        ++FUpdateCount;
    else if (PropertyName != u"GeneratedSQL")
        RegenerateSQL();
}

void TSQLiteViewInfo::RegenerateSQL()
{
    SetPropertyValue(FGeneratedSQL, BuildViewDDL(this), u"GeneratedSQL"_s);
}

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

void TSQLiteViewInfo::BeginUpdate()
{
    if (FLockCount == 0)
        FUpdateCount = 0;
    ++FLockCount;
}

void TSQLiteViewInfo::EndUpdate()
{
    if (FLockCount == 0)
        return;
    if (--FLockCount == 0 && FUpdateCount > 0) {
        FUpdateCount = 0;
        RegenerateSQL();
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

void TSQLiteVirtualTableInfo::NotifyPropertyChanged(const QString& PropertyName)
{
    TMetadataBaseItem::NotifyPropertyChanged(PropertyName);
    if (FLockCount > 0)
        ++FUpdateCount;
    else if (PropertyName != u"GeneratedSQL")
        RegenerateSQL();
}

void TSQLiteVirtualTableInfo::RegenerateSQL()
{
    SetPropertyValue(FGeneratedSQL, BuildCreateVirtualTableSQL(this), u"GeneratedSQL"_s);
}

QString TSQLiteVirtualTableInfo::GetDDLText() const
{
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
    if (FLockCount == 0) {
        FUpdateCount = 0;
        FFields->BeginUpdate();
    }
    ++FLockCount;
}

void TSQLiteVirtualTableInfo::EndUpdate()
{
    if (FLockCount == 0)
        return;
    if (FLockCount == 1)
        FFields->EndUpdate();
    if (--FLockCount == 0 && FUpdateCount > 0) {
        FUpdateCount = 0;
        RegenerateSQL();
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
    explicit TUpdateScope(T* item) : Item(item) { Item->BeginUpdate(); }
    ~TUpdateScope() { Item->EndUpdate(); }
    T* Item;
};

template<class T>
std::unique_ptr<T> ParseAs(const QString& sql)
{
    std::unique_ptr<TSQLStmt> stmt = ParseStatement(sql);
    auto* typed = dynamic_cast<T*>(stmt.get());
    if (!typed)
        throw EInvalidCast();
    stmt.release();
    return std::unique_ptr<T>(typed);
}

QString DefaultText(const QVariant& value)
{
    if (!value.isValid())
        return QString();
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? u"True"_s : u"False"_s;
    return value.toString();
}

QString CheckText(const TCheckConstraint& check)
{
    return check.Expr() ? check.Expr()->Text() : check.ExprText();
}

void FillIndexColumn(TSQLiteIndexFieldInfo* item, const TIndexColumn& column)
{
    item->SetExpression(column.ExprText());
    item->SetFieldName(UnquoteIdentifier(column.ColumnName()));
    item->SetCollate(UnquoteIdentifier(column.Collation()));
    item->SetSortOrder(column.OrderDir());
}

TSQLiteCheckConstraintInfo* NewCheck(const TCheckConstraint& check)
{
    auto* item = new TSQLiteCheckConstraintInfo();
    item->SetConstraintName(UnquoteIdentifier(check.ConstraintName()));
    item->SetExpression(CheckText(check));
    item->SetConflictClause(check.ConflictClause());
    return item;
}

void AddForeignKey(TSQLiteTableInfo* table, const TForeignKeyConstraint& constraint, const QStringList& childKey,
                   bool onTable)
{
    auto* key = new TSQLiteForeignKeyInfo();
    key->SetConstraintName(UnquoteIdentifier(constraint.ConstraintName()));
    QStringList children = childKey;
    UnquoteIdentifierList(children);
    key->ChildKey()->SetLines(children);
    if (const TForeignKeyClause* clause = constraint.ForeignKeyClause()) {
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

void ReadTrigger(TSQLiteTriggerInfo* trigger, const TDDLItem* entry)
{
    trigger->SetSQL(entry->SQL());
    if (entry->SQL().isEmpty())
        return;
    const std::unique_ptr<TCreateTriggerStmt> stmt = ParseAs<TCreateTriggerStmt>(entry->SQL());
    trigger->Columns()->SetLines(stmt->Columns());
    trigger->SetTriggerBody(stmt->TriggerBody());
    trigger->SetWhenClause(stmt->WhenClause());
    trigger->SetDatabaseEvent(stmt->DatabaseEvent());
    trigger->SetTriggerAction(stmt->TriggerAction());
    trigger->SetWhenExpression(stmt->WhenExpression() ? stmt->WhenExpression()->Text() : QString());
}

template<class TList>
void ReadTriggerEntries(TList* triggers, const TDDLItem* entry, const std::function<bool(const TDDLItem*)>& isTemporary)
{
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
            delete trigger;
            throw;
        }
        triggers->Add(trigger);
    }
}

} // namespace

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
    if (stmt->AsSelectStmt())
        throw Exception(LoadResString(u"Could not extract column information"_s));

    Table->Fields()->Clear();
    for (const auto& def : stmt->ColumnDefs()) {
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
            delete column;
            throw;
        }
        Table->Fields()->Add(column);
    }

    if (!stmt->PrimaryKeyColumns().IsEmpty()) {
        Table->SetPrimaryKeyOnTable(true);
        Table->SetPrimaryKeyConstraintName(UnquoteIdentifier(stmt->PrimaryKeyConstraintName()));
        Table->SetPrimaryKeyConflictClause(stmt->PrimaryKeyConflictClause());
        for (const auto& column : stmt->PrimaryKeyColumns()) {
            auto* key = new TSQLitePrimaryKeyFieldInfo();
            FillIndexColumn(key, *column);
            key->SetAutoincrement(stmt->PrimaryKeyAutoincrement());
            Table->PrimaryKeyColumns()->Add(key);
            if (!key->FieldName().isEmpty())
                if (TBaseFieldInfo* field = Table->FieldByName(key->FieldName()))
                    field->SetPKDisplay(true);
        }
    }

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
            delete index;
            throw;
        }
        Table->Indexes()->Add(index);
    }
}

void ReadTriggers(TSQLiteTableInfo* Table, const TDDLItem* Entry)
{
    const TUpdateScope bracket(Table);
    ReadTriggerEntries(Table->Triggers(), Entry,
                       [](const TDDLItem* trigger) { return SameIdentifier(trigger->DatabaseName(), u"temp"_s); });
}

void ReadViewTriggers(TSQLiteViewInfo* View, const TDDLItem* Entry)
{
    const TUpdateScope bracket(View);
    const bool temporary = Entry && SameIdentifier(Entry->DatabaseName(), u"temp"_s);
    ReadTriggerEntries(View->Triggers(), Entry, [temporary](const TDDLItem*) { return temporary; });
}

void ParseCreateView(TSQLiteViewInfo* View)
{
    const TUpdateScope bracket(View);
    const std::unique_ptr<TCreateViewStmt> stmt = ParseAs<TCreateViewStmt>(View->SQL());
    View->SetAsClause(stmt->SelectStmt() ? stmt->SelectStmt()->Text() : stmt->SelectSQL());
    View->Columns()->SetLines(stmt->Columns());
}

void ValidateVirtualTable(const TSQLiteVirtualTableInfo* Item, TStringList* Errors)
{
    if (!Item || !Errors)
        return;
    if (TrimBlanks(Item->TableName()).isEmpty())
        Errors->Add(LoadResString(u"A virtual table name is required."_s));
    if (TrimBlanks(Item->ModuleName()).isEmpty())
        Errors->Add(LoadResString(u"A module name is required."_s));
}

void ReadFieldsFromDatabase(TDLSQLiteDatabase* Database, const QString& Name, TZelObjectList<TBaseFieldInfo>* List,
                            const TCreateFieldInfo& CreateFieldInfo)
{
    List->Clear();
    TFieldRecordArray records;
    Database->GetFields(Name, records);
    for (const TFieldRecord& record : records) {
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
