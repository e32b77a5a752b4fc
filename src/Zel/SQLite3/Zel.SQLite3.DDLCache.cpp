#include "Zel.SQLite3.DDLCache.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.ParserTools.h"
#include "Zel.SQLite3.SQLClasses.h"
#include "Zel.SQLite3.SafePoint.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Unicode.Tools.h"
#include "Zel.UI.Progress.h"

#include <QtCore/QByteArrayView>
#include <QtCore/QSet>

#include <cstdint>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

const QString kTable = u"table"_s;
const QString kView = u"view"_s;
const QString kIndex = u"index"_s;
const QString kTrigger = u"trigger"_s;

bool IsTableOrView(const TDDLItem* item)
{
    return item->ItemType() == kTable || item->ItemType() == kView;
}

bool IsTemp(const QString& databaseName)
{
    return SameIdentifier(databaseName, u"temp"_s);
}

QString MasterTableSQL(const QString& master)
{
    return u"CREATE TABLE "_s + master
        + u"(\r\n    type TEXT,\r\n    name TEXT,\r\n    tbl_name TEXT,\r\n    rootpage INTEGER,\r\n    sql TEXT)"_s;
}

// A column's text as the engine stores it (UTF-8 in nearly every file).
QByteArrayView ColumnBytes(const TSQLite3Driver& drv, sqlite3_stmt* stmt, int column)
{
    const unsigned char* text = drv.sqlite3_column_text(stmt, column);
    return text ? QByteArrayView(text, drv.sqlite3_column_bytes(stmt, column)) : QByteArrayView();
}

// Eight bytes at a time: a CREATE text is a few hundred of them.
bool IsAscii(QByteArrayView bytes)
{
    const char* p = bytes.data();
    const qsizetype n = bytes.size();
    std::uint64_t any = 0;
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        any |= word;
    }
    for (; i < n; ++i)
        any |= static_cast<unsigned char>(p[i]);
    return (any & 0x8080808080808080ULL) == 0;
}

// Every schema row's four texts are read on every refresh. Text of ASCII
// only (nearly all) is widened straight from the engine's UTF-8, with no
// conversion buffer in the engine; any other text takes the engine's own
// UTF-16 conversion, so bytes that are not valid UTF-8 read exactly as the
// engine turns them.
QString ColumnText(const TSQLite3Driver& drv, sqlite3_stmt* stmt, int column, QByteArrayView bytes)
{
    if (bytes.data() && IsAscii(bytes))
        return bytes.isEmpty() ? QString() : QString::fromLatin1(bytes);
    const void* text = drv.sqlite3_column_text16(stmt, column);
    return SQLiteText16(text, drv.sqlite3_column_bytes16(stmt, column));
}

// The type column holds one of four words: the row keeps the shared text.
QString ItemTypeText(QString type)
{
    for (const QString* known : {&kTable, &kIndex, &kTrigger, &kView})
        if (type == *known)
            return *known;
    return type;
}

// A case-insensitive search for word (upper-case ASCII letters): every table
// row of every refresh is searched twice, and a text of ASCII only (as
// nearly all are) needs no case folding of each character to give the same
// answer. Other texts are searched the general way, where a character such
// as the Kelvin sign folds to an ASCII letter.
bool ContainsIgnoringCase(const QString& text, QStringView word)
{
    const char16_t* s = QStringView(text).utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i)
        if (s[i] > 0x7F)
            return text.contains(word, Qt::CaseInsensitive);
    const qsizetype m = word.size();
    const char16_t* w = word.utf16();
    const auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
    for (qsizetype i = 0; i + m <= n; ++i) {
        qsizetype k = 0;
        while (k < m && upper(s[i + k]) == w[k])
            ++k;
        if (k == m)
            return true;
    }
    return false;
}

// The database key of a generation: unquoted, empty meaning main, lower case.
QString DatabaseKey(const QString& databaseName)
{
    const QString bare = UnquoteIdentifier(databaseName);
    return LowerCaseAZ(bare.isEmpty() ? u"main"_s : bare);
}

template<class Match, class Text>
void AppendNames(const TDatabaseDDL* ddl, QStringList& list, QList<TDDLItem*>* items, Match&& match, Text&& text)
{
    if (!ddl)
        return;
    for (TDDLItem* row : ddl->Items()) {
        if (!match(row))
            continue;
        list.append(text(row));
        if (items)
            items->append(row);
    }
}

QString StoredName(const TDDLItem* row)
{
    return QuoteIdentifierIfNeeded(row->Name());
}

QString ShortNameOf(const TDDLItem* row)
{
    return row->ShortName();
}

} // namespace

// ---------------------------------------------------------------------------
// TDDLItem

bool TDDLItem::Equals(const TDDLItem* Source) const
{
    if (Source == this)
        return true;
    if (!Source)
        return false;
    if (FSQL != Source->FSQL || FDatabaseName != Source->FDatabaseName || FIsShadow != Source->FIsShadow
        || FIndexes.size() != Source->FIndexes.size() || FTriggers.size() != Source->FTriggers.size())
        return false;
    for (qsizetype i = 0; i < FIndexes.size(); ++i)
        if (!FIndexes.at(i)->Equals(Source->FIndexes.at(i)))
            return false;
    for (qsizetype i = 0; i < FTriggers.size(); ++i)
        if (!FTriggers.at(i)->Equals(Source->FTriggers.at(i)))
            return false;
    return true;
}

// ---------------------------------------------------------------------------
// TDatabaseDDL

TDatabaseDDL::TDatabaseDDL(TDDLInternalCache* DDLCache, const QString& DatabaseName)
    : FDDLCache(DDLCache), FDatabaseName(DatabaseName)
{
}

TDatabaseDDL::~TDatabaseDDL()
{
    qDeleteAll(FDDLItemCache.Values());
}

QString TDatabaseDDL::Key(const QString& ItemType, const QString& ItemName)
{
    // Folded once, as one string: every row is looked up and stored by its
    // key on every refresh.
    QString key;
    key.reserve(ItemType.size() + 1 + ItemName.size());
    key.append(ItemType).append(u'|').append(ItemName);
    return LowerCaseAZ(std::move(key));
}

void TDatabaseDDL::Add(const QString& ItemName, TDDLItem* DDLItem)
{
    std::unique_ptr<TDDLItem> row(DDLItem);
    if (!TryAdd(ItemName, row.get()))
        throw Exception(LoadResString(u"Duplicates not allowed"_s));
    row.release();
}

bool TDatabaseDDL::TryAdd(const QString& ItemName, TDDLItem* DDLItem)
{
    return FDDLItemCache.TryAdd(Key(DDLItem->ItemType(), ItemName), DDLItem);
}

bool TDatabaseDDL::TryGetValue(const QString& ItemType, const QString& ItemName, TDDLItem*& DDLItem) const
{
    DDLItem = FDDLItemCache.Value(Key(ItemType, ItemName));
    return DDLItem != nullptr;
}

TDDLItem* TDatabaseDDL::GetItem(const QString& ItemType, const QString& ItemName) const
{
    TDDLItem* row = nullptr;
    if (!TryGetValue(ItemType, ItemName, row))
        throw Exception(LoadResString(u"Item not found"_s));
    return row;
}

void TDatabaseDDL::SetItem(const QString& ItemType, const QString& ItemName, TDDLItem* Value)
{
    delete FDDLItemCache.Put(Key(ItemType, ItemName), Value);
}

// ---------------------------------------------------------------------------
// TDDLInternalCache

TDDLInternalCache::~TDDLInternalCache()
{
    Clear();
}

void TDDLInternalCache::Clear()
{
    qDeleteAll(FDatabases.Values());
    FDatabases.Clear();
    FTotalObjectCount = 0;
}

TDatabaseDDL* TDDLInternalCache::Database(const QString& DatabaseName) const
{
    return FDatabases.Value(DatabaseKey(DatabaseName));
}

void TDDLInternalCache::Refresh(TDLSQLiteDatabase* Database, const TDDLInternalCache* Previous, QStringList* Orphans)
{
    Clear();
    if (!Database || !Database->Connected())
        return;
    QStringList names;
    Database->GetDatabaseNames(names);
    for (const QString& name : std::as_const(names)) {
        auto ddl = std::make_unique<TDatabaseDDL>(this, name);
        if (!FDatabases.TryAdd(DatabaseKey(name), ddl.get()))
            continue;
        ReadDatabase(Database, ddl.release());
    }
    // Analysis looks rows up across the schema and, for temporary
    // triggers, across schemas: every row is read first.
    // On a large schema the analysis takes a noticeable time of its own: it
    // reports as the reading did, so the status text keeps moving.
    const QString progressText = LoadResString(u"Analyzing metadata objects"_s);
    int analyzed = 0;
    for (TDatabaseDDL* ddl : FDatabases)
        for (TDDLItem* row : ddl->Items()) {
            Analyze(row, Previous, Orphans);
            if (++analyzed % 256 == 0)
                Progress()->DoProgress(progressText, analyzed, FTotalObjectCount);
        }
    for (TDatabaseDDL* ddl : FDatabases)
        ClassifyShadows(Database, ddl);
}

void TDDLInternalCache::ReadDatabase(TDLSQLiteDatabase* Database, TDatabaseDDL* DDL)
{
    const bool temp = IsTemp(DDL->DatabaseName());
    const QString master = temp ? u"sqlite_temp_master"_s : u"sqlite_master"_s;
    auto self = std::make_unique<TDDLItem>();
    self->SetDatabaseName(DDL->DatabaseName());
    self->SetName(master);
    self->SetTableName(master);
    self->SetItemType(kTable);
    self->SetSQL(MasterTableSQL(master));
    self->SetDatabaseDDL(DDL);
    DDL->Add(master, self.release());
    ++FTotalObjectCount;

    const QString sql = u"select name, type, tbl_name, sql from "_s
        + (temp ? u"sqlite_temp_master"_s : QualifyName(DDL->DatabaseName(), u"sqlite_master"_s));
    const TSQLite3Driver& drv = *Database->SQLite3Driver();
    sqlite3_stmt* raw = nullptr;
    drv.sqlite3_prepare16_v2(Database->Handle(), sql.utf16(), -1, &raw, nullptr);
    const TSQLiteStmt stmt(raw, TSQLiteStmtFinalizer{&drv});
    if (!stmt)
        return;   // the schema keeps its own row only
    const QString progressText = LoadResString(u"Reading metadata objects"_s);
    const std::shared_ptr<IProgress> progress = Progress();
    int rc;
    while ((rc = drv.sqlite3_step(stmt.get())) == SQLITE_ROW) {
        ++FTotalObjectCount;
        progress->DoProgress(progressText, FTotalObjectCount, 0);
        // Between two steps: the thread may serve its events here (a Stop
        // raised from it ends the read as an interrupt would).
        if (FTotalObjectCount % 64 == 0)
            SafePoint(Database);
        auto row = std::make_unique<TDDLItem>();
        // The UTF-8 texts stay valid until the next step (the UTF-16 route
        // of a non-ASCII text only touches its own column).
        QByteArrayView bytes[4];
        for (int column = 0; column < 4; ++column)
            bytes[column] = ColumnBytes(drv, stmt.get(), column);
        const auto text = [&](int column) { return ColumnText(drv, stmt.get(), column, bytes[column]); };
        // A table's tbl_name is its own name: the row shares the one text.
        const bool ownTable = bytes[0] == bytes[2];
        row->SetName(QuoteIdentifierIfNeeded(text(0)));
        row->SetItemType(ItemTypeText(text(1)));
        row->SetTableName(ownTable ? row->Name() : QuoteIdentifierIfNeeded(text(2)));
        row->SetSQL(text(3));
        row->SetDatabaseName(DDL->DatabaseName());
        row->SetDatabaseDDL(DDL);
        // Two names that differ only in quote characters ("[x]" and x) store
        // the same: the second row is skipped rather than failing the schema.
        if (DDL->TryAdd(row->Name(), row.get()))
            row.release();
    }
    // A read that ends early (interrupted, a page that cannot be read, a
    // lock) is no schema: the rows so far would pass for all of them.
    if (rc != SQLITE_DONE)
        Database->CheckError(rc, sql);
}

void TDDLInternalCache::Analyze(TDDLItem* Item, const TDDLInternalCache* Previous, QStringList* Orphans)
{
    Item->SetIsVirtual(false);
    Item->SetIsFtsShadow(false);
    Item->SetIsRtreeShadow(false);
    Item->SetIsShadow(false);
    Item->SetIsSystem(false);
    Item->SetModuleName(QString());
    Item->SetModuleArguments(QString());
    Item->SetHasNoOwner(false);

    const QString& type = Item->ItemType();
    TDatabaseDDL* ddl = Item->DatabaseDDL();
    if (IsTableOrView(Item)) {
        Item->SetFullName(QualifyNameIfNeeded(Item->DatabaseName(), Item->Name()));
        Item->SetShortName(SameIdentifier(Item->DatabaseName(), u"main"_s) ? QuoteIdentifierIfNeeded(Item->Name())
                                                                          : Item->FullName());
    } else {
        Item->SetFullName(QuoteIdentifierIfNeeded(Item->Name()));
        Item->SetShortName(Item->FullName());
    }

    if (type == kTable) {
        Item->SetIsSystem(CompareTextAZ(QStringView(Item->TableName()).left(7), u"sqlite_") == 0);
        const QString& sql = Item->SQL();
        // Only a text that can be one is parsed: an unchanged refresh of
        // ordinary tables parses nothing. The engine writes an ordinary
        // table's text from "CREATE TABLE ", which never parses as a virtual
        // table's: such a text is not searched at all.
        if (!sql.startsWith(u"CREATE TABLE ") && ContainsIgnoringCase(sql, u"USING")
            && ContainsIgnoringCase(sql, u"VIRTUAL")) {
            ddl->SetMayHoldVirtualTables(true);
            const std::unique_ptr<TSQLStmt> stmt = TryParseStatement(sql);
            if (const auto* create = dynamic_cast<const TCreateVirtualTableStmt*>(stmt.get())) {
                Item->SetIsVirtual(true);
                Item->SetModuleName(UnquoteIdentifier(create->ModuleName()));
                Item->SetModuleArguments(TrimBlanks(create->Arguments().join(u"\r\n"_s)));
            }
        }
        return;
    }

    TDDLItem* owner = nullptr;
    if (type == kIndex) {
        if (ddl->TryGetValue(kTable, Item->TableName(), owner))
            owner->Indexes().append(Item);
        return;
    }
    if (type != kTrigger)
        return;
    if (!ddl->TryGetValue(kTable, Item->TableName(), owner))
        ddl->TryGetValue(kView, Item->TableName(), owner);
    if (!owner && IsTemp(Item->DatabaseName())) {
        for (TDatabaseDDL* other : FDatabases) {
            if (other->TryGetValue(kTable, Item->TableName(), owner) || other->TryGetValue(kView, Item->TableName(), owner))
                break;
        }
    }
    if (owner) {
        owner->Triggers().append(Item);
        return;
    }
    // A detached schema leaves its temporary triggers behind: such a row
    // joins nothing, and is reported once, by the refresh that first finds it.
    Item->SetHasNoOwner(true);
    if (!Orphans)
        return;
    const TDatabaseDDL* before = Previous ? Previous->Database(Item->DatabaseName()) : nullptr;
    TDDLItem* known = nullptr;
    if (before && before->TryGetValue(kTrigger, Item->Name(), known) && known->HasNoOwner())
        return;
    Orphans->append(LoadResString(u"Error parsing schema for "_s) + Item->TableName());
}

void TDDLInternalCache::ClassifyShadows(TDLSQLiteDatabase* Database, TDatabaseDDL* DDL)
{
    // A shadow table belongs to a virtual table of its schema, whose stored
    // text always holds USING and VIRTUAL: without such a text the schema has
    // none, and the flags keep the false that the analysis gave them. The
    // engine's table list, which is a row per table, is not asked then.
    if (!DDL->MayHoldVirtualTables())
        return;
    QStringList shadows;
    if (Database->GetShadowTableNames(DDL->DatabaseName(), shadows)) {
        // The engine lists bare names; rows keep theirs quoted where needed.
        QSet<QString> names;
        for (const QString& name : std::as_const(shadows))
            names.insert(LowerCaseAZ(name));
        for (TDDLItem* row : DDL->Items())
            row->SetIsShadow(row->ItemType() == kTable && !names.isEmpty()
                             && names.contains(LowerCaseAZ(UnquoteIdentifier(row->Name()))));
        return;
    }
    const auto moduleOf = [DDL](const QString& table, QString& module) {
        TDDLItem* owner = nullptr;
        if (!DDL->TryGetValue(kTable, QuoteIdentifierIfNeeded(table), owner) || !owner->IsVirtual())
            return false;
        module = owner->ModuleName();
        return true;
    };
    for (TDDLItem* row : DDL->Items()) {
        if (row->ItemType() != kTable)
            continue;
        const TShadowKind kind = ShadowKindBySuffix(UnquoteIdentifier(row->Name()), moduleOf);
        row->SetIsFtsShadow(kind == skFts);
        row->SetIsRtreeShadow(kind == skRtree);
        row->SetIsShadow(kind != skNone);
    }
}

TDDLItem* TDDLInternalCache::FindItem(const QString& ItemType, const QString& DatabaseName,
                                      const QString& ItemName) const
{
    const TDatabaseDDL* ddl = Database(DatabaseName);
    TDDLItem* row = nullptr;
    if (ddl)
        ddl->TryGetValue(ItemType, ItemName, row);
    return row;
}

TDDLItem* TDDLInternalCache::FindItem(const QString& ItemType, const QString& FullName) const
{
    QString schema, name;
    SplitQualifiedName(FullName, schema, name);
    return FindItem(ItemType, schema, QuoteIdentifierIfNeeded(name));
}

void TDDLInternalCache::GetTableNames(const QString& DatabaseName, QStringList& List, bool IncludeSystemTables,
                                      bool IncludeShadowTables, QList<TDDLItem*>* Items) const
{
    AppendNames(
        Database(DatabaseName), List, Items,
        [&](const TDDLItem* row) {
            return row->ItemType() == kTable && !row->IsVirtual() && (IncludeSystemTables || !row->IsSystem())
                && (IncludeShadowTables || !row->IsShadow());
        },
        StoredName);
}

void TDDLInternalCache::GetTableNames(QStringList& List, bool IncludeSystemTables, QList<TDDLItem*>* Items) const
{
    for (const TDatabaseDDL* ddl : FDatabases)
        AppendNames(
            ddl, List, Items,
            [&](const TDDLItem* row) {
                return row->ItemType() == kTable && (IncludeSystemTables || !row->IsSystem()) && !row->IsRtreeShadow();
            },
            ShortNameOf);
}

void TDDLInternalCache::GetViewNames(const QString& DatabaseName, QStringList& List, QList<TDDLItem*>* Items) const
{
    AppendNames(Database(DatabaseName), List, Items, [](const TDDLItem* row) { return row->ItemType() == kView; },
                StoredName);
}

void TDDLInternalCache::GetViewNames(QStringList& List, QList<TDDLItem*>* Items) const
{
    for (const TDatabaseDDL* ddl : FDatabases)
        AppendNames(ddl, List, Items, [](const TDDLItem* row) { return row->ItemType() == kView; }, ShortNameOf);
}

void TDDLInternalCache::GetVirtualTableNames(const QString& DatabaseName, QStringList& List,
                                             QList<TDDLItem*>* Items) const
{
    AppendNames(Database(DatabaseName), List, Items, [](const TDDLItem* row) { return row->IsVirtual(); }, StoredName);
}

void TDDLInternalCache::GetVirtualTableNames(QStringList& List, QList<TDDLItem*>* Items) const
{
    for (const TDatabaseDDL* ddl : FDatabases)
        AppendNames(ddl, List, Items, [](const TDDLItem* row) { return row->IsVirtual(); }, ShortNameOf);
}

// ---------------------------------------------------------------------------
// TDDLCache

TDDLCache::TDDLCache() : FOld(std::make_unique<TDDLInternalCache>()), FCurrent(std::make_unique<TDDLInternalCache>())
{
}

TDDLCache::~TDDLCache() = default;

void TDDLCache::Clear()
{
    FModified.Clear();
    FDeleted.Clear();
    FAdded.Clear();
    FOld->Clear();
    FCurrent->Clear();
}

void TDDLCache::Refresh(TDLSQLiteDatabase* Database, QStringList* Errors)
{
    Progress()->DoProgress(LoadResString(u"Reading metadata objects"_s), 0, 0);
    // The sets point into both generations: they go before either is freed.
    FModified.Clear();
    FDeleted.Clear();
    FAdded.Clear();
    FOld->Clear();
    std::swap(FOld, FCurrent);
    QStringList orphans;
    try {
        FCurrent->Refresh(Database, FOld.get(), &orphans);
    } catch (...) {
        std::swap(FOld, FCurrent);
        FOld->Clear();
        throw;
    }
    Compare();
    if (Errors)
        Errors->append(orphans);
    Progress()->DoProgress(LoadResString(u"Ready!"_s), 0, 0);
}

void TDDLCache::Compare()
{
    for (const TDatabaseDDL* ddl : FCurrent->Databases()) {
        const TDatabaseDDL* before = FOld->Database(ddl->DatabaseName());
        for (TDDLItem* row : ddl->Items()) {
            if (!IsTableOrView(row))
                continue;
            TDDLItem* old = nullptr;
            const QString key = LowerCaseAZ(row->ShortName());
            if (!before || !before->TryGetValue(row->ItemType(), row->Name(), old)) {
                FAdded.Put(key, row);
            } else if (row->Equals(old)) {
                continue;
            } else if (row->ItemType() != old->ItemType() || row->IsVirtual() != old->IsVirtual()) {
                FDeleted.Put(key, old);
                FAdded.Put(key, row);
            } else {
                FModified.Put(key, row);
            }
        }
    }
    for (const TDatabaseDDL* ddl : FOld->Databases()) {
        const TDatabaseDDL* now = FCurrent->Database(ddl->DatabaseName());
        for (TDDLItem* row : ddl->Items()) {
            TDDLItem* found = nullptr;
            if (IsTableOrView(row) && (!now || !now->TryGetValue(row->ItemType(), row->Name(), found)))
                FDeleted.Put(LowerCaseAZ(row->ShortName()), row);
        }
    }
}

TDDLItem* TDDLCache::GetTableDDL(const QString& DatabaseName, const QString& TableName) const
{
    return FCurrent->FindItem(kTable, DatabaseName, TableName);
}

TDDLItem* TDDLCache::GetViewDDL(const QString& DatabaseName, const QString& ViewName) const
{
    return FCurrent->FindItem(kView, DatabaseName, ViewName);
}
