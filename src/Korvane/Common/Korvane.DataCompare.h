#pragma once
// The data comparer: compares the rows of same-named tables in two database
// files and gives, per table, the counts of rows only on the left, only on
// the right and on both sides with other values, a bounded listing of those
// rows with per-column detail, and on request the script of DELETE, UPDATE
// and INSERT statements that makes the right rows equal the left ones.
// SQLite does all the matching on a connection of the comparer's own: the
// left file opened read-only as "main", the right one attached beside it (or
// read as "main" too when it is the same file), the connection query-only.
// Rows are matched by the primary key when both sides have it, else as sets
// of whole rows.
// Compare and SyncScript run on one worker thread; OnProgress is raised on
// it; Cancel may come from any thread (it only sets an atomic flag that the
// connection's progress handler reads).

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QObject;
class TDLSQLiteDatabase;

enum TRowDifferenceKind { rdOnlyInLeft, rdOnlyInRight, rdDifferent };

// One column of a listed row.
struct TRowColumnDifference
{
    QString Name;
    // Empty on the side that has no row.
    QString Left;
    QString Right;
    // The column exists on the left only.
    bool NotOnTheRight = false;
    // typeof() of the value; empty when unknown or absent.
    QString LeftKind;
    QString RightKind;
    // length() of the value; -1 for NULL or when unknown.
    qint64 LeftSize = -1;
    qint64 RightSize = -1;

    bool Binary() const;
    bool TextIsMeaningless() const;
};

class TRowDifference
{
public:
    TRowDifference(TRowDifferenceKind Kind, const QString& KeyDisplay, const QString& Detail);

    TRowDifferenceKind Kind() const { return FKind; }
    // The row's identifying values joined with ", ".
    const QString& KeyDisplay() const { return FKeyDisplay; }
    void SetKeyDisplay(const QString& value) { FKeyDisplay = value; }
    // For a changed row one clause per differing column, joined with "; ".
    const QString& Detail() const { return FDetail; }
    void SetDetail(const QString& value) { FDetail = value; }
    const QString& LeftText() const { return FLeftText; }
    void SetLeftText(const QString& value) { FLeftText = value; }
    const QString& RightText() const { return FRightText; }
    void SetRightText(const QString& value) { FRightText = value; }
    // "key is literal" clauses joined with " and "; empty without a usable key.
    const QString& KeyPredicate() const { return FKeyPredicate; }
    void SetKeyPredicate(const QString& value) { FKeyPredicate = value; }
    const std::vector<TRowColumnDifference>& Columns() const { return FColumns; }
    void AddColumn(const QString& Name, const QString& Left, const QString& Right, const QString& LeftKind,
                   qint64 LeftSize, const QString& RightKind, qint64 RightSize, bool NotOnTheRight);

private:
    TRowDifferenceKind FKind;
    QString FKeyDisplay;
    QString FDetail;
    QString FLeftText;
    QString FRightText;
    QString FKeyPredicate;
    std::vector<TRowColumnDifference> FColumns;
};

class TTableComparison
{
public:
    explicit TTableComparison(const QString& TableName);

    const QString& TableName() const { return FTableName; }
    bool Skipped = false;
    // Why it was skipped, or a remark on how it was compared.
    QString SkipReason;
    // Comparing failed (then Skipped too, SkipReason the error's message).
    bool Unreadable = false;
    // The left table's primary key in key order; emptied when it cannot be used.
    QStringList KeyColumns;
    // The left table's non-hidden columns.
    QStringList DataColumns;
    // The data columns the right table has too, in left order.
    QStringList ComparableColumns;
    // The data columns the right table lacks.
    QStringList ColumnsToFill;
    bool MissingOnTheRight = false;
    qint32 OnlyInLeft = 0;
    qint32 OnlyInRight = 0;
    qint32 Different = 0;
    std::vector<std::unique_ptr<TRowDifference>> Differences;
    // Fewer rows were listed than counted.
    bool ListTruncated = false;
    // Whether no key column can hold NULL on either side, so that an
    // anti-join on the key counts what EXCEPT over the key would.
    bool KeyNeverNull = false;

    bool HasKey() const { return !KeyColumns.isEmpty(); }
    bool HasColumnsToFill() const { return ComparableColumns.size() < DataColumns.size(); }
    bool RewrittenWholesale() const { return !MissingOnTheRight && !HasKey() && HasColumnsToFill(); }
    qint32 Total() const { return OnlyInLeft + OnlyInRight + Different; }
    const QStringList& IdentityColumns() const;

private:
    QString FTableName;
};

class TDataComparer;
// (Sender, TableName, Position, Total, Cancel)
using TDataCompareProgressEvent =
    std::function<void(TDataComparer* Sender, const QString& TableName, int Position, int Total, bool& Cancel)>;

class TDataComparer
{
public:
    TDataComparer(const QString& LeftFileName, const QString& RightFileName, const QByteArray& LeftKey,
                  const QByteArray& RightKey);
    ~TDataComparer();
    TDataComparer(const TDataComparer&) = delete;
    TDataComparer& operator=(const TDataComparer&) = delete;

    const std::vector<std::unique_ptr<TTableComparison>>& Tables() const { return FTables; }
    bool Cancelled() const { return FCancelled.load(); }
    // 1000 at first; 0 lists nothing (counts only).
    int MaxListedPerTable = 1000;
    // How many characters of the rows a keyed table's script is written from
    // Compare keeps for SyncScript (reading them there again costs a pass
    // over both tables); past it, SyncScript reads them again.
    qsizetype KeptScriptCharacters = 8 * 1024 * 1024;
    TDataCompareProgressEvent OnProgress;
    // Tables the migration drops and creates again (a changed virtual table,
    // a table that is a virtual table on the other side): they are empty when
    // the row statements run, so they are compared as missing on the right
    // and every left row is inserted.
    QStringList RecreatedTables;

    // The given tables, or without names every left table but SQLite's own
    // and the shadow tables of virtual tables (those on both sides first).
    // Raises when the connection cannot be set up (Tables then empty) or
    // when the test for the right table fails; a failure inside one table
    // is recorded on it.
    void Compare(const QStringList& TableNames = {});
    // The statements for the tables of the last Compare; empty when nothing
    // changes. Raises when a statement fails, a cancel included.
    QString SyncScript();
    void Cancel() { FCancelled.store(true); }

private:
    void OpenConnection();
    void CloseConnection();
    void ConnectionProgress(QObject* Sender, bool& Continue);
    void RaiseProgress();
    void CompareTableRows(TTableComparison& Table);
    QString ModuleOf(const QString& Schema, const QString& TableName);
    void ReadDataColumns(const QString& Schema, const QString& TableName, QStringList& Columns,
                         QStringList* NotNull);
    void ReadKeyColumns(const QString& TableName, QStringList& Columns);
    bool KeyCannotBeNull(const TTableComparison& Table, const QStringList& LeftNotNull,
                         const QStringList& RightNotNull);
    qint32 Count(const QString& SQL);
    void ListRowsOnlyInOneSide(TTableComparison& Table, TRowDifferenceKind Kind);
    void ListDifferentRows(TTableComparison& Table);
    QString LeftRef(const TTableComparison& Table) const;
    QString RightRef(const TTableComparison& Table) const;
    QStringList ScriptOrder();
    void AddDeletes(const TTableComparison& Table, QStringList& Lines);
    void AddUpdates(const TTableComparison& Table, QStringList& Lines);
    void AddInserts(const TTableComparison& Table, QStringList& Lines);
    void AddUpdatesAndInserts(const TTableComparison& Table, QStringList& Updates, QStringList& Inserts);
    static void AddUpdate(const TTableComparison& Table, const QStringList& Cells, QStringList& Lines);
    QString InsertStatement(const TTableComparison& Table, const QStringList& Literals) const;
    // The statement's rows, each row's cells as GetRecordSet gives them.
    void ForEachRow(const QString& SQL, const std::function<void(QStringList& Cells)>& Row);
    QString ChangedOrMissingRowsSQL(const TTableComparison& Table, const QString& Where) const;
    QString RightOnlyKeysSQL(const TTableComparison& Table) const;
    // The rows a keyed table's script is written from, kept from the count
    // that read them anyway so that the script need not read both tables
    // again; within a budget of characters, past which the script reads them.
    struct TScriptRows
    {
        bool HasChanges = false;
        bool HasDeletes = false;
        std::vector<QStringList> Changes;   // ChangedOrMissingRowsSQL's rows
        std::vector<QStringList> Deletes;   // RightOnlyKeysSQL's rows
    };
    QHash<QString, TScriptRows> FScriptRows;
    qsizetype FScriptRowsCharacters = 0;

    QString FLeftFileName;
    QString FRightFileName;
    QByteArray FLeftKey;
    QByteArray FRightKey;
    std::vector<std::unique_ptr<TTableComparison>> FTables;
    std::atomic<bool> FCancelled {false};
    std::unique_ptr<TDLSQLiteDatabase> FConnection;
    QString FRightSchema;
    QString FCurrentTable;
    int FPosition = 0;
    int FTotal = 0;
    int FProgressCalls = 0;
};

// "BLOB, %d bytes", "NULL", "text, %d characters", else the kind itself.
QString ValueKindText(const QString& Kind, qint64 Size);
// Control characters as \xNN, tab, LF and CR as \t, \n, \r.
QString EscapeValueText(const QString& Text);
// As EscapeValueText, line feeds and carriage returns kept.
QString EscapeValueBlock(const QString& Text);
// "-- column", the value, an empty line (CR LF line ends).
QString ValueBlock(const QString& Column, const QString& Value);
// 16 bytes a line: offset, hexadecimal bytes, the printable characters;
// a first line says when only the first bytes of Total are given.
QString HexDumpText(const QByteArray& Bytes, qint64 Total);
// Pairs of hexadecimal digits from the start, up to the first bad pair or a
// lone last digit (HexToBytes of the binary tools raises on either).
QByteArray LenientHexToBytes(const QString& Text);
// A single-quoted literal holding line breaks as quoted pieces and
// char(...) calls joined by " || "; any other literal unchanged.
QString SplitLiteralLineBreaks(const QString& Literal);
// The SQL expression whose value is a literal that gives back Column's
// value exactly: quote() except for a text holding NUL (cut there by
// quote(), so written as a cast of its bytes) and the infinities (which
// quote() writes as Inf).
QString LiteralExpression(const QString& Column);
