/*
 * Copies a damaged SQLite database object by object into a new file and can then put that file in
 * the source's place. SQLiteRepair drives the run: CopyFile opens both databases and wraps the
 * work in one transaction, CopyObjects re-creates the schema entries, and CopyRows moves a table's
 * rows with the help of a TTableCopy. Rows travel in windows that shrink around a row the new
 * table refuses; a read error makes the copy turn to the table's other end. An object that fails
 * is counted and logged, and the next one follows. A stop asked for by the callback is remembered
 * in FAborted.
 */
#include "Zel.SQLite3.Repair.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Rebuild.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr int kSQLiteBlob = 4;
constexpr int kSQLiteConstraint = 19;
// SQLite keeps the primary code in the low byte of an extended code: 6 << 8 is 1536, and with 19
// that gives 1555.
constexpr int kSQLiteConstraintPrimaryKey = kSQLiteConstraint | (6 << 8);

// Names holding a blank, comma or double quote are quoted in the list.
QString ListedName(const QString& name)
{
    // Inner quotes are doubled, so a"b is listed as "a""b" and a comma inside a name can't be
    // taken for the separator of the list.
    if (name.contains(u' ') || name.contains(u',') || name.contains(u'"'))
        return u'"' + QString(name).replace(u"\""_s, u"\"\""_s) + u'"';
    return name;
}

bool StartsWithNoCase(const QString& text, const QString& prefix)
{
    // A text shorter than the prefix is compared whole and so doesn't match.
    return text.left(prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0;
}

// Schema text of the damaged file may only re-create one schema object.
void CheckCreateStatement(const QString& sql)
{
    static const QRegularExpression create(
        u"^\\s*CREATE\\s+(?:(?:UNIQUE\\s+)?INDEX|TABLE|VIEW|TRIGGER|VIRTUAL\\s+TABLE)\\b"_s,
        QRegularExpression::CaseInsensitiveOption);
    // The pattern is anchored at the start, so any other leading statement raises. CopyObjects
    // catches that, counts the object as failed and, for a table, never reaches its rows.
    if (!create.match(sql).hasMatch())
        throw Exception(LoadResString(u"Not a CREATE TABLE, INDEX, VIEW, TRIGGER or VIRTUAL TABLE statement"_s));
}

// Compares the size promised by the database header, page size times page count, with the real
// file size. CopyFile uses it to tell a truncated file from other schema errors; a file that can't
// be opened or has no full header counts as not truncated.
bool ShorterThanItsHeaderSays(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(100);
    if (header.size() < 100)
        return false;
    const auto byte = [&](int i) { return quint32(quint8(header.at(i))); };
    // Header numbers are big-endian. The page size has only two bytes, so 65536 doesn't fit and is
    // stored as 1.
    quint32 pageSize = byte(16) << 8 | byte(17);
    if (pageSize == 1)
        pageSize = 65536;
    const quint32 pages = byte(28) << 24 | byte(29) << 16 | byte(30) << 8 | byte(31);
    // Widened to 64 bits before multiplying, since the product can pass 32 bits. With 10 pages of
    // 4096 bytes the header promises 40960 bytes; a file of 36864 is short. A page count of 0
    // never reports a short file.
    return quint64(pages) * pageSize > quint64(file.size());
}

} // namespace

struct TSQLiteRepair::TObject
{
    QString Type;
    QString Name;
    QString TableName;
    // Empty for the indexes SQLite makes itself for UNIQUE and PRIMARY KEY constraints; they come
    // back with their table.
    QString SQL;
};

// The state of one table's row copy. Values are bound from the reading
// statement as stored (storage class and bytes), whatever the column's
// declared type.
struct TSQLiteRepair::TTableCopy
{
    // How a window ended. weClean also covers a window without rows, which is how CopyRows
    // recognises the end of the table.
    enum TWindowEnd { weClean, weWriteFailed, weReadFailed, weStopped };

    TSQLiteRepair& Owner;
    const TSQLite3Driver& Drv;
    sqlite3* Src = nullptr;
    sqlite3* Dst = nullptr;
    QString Table;
    QString Quoted;
    QString Key;              // the row id's name, empty without row ids
    bool Utf16 = false;
    QString BaseSQL;
    // Position i here feeds parameter i + 1 of Insert, because SQLite numbers parameters from 1.
    // With 0, 1, 3 the result column 3 goes to the third parameter.
    QList<int> Bound;         // result columns inserted, in order
    // Prepared once per table and reset after each row. It belongs to this object, which is local
    // to CopyRows, so it is finalized before CopyFile releases the new database.
    TSQLiteStmt Insert;
    // Rows passed so far, copied or skipped. It is the start of the next window when there is no
    // row id, and the record number in the skip message.
    qint64 Offset = 0;
    qint64 Copied = 0;
    qint64 LastReported = 0;
    qint64 Skipped = 0;
    int Window = kMaxWindow;
    int CleanWindows = 0;
    // Optional rather than 0 at the start, because row ids may be zero or negative and a first
    // window with a lower bound would miss those rows.
    std::optional<qint64> LastKey;    // the last row id read in a keyed scan
    // Kept apart from LastKey, which moves only past rows that were written or skipped; the
    // refused row must still be read again by the next, smaller window.
    qint64 FailedKey = 0;
    QString Message;                   // of the last failure

    TTableCopy(TSQLiteRepair& owner, const TSQLite3Driver& drv) : Owner(owner), Drv(drv), Insert(nullptr, {&drv}) {}

    TSQLiteStmt Prepare(sqlite3* db, const QString& sql, int* rc)
    {
        const QByteArray utf8 = sql.toUtf8();
        sqlite3_stmt* raw = nullptr;
        *rc = Drv.sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &raw, nullptr);
        return TSQLiteStmt(raw, TSQLiteStmtFinalizer{&Drv});
    }

    // Switches on the storage class of the value itself, before any column call that could convert
    // it. SQLITE_TRANSIENT makes the engine take its own copy, since the column pointers die with
    // the next step of the reading statement.
    void BindValue(sqlite3_stmt* read, int column, int parameter)
    {
        static const char kEmpty = 0;
        sqlite3_stmt* ins = Insert.get();
        switch (Drv.sqlite3_column_type(read, column)) {
        case SQLITE_INTEGER:
            Drv.sqlite3_bind_int64(ins, parameter, Drv.sqlite3_column_int64(read, column));
            break;
        case SQLITE_FLOAT:
            Drv.sqlite3_bind_double(ins, parameter, Drv.sqlite3_column_double(read, column));
            break;
        case SQLITE_TEXT:
            // The new database is created with the source's encoding, so UTF-16 text is passed on
            // as UTF-16 without a detour through UTF-8. In both branches the text is fetched
            // before its byte count, because the count refers to the form fetched last.
            if (Utf16) {
                const void* text = Drv.sqlite3_column_text16(read, column);
                Drv.sqlite3_bind_text16(ins, parameter, text, Drv.sqlite3_column_bytes16(read, column), SQLITE_TRANSIENT);
            } else {
                const auto* text = reinterpret_cast<const char*>(Drv.sqlite3_column_text(read, column));
                Drv.sqlite3_bind_text(ins, parameter, text, Drv.sqlite3_column_bytes(read, column), SQLITE_TRANSIENT);
            }
            break;
        case kSQLiteBlob: {
            // An empty BLOB reads as a null pointer, which would bind NULL.
            const void* bytes = Drv.sqlite3_column_blob(read, column);
            Drv.sqlite3_bind_blob(ins, parameter, bytes ? bytes : &kEmpty, Drv.sqlite3_column_bytes(read, column),
                SQLITE_TRANSIENT);
            break;
        }
        default:
            Drv.sqlite3_bind_null(ins, parameter);
        }
    }

    // Writes the current row of read; false with Message and the extended code.
    bool WriteRow(sqlite3_stmt* read, int* extendedCode = nullptr)
    {
        for (int i = 0; i < Bound.size(); ++i)
            BindValue(read, Bound.at(i), i + 1);
        const int rc = Drv.sqlite3_step(Insert.get());
        if (rc == SQLITE_DONE) {
            Drv.sqlite3_reset(Insert.get());
            return true;
        }
        // Message and extended code are taken before the reset, while they still describe the
        // failed step. The reset is needed on failure too, or the next row could not be bound.
        Message = Drv.sqlite3drv_get_error_msg(Dst, rc);
        if (extendedCode)
            *extendedCode = Drv.sqlite3_extended_errcode ? Drv.sqlite3_extended_errcode(Dst) : rc;
        Drv.sqlite3_reset(Insert.get());
        return false;
    }

    // The copied count, with the in-place line and a progress report at every
    // 1000th record; false when the repair has been stopped by then.
    bool CountCopied()
    {
        ++Copied;
        if (Copied % kProgressStep != 0)
            return true;
        // Logging is where the callback can ask for a stop, so a stop during a smooth copy takes
        // effect at these steps, after the current row has been written and counted.
        Owner.Log(u"\bCopied %1 records."_s.arg(Copied));
        Owner.Progress(kProgressStep);
        LastReported = Copied;
        return !Owner.FAborted;
    }

    QString WindowSQL() const
    {
        // SQLite reads "limit a, b" as offset a, count b: with Offset 500 and Window 64 it passes
        // 500 rows and returns 64. The numbers are filled into the suffix alone, so a percent sign
        // in a table name within BaseSQL stays untouched.
        if (Key.isEmpty())
            return BaseSQL + u" limit %1, %2"_s.arg(Offset).arg(Window);
        // Keyed windows start where the last one ended, so no earlier row is scanned again.
        const QString key = ForceQuoteIdentifier(Key);
        QString sql = BaseSQL;
        if (LastKey)
            sql += u" where "_s + key + u" > "_s + QString::number(*LastKey);
        return sql + u" order by "_s + key + u" limit %1"_s.arg(Window);
    }

    // Reads one window and writes its rows one by one. Offset and LastKey advance after each
    // written row, so after a write failure the rows before it stay copied and the next window
    // begins exactly at the refused row.
    TWindowEnd CopyWindow(bool& anyRow)
    {
        anyRow = false;
        if (Owner.OnWindow)
            Owner.OnWindow(Table, Offset, Window);
        int rc = SQLITE_OK;
        TSQLiteStmt read = Prepare(Src, WindowSQL(), &rc);
        if (rc != SQLITE_OK) {
            Message = Drv.sqlite3drv_get_error_msg(Src, rc);
            return weReadFailed;
        }
        for (;;) {
            rc = Drv.sqlite3_step(read.get());
            if (rc == SQLITE_DONE)
                return weClean;
            if (rc != SQLITE_ROW) {
                Message = Drv.sqlite3drv_get_error_msg(Src, rc);
                return weReadFailed;
            }
            anyRow = true;
            // BaseSQL puts the row id in result column 0 whenever Key is set, even if it isn't
            // inserted.
            const qint64 key = Key.isEmpty() ? 0 : Drv.sqlite3_column_int64(read.get(), 0);
            if (!WriteRow(read.get())) {
                FailedKey = key;
                return weWriteFailed;
            }
            ++Offset;
            if (!Key.isEmpty())
                LastKey = key;
            if (!CountCopied())
                return weStopped;
        }
    }

    // Gives up one record and moves past it. Offset is raised before the message, so the number is
    // counted from 1: after 41 passed rows it reports record 42. Without keyed, LastKey stays as
    // it is.
    void SkipRecord(qint64 key, bool keyed)
    {
        ++Skipped;
        ++Offset;
        if (keyed)
            LastKey = key;
        Owner.Log(LoadResString(u"Skipped record %d: %s"_s, {QString::number(Offset), Message}));
        Owner.Log(u" "_s);
    }

    // After a read error: the rows beyond it, read from the table's other end
    // until the rows already copied (or another error) are met.
    void CopyFromOtherEnd(const QStringList& primaryKey)
    {
        QString sql = BaseSQL;
        if (!Key.isEmpty()) {
            const QString key = ForceQuoteIdentifier(Key);
            // The bound already shuts out the rows copied from the front, so the keyed read needs
            // no other check for meeting them. Without a LastKey nothing was passed and the whole
            // table is read backwards.
            if (LastKey)
                sql += u" where "_s + key + u" > "_s + QString::number(*LastKey);
            sql += u" order by "_s + key + u" desc"_s;
        } else if (!primaryKey.isEmpty()) {
            QStringList order;
            for (const QString& column : primaryKey)
                order.append(ForceQuoteIdentifier(column) + u" desc"_s);
            sql += u" order by "_s + order.join(u", "_s);
        } else {
            // With neither row id nor primary key there is no order to reverse and no way to
            // recognise rows already copied.
            return;
        }
        int rc = SQLITE_OK;
        TSQLiteStmt read = Prepare(Src, sql, &rc);
        if (rc != SQLITE_OK)
            return;
        while (!Owner.FAborted && Drv.sqlite3_step(read.get()) == SQLITE_ROW) {
            int extended = 0;
            if (WriteRow(read.get(), &extended)) {
                ++Offset;
                if (!CountCopied())
                    return;
                continue;
            }
            // Without row ids the copied rows show as their primary key being taken.
            if (Key.isEmpty() && (extended == kSQLiteConstraintPrimaryKey || extended == kSQLiteConstraint))
                return;
            SkipRecord(0, false);
        }
    }
};

TSQLiteRepair::TSQLiteRepair() = default;
TSQLiteRepair::~TSQLiteRepair() = default;

void TSQLiteRepair::Log(const QString& Text)
{
    bool doContinue = true;
    if (Callback)
        Callback(Text, doContinue);
    // A stop is latched: later lines can't take it back, and only the next SQLiteRepair call
    // clears it. Without a callback the run can't be stopped here.
    if (!doContinue && !FAborted)
        FAborted = true;
}

void TSQLiteRepair::Progress(qint64 Count)
{
    // The position runs on across all tables, so callers pass only what is new since their last
    // report.
    FProgressPosition += Count;
    if (OnProgress)
        OnProgress(FProgressPosition);
}

void TSQLiteRepair::SQLiteRepair(TSQLite3Driver* SQLite3Driver, const QString& SourceFileName,
    const QString& DestFileName, const QByteArray& EncryptionKey, bool InPlace)
{
    FAborted = false;
    FSkippedRecords = 0;
    FFailedObjects = 0;
    FProgressPosition = 0;
    FLeftCopyName.clear();
    FSQLite3Driver = SQLite3Driver;
    if (!InPlace) {
        CopyFile(SourceFileName, DestFileName, EncryptionKey);
        WriteFinalStatus();
        return;
    }
    // In place, DestFileName is not used: the copy is made beside the source under a free name. If
    // CopyFile throws, the replacement below is not reached and the exception goes to the caller
    // without a final status line.
    const QString temporary = FirstFreeDatabaseName(SourceFileName + u".repaired"_s);
    CopyFile(SourceFileName, temporary, EncryptionKey);
    // A stopped copy may lack rows, so it must not replace the source; it is kept and its name
    // given out through FLeftCopyName.
    if (FAborted) {
        FLeftCopyName = temporary;
        WriteFinalStatus();
        return;
    }
    ReplaceSource(SourceFileName, temporary);
}

void TSQLiteRepair::ReplaceSource(const QString& Source, const QString& Temporary)
{
    const TReplaceTexts texts{LoadResString(u"The repaired database has been saved to "_s),
        LoadResString(u"Error renaming repaired database."_s)};
    const bool done = ReplaceSourceWithCopy(Source, Temporary, FSkippedRecords > 0 || FFailedObjects > 0, texts,
        [this](const QString& line) { Log(line); },
        [this] {
            if (BeforeRepair)
                BeforeRepair(this);
        },
        [this] {
            if (AfterRepair)
                AfterRepair(this);
        },
        FLeftCopyName);
    if (done)
        WriteFinalStatus();
}

void TSQLiteRepair::WriteFinalStatus()
{
    // A stop outranks the counts, so a stopped run is reported as aborted even if records were
    // skipped before it.
    if (FAborted)
        Log(LoadResString(u"Repair aborted!"_s));
    else if (FSkippedRecords > 0 || FFailedObjects > 0)
        Log(LoadResString(u"Repair finished with problems: %d record(s) skipped, %d object(s) not copied."_s,
            {QString::number(FSkippedRecords), QString::number(FFailedObjects)}));
    else
        Log(LoadResString(u"Repair successful!"_s));
}

void TSQLiteRepair::CopyFile(const QString& Source, const QString& Dest, const QByteArray& Key)
{
    std::unique_ptr<TRebuildSource> source;
    try {
        source = std::make_unique<TRebuildSource>(*FSQLite3Driver, Source, Key, false);
        // SQLite reads the schema only when a statement first needs it, so this query brings a
        // damaged schema to light here, while the other way of opening can still be chosen.
        QueryFirstColumn(*FSQLite3Driver, source->Handle(), u"select name from sqlite_master limit 1"_s);
    } catch (const Exception&) {
        // A file cut short of the size its header gives is refused by the
        // engine unless writable_schema is on; any other schema that does
        // not read is the failure itself (with writable_schema it would read
        // as empty and the repair would report success).
        if (!ShorterThanItsHeaderSays(Source))
            throw;
        source = std::make_unique<TRebuildSource>(*FSQLite3Driver, Source, Key, true);
    }
    auto dest = std::make_unique<TDLSQLiteDatabase>();
    // Runs on every way out, exceptions included. The new database is released before the source,
    // and both are gone before SQLiteRepair goes on to replace the file.
    const auto release = qScopeGuard([&] {
        try {
            dest.reset();
        } catch (...) {
        }
        source.reset();
    });
    const auto parameter = [&](const QString& pragma) {
        try {
            return QueryFirstColumn(*FSQLite3Driver, source->Handle(), u"pragma "_s + pragma).value(0);
        } catch (const Exception&) {
            return QString();
        }
    };
    const int autoVacuum = parameter(u"auto_vacuum"_s).toInt();
    const int pageSize = parameter(u"page_size"_s).toInt();
    FEncoding = parameter(u"encoding"_s);
    // Made, written and closed by this call on the caller's thread; nothing
    // else learns of it: the engine's mutex would only cost every row.
    dest->SetSerialized(false);
    dest->SetSQLite3Driver(FSQLite3Driver);
    dest->SetFileName(Dest);
    Log(LoadResString(u"Creating database "_s) + Dest);
    dest->CreateDatabase(autoVacuum, pageSize, FEncoding, Key);
    Log(LoadResString(u"Opening transaction"_s));
    dest->Execute(u"PRAGMA foreign_keys=OFF;"_s);
    dest->Execute(u"BEGIN TRANSACTION"_s);
    try {
        CopyObjects(source->Handle(), *dest);
    } catch (...) {
        // What was copied stays in the file.
        try {
            Log(LoadResString(u"Closing transaction"_s));
            dest->Execute(u"COMMIT TRANSACTION"_s);
        } catch (...) {
        }
        throw;
    }
    Log(LoadResString(u"Closing transaction"_s));
    dest->Execute(u"COMMIT TRANSACTION"_s);
}

bool TSQLiteRepair::IsShadowTable(const QString& Name) const
{
    for (const QString& prefix : FShadowPrefixes)
        if (StartsWithNoCase(Name, prefix))
            return true;
    return false;
}

void TSQLiteRepair::CopyObjects(sqlite3* Source, TDLSQLiteDatabase& Dest)
{
    FShadowPrefixes.clear();
    FVirtualTables.clear();
    FExistingObjects.clear();
    std::vector<TObject> schema;
    {
        for (const QStringList& row :
            QueryRows(*FSQLite3Driver, Source, u"select type, name, tbl_name, sql from sqlite_master"_s))
            schema.push_back({row.value(0), row.value(1), row.value(2), row.value(3)});
    }
    QStringList listed;
    // Virtual tables are collected before anything is copied, since a shadow table may stand ahead
    // of or behind its owner in the schema. A virtual table docs adds the prefix docs_, which then
    // covers docs_content.
    for (const TObject& object : schema) {
        if (object.Type.compare(u"table"_s, Qt::CaseInsensitive) == 0
            && StartsWithNoCase(QStringView(object.SQL).trimmed().toString(), u"CREATE VIRTUAL TABLE"_s)) {
            FVirtualTables.append(object.Name);
            FShadowPrefixes.append(object.Name + u'_');
            listed.append(ListedName(object.Name));
        }
    }
    if (!listed.isEmpty())
        Log(LoadResString(u"Virtual tables: "_s) + listed.join(u", "_s));
    try {
        // Read once, before the loop creates anything, so it holds only what the new file
        // contained from the start. If it can't be read, the list stays empty and every object is
        // created.
        FExistingObjects = QueryFirstColumn(*FSQLite3Driver, Dest.Handle(), u"select name from sqlite_master"_s);
    } catch (const Exception&) {
    }
    if (OnTotal)
        CountRecords(Source);
    for (const TObject& object : schema) {
        // Tables such as sqlite_sequence belong to the engine and can't be created by a statement,
        // and shadow tables come into being with their virtual table.
        if (StartsWithNoCase(object.TableName, u"sqlite_"_s) || IsShadowTable(object.Name))
            continue;
        try {
            if (!object.SQL.isEmpty()) {
                if (FExistingObjects.contains(object.Name, Qt::CaseInsensitive)) {
                    Log(LoadResString(u"%s is already in the new database and is left as it is"_s, {object.Name}));
                } else {
                    CheckCreateStatement(object.SQL);
                    ExecuteOneStatement(*FSQLite3Driver, Dest.Handle(), object.SQL, {});
                }
            }
            // Reached also for a table that was already there: its definition is left alone, but
            // its rows are still copied.
            if (object.Type == u"table"_s)
                CopyRows(Source, Dest, object.TableName);
        } catch (const Exception& e) {
            // One bad object doesn't end the repair. A table lands here after a read error too,
            // although the rows that could be read are in the new file.
            ++FFailedObjects;
            Log(LoadResString(u"Could not copy %s: %s"_s, {object.Name, e.Message()}));
        }
    }
}

void TSQLiteRepair::CountRecords(sqlite3* Source)
{
    qint64 total = 0;
    // OnTotal gets a number only if the count reports success. The call isn't guarded, so
    // CopyObjects comes here only when OnTotal is set.
    if (CountSourceRows(*FSQLite3Driver, Source, LoadResString(u"Counting records"_s), [this](const QString& name) { return IsShadowTable(name); },
            [this](const QString& line) { Log(line); }, [this] { return FAborted; }, total))
        OnTotal(total);
}

void TSQLiteRepair::CopyRows(sqlite3* Source, TDLSQLiteDatabase& Dest, const QString& Table)
{
    Log(LoadResString(u"Copying table "_s) + Table);
    // After a stop the loop in CopyObjects still runs on, so the remaining objects are created,
    // but their tables stay empty.
    if (FAborted)
        return;
    TTableCopy copy(*this, *FSQLite3Driver);
    copy.Src = Source;
    copy.Dst = Dest.Handle();
    copy.Table = Table;
    copy.Quoted = ForceQuoteIdentifier(Table);
    copy.Utf16 = FEncoding.startsWith(u"UTF-16"_s, Qt::CaseInsensitive);
    const bool isVirtual = FVirtualTables.contains(Table, Qt::CaseInsensitive);
    const auto finish = [&] {
        // Reports the rest below a full step: with 2500 copied and 2000 reported, 500 are added.
        if (copy.Copied > copy.LastReported)
            Progress(copy.Copied - copy.LastReported);
        FSkippedRecords += copy.Skipped;
        Log(LoadResString(u"Records copied: "_s) + QString::number(copy.Copied) + LoadResString(u", skipped: "_s)
            + QString::number(copy.Skipped));
    };
    QStringList primaryKey;
    try {
        if (!isVirtual)
            copy.Key = RowIDFieldName(*FSQLite3Driver, Source, Table);
        const QString key = ForceQuoteIdentifier(copy.Key);
        // The alias matters because SQLite doesn't guarantee the name of a result column without
        // AS, and the insert below takes its column names from the result.
        copy.BaseSQL = copy.Key.isEmpty() ? u"select * from "_s + copy.Quoted
                                          : u"select %1 as %1, * from "_s.arg(key) + copy.Quoted;
        QStringList generated;
        if (!isVirtual) {
            try {
                // The values 2 and 3 mark generated columns. "select *" returns them, but SQLite
                // refuses an insert that names them.
                generated = QueryFirstColumn(*FSQLite3Driver, copy.Src,
                    u"select name from pragma_table_xinfo(%1) where hidden in (2, 3)"_s.arg(SQLStringLiteral(Table)));
                if (copy.Key.isEmpty())
                    primaryKey = QueryFirstColumn(*FSQLite3Driver, copy.Src,
                        u"select name from pragma_table_info(%1) where pk > 0 order by pk"_s.arg(SQLStringLiteral(Table)));
            } catch (const Exception&) {
            }
        }
        int rc = SQLITE_OK;
        // Never stepped; it is prepared only to learn the column names.
        TSQLiteStmt fields = copy.Prepare(copy.Src, copy.BaseSQL + u" limit 0"_s, &rc);
        if (rc != SQLITE_OK)
            throw Exception(FSQLite3Driver->sqlite3drv_get_error_msg(copy.Src, rc));
        QStringList names;
        const int count = FSQLite3Driver->sqlite3_column_count(fields.get());
        // Builds Bound and names in step. For a row id, a, a generated b and c, the result columns
        // 0, 1 and 3 are inserted; with PreserveRowID off only 1 and 3 are, and the new table
        // assigns its own row ids.
        for (int i = 0; i < count; ++i) {
            if (i == 0 && !copy.Key.isEmpty() && !PreserveRowID)
                continue;
            const QString name = QString::fromUtf8(FSQLite3Driver->sqlite3_column_name(fields.get(), i));
            if (i > 0 || copy.Key.isEmpty()) {
                if (generated.contains(name, Qt::CaseInsensitive))
                    continue;
            }
            copy.Bound.append(i);
            names.append(ForceQuoteIdentifier(name));
        }
        if (names.isEmpty())
            throw Exception(LoadResString(u"Could not insert empty record"_s));
        QStringList marks;
        for (int i = 0; i < names.size(); ++i)
            marks.append(u"?"_s);
        // The three-argument form of arg fills all places in one pass, so a column name that
        // contains %2 isn't taken for a placeholder.
        copy.Insert = copy.Prepare(copy.Dst,
            u"insert into %1(%2) values(%3)"_s.arg(copy.Quoted, names.join(u", "_s), marks.join(u", "_s)), &rc);
        if (rc != SQLITE_OK)
            throw Exception(FSQLite3Driver->sqlite3drv_get_error_msg(copy.Dst, rc));
    } catch (const Exception&) {
        // The summary line is logged even when the table never got as far as its first row.
        finish();
        throw;
    }
    Log(u" "_s);
    bool readFailed = false;
    for (;;) {
        bool anyRow = false;
        const TTableCopy::TWindowEnd end = copy.CopyWindow(anyRow);
        if (end == TTableCopy::weStopped)
            break;
        if (end == TTableCopy::weReadFailed) {
            readFailed = true;
            break;
        }
        if (end == TTableCopy::weClean) {
            ++copy.CleanWindows;
        } else {
            copy.CleanWindows = 0;
            // Closes in on a refused row: a window of 64 is tried again at that row with 16, 4 and
            // 1, and only a failure below 4 skips the record.
            if (copy.Window >= 4)
                copy.Window /= 4;
            else
                copy.SkipRecord(copy.FailedKey, !copy.Key.isEmpty());
        }
        // Growth starts with the fifth clean window in a row and goes on with each further one,
        // until the limit is reached or a write fails.
        if (copy.CleanWindows > 4 && copy.Window < kMaxWindow)
            copy.Window *= 4;
        if (!anyRow || FAborted)
            break;
    }
    if (readFailed) {
        // Saved first, because a row refused during the backward read overwrites Message, and the
        // exception must carry the read error.
        const QString readError = copy.Message;
        copy.CopyFromOtherEnd(primaryKey);
        finish();
        throw Exception(readError);
    }
    finish();
}
