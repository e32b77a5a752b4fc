/*
 * Compares the rows of two SQLite databases and writes the SQL that makes the right one match the
 * left. Compare opens the left file as main, attaches the right one, and for each table reads
 * columns and key, counts the differences and lists some of them for display. SyncScript works
 * from those results: it opens the files again, orders the tables by foreign key and writes
 * deletes, updates and inserts. Rows that Compare kept within a character budget are reused there;
 * otherwise they are queried again. The helpers at the top build the SQL fragments whose cell
 * order the readers below rely on.
 */
#include "Korvane.DataCompare.h"

#include "Korvane.SchemaCheck.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Api.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.RecordSet.h"
#include "Zel.System.Exceptions.h"

#include <QtCore/QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString kRightAlias = u"cmp_other"_s;
const QString kNotOnTheRight = u"(not on the right yet)"_s;

QString Column(const QString& name)
{
    return QuoteIdentifierIfNeeded(name);
}

QString SqlString(const QString& text)
{
    QString result = text;
    result.replace(u'\'', u"''"_s);
    return u'\'' + result + u'\'';
}

// The columns joined with ", ", each with an optional prefix, optionally as
// the literal that gives its value back.
QString ColumnList(const QStringList& columns, const QString& prefix = QString(), bool literal = false)
{
    QStringList parts;
    for (const QString& column : columns) {
        const QString ref = prefix + Column(column);
        parts.append(literal ? LiteralExpression(ref) : ref);
    }
    return parts.join(u", "_s);
}

// Fills every %0 of the pattern with the quoted column name and joins the results. For the columns
// a and b, the pattern "l.%0 is r.%0" and the separator " and " it gives "l.a is r.a and l.b is
// r.b".
QString JoinEach(const QStringList& columns, const QString& pattern, const QString& separator)
{
    QStringList parts;
    for (const QString& column : columns)
        parts.append(QString(pattern).replace(u"%0"_s, Column(column)));
    return parts.join(separator);
}

// Uses "is" and not "=", because a key may hold NULL: NULL is NULL is true, while NULL = NULL is
// NULL and would leave the rows unmatched. The aliases l and r must be set by the query around it.
QString KeyJoin(const QStringList& keys)
{
    return JoinEach(keys, u"l.%0 is r.%0"_s, u" and "_s);
}

// With "is not", a NULL against 5 counts as a difference; "<>" would give NULL there and the
// changed row would be missed.
QString ValueTest(const QStringList& columns)
{
    return JoinEach(columns, u"l.%0 is not r.%0"_s, u" or "_s);
}

// The key match for anti-joins, where p is the side whose rows are reported and a is the side
// being searched.
QString ExistenceJoin(const QStringList& keys)
{
    return JoinEach(keys, u"a.%0 is p.%0"_s, u" and "_s);
}

// Two cells for each column: the value, with a BLOB replaced by NULL so that its bytes are not
// read as text, then the kind and length as one text. The text abc gives "abc" and "text/3"; NULL
// gives "null/-1", since its length is NULL. SplitKindSize takes the second cell apart.
QString ValueAndKind(const QStringList& columns, const QString& prefix)
{
    QStringList parts;
    for (const QString& column : columns)
        parts.append(u"case when typeof(%1) = 'blob' then null else %1 end, typeof(%1) || '/' || coalesce(length(%1), -1)"_s
                         .arg(prefix + Column(column)));
    return parts.join(u", "_s);
}

// The column's value, a BLOB as its hexadecimal text (which LenientHexToBytes reads back).
QString ValueOrHex(const QStringList& columns, const QString& prefix)
{
    QStringList parts;
    for (const QString& column : columns) {
        const QString ref = prefix + Column(column);
        parts.append(u"case when typeof(%1) = 'blob' then hex(%1) else %1 end"_s.arg(ref));
    }
    return parts.join(u", "_s);
}

// One cell for each column: NULL where both sides are equal, otherwise left kind, left length,
// right kind and right length. The text abc against NULL gives "text/3/null/-1". ListDifferentRows
// tells equal columns from changed ones by whether the cell has four parts.
QString DifferenceDetail(const QStringList& columns)
{
    return JoinEach(columns,
                    u"case when l.%0 is r.%0 then null else typeof(l.%0) || '/' || coalesce(length(l.%0), -1)"
                    u" || '/' || typeof(r.%0) || '/' || coalesce(length(r.%0), -1) end"_s,
                    u", "_s);
}

// Ignores case, as SQLite does for table and column names, so Id on one side matches ID on the
// other.
bool ContainsName(const QStringList& list, const QString& name)
{
    return std::any_of(list.cbegin(), list.cend(),
                       [&](const QString& item) { return item.compare(name, Qt::CaseInsensitive) == 0; });
}

// Reads a "kind/length" cell: "text/5" gives text and 5. A cell without exactly one slash gives an
// empty kind and -1, and a length that is no number also gives -1.
void SplitKindSize(const QString& cell, QString& kind, qint64& size)
{
    const QStringList parts = cell.split(u'/');
    kind.clear();
    size = -1;
    if (parts.size() != 2)
        return;
    bool ok = false;
    const qint64 value = parts.at(1).toLongLong(&ok);
    kind = parts.at(0);
    size = ok ? value : -1;
}

// Makes control characters visible for display: a tab becomes \t and character 1 becomes \x01.
// Line breaks become \n and \r, or stay as they are when keepLineBreaks is set for multi-line
// blocks. The result is for reading and must not go into SQL.
QString EscapeValue(const QString& text, bool keepLineBreaks)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\t')
            result.append(u"\\t"_s);
        else if (u == u'\n')
            result.append(keepLineBreaks ? u"\n"_s : u"\\n"_s);
        else if (u == u'\r')
            result.append(keepLineBreaks ? u"\r"_s : u"\\r"_s);
        else if (u < 32)
            result.append(u"\\x"_s + QString::number(u, 16).rightJustified(2, u'0').toUpper());
        else
            result.append(c);
    }
    return result;
}

// Pairs each key column with its literal, as in "a is 1 and b is NULL"; "is" keeps a NULL key
// findable. The pairs stop at the shorter of the two lists.
QString KeyPredicateText(const QStringList& keys, const QStringList& literals)
{
    QStringList parts;
    for (qsizetype i = 0; i < keys.size() && i < literals.size(); ++i)
        parts.append(Column(keys.at(i)) + u" is "_s + literals.at(i));
    return parts.join(u" and "_s);
}

// Like KeyPredicateText, but for the script, where literals with line breaks become
// concatenations. No parentheses are needed around them, because || binds tighter than "is" in
// SQLite.
QString ScriptKeyCondition(const QStringList& keys, const QStringList& literals)
{
    QStringList parts;
    for (qsizetype i = 0; i < keys.size() && i < literals.size(); ++i)
        parts.append(Column(keys.at(i)) + u" is "_s + SplitLiteralLineBreaks(literals.at(i)));
    return parts.join(u" and "_s);
}

// An Exception gives its own message as a QString; for other standard exceptions what() is read as
// UTF-8.
QString Message(const std::exception& e)
{
    if (const auto* ex = dynamic_cast<const Exception*>(&e))
        return ex->Message();
    return QString::fromUtf8(e.what());
}

} // namespace

// ---------------------------------------------------------------- value texts

bool TRowColumnDifference::Binary() const
{
    // True when either side is a BLOB, whereas TextIsMeaningless asks for both. A BLOB against a
    // text is therefore binary but still has one side worth showing as text.
    return LeftKind.compare(u"blob"_s, Qt::CaseInsensitive) == 0
        || RightKind.compare(u"blob"_s, Qt::CaseInsensitive) == 0;
}

bool TRowColumnDifference::TextIsMeaningless() const
{
    return LeftKind.compare(u"blob"_s, Qt::CaseInsensitive) == 0
        && RightKind.compare(u"blob"_s, Qt::CaseInsensitive) == 0;
}

// Adds the size where it tells something: a BLOB of 16 bytes gives "BLOB, 16 bytes" and a text of
// 3 gives "text, 3 characters". Kinds such as integer and real come back unchanged.
QString ValueKindText(const QString& Kind, qint64 Size)
{
    if (Kind.compare(u"blob"_s, Qt::CaseInsensitive) == 0)
        return u"BLOB, %1 bytes"_s.arg(Size);
    if (Kind.compare(u"null"_s, Qt::CaseInsensitive) == 0)
        return u"NULL"_s;
    if (Kind.compare(u"text"_s, Qt::CaseInsensitive) == 0)
        return u"text, %1 characters"_s.arg(Size);
    return Kind;
}

QString EscapeValueText(const QString& Text)
{
    return EscapeValue(Text, false);
}

QString EscapeValueBlock(const QString& Text)
{
    return EscapeValue(Text, true);
}

QString ValueBlock(const QString& Column, const QString& Value)
{
    return u"-- "_s + Column + u"\r\n"_s + EscapeValueBlock(Value) + u"\r\n\r\n"_s;
}

// Writes one line for every 16 bytes: the offset in eight hex digits, the bytes, then their
// printable ASCII characters with a dot for the rest. The bytes 41 42 0A give "00000000", "41 42
// 0A" and "AB.". Total is the full size of the value; if Bytes holds less, a first line says how
// much is shown.
QString HexDumpText(const QByteArray& Bytes, qint64 Total)
{
    QString text;
    if (Bytes.size() < Total)
        text += u"-- the first %1 bytes of %2\r\n"_s.arg(Bytes.size()).arg(Total);
    for (qsizetype offset = 0; offset < Bytes.size(); offset += 16) {
        QString hex;
        QString chars;
        for (qsizetype i = offset; i < offset + 16; ++i) {
            // A missing byte takes three blanks, the width of two digits and a space, so the
            // character column of a short last line stays aligned.
            if (i >= Bytes.size()) {
                hex += u"   "_s;
                continue;
            }
            const auto byte = static_cast<unsigned char>(Bytes.at(i));
            hex += QString::number(byte, 16).rightJustified(2, u'0').toUpper() + u' ';
            chars += byte >= 32 && byte <= 126 ? QChar(byte) : QChar(u'.');
        }
        text += QString::number(offset, 16).rightJustified(8, u'0').toUpper() + u"  "_s + hex + u' ' + chars
            + u"\r\n"_s;
    }
    return text;
}

// Reads pairs of hex digits in either case and stops at the first pair that is not hex, keeping
// what came before. A single digit left at the end is dropped: "41424" gives the bytes 41 and 42.
QByteArray LenientHexToBytes(const QString& Text)
{
    QByteArray bytes;
    auto digit = [](QChar c) -> int {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            return u - u'0';
        if (u >= u'a' && u <= u'f')
            return u - u'a' + 10;
        if (u >= u'A' && u <= u'F')
            return u - u'A' + 10;
        return -1;
    };
    for (qsizetype i = 0; i + 1 < Text.size(); i += 2) {
        const int high = digit(Text.at(i));
        const int low = digit(Text.at(i + 1));
        if (high < 0 || low < 0)
            break;
        bytes.append(char(high * 16 + low));
    }
    return bytes;
}

// Rewrites a quoted literal so that each script statement stays on one line: an a, a CR LF and a b
// become 'a' || char(13, 10) || 'b'. Numbers, NULL, X'..' and cast(..) do not begin with a quote
// and come back unchanged, as does a text without line breaks.
QString SplitLiteralLineBreaks(const QString& Literal)
{
    if (Literal.size() < 2 || !Literal.startsWith(u'\'') || !Literal.endsWith(u'\'')
        || (!Literal.contains(u'\n') && !Literal.contains(u'\r')))
        return Literal;
    const QString body = Literal.mid(1, Literal.size() - 2);
    QStringList pieces;
    qsizetype i = 0;
    while (i < body.size()) {
        const bool lineBreak = body.at(i) == u'\n' || body.at(i) == u'\r';
        qsizetype j = i;
        // Takes the longest run of one sort, either line breaks or other characters. Since it cuts
        // only next to a line break, a doubled quote inside the text is never split between two
        // pieces.
        while (j < body.size() && (body.at(j) == u'\n' || body.at(j) == u'\r') == lineBreak)
            ++j;
        if (lineBreak) {
            QStringList codes;
            for (qsizetype k = i; k < j; ++k)
                codes.append(QString::number(body.at(k).unicode()));
            pieces.append(u"char("_s + codes.join(u", "_s) + u')');
        } else {
            pieces.append(u'\'' + body.mid(i, j - i) + u'\'');
        }
        i = j;
    }
    return pieces.isEmpty() ? u"''"_s : pieces.join(u" || "_s);
}

// An SQL expression that yields the literal of the column's value. quote() handles the ordinary
// cases, but it would cut a text at an embedded NUL, so such a text is written as hex and cast
// back. A real beyond the largest double is an infinity; it is written as 1e999 or -1e999, which
// overflows to the same infinity when read.
QString LiteralExpression(const QString& Column)
{
    return u"case when typeof(%1) = 'text' and instr(%1, char(0)) > 0 then 'cast(X''' || hex(%1) || ''' as text)'"
           u" when typeof(%1) = 'real' and abs(%1) > 1.7976931348623157e308 then"
           u" case when +%1 > 0 then '1e999' else '-1e999' end else quote(%1) end"_s.arg(Column);
}

// ---------------------------------------------------------------- result classes

TRowDifference::TRowDifference(TRowDifferenceKind Kind, const QString& KeyDisplay, const QString& Detail)
    : FKind(Kind), FKeyDisplay(KeyDisplay), FDetail(Detail)
{
}

void TRowDifference::AddColumn(const QString& Name, const QString& Left, const QString& Right,
                               const QString& LeftKind, qint64 LeftSize, const QString& RightKind,
                               qint64 RightSize, bool NotOnTheRight)
{
    // The braces follow the field order of the struct, not the parameter order: the flag comes
    // fourth, then both kinds, then both sizes. Keep them in step if a field moves.
    FColumns.push_back({Name, Left, Right, NotOnTheRight, LeftKind, RightKind, LeftSize, RightSize});
}

TTableComparison::TTableComparison(const QString& TableName) : FTableName(TableName)
{
}

// The columns that decide whether two rows are the same row: the key if there is one, otherwise
// the columns both sides have. For a keyless table missing on the right ComparableColumns is
// empty, so all data columns stand in.
const QStringList& TTableComparison::IdentityColumns() const
{
    if (HasKey())
        return KeyColumns;
    return ComparableColumns.isEmpty() ? DataColumns : ComparableColumns;
}

// ---------------------------------------------------------------- the comparer

TDataComparer::TDataComparer(const QString& LeftFileName, const QString& RightFileName, const QByteArray& LeftKey,
                             const QByteArray& RightKey)
    : FLeftFileName(LeftFileName), FRightFileName(RightFileName), FLeftKey(LeftKey), FRightKey(RightKey)
{
}

TDataComparer::~TDataComparer()
{
    CloseConnection();
}

// File, key and the read-only flag have to be set before SetConnected, which opens the left file
// with them. A connection left from an earlier call is closed first.
void TDataComparer::OpenConnection()
{
    CloseConnection();
    FConnection = std::make_unique<TDLSQLiteDatabase>();
    // Opened and closed inside one Compare or SyncScript call, on the thread
    // that makes it (the compare worker); a stop is a flag the progress
    // handler reads, never a call on the handle from another thread.
    FConnection->SetSerialized(false);
    FConnection->SetSQLite3Driver(SQLite3Drivers().SQLite3Driver());
    FConnection->SetFileName(FLeftFileName);
    FConnection->SetEncryptionKeys(u"main"_s, FLeftKey);
    FConnection->SetOpenReadOnly(true);
    FConnection->SetConnected(true);
    FConnection->Execute(u"pragma writable_schema = on"_s);
    // One file under two names (a hard link, another spelling of the path)
    // is compared with itself, not attached a second time.
    if (SameSQLiteFile(FLeftFileName, FRightFileName)) {
        // Both sides are then read from main, so no second schema exists and RightRef names the
        // same table as LeftRef.
        FRightSchema = u"main"_s;
    } else {
        FRightSchema = kRightAlias;
        FConnection->Attach(FRightFileName, kRightAlias, FRightKey);
    }
    // Set after the attach, so that from here on the connection refuses to change either database.
    FConnection->Execute(u"pragma query_only = 1"_s);
    // The handler is installed last, so it is not called while the files are being opened and
    // attached. The counter restarts for each connection.
    FProgressCalls = 0;
    FConnection->OnProgress = [this](QObject* sender, bool& doContinue) { ConnectionProgress(sender, doContinue); };
}

// Does nothing without a connection, which lets OpenConnection, the destructor and the exit guards
// all call it.
void TDataComparer::CloseConnection()
{
    if (!FConnection)
        return;
    // Removed before the close, so that closing cannot call back into this object.
    FConnection->OnProgress = nullptr;
    try {
        FConnection->SetConnected(false);
    } catch (...) {
        // a failing close changes nothing the caller could act on
    }
    FConnection.reset();
}

// Reports the current table and position to the caller. The answer can set FCancelled but never
// clears it; Compare does that when it starts.
void TDataComparer::RaiseProgress()
{
    if (!OnProgress)
        return;
    bool cancel = false;
    OnProgress(this, FCurrentTable, FPosition, FTotal, cancel);
    if (cancel)
        FCancelled.store(true);
}

// Runs while SQLite executes a statement. Every call reads the stop flag, so a stop set elsewhere
// takes effect quickly, but the listener is told only on every 200th call to keep long scans fast.
void TDataComparer::ConnectionProgress(QObject*, bool& Continue)
{
    if (++FProgressCalls % 200 == 0)
        RaiseProgress();
    Continue = !FCancelled.load();
}

QString TDataComparer::LeftRef(const TTableComparison& Table) const
{
    return QualifyName(u"main"_s, Table.TableName());
}

QString TDataComparer::RightRef(const TTableComparison& Table) const
{
    return QualifyName(FRightSchema, Table.TableName());
}

qint32 TDataComparer::Count(const QString& SQL)
{
    return FConnection->QueryFirstValue(SQL).toInt();
}

// Drops the previous results and rows kept for the script, then compares the named tables, or
// those it finds when the list is empty. Afterwards FTables holds one entry for each table begun,
// including the skipped ones, and SyncScript depends on it. A stop ends the loop before the next
// table.
void TDataComparer::Compare(const QStringList& TableNames)
{
    FTables.clear();
    FScriptRows.clear();
    FScriptRowsCharacters = 0;
    FCancelled.store(false);
    // Closes the connection on every way out, exceptions included. It is declared before the
    // connection is opened, so a failed attach is cleaned up too, and record sets declared later
    // are released before the close.
    struct TClose
    {
        TDataComparer* Self;
        ~TClose() { Self->CloseConnection(); }
    } close {this};
    OpenConnection();

    QStringList names = TableNames;
    if (names.isEmpty()) {
        // One query for two lists: %3 is "intersect" for tables on both sides and "except" for
        // those on the left alone. Shared tables come first, each group sorted by name. A table
        // found only on the right is not listed.
        static const QString list = u"select name from %1.sqlite_master where type = 'table' and name not like "
                                    u"'sqlite_%' %3 select name from %2.sqlite_master where type = 'table' and "
                                    u"name not like 'sqlite_%' order by name"_s;
        FConnection->QueryColumnValues(list.arg(u"main"_s, FRightSchema, u"intersect"_s), names, 0);
        QStringList leftOnly;
        FConnection->QueryColumnValues(list.arg(u"main"_s, FRightSchema, u"except"_s), leftOnly, 0);
        names += leftOnly;
        QStringList virtualTables;
        FConnection->QueryColumnValues(
            u"select name from main.sqlite_master where type = 'table' and sql like 'CREATE VIRTUAL TABLE%'"_s,
            virtualTables, 0);
        // A virtual table keeps its content in tables of its own, named after it: for docs, a name
        // such as docs_content is taken out. Those tables are filled through the virtual table, so
        // comparing them as well would write the rows twice. Names given by the caller are not
        // filtered.
        for (const QString& virtualTable : std::as_const(virtualTables))
            names.removeIf([&](const QString& name) {
                return name.startsWith(virtualTable + u'_', Qt::CaseInsensitive);
            });
    }

    FTotal = int(names.size());
    for (qsizetype i = 0; i < names.size() && !FCancelled.load(); ++i) {
        FPosition = int(i + 1);
        FCurrentTable = names.at(i);
        RaiseProgress();
        if (FCancelled.load())
            break;
        auto table = std::make_unique<TTableComparison>(names.at(i));
        // A table listed in RecreatedTables counts as missing even if the right has it now, so all
        // its left rows become inserts.
        table->MissingOnTheRight =
            ContainsName(RecreatedTables, names.at(i))
            || Count(u"select count(*) from %1.sqlite_master where type = 'table' and name = %2"_s.arg(
                   FRightSchema, SqlString(names.at(i))))
                == 0;
        TTableComparison& current = *table;
        // Stored before it is compared, so a table that fails stays in the results with its
        // reason. Moving the unique_ptr does not move the object, so the reference taken above
        // remains valid.
        FTables.push_back(std::move(table));
        try {
            CompareTableRows(current);
        } catch (const std::exception& e) {
            current.Skipped = true;
            current.Unreadable = true;
            // The engine's message; the statement the binding appends to it
            // would only crowd the note.
            current.SkipReason = GetFirstLine(Message(e));
        }
    }
}

// Takes the module from the stored CREATE statement: "CREATE VIRTUAL TABLE t USING fts5(a, b)"
// gives "fts5". An ordinary table gives an empty string, and so does a name the schema does not
// have.
QString TDataComparer::ModuleOf(const QString& Schema, const QString& TableName)
{
    const QString sql = FConnection->QueryFirstValue(
        u"select sql from %1.sqlite_master where type = 'table' and name = %2"_s.arg(Schema, SqlString(TableName)));
    const QString trimmed = sql.trimmed();
    if (!trimmed.startsWith(u"CREATE VIRTUAL"_s, Qt::CaseInsensitive))
        return QString();
    const qsizetype using_ = trimmed.indexOf(u" USING "_s, 0, Qt::CaseInsensitive);
    if (using_ < 0)
        return QString();
    // Seven is the length of " USING " with both blanks. A module without arguments has no
    // parenthesis, so the rest of the statement is its name.
    const qsizetype start = using_ + 7;
    const qsizetype paren = trimmed.indexOf(u'(', start);
    return (paren < 0 ? trimmed.mid(start) : trimmed.mid(start, paren - start)).trimmed();
}

// Appends to the lists without clearing them, so the caller passes empty ones. NotNull may be null
// when the declarations are not needed.
void TDataComparer::ReadDataColumns(const QString& Schema, const QString& TableName, QStringList& Columns,
                                    QStringList* NotNull)
{
    const IRecordSetPtr rows = FConnection->GetRecordSet(
        u"pragma %1.table_xinfo(%2)"_s.arg(QuoteIdentifierIfNeeded(Schema), ForceQuoteIdentifier(TableName)));
    for (int row = 0; row < rows->GetRecordCount(); ++row) {
        // Nonzero marks a hidden column of a virtual table or a generated column. Neither is
        // ordinary stored data that an insert could write back, so they stay out of the comparison
        // and the script.
        if (rows->GetValueByName(row, u"hidden"_s).toInt() != 0)
            continue;
        const QString name = rows->GetValueByName(row, u"name"_s);
        Columns.append(name);
        if (NotNull && rows->GetValueByName(row, u"notnull"_s).toInt() != 0)
            NotNull->append(name);
    }
}

// Reads the key of the left table; CompareTableRows later checks that the right has these columns
// too. Nothing is appended for a table without a declared primary key.
void TDataComparer::ReadKeyColumns(const QString& TableName, QStringList& Columns)
{
    const IRecordSetPtr rows =
        FConnection->GetRecordSet(u"pragma main.table_info(%1)"_s.arg(ForceQuoteIdentifier(TableName)));
    QList<QPair<int, QString>> keys;
    for (int row = 0; row < rows->GetRecordCount(); ++row) {
        // The position within the key, counted from 1, or 0 outside it. For a table (a, b) with
        // primary key (b, a) the rows give a 2 and b 1, and the sort below puts b first.
        const int pk = rows->GetValueByName(row, u"pk"_s).toInt();
        if (pk > 0)
            keys.append({pk, rows->GetValueByName(row, u"name"_s)});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& key : std::as_const(keys))
        Columns.append(key.second);
}

// A key column holds no NULL when it is declared NOT NULL, when the table
// is WITHOUT ROWID (SQLite enforces it there), or when it is the rowid. A
// library without the table list answers false, and the counts take the
// EXCEPT form.
bool TDataComparer::KeyCannotBeNull(const TTableComparison& Table, const QStringList& LeftNotNull,
                                    const QStringList& RightNotNull)
{
    // Answers for one schema, since the two tables may be declared differently. The cheaper tests
    // for the table as a whole come first, and the NOT NULL declarations decide last.
    auto side = [&](const QString& schema, const QStringList& notNull) {
        bool withoutRowId = false;
        try {
            withoutRowId = FConnection
                               ->QueryFirstValue(u"select wr from pragma_table_list where schema = %1 and name = %2"_s
                                                     .arg(SqlString(schema), SqlString(Table.TableName())))
                               .toInt()
                != 0;
        } catch (const std::exception&) {
            return false;
        }
        if (withoutRowId)
            return true;
        bool rowid = false;
        if (Table.KeyColumns.size() == 1) {
            const QString type = FConnection->QueryFirstValue(
                u"select type from pragma_table_info(%1, %2) where pk = 1"_s.arg(SqlString(Table.TableName()),
                                                                                 SqlString(schema)));
            // A single key column declared exactly INTEGER is the rowid; INT is not, and such a
            // column could hold NULL.
            rowid = type.compare(u"INTEGER"_s, Qt::CaseInsensitive) == 0;
        }
        if (rowid)
            return true;
        return std::all_of(Table.KeyColumns.cbegin(), Table.KeyColumns.cend(),
                           [&](const QString& key) { return ContainsName(notNull, key); });
    };
    // Both sides must qualify, because the outer joins run in either direction and read a NULL key
    // as "no row matched".
    return side(u"main"_s, LeftNotNull) && side(FRightSchema, RightNotNull);
}

// Settles whether the table can be compared, which columns exist on both sides and what identifies
// a row, then counts, then lists. The counts cover the whole table while the lists are limited.
// The early returns set Skipped, which keeps the table out of the script.
void TDataComparer::CompareTableRows(TTableComparison& Table)
{
    const QString name = Table.TableName();
    static const QStringList comparableModules = {u"fts3"_s, u"fts4"_s, u"fts5"_s, u"rtree"_s, u"rtree_i32"_s};
    // An empty module means an ordinary table, which can always be compared.
    auto comparable = [&](const QString& module) { return module.isEmpty() || ContainsName(comparableModules, module); };
    const QString leftModule = ModuleOf(u"main"_s, name);
    QString rightModule;
    bool ok = comparable(leftModule);
    if (ok && !Table.MissingOnTheRight) {
        rightModule = ModuleOf(FRightSchema, name);
        ok = comparable(rightModule);
    }
    if (!ok) {
        Table.Skipped = true;
        Table.SkipReason =
            u"A \"%1\" virtual table is not compared: its rows are not stored in it, or it cannot be written to."_s
                .arg(comparable(leftModule) ? rightModule : leftModule);
        return;
    }

    QStringList leftNotNull;
    ReadDataColumns(u"main"_s, name, Table.DataColumns, &leftNotNull);
    if (Table.DataColumns.isEmpty()) {
        Table.Skipped = true;
        Table.SkipReason = u"The table has no ordinary columns to compare."_s;
        return;
    }
    ReadKeyColumns(name, Table.KeyColumns);

    QStringList rightNotNull;
    if (Table.MissingOnTheRight) {
        Table.SkipReason = u"The database on the right has not got this table; every row is an insert."_s;
    } else {
        QStringList rightColumns;
        ReadDataColumns(FRightSchema, name, rightColumns, &rightNotNull);
        // Sorts the left columns into those on both sides and those the right still lacks.
        // ColumnsToFill has no right value to compare with, so a keyed table with such a column
        // has every matched row updated.
        for (const QString& column : std::as_const(Table.DataColumns))
            (ContainsName(rightColumns, column) ? Table.ComparableColumns : Table.ColumnsToFill).append(column);
        if (Table.ComparableColumns.isEmpty()) {
            Table.Skipped = true;
            Table.SkipReason = u"The two tables have no columns in common."_s;
            return;
        }
        if (!Table.ColumnsToFill.isEmpty())
            Table.SkipReason =
                u"Every row is written: %1 is not on the right yet."_s.arg(Table.ColumnsToFill.join(u", "_s));
        if (std::any_of(Table.KeyColumns.cbegin(), Table.KeyColumns.cend(),
                        [&](const QString& key) { return !ContainsName(Table.ComparableColumns, key); })) {
            // With its key cleared the table is treated as keyless from here on, and this note
            // replaces the one set just above.
            Table.KeyColumns.clear();
            Table.SkipReason = u"The primary key is not on both sides, so rows are compared as a set."_s;
        }
    }
    // SkipReason also serves as a note on tables that are compared; only the Skipped flag says
    // that a table was left out.
    if (!Table.HasKey() && Table.SkipReason.isEmpty())
        Table.SkipReason = u"No primary key, so only rows present on one side are reported."_s;

    const QString left = LeftRef(Table);
    const QString right = RightRef(Table);
    if (Table.MissingOnTheRight) {
        Table.OnlyInLeft = Count(u"select count(*) from "_s + left);
        if (!FCancelled.load() && Table.OnlyInLeft > 0)
            ListRowsOnlyInOneSide(Table, rdOnlyInLeft);
    } else if (Table.RewrittenWholesale()) {
        Table.SkipReason = u"No primary key and a column to fill, so every row is replaced."_s;
        // Every right row goes and every left row comes, so both counts are plain row counts and
        // nothing is matched.
        Table.OnlyInRight = Count(u"select count(*) from "_s + right);
        if (!FCancelled.load())
            Table.OnlyInLeft = Count(u"select count(*) from "_s + left);
        if (!FCancelled.load() && Table.OnlyInRight > 0)
            ListRowsOnlyInOneSide(Table, rdOnlyInRight);
        if (!FCancelled.load() && Table.OnlyInLeft > 0)
            ListRowsOnlyInOneSide(Table, rdOnlyInLeft);
    } else {
        // Where the key holds no NULL, an anti-join on it counts what EXCEPT
        // over it counts, without sorting either side.
        Table.KeyNeverNull = Table.HasKey() && KeyCannotBeNull(Table, leftNotNull, rightNotNull);
        auto onlyIn = [&](const QString& source, const QString& other) {
            if (Table.KeyNeverNull)
                return Count(u"select count(*) from %1 as p where not exists (select 1 from %2 as a where %3)"_s.arg(
                    source, other, ExistenceJoin(Table.KeyColumns)));
            // EXCEPT treats NULLs as equal and returns distinct rows. With a key it compares the
            // key alone; without one, all shared columns: left rows 1, 1, 2 against a right row 2
            // count as 1.
            const QString identity = ColumnList(Table.IdentityColumns());
            return Count(u"select count(*) from (select %1 from %2 except select %1 from %3)"_s.arg(identity, source,
                                                                                                   other));
        };
        if (Table.KeyNeverNull) {
            // One pass over the left rows gives both the rows the right lacks
            // and the changed ones: a key that is never NULL is NULL on the
            // right only where no row matched. The rows it counts are the
            // script's, kept (within the budget) for SyncScript.
            TScriptRows& kept = FScriptRows[name];
            kept = TScriptRows();
            qsizetype changeCharacters = 0;
            bool keep = true;
            // Keeps a row for the script while the character budget, shared by all tables, allows
            // it. If a row does not fit, the whole list is dropped and its characters are given
            // back, as a partial list would lose statements. With a budget of 100, 90 in use and
            // 40 of them from this list, a row of 20 empties the list and leaves 50.
            const auto keepRow = [&](std::vector<QStringList>& list, qsizetype& characters, QStringList& cells) {
                if (!keep)
                    return;
                qsizetype size = 0;
                for (const QString& cell : std::as_const(cells))
                    size += cell.size();
                if (FScriptRowsCharacters + size > KeptScriptCharacters) {
                    keep = false;
                    FScriptRowsCharacters -= characters;
                    characters = 0;
                    list.clear();
                    return;
                }
                FScriptRowsCharacters += size;
                characters += size;
                list.push_back(std::move(cells));
            };
            qint32 onlyInLeft = 0;
            qint32 different = 0;
            ForEachRow(ChangedOrMissingRowsSQL(Table, QString()), [&](QStringList& cells) {
                // The last cell is "1" where the right has no such row. It must be read before
                // keepRow, which moves the cells away.
                if (cells.value(cells.size() - 1) == u"1"_s)
                    ++onlyInLeft;
                else
                    ++different;
                keepRow(kept.Changes, changeCharacters, cells);
            });
            Table.OnlyInLeft = onlyInLeft;
            Table.Different = different;
            // False once the budget was passed; SyncScript then runs the query again.
            kept.HasChanges = keep;
            if (!FCancelled.load()) {
                qsizetype deleteCharacters = 0;
                // The deletes are judged separately: changed rows that did not fit do not prevent
                // these from being kept.
                keep = true;
                qint32 onlyInRight = 0;
                ForEachRow(RightOnlyKeysSQL(Table), [&](QStringList& cells) {
                    ++onlyInRight;
                    keepRow(kept.Deletes, deleteCharacters, cells);
                });
                Table.OnlyInRight = onlyInRight;
                kept.HasDeletes = keep;
            }
        } else {
            Table.OnlyInLeft = onlyIn(left, right);
            if (!FCancelled.load())
                Table.OnlyInRight = onlyIn(right, left);
            if (!FCancelled.load() && Table.HasKey()) {
                // With a column to fill, each matched row needs an update whatever its other
                // values are, so the join alone is counted.
                if (Table.HasColumnsToFill())
                    Table.Different = Count(u"select count(*) from %1 as l join %2 as r on %3"_s.arg(
                        left, right, KeyJoin(Table.KeyColumns)));
                else
                    Table.Different = Count(u"select count(*) from %1 as l join %2 as r on %3 where %4"_s.arg(
                        left, right, KeyJoin(Table.KeyColumns), ValueTest(Table.ComparableColumns)));
            }
        }
        if (FCancelled.load())
            return;
        if (Table.OnlyInLeft > 0)
            ListRowsOnlyInOneSide(Table, rdOnlyInLeft);
        if (!FCancelled.load() && Table.OnlyInRight > 0)
            ListRowsOnlyInOneSide(Table, rdOnlyInRight);
        if (!FCancelled.load() && Table.Different > 0)
            ListDifferentRows(Table);
    }
    // Compares the full count with the rows listed: 5000 differences with 1000 listed gives true.
    // A listing limit of 0 gives true as soon as there is any difference.
    Table.ListTruncated = Table.Total() > qint32(Table.Differences.size());
}

// Lists up to MaxListedPerTable rows that exist on one side and turns each into a TRowDifference
// with its values, display key and, for a keyed table, a condition that finds the row again.
void TDataComparer::ListRowsOnlyInOneSide(TTableComparison& Table, TRowDifferenceKind Kind)
{
    if (MaxListedPerTable <= 0)
        return;   // counts only
    const bool leftRows = Kind == rdOnlyInLeft;
    const QString source = leftRows ? LeftRef(Table) : RightRef(Table);
    const QString other = leftRows ? RightRef(Table) : LeftRef(Table);
    QStringList listed;
    // A keyless row is known by its identity columns and shows just those. With a key, a left row
    // shows everything that would be inserted, while a right row is limited to the shared columns,
    // since DataColumns may name some the right lacks.
    if (!Table.HasKey())
        listed = Table.IdentityColumns();
    else
        listed = leftRows ? Table.DataColumns : Table.ComparableColumns;
    if (listed.isEmpty())
        listed = Table.IdentityColumns();
    // p's columns named as p's: the outer join has the other side's too
    const QString keyPart = Table.HasKey() ? u", "_s + ColumnList(Table.KeyColumns, u"p."_s, true) : QString();
    // Decides what p stands for: the whole table when nothing is matched, the set difference
    // without a key, or an anti-join on the key. The set difference exposes the identity columns
    // and no others, which is why listed is restricted to them above.
    QString rowSource;
    if (Table.MissingOnTheRight || Table.RewrittenWholesale())
        rowSource = source + u" as p"_s;
    else if (!Table.HasKey())
        rowSource = u"(select %1 from %2 except select %1 from %3) as p"_s.arg(ColumnList(Table.IdentityColumns()),
                                                                            source, other);
    else if (Table.KeyNeverNull)   // the outer join's cursor stays, as for the script's keys
        rowSource = u"%1 as p left join %2 as a on %3 where a.%4 is null"_s.arg(
            source, other, ExistenceJoin(Table.KeyColumns), Column(Table.KeyColumns.first()));
    else
        rowSource = u"%1 as p where not exists (select 1 from %2 as a where %3)"_s.arg(
            source, other, ExistenceJoin(Table.KeyColumns));
    // Each row has two cells for every listed column, value and kind, followed by the key
    // literals. With three listed columns the literals begin at cell 6.
    const IRecordSetPtr rows = FConnection->GetRecordSet(u"select %1%2 from %3 limit %4"_s.arg(
        ValueAndKind(listed, u"p."_s), keyPart, rowSource, QString::number(MaxListedPerTable)));
    const QStringList& identity = Table.IdentityColumns();
    for (const QStringList& cells : rows->GetRecs()) {
        auto row = std::make_unique<TRowDifference>(Kind, QString(), QString());
        QString block;
        QStringList keyValues;
        for (qsizetype i = 0; i < listed.size(); ++i) {
            QString kind;
            qint64 size = -1;
            SplitKindSize(cells.value(2 * i + 1), kind, size);
            // A BLOB is shown by its size, because ValueAndKind gives NULL in place of its bytes.
            const QString shown = kind.compare(u"blob"_s, Qt::CaseInsensitive) == 0
                ? ValueKindText(kind, size)
                : EscapeValueText(cells.value(2 * i));
            block += ValueBlock(listed.at(i), shown);
            if (ContainsName(identity, listed.at(i)))
                keyValues.append(shown);
            if (leftRows)
                row->AddColumn(listed.at(i), shown, QString(), kind, size, QString(), -1, false);
            else
                row->AddColumn(listed.at(i), QString(), shown, QString(), -1, kind, size, false);
        }
        row->SetKeyDisplay(keyValues.join(u", "_s));
        if (leftRows)
            row->SetLeftText(block);
        else
            row->SetRightText(block);
        if (Table.HasKey())
            row->SetKeyPredicate(KeyPredicateText(Table.KeyColumns, cells.mid(2 * listed.size())));
        Table.Differences.push_back(std::move(row));
    }
}

// Lists matched rows whose values differ, with both sides' values and a short text for each
// changed column. It needs a key, as the join is made on it.
void TDataComparer::ListDifferentRows(TTableComparison& Table)
{
    if (MaxListedPerTable <= 0)
        return;
    const QStringList& keys = Table.KeyColumns;
    const QStringList& columns = Table.ComparableColumns;
    const QString fill = Table.ColumnsToFill.isEmpty() ? QString() : u", "_s + ColumnList(Table.ColumnsToFill, u"l."_s);
    // The cells of a row, for k key columns and c shared ones: k key values, c left values, c
    // right values, c details, k key literals, then the columns to fill. With k = 1 and c = 3 the
    // right values start at 4, the details at 7, the key literal is 10 and the columns to fill
    // start at 11. The loop below uses these offsets, so change both together.
    const QString sql = u"select %1, %2, %3, %4, %5%6 from %7 as l join %8 as r on %9 where %10 limit %11"_s.arg(
        ColumnList(keys, u"l."_s), ValueOrHex(columns, u"l."_s), ValueOrHex(columns, u"r."_s),
        DifferenceDetail(columns), ColumnList(keys, u"l."_s, true), fill, LeftRef(Table), RightRef(Table),
        KeyJoin(keys), Table.HasColumnsToFill() ? u"1 = 1"_s : ValueTest(columns), QString::number(MaxListedPerTable));
    const IRecordSetPtr rows = FConnection->GetRecordSet(sql);
    const qsizetype k = keys.size();
    const qsizetype c = columns.size();
    for (const QStringList& cells : rows->GetRecs()) {
        QStringList keyValues;
        for (qsizetype i = 0; i < k; ++i)
            keyValues.append(EscapeValueText(cells.value(i)));
        auto row = std::make_unique<TRowDifference>(rdDifferent, keyValues.join(u", "_s), QString());
        QStringList clauses;
        QString leftBlock, rightBlock;
        for (qsizetype j = 0; j < c; ++j) {
            // An equal column has NULL as its detail, which does not split into four parts, and is
            // passed over.
            const QStringList parts = cells.value(k + 2 * c + j).split(u'/');
            if (parts.size() != 4)
                continue;
            const QString& column = columns.at(j);
            const QString lv = cells.value(k + j);
            const QString rv = cells.value(k + c + j);
            const qint64 ls = parts.at(1).toLongLong();
            const qint64 rs = parts.at(3).toLongLong();
            const bool binary = parts.at(0).compare(u"blob"_s, Qt::CaseInsensitive) == 0
                || parts.at(2).compare(u"blob"_s, Qt::CaseInsensitive) == 0;
            // The values are shown when their texts differ and neither is a BLOB. Otherwise the
            // kinds explain the difference: the integer 1 against the text 1 reads the same, so it
            // gives "integer -> text, 1 characters". Two BLOBs of equal size are reported as
            // having different contents.
            if (lv != rv && !binary) {
                clauses.append(u"%1: %2 -> %3"_s.arg(column, EscapeValueText(lv), EscapeValueText(rv)));
                leftBlock += ValueBlock(column, lv);
                rightBlock += ValueBlock(column, rv);
            } else {
                const QString ld = ValueKindText(parts.at(0), ls);
                const QString rd = ValueKindText(parts.at(2), rs);
                clauses.append(ld != rd ? u"%1: %2 -> %3"_s.arg(column, ld, rd)
                                        : u"%1: %2 on both sides, contents differ"_s.arg(column, ld));
                leftBlock += ValueBlock(column, ld);
                rightBlock += ValueBlock(column, rd);
            }
            row->AddColumn(column, lv, rv, parts.at(0), ls, parts.at(2), rs, false);
        }
        // Skips the key values, the three groups of shared columns and the key literals.
        const qsizetype fillStart = k + 3 * c + k;
        for (qsizetype j = 0; j < Table.ColumnsToFill.size(); ++j) {
            const QString& column = Table.ColumnsToFill.at(j);
            const QString lv = cells.value(fillStart + j);
            clauses.append(u"%1: %2, not on the right yet"_s.arg(column, EscapeValueText(lv)));
            leftBlock += ValueBlock(column, lv);
            rightBlock += ValueBlock(column, kNotOnTheRight);
            row->AddColumn(column, lv, kNotOnTheRight, QString(), -1, QString(), -1, true);
        }
        const QString detail = clauses.join(u"; "_s);
        row->SetDetail(detail.isEmpty() ? Table.SkipReason : detail);
        row->SetLeftText(leftBlock);
        row->SetRightText(rightBlock);
        row->SetKeyPredicate(KeyPredicateText(keys, cells.mid(k + 3 * c, k)));
        Table.Differences.push_back(std::move(row));
    }
}

// ---------------------------------------------------------------- synchronisation script

QStringList TDataComparer::ScriptOrder()
{
    QStringList compared;
    for (const auto& table : FTables)
        compared.append(table->TableName());
    QList<QStringList> parents;
    for (const QString& name : std::as_const(compared)) {
        QStringList refs;
        try {
            FConnection->QueryColumnValues(
                u"select \"table\" from pragma_foreign_key_list(%1, 'main')"_s.arg(SqlString(name)), refs, 0);
        } catch (const std::exception&) {
            refs.clear();   // unreadable keys count as none
        }
        // A table that refers to itself would wait for itself for ever, so that reference is
        // ignored.
        refs.removeIf([&](const QString& ref) { return ref.compare(name, Qt::CaseInsensitive) == 0; });
        parents.append(refs);
    }
    QList<qsizetype> pending;
    for (qsizetype i = 0; i < compared.size(); ++i)
        pending.append(i);
    QStringList order;
    bool moved = true;
    // Each pass moves over the tables whose parents are already placed or not compared at all. If
    // orders refers to customers, customers is placed first and orders after it. A pass that moves
    // nothing ends the loop, which happens when tables refer to each other in a circle.
    while (moved && !pending.isEmpty()) {
        moved = false;
        // Runs from the back, so removing an entry does not shift those still to be visited.
        for (qsizetype p = pending.size() - 1; p >= 0; --p) {
            const qsizetype index = pending.at(p);
            const bool ready = std::all_of(parents.at(index).cbegin(), parents.at(index).cend(), [&](const QString& ref) {
                return ContainsName(order, ref) || !ContainsName(compared, ref);
            });
            if (ready) {
                order.append(compared.at(index));
                pending.removeAt(p);
                moved = true;
            }
        }
    }
    // Tables caught in a circle have no valid order and follow in the order they were compared.
    for (const qsizetype index : std::as_const(pending))
        order.append(compared.at(index));
    return order;
}

// Writes one delete for each right row the left lacks, found by its key. A table that is rewritten
// as a whole gets a single delete without a condition, and a keyless one just a remark, since
// nothing identifies the row to remove.
void TDataComparer::AddDeletes(const TTableComparison& Table, QStringList& Lines)
{
    if (Table.OnlyInRight == 0)
        return;
    Lines.append(u"-- "_s + Table.TableName());
    if (Table.RewrittenWholesale()) {
        Lines.append(u"delete from %1;"_s.arg(QuoteIdentifier(Table.TableName())));
        return;
    }
    if (!Table.HasKey()) {
        Lines.append(
            u"-- %1 row(s) only in the database on the right; no primary key, so no DELETE can be written."_s.arg(
                Table.OnlyInRight));
        return;
    }
    const QString table = QuoteIdentifier(Table.TableName());
    const auto write = [&](const std::vector<QStringList>& rows) {
        for (const QStringList& cells : rows)
            Lines.append(u"delete from %1 where %2;"_s.arg(table, ScriptKeyCondition(Table.KeyColumns, cells)));
    };
    const auto kept = FScriptRows.constFind(Table.TableName());
    // Kept rows can be used only when the list is complete, which HasDeletes says. They show the
    // files as Compare read them.
    if (Table.KeyNeverNull && kept != FScriptRows.cend() && kept->HasDeletes) {
        write(kept->Deletes);
        return;
    }
    const QString sql = Table.KeyNeverNull
        ? RightOnlyKeysSQL(Table)
        : u"select %1 from %2 except select %1 from %3"_s.arg(ColumnList(Table.KeyColumns, QString(), true),
                                                             RightRef(Table), LeftRef(Table));
    write(FConnection->GetRecordSet(sql)->GetRecs());
}

// The key literals of the right rows the left lacks. A key that is never
// NULL is NULL on the left only where no row matched; the outer join keeps
// its cursor on the left from row to row, where "not exists" runs a
// subquery for each (three times the time on a million rows).
QString TDataComparer::RightOnlyKeysSQL(const TTableComparison& Table) const
{
    return u"select %1 from %2 as p left join %3 as a on %4 where a.%5 is null"_s.arg(
        ColumnList(Table.KeyColumns, u"p."_s, true), RightRef(Table), LeftRef(Table), ExistenceJoin(Table.KeyColumns),
        Column(Table.KeyColumns.first()));
}

// The left rows the right lacks or has otherwise (Where empty: both), each
// as its key literals, every data column's left literal, the comparable
// columns' right literals and whether the right lacks it ("1").
QString TDataComparer::ChangedOrMissingRowsSQL(const TTableComparison& Table, const QString& Where) const
{
    const QStringList& keys = Table.KeyColumns;
    // Testing the first key column is enough, but only because KeyNeverNull was established: a
    // NULL there cannot come from a stored row.
    const QString missing = u"r."_s + Column(keys.first()) + u" is null"_s;
    const QString changed = Table.HasColumnsToFill() ? u"1 = 1"_s : ValueTest(Table.ComparableColumns);
    // For a row missing on the right the last cell is 1 and the right literals are those of NULL;
    // for a matched row it is 0. Callers find the flag as the last cell, so it must stay at the
    // end.
    return u"select %1, %2, %3, %4 from %5 as l left join %6 as r on %7 where %8"_s.arg(
        ColumnList(keys, u"l."_s, true), ColumnList(Table.DataColumns, u"l."_s, true),
        ColumnList(Table.ComparableColumns, u"r."_s, true), missing, LeftRef(Table), RightRef(Table), KeyJoin(keys),
        Where.isEmpty() ? missing + u" or ("_s + changed + u')' : Where);
}

// Steps through a query and hands over one row at a time, so a large result need not be held in
// memory. The callback gets a list built for that row and may move it away. The statement is
// finalized on leaving, also when the callback throws.
void TDataComparer::ForEachRow(const QString& SQL, const std::function<void(QStringList& Cells)>& Row)
{
    const TSQLite3Driver& driver = *FConnection->SQLite3Driver();
    TSQLiteStmt statement(nullptr, TSQLiteStmtFinalizer{FConnection->SQLite3Driver()});
    FConnection->PrepareSQLChecked(SQL, statement);
    if (!statement)
        return;
    const int columns = driver.sqlite3_column_count(statement.get());
    for (;;) {
        const int rc = driver.sqlite3_step(statement.get());
        // The normal end and an error both arrive here; CheckError is given the code to tell them
        // apart.
        if (rc != SQLITE_ROW) {
            FConnection->CheckError(rc, SQL);
            break;
        }
        QStringList cells;
        cells.reserve(columns);
        for (int c = 0; c < columns; ++c) {
            // The text is fetched before its size, because this call may convert the value to
            // UTF-16 and the byte count must be that of the converted text. A NULL comes as a null
            // pointer with size 0.
            const void* text = driver.sqlite3_column_text16(statement.get(), c);
            cells.append(SQLiteText16(text, text ? driver.sqlite3_column_bytes16(statement.get(), c) : 0));
        }
        Row(cells);
    }
}

// Writes the updates of a keyed table whose key may hold NULL, where the outer join of
// AddUpdatesAndInserts could not tell a missing row from a NULL key. The cells have the order
// AddUpdate expects.
void TDataComparer::AddUpdates(const TTableComparison& Table, QStringList& Lines)
{
    if (Table.Different == 0)
        return;
    Lines.append(u"-- "_s + Table.TableName());
    const QStringList& keys = Table.KeyColumns;
    const QStringList& data = Table.DataColumns;
    const QString sql = u"select %1, %2%3 from %4 as l join %5 as r on %6 where %7"_s.arg(
        ColumnList(keys, u"l."_s, true), ColumnList(data, u"l."_s, true),
        u", "_s + ColumnList(Table.ComparableColumns, u"r."_s, true), LeftRef(Table), RightRef(Table), KeyJoin(keys),
        Table.HasColumnsToFill() ? u"1 = 1"_s : ValueTest(Table.ComparableColumns));
    const IRecordSetPtr rows = FConnection->GetRecordSet(sql);
    for (const QStringList& cells : rows->GetRecs())
        AddUpdate(Table, cells, Lines);
}

// cells: the key literals, every data column's left literal, then the
// comparable columns' right literals.
void TDataComparer::AddUpdate(const TTableComparison& Table, const QStringList& Cells, QStringList& Lines)
{
    const QStringList& keys = Table.KeyColumns;
    const QStringList& data = Table.DataColumns;
    const qsizetype k = keys.size();
    const qsizetype d = data.size();
    QStringList assignments;
    // With k = 1 and d = 3 the left literals are cells 1 to 3 and the right ones begin at 4. Key
    // columns are passed over, as their values matched already.
    for (qsizetype i = 0; i < d; ++i) {
        const QString& column = data.at(i);
        if (ContainsName(keys, column))
            continue;
        const QString leftLiteral = Cells.value(k + i);
        // ComparableColumns was filled from DataColumns, so the spelling is the same and an exact
        // search finds it. -1 means the right has no value yet, and the column is always set.
        const qsizetype comparable = Table.ComparableColumns.indexOf(column);
        const bool set = comparable < 0 || Cells.value(k + d + comparable) != leftLiteral;
        if (set)
            assignments.append(Column(column) + u" = "_s + SplitLiteralLineBreaks(leftLiteral));
    }
    // A statement without assignments would not be valid SQL, so such a row gives no line.
    if (!assignments.isEmpty())
        Lines.append(u"update %1 set %2 where %3;"_s.arg(QuoteIdentifier(Table.TableName()), assignments.join(u", "_s),
                                                        ScriptKeyCondition(keys, Cells.mid(0, k))));
}

// The literals must match DataColumns in number and order, because the column list is written from
// it.
QString TDataComparer::InsertStatement(const TTableComparison& Table, const QStringList& Literals) const
{
    QStringList literals;
    for (const QString& cell : Literals)
        literals.append(SplitLiteralLineBreaks(cell));
    return u"insert into %1 (%2) values (%3);"_s.arg(QuoteIdentifier(Table.TableName()), ColumnList(Table.DataColumns),
                                                     literals.join(u", "_s));
}

// A key that is never NULL lets one pass over the left rows give both the
// changed rows and the ones the right lacks.
void TDataComparer::AddUpdatesAndInserts(const TTableComparison& Table, QStringList& Updates, QStringList& Inserts)
{
    const QStringList& keys = Table.KeyColumns;
    // Declared outside the branch, as the reference to its rows below needs the record set to stay
    // alive during the loop.
    IRecordSetPtr read;
    const auto kept = FScriptRows.constFind(Table.TableName());
    const bool wasKept = kept != FScriptRows.cend() && kept->HasChanges;
    if (!wasKept) {
        const QString missing = u"r."_s + Column(keys.first()) + u" is null"_s;
        const QString changed = Table.HasColumnsToFill() ? u"1 = 1"_s : ValueTest(Table.ComparableColumns);
        QString where;
        // Asks just for the kinds of row the counts say exist. With changed rows but none to add,
        // the condition excludes missing rows, which would otherwise pass the value test against
        // NULLs.
        if (Table.Different != 0 && Table.OnlyInLeft != 0)
            where = missing + u" or ("_s + changed + u')';
        else
            where = Table.Different != 0 ? u"not ("_s + missing + u") and ("_s + changed + u')' : missing;
        read = FConnection->GetRecordSet(ChangedOrMissingRowsSQL(Table, where));
    }
    const std::vector<QStringList>& rows = wasKept ? kept->Changes : read->GetRecs();
    if (Table.Different != 0)
        Updates.append(u"-- "_s + Table.TableName());
    if (Table.OnlyInLeft != 0)
        Inserts.append(u"-- "_s + Table.TableName());
    const qsizetype k = keys.size();
    const qsizetype d = Table.DataColumns.size();
    for (const QStringList& cells : rows) {
        // Skips the k key literals and takes the d left literals, which is the whole row to
        // insert. A changed row goes on unshortened, since AddUpdate needs the right literals as
        // well.
        if (cells.value(cells.size() - 1) == u"1"_s)
            Inserts.append(InsertStatement(Table, cells.mid(k, d)));
        else
            AddUpdate(Table, cells, Updates);
    }
}

// Writes inserts for the left rows the right lacks: all rows when the table is missing or
// rewritten, those without a matching key when there is one, and otherwise the set difference,
// which yields equal rows once.
void TDataComparer::AddInserts(const TTableComparison& Table, QStringList& Lines)
{
    if (Table.OnlyInLeft == 0)
        return;
    Lines.append(u"-- "_s + Table.TableName());
    const QStringList& data = Table.DataColumns;
    QString sql;
    if (Table.MissingOnTheRight || Table.RewrittenWholesale())
        sql = u"select %1 from %2"_s.arg(ColumnList(data, QString(), true), LeftRef(Table));
    else if (Table.HasKey())
        sql = u"select %1 from %2 as l where not exists (select 1 from %3 as r where %4)"_s.arg(
            ColumnList(data, u"l."_s, true), LeftRef(Table), RightRef(Table), KeyJoin(Table.KeyColumns));
    else
        sql = u"select %1 from %2 except select %1 from %3"_s.arg(ColumnList(data, QString(), true), LeftRef(Table),
                                                                 RightRef(Table));
    const IRecordSetPtr rows = FConnection->GetRecordSet(sql);
    for (const QStringList& cells : rows->GetRecs())
        Lines.append(InsertStatement(Table, cells));
}

// Writes the script from the results of the last Compare, which must have run before. Deletes come
// first, children before parents, then updates, then inserts with parents before children. Skipped
// tables and those without differences are left out, and an empty string means there is nothing to
// write.
QString TDataComparer::SyncScript()
{
    struct TClose
    {
        TDataComparer* Self;
        ~TClose() { Self->CloseConnection(); }
    } close {this};
    OpenConnection();
    const QStringList names = ScriptOrder();
    QList<const TTableComparison*> order;
    for (const QString& name : names)
        for (const auto& table : FTables)
            if (table->TableName() == name && !table->Skipped && table->Total() > 0) {
                order.append(table.get());
                break;
            }
    QStringList lines {u"-- Rows to remove"_s};
    // Walks the order backwards, so rows that refer to others are removed before the rows they
    // refer to.
    for (qsizetype i = order.size() - 1; i >= 0; --i)
        AddDeletes(*order.at(i), lines);
    QStringList updates, inserts;
    for (const TTableComparison* table : std::as_const(order)) {
        // Where the key is never NULL, one query gives both updates and inserts. A table missing
        // on the right cannot take this way, as there may be nothing to join with.
        if (table->HasKey() && table->KeyNeverNull && !table->MissingOnTheRight
            && (table->Different != 0 || table->OnlyInLeft != 0)) {
            AddUpdatesAndInserts(*table, updates, inserts);
        } else {
            AddUpdates(*table, updates);
            AddInserts(*table, inserts);
        }
    }
    // Updates and inserts were gathered apart, so the changes of all tables stand before the first
    // insert.
    lines << QString() << u"-- Rows to change"_s << updates << QString() << u"-- Rows to add"_s << inserts;
    QString text;
    for (const QString& line : std::as_const(lines))
        text += line + u"\r\n"_s;
    // Takes the first two headings, 17 characters each, out of a copy. If nothing but the last
    // heading is left, no table added a line and the script counts as empty.
    QString rest = text;
    rest.remove(rest.indexOf(u"-- Rows to remove"_s), 17);
    rest.remove(rest.indexOf(u"-- Rows to change"_s), 17);
    if (rest.trimmed() == u"-- Rows to add"_s)
        return QString();
    return text;
}
