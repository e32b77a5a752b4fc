#pragma once
// The runs behind the import dialogs, without windows: what a delimited text
// file looks like (encoding, delimiter, header row, decimal separator), the
// destination proposed for a file, the destination table list, and the two
// imports. Each import runs inside one transaction of the destination
// connection with its change notifications suspended; the destination is a
// table dataset opened with keyset paging (appending without it costs a walk
// from the first record per row). The dialogs drive them and show their log.
// Main thread.

#include <QtCore/QChar>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class TDLSQLiteDatabase;
class TDLTable;
class TEncoding;
class TZelDataImporter;

// The encoding buttons of the text dialogs, in their order.
enum class TTextEncodingChoice { None, Default, ASCII, UTF8, UTF16le, UTF16be };

// The button a detected code page checks: 1200, 1201 and 65001 their own,
// 0 and 20127 (ASCII) "ASCII", any other "Default ANSI code page".
TTextEncodingChoice EncodingChoiceForCodePage(int CodePage);
// The encoding an import reads with: "ASCII" reads as UTF-8 (detection sees
// only the start of a file, and a later letter beyond ASCII would be lost);
// "Default" the detected code page when it is known, else the system's.
std::unique_ptr<TEncoding> ImportEncoding(TTextEncodingChoice Choice, int DetectedCodePage);
// The encoding an export writes with: "Default" the system's (UTF-8 without
// a mark), "ASCII" 7-bit ASCII, the others as named (with their marks).
std::unique_ptr<TEncoding> ExportEncoding(TTextEncodingChoice Choice);

struct TTextFileDetection
{
    int CodePage = -1;
    TTextEncodingChoice Encoding = TTextEncodingChoice::None;
    QChar Delimiter;   // #0 when none was found
    bool HasFieldNames = false;
    QChar DecimalSeparator;
};
// The detection steps in order, each using what the earlier ones found.
TTextFileDetection DetectTextFile(const QString& FileName);

// The file name without folder and extension, quoted only when it is not a
// plain identifier.
QString ProposedTableName(const QString& FileName);
// The tables of every schema of the connection, system tables left out, as
// the connection qualifies them, sorted; the connection is opened first.
QStringList ImportTableNames(TDLSQLiteDatabase* Database);
// Name is an entry of List, letter case ignored.
bool ListHasName(const QStringList& List, const QString& Name);

// The log of a run: lines that a dialog shows as they change.
class TImportLog
{
public:
    std::function<void()> OnChanged;
    const QStringList& Lines() const { return FLines; }
    QString Text() const { return FLines.join(QLatin1Char('\n')); }
    void SetText(const QString& Text);
    void Add(const QString& Line);
    void Add(const QStringList& Lines);
    void Clear();

private:
    void Changed();
    QStringList FLines;
};

struct TTextImportSettings
{
    QString FileName;
    const TEncoding* Encoding = nullptr;
    QChar Delimiter;
    QChar DecimalSeparator;
    bool NewTable = false;
    QString TableName;
    bool DeleteExistingData = false;
    bool HasFieldNames = false;
    bool AutoDetect = false;
};

class TTextImportRun
{
public:
    explicit TTextImportRun(TDLSQLiteDatabase* Database);
    ~TTextImportRun();

    TImportLog Log;
    // Called at each progress report of the engine (every 1,024 lines or
    // rows) after the log shows it; answering true stops the run, which then
    // rolls back ("The import has been canceled.").
    std::function<bool()> OnProgress;

    // One transaction: a new table is created from the detected fields, an
    // existing one emptied first when asked; every row goes through one
    // prepared INSERT; a row that fails is skipped and logged. Any other
    // error, or a stop, rolls back, leaves the message and "No data has
    // been imported." in the log and is raised. The connection's own
    // "PRAGMA synchronous" is put back whatever happens.
    void Run(const TTextImportSettings& Settings);
    const QString& ImportedTable() const { return FImportedTable; }
    std::int64_t ElapsedMs() const { return FElapsedMs; }

private:
    TDLSQLiteDatabase* FDatabase;
    std::unique_ptr<TDLTable> FTable;
    QString FImportedTable;
    std::int64_t FElapsedMs = 0;
};

struct TFileImportSettings
{
    bool NewTable = true;
    QString TableName;
    bool DeleteExistingData = false;
};

class TFileImportRun
{
public:
    explicit TFileImportRun(TDLSQLiteDatabase* Database);
    ~TFileImportRun();

    // Called with the importer's row and total; answering true stops the
    // run, which then rolls back.
    std::function<bool(int Row, int Total)> OnProgress;

    // Appends the importer's rows inside one transaction: a new table is
    // created from its columns, an existing one emptied first when asked.
    // The importer's errors, then "The import has been canceled." or
    // "Import complete in %s", go to Log; an error rolls back and its
    // message goes to Log; nothing is raised.
    void Run(TZelDataImporter& Importer, const TFileImportSettings& Settings, QStringList& Log);
    const QString& ImportedTable() const { return FImportedTable; }

private:
    TDLSQLiteDatabase* FDatabase;
    std::unique_ptr<TDLTable> FTable;
    QString FImportedTable;
};

// The importer of a file by its extension, its JSON documents stored through
// the connection's JSONB form when it has one (else their text's bytes).
std::unique_ptr<TZelDataImporter> CreateFileImporter(const QString& FileName, TDLSQLiteDatabase* Database);
