/*
 * Detects how a text file is built and imports files into a table of an SQLite database. Both runs
 * follow one course: notifications are held, a transaction begins, the destination is created or
 * emptied, the table dataset is reopened with fresh fields, the rows go in, and the transaction is
 * committed or rolled back. TTextImportRun executes the importer's SQL itself and raises its
 * errors, while TFileImportRun hands the open dataset to the importer and turns errors into log
 * lines. Each run object keeps one table dataset and reuses it for every call of Run.
 */
#include "Korvane.ImportRun.h"

#include "Zel.Data.DB.h"
#include "Zel.Data.DataImporter.h"
#include "Zel.Data.DelimitedDetect.h"
#include "Zel.Data.FileImporters.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.Data.TextImporter.h"
#include "Zel.DbCommon.Params.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Json.h"
#include "Zel.SQLite3.Table.h"
#include "Zel.System.BufferedFileStream.h"
#include "Zel.System.Encoding.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.TextEncoding.h"
#include "Zel.System.Timers.h"

#include <QtCore/QFileInfo>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

constexpr int kAsciiCodePage = 20127;

// Suspends the connection's change notifications while it lives, so that
// schema watchers react once, at the end of a run.
class TNotificationsHeld
{
public:
    explicit TNotificationsHeld(TDLSQLiteDatabase& Db) : FDb(Db) { FDb.DisableChangeNotifications(); }
    ~TNotificationsHeld()
    {
        // An exception that left a destructor would end the program.
        try {
            FDb.EnableChangeNotifications();
        } catch (...) {
            // The run's own outcome is what the user hears of.
        }
    }
    // A copy would enable the notifications a second time for a single disable.
    TNotificationsHeld(const TNotificationsHeld&) = delete;
    TNotificationsHeld& operator=(const TNotificationsHeld&) = delete;

private:
    TDLSQLiteDatabase& FDb;
};

std::unique_ptr<TDLTable> MakeDestination(TDLSQLiteDatabase* Database)
{
    auto table = std::make_unique<TDLTable>();
    table->SetDatabase(Database);
    table->SetKeysetPaging(true);
    return table;
}

// Used after a completed file import too, so a row still being edited is dropped before the table
// is closed.
void CancelPendingEdits(TDataSet& DataSet)
{
    try {
        if (DataSet.State() == dsEdit || DataSet.State() == dsInsert)
            DataSet.Cancel();
    } catch (...) {
    }
}

// A failed run's end: the destination's pending edit dropped, the
// dataset closed, the transaction rolled back; errors of these steps give
// way to the one that ended the run.
void RollBack(TDLTable& Table, TDLSQLiteDatabase& Database)
{
    // Each step has its own guard, so a failing Cancel or Close cannot keep the rollback from
    // being tried.
    CancelPendingEdits(Table);
    try {
        Table.Close();
    } catch (...) {
    }
    try {
        Database.Rollback();
    } catch (...) {
    }
}

QString ErrorMessage(const std::exception_ptr& Error)
{
    // Rethrowing is how the type behind the pointer is found out. An exception of an unknown type
    // gives an empty message.
    try {
        std::rethrow_exception(Error);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QString();
    }
}

} // namespace

TTextEncodingChoice EncodingChoiceForCodePage(int CodePage)
{
    switch (CodePage) {
    case 1200: return TTextEncodingChoice::UTF16le;
    case 1201: return TTextEncodingChoice::UTF16be;
    case 65001: return TTextEncodingChoice::UTF8;
    case 0: case kAsciiCodePage: return TTextEncodingChoice::ASCII;
    default: return TTextEncodingChoice::Default;
    }
}

std::unique_ptr<TEncoding> ImportEncoding(TTextEncodingChoice Choice, int DetectedCodePage)
{
    switch (Choice) {
    case TTextEncodingChoice::None: return nullptr;
    case TTextEncodingChoice::ASCII: return TEncoding::Default();
    case TTextEncodingChoice::UTF8: return TEncoding::UTF8();
    case TTextEncodingChoice::UTF16le: return TEncoding::Unicode();
    case TTextEncodingChoice::UTF16be: return TEncoding::BigEndianUnicode();
    case TTextEncodingChoice::Default: break;
    }
    // Only the Default choice gets here. A code page that has a button of its own is not looked
    // up: 1252 is, 65001 ends at the system's encoding. A lookup that answers null ends there too.
    if (EncodingChoiceForCodePage(DetectedCodePage) == TTextEncodingChoice::Default)
        if (auto detected = TEncoding::GetEncoding(DetectedCodePage))
            return detected;
    return TEncoding::Default();
}

std::unique_ptr<TEncoding> ExportEncoding(TTextEncodingChoice Choice)
{
    switch (Choice) {
    case TTextEncodingChoice::ASCII:
        // Writing uses real 7-bit ASCII, unlike ImportEncoding, which takes the default encoding
        // for the same choice.
        if (auto ascii = TEncoding::GetEncoding(kAsciiCodePage))
            return ascii;
        return TEncoding::Default();
    case TTextEncodingChoice::UTF8: return TEncoding::UTF8();
    case TTextEncodingChoice::UTF16le: return TEncoding::Unicode();
    case TTextEncodingChoice::UTF16be: return TEncoding::BigEndianUnicode();
    case TTextEncodingChoice::None:
    case TTextEncodingChoice::Default: break;
    }
    return TEncoding::Default();
}

TTextFileDetection DetectTextFile(const QString& FileName)
{
    TTextFileDetection found;
    // When nothing is detected the code page stays -1 and the choice None, so the steps below
    // receive a null encoding.
    if (auto detected = DetectFileEncoding(FileName)) {
        found.CodePage = detected->CodePage();
        found.Encoding = EncodingChoiceForCodePage(found.CodePage);
    }
    const auto encoding = ImportEncoding(found.Encoding, found.CodePage);
    found.Delimiter = DetectFileDelimiter(FileName, encoding.get());
    found.HasFieldNames = DetectFileHasFieldNames(FileName, encoding.get(), found.Delimiter);
    found.DecimalSeparator = DetectFileDecimalSeparator(FileName, encoding.get(), found.Delimiter, found.HasFieldNames);
    return found;
}

QString ProposedTableName(const QString& FileName)
{
    QString name = QFileInfo(FileName).fileName();
    // Only the last extension goes: "sales.2024.csv" gives "sales.2024", which is then quoted
    // because of its dot.
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    return QuoteIdentifierIfNeeded(name);
}

QStringList ImportTableNames(TDLSQLiteDatabase* Database)
{
    QStringList names;
    if (!Database)
        return names;
    // A closed connection is opened here and left open.
    if (!Database->Connected())
        Database->SetConnected(true);
    Database->GetTableNames(names, false);
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

bool ListHasName(const QStringList& List, const QString& Name)
{
    return List.contains(Name, Qt::CaseInsensitive);
}

void TImportLog::Changed()
{
    if (OnChanged)
        OnChanged();
}

void TImportLog::SetText(const QString& Text)
{
    // Splitting an empty text would give one empty line, so it is turned into an empty list
    // instead.
    FLines = Text.isEmpty() ? QStringList() : Text.split(u'\n');
    Changed();
}

void TImportLog::Add(const QString& Line)
{
    FLines << Line;
    Changed();
}

void TImportLog::Add(const QStringList& Lines)
{
    // An empty list changes nothing, so a run without row errors causes no extra notification.
    if (Lines.isEmpty())
        return;
    FLines << Lines;
    Changed();
}

void TImportLog::Clear()
{
    FLines.clear();
    Changed();
}

TTextImportRun::TTextImportRun(TDLSQLiteDatabase* Database) : FDatabase(Database), FTable(MakeDestination(Database))
{
}

// Defined here because the header only declares TDLTable, and deleting the table needs the
// complete type.
TTextImportRun::~TTextImportRun() = default;

void TTextImportRun::Run(const TTextImportSettings& Settings)
{
    // Emptied first, so that after a failed or stopped run no table of an earlier run is reported.
    FImportedTable.clear();
    THiresTimer timer;
    timer.Start();
    // Declared before the restorer below and therefore destroyed after it: the speed setting is
    // put back while notifications are still held.
    TNotificationsHeld held(*FDatabase);
    // The run's speed setting would otherwise stay on the user's connection.
    // Inside a transaction the engine refuses the setting; BeginTransaction
    // then reports the open transaction.
    const bool open = FDatabase->InTransaction();
    const QString synchronous = open ? QString() : FDatabase->QueryFirstValue(u"PRAGMA synchronous"_s);
    // Lives outside the try block, so its destructor runs after the commit or rollback, when
    // SQLite accepts the setting again. An empty value, as when a transaction was already open,
    // means there is nothing to put back.
    struct TRestoreSynchronous
    {
        TDLSQLiteDatabase* Db;
        QString Value;
        ~TRestoreSynchronous()
        {
            try {
                if (!Value.isEmpty())
                    Db->Execute(u"PRAGMA synchronous = "_s + QString::number(Value.toInt()) + u';');
            } catch (...) {
            }
        }
    } restore{FDatabase, synchronous};
    if (!open)
        FDatabase->Execute(u"PRAGMA synchronous = NORMAL;"_s);
    // Must stay outside the try block: a refused begin would otherwise reach RollBack and undo the
    // transaction the user already had open.
    FDatabase->BeginTransaction();   // "Transaction already open" changes nothing
    bool canceled = false;
    try {
        FTable->Close();
        FTable->SetTableName(Settings.TableName);
        TTextImporter importer;
        importer.SetIgnoreErrors(true);
        // Once set, the flag is never taken back, so every later progress report repeats the
        // request to stop. SetText replaces the log, so while the run lasts it shows the latest
        // report only.
        importer.OnProgress = [this, &canceled](TTextImporter*, const QString& Msg, bool& Cancel) {
            Log.SetText(Msg);
            if (OnProgress && OnProgress())
                canceled = true;
            Cancel = canceled;
        };
        TReadOnlyCachedFileStream stream(Settings.FileName);
        if (!Settings.NewTable) {
            // Emptied inside the transaction, so a rollback brings the old rows back.
            if (Settings.DeleteExistingData)
                FTable->EmptyTable();
        } else {
            // The dataset is reused between runs, so what an earlier table left behind must go
            // before the new fields are detected.
            FTable->FieldDefs().Clear();
            FTable->ClearFields();
            importer.DetectFields(FTable.get(), &stream, Settings.AutoDetect, Settings.Delimiter,
                                  Settings.DecimalSeparator, Settings.Encoding, Settings.HasFieldNames);
            // Detection can be stopped through the same callback; this check comes before a table
            // is made from its result.
            if (canceled)
                throw ECustomException(LoadResString(u"The import has been canceled."_s));
            FTable->CreateTable();
        }
        FTable->Close();
        FTable->ClearFields();
        // Dropped again so that opening takes the fields from the table as it now exists in the
        // database.
        FTable->FieldDefs().Clear();
        FTable->Open();
        // One prepared INSERT for every row: the file's texts are values,
        // never statements.
        const std::unique_ptr<TSQLiteSQLHandle> kept = FDatabase->CreateSQLHandle(QString());
        // The statement handle is captured by reference and has to outlive SQLImport. When an
        // error is thrown it is released during unwinding, before the catch block rolls back.
        importer.OnSQLCallback = [this, &kept](const QString& SQL, const TParams& Params) {
            FDatabase->Execute(SQL, &Params, *kept);
        };
        importer.SQLImport(FTable.get(), &stream, Settings.TableName, Settings.Delimiter,
                               Settings.DecimalSeparator, Settings.Encoding, Settings.HasFieldNames);
        FTable->Close();
        FTable->Open();
        Log.Add(importer.Errors());
        FTable->Close();
        // A stop is thrown like an error, so it shares the rollback and log lines below, and the
        // rows inserted so far are undone.
        if (canceled || importer.Canceled())
            throw ECustomException(LoadResString(u"The import has been canceled."_s));
        FDatabase->Commit();
    } catch (...) {
        // Kept before RollBack, whose steps may throw and swallow errors of their own; the caller
        // gets the original one.
        const std::exception_ptr error = std::current_exception();
        RollBack(*FTable, *FDatabase);
        // Row errors and progress text are discarded, leaving just the message and the closing
        // line.
        Log.Clear();
        Log.Add(ErrorMessage(error));
        Log.Add(LoadResString(u"No data has been imported."_s));
        std::rethrow_exception(error);
    }
    // Reached only after a successful commit.
    FElapsedMs = timer.Elapsed();
    Log.Add(LoadResString(u"Import complete in %s"_s).replace(u"%s"_s, FormatMilliseconds(FElapsedMs)));
    FImportedTable = Settings.TableName;
}

TFileImportRun::TFileImportRun(TDLSQLiteDatabase* Database) : FDatabase(Database), FTable(MakeDestination(Database))
{
}

TFileImportRun::~TFileImportRun() = default;

void TFileImportRun::Run(TZelDataImporter& Importer, const TFileImportSettings& Settings, QStringList& Log)
{
    FImportedTable.clear();
    // The importer belongs to the caller and may outlive this run, while the callback below
    // captures this object, so it is removed on every way out.
    struct TProgressReset
    {
        TZelDataImporter& Importer;
        ~TProgressReset() { Importer.OnProgress = nullptr; }
    } reset{Importer};
    try {
        THiresTimer timer;
        timer.Start();
        Importer.OnProgress = [this](TZelDataImporter*, int Row, int Total, bool& Cancel) {
            if (OnProgress && OnProgress(Row, Total))
                Cancel = true;
        };
        TNotificationsHeld held(*FDatabase);
        // Outside the inner try block, so a refused begin is logged without a rollback.
        FDatabase->BeginTransaction();
        try {
            FTable->Close();
            FTable->SetTableName(Settings.TableName);
            // A new table takes precedence: DeleteExistingData is not looked at when NewTable is
            // set.
            if (Settings.NewTable) {
                Importer.CreateFields(FTable.get());
                FTable->CreateTable();
            } else if (Settings.DeleteExistingData) {
                FTable->EmptyTable();
            }
            FTable->Close();
            FTable->ClearFields();
            FTable->FieldDefs().Clear();
            FTable->Open();
            Importer.Import(FTable.get());
            CancelPendingEdits(*FTable);
            FTable->Close();
            // A stop is no exception here: the importer returns normally, the rows are rolled back
            // and its errors are still logged below.
            if (Importer.Canceled())
                FDatabase->Rollback();
            else
                FDatabase->Commit();
        } catch (...) {
            RollBack(*FTable, *FDatabase);
            // Passes the error on to the outer handler, which logs its message and ends it there.
            throw;
        }
        Log << Importer.Errors();
        if (Importer.Canceled()) {
            Log << LoadResString(u"The import has been canceled."_s);
        } else {
            Log << LoadResString(u"Import complete in %s"_s).replace(u"%s"_s, FormatMilliseconds(timer.Elapsed()));
            FImportedTable = Settings.TableName;
        }
    } catch (...) {
        Log << ErrorMessage(std::current_exception());
    }
}

std::unique_ptr<TZelDataImporter> CreateFileImporter(const QString& FileName, TDLSQLiteDatabase* Database)
{
    auto importer = CreateImporterForFile(FileName);
    // The function keeps the bare pointer, so the database must live as long as the importer may
    // convert documents. Without a database it answers with an empty array.
    importer->SetDocumentToBytes([Database](const QString& Text) {
        return Database ? TextToJsonb(Database, Text) : QByteArray();
    });
    return importer;
}
