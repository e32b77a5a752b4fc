/*
 * Compares two open SQLite databases, or one object from each, then can list row differences,
 * write a script that brings the right side in line with the left, run it and save a report. A
 * command runs on the UI thread, copies both sides into TSideCopy values and gives a lambda to
 * StartOperation, which runs it on a worker thread. The worker leaves results in shared members
 * such as FComparison, FGeneratedSQL and FOutcome, and OperationTerminated, queued back to the UI
 * thread, publishes them according to the operation. Side or filter changes made meanwhile wait in
 * pending flags. Progress crosses threads under FProgressLock, and a stop request travels through
 * the atomic FCancelled.
 */
#include "Korvane.CompareViewModel.h"

#include "Korvane.Compare.Migration.h"
#include "Korvane.Compare.Report.h"
#include "Korvane.Compare.Structure.h"
#include "Korvane.DataCompare.h"
#include "Korvane.ProgressEstimate.h"
#include "Korvane.SchemaCheck.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.SQLite3.Api.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.DatabaseExt.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.RecordSet.h"
#include "Zel.SQLite3.TinyParser.h"
#include "Zel.System.Async.h"
#include "Zel.System.Classes.h"
#include "Zel.System.CrashGuard.h"
#include "Zel.System.HandOver.h"
#include "Zel.System.JSON.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Services.h"
#include "Zel.UI.OpenDialog.Intf.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QSaveFile>
#include <QtCore/QSet>
#include <QtCore/QThread>
#include <QtCore/QTime>

#include <cmath>
#include <exception>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

const QString kWholeDatabase = u"(whole database)"_s;
// The three depth texts are both what CheckDepths offers and what SetCheckDepth compares with. A
// text that matches neither the first nor the last is taken as the middle one.
const QString kDepthNone = u"Do not check"_s;
const QString kDepthAffected = u"Tables being changed"_s;
const QString kDepthWhole = u"The whole database"_s;
// Names the savepoint that wraps a script run. FirstTransactionBreaker refuses a script that
// releases this name or rolls back to it, because that would end the run's own transaction.
const QString kSavepoint = u"korvane_migration"_s;
constexpr int kBusyTimeoutMs = 10000;
constexpr int kLoggedStatementLength = 500;
// Bytes of the left value read to let the image test decide whether the Image mode is offered, so
// that listing the modes does not load a whole picture.
constexpr qint64 kImageProbeBytes = 64;
// A value larger than this on either side gets no Image mode. The same number bounds the read when
// an image is shown.
constexpr qint64 kImageMaxBytes = 16777216;
// The hex pane reads at most this many bytes per side. The full length is read along with them and
// handed to HexDumpText separately.
constexpr qint64 kHexBytes = 1048576;

bool SameText(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool ContainsText(const QStringList& list, const QString& text)
{
    return list.contains(text, Qt::CaseInsensitive);
}

// Gives its whole contents as display text. It serves the row columns whose texts have no fixed
// length: the difference and the two row texts.
class TCompareMemoField : public TWideMemoField
{
public:
    QString DisplayText() const override { return AsString(); }
};

// The template argument picks the field type, and Label is a resource key, not the final text.
// Size is 0 for the integer and memo fields. Hidden fields carry data for this class, such as the
// index that leads from a grid row back to its object.
template<class F>
void AddCompareField(TDataSet* DataSet, const QString& Name, const QString& Label, int Size, bool Visible)
{
    TField* field = DataSet->AddField(std::make_unique<F>(), Name, Size);
    field->SetDisplayLabel(LoadResString(Label));
    field->SetVisible(Visible);
}

QString KindLabel(TCompareObjectKind Kind)
{
    switch (Kind) {
    case cokTable: return LoadResString(u"Table"_s);
    case cokView: return LoadResString(u"View"_s);
    case cokVirtualTable: return LoadResString(u"Virtual table"_s);
    case cokTrigger: return LoadResString(u"Trigger"_s);
    }
    return {};
}

// The order of the tests matters. Presence comes first, since an object on one side has no
// counterpart to differ from, and the combined case comes before the single ones that would
// otherwise catch it. A table with the same structure and uncompared data reads as "Identical",
// unless its rows were marked unreadable, which gives "Rows not read".
QString DifferenceLabel(const TComparedObject& Entry)
{
    if (Entry.Presence() == cpLeftOnly)
        return LoadResString(u"Left only"_s);
    if (Entry.Presence() == cpRightOnly)
        return LoadResString(u"Right only"_s);
    if (Entry.Structure() == cvDiffers && Entry.Data() == cvDiffers)
        return LoadResString(u"Structure and data"_s);
    if (Entry.Structure() == cvDiffers)
        return LoadResString(u"Structure"_s);
    if (Entry.Data() == cvDiffers)
        return LoadResString(u"Data"_s);
    if (Entry.Structure() != cvNotCompared || Entry.Data() != cvNotCompared)
        return LoadResString(Entry.RowsUnreadable() ? u"Rows not read"_s : u"Identical"_s);
    return LoadResString(u"Not compared"_s);
}

// Drops the first word made up of digits alone and joins what is left with single spaces. "Foreign
// key 2 (a)" splits into four words, the third matches, and the result is "Foreign key (a)". A
// text without such a word comes back unchanged.
QString StripNumberWord(const QString& Text)
{
    const QStringList words = Text.split(u' ');
    static const QRegularExpression digits(u"^[0-9]+$"_s);
    for (qsizetype i = 0; i < words.size(); ++i)
        if (digits.match(words[i]).hasMatch())
            return (words.mid(0, i).join(u' ').trimmed() + u' ' + words.mid(i + 1).join(u' ').trimmed()).trimmed();
    return Text;
}

QString DescribeDifference(const TObjectDifference& Difference)
{
    // Both arrays are indexed directly with the enum values of the difference, so their entries
    // must stay in the order of those enums, and a new enum value needs its text here.
    static const char* const categories[] = {"Column", "Index", "Constraint", "Table option", "Definition"};
    static const char* const changes[] = {"Only on the left", "Only on the right", "Changed"};
    QString text = Difference.Name();
    if (Difference.Category() == dcConstraint)
        text = StripNumberWord(text);
    else if (Difference.Category() == dcTableOption || Difference.Category() == dcDefinition)
        text.clear();
    const QString category = LoadResString(QString::fromLatin1(categories[Difference.Category()]));
    const QString change = LoadResString(QString::fromLatin1(changes[Difference.Kind()]));
    if (text.isEmpty())
        return LoadResString(u"%s - %s"_s, {category, change});
    return LoadResString(u"%s \"%s\" - %s"_s, {category, text, change});
}

// Notes gather on one line, separated by spaces. The duplicate test looks for the text anywhere in
// the note, so a text that is already part of a longer one is not added again.
void AddObjectNote(TComparedObject& Entry, const QString& Text)
{
    if (Text.isEmpty())
        return;
    if (Entry.Note().isEmpty())
        Entry.SetNote(Text);
    else if (!Entry.Note().contains(Text))
        Entry.SetNote(Entry.Note() + u' ' + Text);
}

// Returns the first row that says something other than "ok", already digested, or an empty string
// if there is none. Callers treat the empty string as a passed check.
QString FirstIntegrityProblem(TDLSQLiteDatabase& Db, const QString& SQL)
{
    QStringList rows;
    Db.QueryColumnValues(SQL, rows, 0);
    for (const QString& row : rows) {
        const QString digest = DigestIntegrityText(row);
        if (!digest.isEmpty() && !SameText(digest, u"ok"_s))
            return digest;
    }
    return {};
}

// A connection of the worker's own on a side's file.
std::unique_ptr<TDLSQLiteDatabase> OpenSideConnection(const QString& FileName, const QByteArray& Key, bool ReadOnly)
{
    auto db = std::make_unique<TDLSQLiteDatabase>();
    // Used by one thread at a time: the worker, or the UI thread while the
    // worker waits for it (OnMainThread).
    db->SetSerialized(false);
    db->SetSQLite3Driver(SQLite3Drivers().SQLite3Driver());
    db->SetFileName(FileName);
    db->SetOpenReadOnly(ReadOnly);
    // The key has to be set before SetConnected opens the file, since an encrypted file cannot be
    // read without it.
    if (!Key.isEmpty())
        db->SetEncryptionKeys(u"main"_s, Key);
    db->SetConnected(true);
    return db;
}

// Closes and frees the connection however the step ends; a failing close is not the step's outcome.
struct TConnectionScope
{
    // A reference to the caller's pointer, so the scope can be declared before the connection is
    // opened. If opening throws, the pointer is still null and the destructor has nothing to do.
    // The scope must be declared after the pointer, so that it is destroyed first.
    std::unique_ptr<TDLSQLiteDatabase>& Db;
    ~TConnectionScope()
    {
        if (!Db)
            return;
        // The handler is removed before closing, so that work done while the connection closes no
        // longer calls into the view model or gets interrupted by a stop request.
        Db->OnProgress = nullptr;
        try {
            Db->SetConnected(false);
        } catch (...) {
        }
        Db.reset();
    }
};

// Reduces what follows the savepoint keyword to the bare name, so that different spellings compare
// equal. For "[a b] ;" the trim and the chop leave "[a b]", and the matching brackets are then cut
// off to give "a b". Quotes doubled inside the name stay as they are.
QString SavepointName(const QString& Text)
{
    QString name = Text.trimmed();
    if (name.endsWith(u';'))
        name.chop(1);
    name = name.trimmed();
    if (name.size() >= 2
        && ((name.front() == u'"' && name.back() == u'"') || (name.front() == u'[' && name.back() == u']')
            || (name.front() == u'`' && name.back() == u'`') || (name.front() == u'\'' && name.back() == u'\'')))
        name = name.mid(1, name.size() - 2);
    return name;
}

// The schema models are QObjects of the UI thread: what reads them and makes
// items (the table editor's clones) runs there while the worker waits. The
// UI thread keeps delivering queued calls while an operation runs.
template<class F>
void OnMainThread(F&& Work)
{
    // On the UI thread the work runs directly. A blocking queued call to the caller's own thread
    // would wait for itself forever.
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        Work();
        return;
    }
    // An exception must not leave the queued lambda through the UI thread's event loop. It is
    // stored here and thrown again on the worker, where the handlers of the step that asked for
    // the work receive it.
    std::exception_ptr error;
    // The worker waits on a semaphore of Qt's that the thread sanitizer
    // cannot see: both directions of the hand-over are marked, so what the
    // UI thread does meanwhile (on the worker's side connections too) is
    // ordered with the worker's work before and after.
    HandOverSent(&error);
    // This blocks until the UI thread's event loop gets to the call. FinishWorker therefore keeps
    // processing events while the worker lives; a plain join there would leave both threads
    // waiting for each other.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            HandOverTaken(&error);
            try {
                Work();
            } catch (...) {
                error = std::current_exception();
            }
            HandOverSent(&error);
        },
        Qt::BlockingQueuedConnection);
    HandOverTaken(&error);
    if (error)
        std::rethrow_exception(error);
}

} // namespace

// Splits a script and drops the blank pieces. The statement count, the check for transaction
// breakers and the run itself go through here, so the statement numbers shown to the user agree
// with each other.
QStringList CompareScriptStatements(const QString& Script)
{
    QStringList statements;
    SplitSQLStatements(Script, statements);
    statements.removeIf([](const QString& statement) { return statement.trimmed().isEmpty(); });
    return statements;
}

// Formats as minutes and two-digit seconds. 754321 ms gives 754321 / 60000 = 12 minutes and 754 %
// 60 = 34 seconds, so "12:34". Minutes are not turned into hours: 3900000 ms reads "65:00".
QString CompareFormatElapsed(qint64 Milliseconds)
{
    return u"%1:%2"_s.arg(qlonglong(Milliseconds / 60000)).arg(qlonglong((Milliseconds / 1000) % 60), 2, 10, QChar(u'0'));
}

// KB and MB are cut to whole numbers, not rounded: 1572864 bytes is 1 MB, because the integer
// division by 1048576 gives 1. From 1073741824 bytes on the value keeps a fraction, so 1610612736
// bytes is passed on as 1.5.
QString CompareFormatSize(qint64 Bytes)
{
    if (Bytes < 1048576)
        return LoadResString(u"%d KB"_s, {QString::number(Bytes / 1024)});
    if (Bytes < 1073741824)
        return LoadResString(u"%d MB"_s, {QString::number(Bytes / 1048576)});
    return LoadResString(u"%.1f GB"_s, {QString::number(double(Bytes) / 1073741824.0)});
}

// Turns a multi-line message into one line joined by "; ". Reading stops at the line that
// introduces the SQL statement, and database headings are skipped, so "*** in database main ***"
// followed by "Page 5: never used" gives "Page 5: never used".
QString DigestIntegrityText(const QString& Text)
{
    QStringList kept;
    for (const QString& raw : Text.split(QRegularExpression(u"\r\n|\r|\n"_s))) {
        const QString line = raw.trimmed();
        if (line.startsWith(u"SQL Statement:"_s))
            break;
        if (line.isEmpty() || line.startsWith(u"*** in database"_s))
            continue;
        kept.append(line);
    }
    // If no line was kept, the whole text is returned, so that a message made of headings alone is
    // not taken for an empty one, which would mean that no problem was found.
    return kept.isEmpty() ? Text.trimmed() : kept.join(u"; "_s);
}

// Shortens a statement for the log alone; the run executes the full text. A statement of 500
// characters stays whole, while one of 620 shows its first 500 followed by "... [620 characters]".
QString CutStatementText(const QString& Statement)
{
    if (Statement.size() <= kLoggedStatementLength)
        return Statement;
    return Statement.left(kLoggedStatementLength)
           + LoadResString(u"... [%d characters]"_s, {QString::number(Statement.size())});
}

// Removes the characters that file systems commonly refuse in names, as an alias may contain them.
// The aliases "a:b" and "c" give "compare-ab-c"; the extension is added by the caller.
QString CompareReportBaseName(const QString& LeftAlias, const QString& RightAlias)
{
    QString name = u"compare-%1-%2"_s.arg(LeftAlias, RightAlias);
    static const QString banned = u"\"*/:<>?[\\]|"_s;
    name.removeIf([](QChar c) { return banned.contains(c); });
    return name;
}

// Returns the index of the first statement that would end or leave the transaction the run wraps
// around the script, or -1 if there is none. Plain begin, commit and end are refused. Release and
// rollback are accepted when they name a savepoint that the script opened earlier: "savepoint a;
// release a" gives -1, while "release b" alone gives 0.
int FirstTransactionBreaker(const QStringList& Statements)
{
    // Matches just the form with "to". A bare rollback fails the match and is reported below,
    // since it would throw away the whole run. The dot also matches line breaks, so a name that
    // starts or continues on another line is still captured.
    static const QRegularExpression rollbackTo(
        u"^\\s*rollback(?:\\s+transaction)?\\s+to(?:\\s+savepoint)?\\s+(.+)$"_s,
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression release(u"^\\s*release(?:\\s+savepoint)?\\s+(.+)$"_s,
                                            QRegularExpression::CaseInsensitiveOption
                                                | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression savepoint(u"^\\s*savepoint\\s+(.+)$"_s,
                                              QRegularExpression::CaseInsensitiveOption
                                                  | QRegularExpression::DotMatchesEverythingOption);
    QStringList opened;
    for (qsizetype i = 0; i < Statements.size(); ++i) {
        const QString& statement = Statements[i];
        switch (ExecutedSQLCommand(statement)) {
        case scBegin:
        case scCommit:
        case scEnd:
            return int(i);
        case scSavepoint: {
            const auto m = savepoint.match(statement);
            if (m.hasMatch())
                opened.append(SavepointName(m.captured(1)));
            break;
        }
        case scRollback:
        case scRelease: {
            const auto m = (ExecutedSQLCommand(statement) == scRollback ? rollbackTo : release).match(statement);
            if (!m.hasMatch())
                return int(i);
            const QString name = SavepointName(m.captured(1));
            // The run's own savepoint name is refused even when the script has opened one with the
            // same name.
            if (SameText(name, kSavepoint) || !ContainsText(opened, name))
                return int(i);
            break;
        }
        default:
            break;
        }
    }
    return -1;
}

// Builds both in-memory datasets and opens them empty. Saved aliases are merely remembered by
// ReadSettings at this point; the sides are filled once RefreshDatabaseChoices finds those
// databases open.
TKorvaneCompareViewModel::TKorvaneCompareViewModel(QObject* parent)
    : TViewModel(parent), FComparison(std::make_unique<TComparison>()),
      FObjectsDataSet(std::make_unique<TDLMemDataSet>()), FRowsDataSet(std::make_unique<TDLMemDataSet>()),
      FAlive(std::make_shared<std::atomic<bool>>(true))
{
    SetTitle(LoadResString(u"Compare"_s));
    ReadSettings();
    FValueMode = u"Text"_s;
    TDataSet* ds = FObjectsDataSet.get();
    AddCompareField<TWideStringField>(ds, u"ObjectName"_s, u"Object"_s, 200, true);
    AddCompareField<TWideStringField>(ds, u"ObjectKind"_s, u"Type"_s, 60, true);
    AddCompareField<TWideStringField>(ds, u"State"_s, u"Difference"_s, 80, true);
    // Holds the object's position in FComparison->Objects(). The grid may leave out identical
    // objects, so the number of a grid row cannot be used to find its object.
    AddCompareField<TIntegerField>(ds, u"ObjectIndex"_s, u"ObjectIndex"_s, 0, false);
    ds->Open();
    ds = FRowsDataSet.get();
    AddCompareField<TWideStringField>(ds, u"Where"_s, u"Where"_s, 90, true);
    AddCompareField<TWideStringField>(ds, u"RowKey"_s, u"Key"_s, 160, true);
    AddCompareField<TCompareMemoField>(ds, u"RowDifference"_s, u"Difference"_s, 0, false);
    // Holds the row's position in the compared table's Differences, which CurrentRowDifference
    // uses to get back to the full entry.
    AddCompareField<TIntegerField>(ds, u"RowIndex"_s, u"RowIndex"_s, 0, false);
    AddCompareField<TCompareMemoField>(ds, u"RowLeftText"_s, u"RowLeftText"_s, 0, false);
    AddCompareField<TCompareMemoField>(ds, u"RowRightText"_s, u"RowRightText"_s, 0, false);
    ds->Open();
    // Set after opening, so that RowsAfterScroll is not called from within the constructor by the
    // opening itself.
    ds->AfterScroll = [this](TDataSet*) { RowsAfterScroll(); };
}

// The order matters. FDestroying makes OperationTerminated return early and keeps FinishWorker
// from waiting for it. The worker is then stopped and joined while all members still exist, and
// after that FAlive is cleared, so that calls still in the queue do nothing.
TKorvaneCompareViewModel::~TKorvaneCompareViewModel()
{
    FDestroying = true;
    FCancelled.store(true);
    FinishWorker();
    FAlive->store(false);
    // With FDestroying set, the completion skips the branch that normally ends the update lock
    // taken by ExecuteScript, so the lock is given back here.
    if (FExecuteLocked) {
        FExecuteLocked->EndUpdate();
        FExecuteLocked = nullptr;
    }
    SetMetadataList(nullptr);
    FObjectsDataSet->AfterScroll = nullptr;
    FRowsDataSet->AfterScroll = nullptr;
}

// One test shared by all instances, returned by reference so that a caller can install it. As long
// as it is unset, ListValueModes does not offer the Image mode.
TCompareImageTest& TKorvaneCompareViewModel::ImageTest()
{
    static TCompareImageTest test;
    return test;
}

// Ends each line with CRLF, the last one included. RefreshValuePanes depends on this when it looks
// for a mode together with its line end.
QString TKorvaneCompareViewModel::ListText(const QStringList& List)
{
    QString text;
    for (const QString& line : List)
        text += line + u"\r\n"_s;
    return text;
}

// A missing settings service or a failing read counts as an empty value. Data is then included,
// since anything but "0" means yes, and the left side follows the tree, since no alias was saved.
// The saved sides go into the FWanted members because their databases may not be open yet.
void TKorvaneCompareViewModel::ReadSettings()
{
    const auto settings = KeyValueSettings();
    auto read = [&](const QString& key) -> QString {
        try {
            return settings ? settings->GetValues(key) : QString();
        } catch (...) {
            return {};
        }
    };
    FIncludeData = read(u"Compare_IncludeData"_s) != u"0"_s;
    FWantedLeftAlias = read(u"Compare_Left_Alias"_s);
    FWantedLeftObject = read(u"Compare_Left_Object"_s);
    FWantedRightAlias = read(u"Compare_Right_Alias"_s);
    FWantedRightObject = read(u"Compare_Right_Object"_s);
    FLeftFollowsTree = FWantedLeftAlias.isEmpty();
    bool ok = false;
    const int depth = read(u"Compare_CheckDepth"_s).toInt(&ok);
    // an edited settings file may hold anything: outside the three depths reads as the default
    FCheckDepth = ok && depth >= ckNone && depth <= ckWhole ? TCompareCheckDepth(depth) : ckAffected;
}

void TKorvaneCompareViewModel::WriteSetting(const QString& Key, const QString& Value) const
{
    // A setting that cannot be stored is dropped silently, so that a choice in the window still
    // takes effect for the session.
    try {
        if (const auto settings = KeyValueSettings())
            settings->SetValues(Key, Value);
    } catch (...) {
    }
}

// ---------------------------------------------------------------- sides

void TKorvaneCompareViewModel::SetMetadataList(TMetadataList* Value)
{
    if (FMetadataList == Value)
        return;
    // Built from the same object and the same method each time, so that the value given to
    // RemoveObserver matches the one that AddObserver received in an earlier call.
    const auto observer = TZelCollectionNotifyEvent::Of<&TKorvaneCompareViewModel::MetadataListChanged>(this);
    if (FMetadataList) {
        disconnect(FListDestroyed);
        FMetadataList->TZelObjectListBase::RemoveObserver(observer);
    }
    FMetadataList = Value;
    if (Value) {
        // When the list goes away by itself, the pointer is cleared first. The refresh then finds
        // no list and empties the choices, and a later SetMetadataList does not touch the
        // destroyed object.
        FListDestroyed = connect(Value, &QObject::destroyed, this, [this] {
            FMetadataList = nullptr;
            RefreshDatabaseChoices();
        });
        Value->TZelObjectListBase::AddObserver(observer);
    }
    if (!FDestroying)
        RefreshDatabaseChoices();
}

void TKorvaneCompareViewModel::MetadataListChanged(QObject*, QObject*, TZelCollectionNotification Action)
{
    if (Action == vnAdded || Action == vnRemoved || Action == vnExtracted) {
        // a database that closes leaves the list after this notice: look once it is gone
        QueueOnMainThread([self = QPointer(this)] {
            if (self)
                self->RefreshDatabaseChoices();
        });
    }
}

// While FLeftFollowsTree is set, the left side takes the database selected in the tree.
// FFollowingTree marks the assignment as not made by the user, so SetLeftAlias neither stops the
// following nor saves the alias.
void TKorvaneCompareViewModel::SetCurrentMetadata(TDLSQLiteMetadata* Value)
{
    FCurrentMetadata = Value;
    if (FLeftFollowsTree && Value && FDatabases.contains(Value->AliasName(), Qt::CaseInsensitive)) {
        FFollowingTree = true;
        SetLeftAlias(Value->AliasName());
        FFollowingTree = false;
    }
}

// Returns null unless the alias is in the list and its database is connected. Commands use it both
// to reach the open connection and to test whether a side can be used at all.
TDLSQLiteDatabaseExt* TKorvaneCompareViewModel::DatabaseOfAlias(const QString& Alias) const
{
    if (!FMetadataList || Alias.isEmpty())
        return nullptr;
    TDLSQLiteMetadata* model = FMetadataList->FindAlias(Alias);
    if (!model)
        return nullptr;
    TDLSQLiteDatabaseExt* db = FMetadataList->DatabaseOf(model);
    return db && db->Connected() ? db : nullptr;
}

// Runs after databases were opened or closed. It rebuilds the choices, clears a side whose
// database is gone while remembering it as wanted, picks a wanted database again once it is back,
// and finally lets an empty left side follow the tree.
void TKorvaneCompareViewModel::RefreshDatabaseChoices()
{
    QStringList list;
    if (FMetadataList)
        for (qsizetype i = 0; i < FMetadataList->Count(); ++i) {
            auto* model = qobject_cast<TDLSQLiteMetadata*>(FMetadataList->Items(i));
            TDLSQLiteDatabaseExt* db = model ? FMetadataList->DatabaseOf(model) : nullptr;
            // Databases in memory or without a file name are left out, because the worker reaches
            // a side by opening a second connection on its file.
            if (db && db->Connected() && !db->FileName().isEmpty() && !SameText(db->FileName(), u":memory:"_s))
                list.append(model->AliasName());
        }
    FDatabases = list;
    NotifyPropertyChanged(u"Databases"_s);
    // Keeps the setters below from saving the cleared sides, so the stored settings still name the
    // database the user had chosen.
    FForgettingClosed = true;
    if (!FLeftAlias.isEmpty() && !ContainsText(FDatabases, FLeftAlias)) {
        FWantedLeftAlias = FLeftAlias;
        FWantedLeftObject = FLeftObject;
        // SetLeftAlias turns following on when it is given an empty alias. The earlier state is
        // put back, so that the steps further down decide about it.
        const bool follows = FLeftFollowsTree;
        SetLeftAlias(QString());
        FLeftFollowsTree = follows;
    }
    if (!FRightAlias.isEmpty() && !ContainsText(FDatabases, FRightAlias)) {
        FWantedRightAlias = FRightAlias;
        FWantedRightObject = FRightObject;
        SetRightAlias(QString());
    }
    FForgettingClosed = false;
    if (!FWantedLeftAlias.isEmpty() && FLeftAlias.isEmpty() && ContainsText(FDatabases, FWantedLeftAlias)) {
        const QString object = FWantedLeftObject;
        // The alias is set first, because setting it empties the object. In the other order the
        // remembered object would be lost.
        SetLeftAlias(FWantedLeftAlias);
        SetLeftObject(object);
        FWantedLeftAlias.clear();
    }
    if (!FWantedRightAlias.isEmpty() && FRightAlias.isEmpty() && ContainsText(FDatabases, FWantedRightAlias)) {
        const QString object = FWantedRightObject;
        SetRightAlias(FWantedRightAlias);
        SetRightObject(object);
        FWantedRightAlias.clear();
    }
    // A left side that is still empty here has no wanted database to return to, so it goes back to
    // following the tree. The next block then takes the tree's current database, if it is among
    // the choices.
    if (FLeftAlias.isEmpty() && !FLeftFollowsTree
        && (FWantedLeftAlias.isEmpty() || !ContainsText(FDatabases, FWantedLeftAlias)))
        FLeftFollowsTree = true;
    if (FLeftAlias.isEmpty() && FLeftFollowsTree && FCurrentMetadata
        && ContainsText(FDatabases, FCurrentMetadata->AliasName())) {
        FFollowingTree = true;
        SetLeftAlias(FCurrentMetadata->AliasName());
        FFollowingTree = false;
    }
    RefreshObjectLists();
    // The object lists have just been replaced, so the selections are announced again even when
    // they did not change.
    NotifyPropertyChanged(u"LeftObject"_s);
    NotifyPropertyChanged(u"RightObject"_s);
}

// The entry for the whole database comes first, then tables, views and virtual tables. Triggers
// are not offered. Without a model for the alias, the first entry is all the list holds.
void TKorvaneCompareViewModel::FillObjectList(bool Left)
{
    QStringList list {kWholeDatabase};
    const QString& alias = Left ? FLeftAlias : FRightAlias;
    if (TDLSQLiteMetadata* model = FMetadataList && !alias.isEmpty() ? FMetadataList->FindAlias(alias) : nullptr)
        for (TCompareObjectKind kind : {cokTable, cokView, cokVirtualTable})
            list += ComparedObjectNames(model, kind);
    (Left ? FLeftObjects : FRightObjects) = list;
    NotifyPropertyChanged(Left ? u"LeftObjects"_s : u"RightObjects"_s);
}

void TKorvaneCompareViewModel::RefreshObjectLists()
{
    FillObjectList(true);
    FillObjectList(false);
}

void TKorvaneCompareViewModel::SetLeftAlias(const QString& Value)
{
    if (FLeftAlias == Value)
        return;
    // A choice made by the user stops following the tree, and clearing the alias starts it again.
    // An alias that comes from the tree leaves the state as it is.
    if (Value.isEmpty() || !FFollowingTree)
        FLeftFollowsTree = Value.isEmpty();
    FLeftAlias = Value;
    FLeftObject.clear();
    InvalidateResult();
    FillObjectList(true);
    // Neither an alias taken from the tree nor one cleared because its database closed is saved.
    // The saved object is emptied too, since it belonged to the previous alias.
    if (!FFollowingTree && !FForgettingClosed) {
        WriteSetting(u"Compare_Left_Alias"_s, Value);
        WriteSetting(u"Compare_Left_Object"_s, QString());
    }
    NotifyPropertyChanged(u"LeftAlias"_s);
    NotifyPropertyChanged(u"LeftObject"_s);
    NotifyPropertyChanged(u"CanCompare"_s);
}

void TKorvaneCompareViewModel::SetRightAlias(const QString& Value)
{
    if (FRightAlias == Value)
        return;
    FRightAlias = Value;
    FRightObject.clear();
    InvalidateResult();
    FillObjectList(false);
    if (!FForgettingClosed) {
        WriteSetting(u"Compare_Right_Alias"_s, Value);
        WriteSetting(u"Compare_Right_Object"_s, QString());
    }
    NotifyPropertyChanged(u"RightAlias"_s);
    NotifyPropertyChanged(u"RightObject"_s);
    NotifyPropertyChanged(u"CanCompare"_s);
}

void TKorvaneCompareViewModel::SetLeftObject(const QString& Value)
{
    if (FLeftObject == Value)
        return;
    FLeftObject = Value;
    InvalidateResult();
    if (!FForgettingClosed)
        WriteSetting(u"Compare_Left_Object"_s, Value);
    NotifyPropertyChanged(u"LeftObject"_s);
    NotifyPropertyChanged(u"CanCompare"_s);
}

void TKorvaneCompareViewModel::SetRightObject(const QString& Value)
{
    if (FRightObject == Value)
        return;
    FRightObject = Value;
    InvalidateResult();
    if (!FForgettingClosed)
        WriteSetting(u"Compare_Right_Object"_s, Value);
    NotifyPropertyChanged(u"RightObject"_s);
    NotifyPropertyChanged(u"CanCompare"_s);
}

void TKorvaneCompareViewModel::SetShowAll(bool Value)
{
    if (FShowAll == Value)
        return;
    FShowAll = Value;
    NotifyPropertyChanged(u"ShowAll"_s);
    // The worker may be writing FComparison, so the list is not rebuilt now. OperationTerminated
    // does it when it finds the flag. The filter alone changes, so no new comparison is needed.
    if (IsBusy())
        FRebuildPending = true;
    else if (FComparison->Compared())
        RebuildObjectsDataSet();
}

// The existing result is kept. Commands copy the value when they start, so a change counts from
// the next comparison, script or report on.
void TKorvaneCompareViewModel::SetIncludeData(bool Value)
{
    if (FIncludeData == Value)
        return;
    FIncludeData = Value;
    WriteSetting(u"Compare_IncludeData"_s, Value ? u"1"_s : u"0"_s);
    NotifyPropertyChanged(u"IncludeData"_s);
}

QString TKorvaneCompareViewModel::CheckDepths() const
{
    return ListText({kDepthNone, kDepthAffected, kDepthWhole});
}

QString TKorvaneCompareViewModel::CheckDepth() const
{
    return FCheckDepth == ckNone ? kDepthNone : FCheckDepth == ckWhole ? kDepthWhole : kDepthAffected;
}

void TKorvaneCompareViewModel::SetCheckDepth(const QString& Value)
{
    const TCompareCheckDepth depth = Value == kDepthNone ? ckNone : Value == kDepthWhole ? ckWhole : ckAffected;
    if (depth == FCheckDepth)
        return;
    FCheckDepth = depth;
    // Stored as a number and not as its text, because ReadSettings reads it back with toInt and
    // checks its range.
    WriteSetting(u"Compare_CheckDepth"_s, QString::number(int(depth)));
    NotifyPropertyChanged(u"CheckDepth"_s);
}

void TKorvaneCompareViewModel::SetStatus(const QString& Value)
{
    if (FStatus == Value)
        return;
    FStatus = Value;
    NotifyPropertyChanged(u"Status"_s);
}

void TKorvaneCompareViewModel::SetValueColumn(const QString& Value)
{
    if (FValueColumn == Value)
        return;
    FValueColumn = Value;
    NotifyPropertyChanged(u"ValueColumn"_s);
    RefreshValuePanes();
}

// The wanted mode may not last: RefreshValuePanes replaces it if the current column does not offer
// it.
void TKorvaneCompareViewModel::SetValueMode(const QString& Value)
{
    if (FValueMode == Value)
        return;
    FValueMode = Value;
    NotifyPropertyChanged(u"ValueMode"_s);
    RefreshValuePanes();
}

void TKorvaneCompareViewModel::SetScriptText(const QString& Value)
{
    // Done before the comparison of texts, since a newly generated script may equal the old one
    // and is nevertheless up to date again.
    if (FScriptStale) {
        FScriptStale = false;
        NotifyPropertyChanged(u"ScriptStale"_s);
    }
    if (FScriptText == Value)
        return;
    FScriptText = Value;
    NotifyPropertyChanged(u"ScriptText"_s);
}

QString TKorvaneCompareViewModel::ScriptLog()
{
    // The lines are joined when somebody reads the log and not as they arrive, so adding thousands
    // of lines costs one join instead of one per line.
    if (FScriptLogStale) {
        FScriptLog = FLogLines.join(u"\r\n"_s);
        FScriptLogStale = false;
    }
    return FScriptLog;
}

bool TKorvaneCompareViewModel::CanCompare() const
{
    if (IsBusy() || FLeftAlias.isEmpty() || FRightAlias.isEmpty())
        return false;
    // The same database may stand on both sides as long as the objects differ, for example to
    // compare two of its tables with each other.
    return !SameText(FLeftAlias, FRightAlias) || !SameText(FLeftObject, FRightObject);
}

bool TKorvaneCompareViewModel::CanScript() const
{
    return !IsBusy() && FComparison->Compared() && FComparison->DifferingCount() > 0;
}

bool TKorvaneCompareViewModel::CanReport() const
{
    return !IsBusy() && FComparison->Compared();
}

bool TKorvaneCompareViewModel::HasResult() const
{
    return !IsBusy() && FComparison->Compared();
}

void TKorvaneCompareViewModel::InvalidateResult()
{
    // A row comparison belongs to the sides that are changing, so it is stopped at once. Any other
    // running operation is left to finish, and the result is cleared afterwards.
    CancelRowCompare();
    if (IsBusy()) {
        // the worker writes the comparison: clear it once it is done
        FInvalidatePending = true;
        return;
    }
    if (!FComparison->Compared())
        return;
    FComparison->Clear();
    MarkScriptStale();
    RebuildObjectsDataSet();
}

void TKorvaneCompareViewModel::MarkScriptStale()
{
    FScriptStale = true;
    NotifyPropertyChanged(u"ScriptStale"_s);
}

// ---------------------------------------------------------------- objects list

void TKorvaneCompareViewModel::RebuildObjectsDataSet()
{
    TDLMemDataSet* ds = FObjectsDataSet.get();
    ds->DisableControls();
    // The scroll handler is off while rows are deleted and appended, since it would otherwise show
    // details for half-built rows. It is installed again before the controls come back, and this
    // is also where it is first set.
    ds->AfterScroll = nullptr;
    ds->First();
    while (!ds->IsEmpty())
        ds->Delete();
    const auto& objects = FComparison->Objects();
    for (qsizetype i = 0; i < qsizetype(objects.size()); ++i) {
        const TComparedObject& entry = *objects[i];
        if (!FShowAll && !entry.Differs())
            continue;
        ds->Append();
        ds->FieldByName(u"ObjectName"_s)->SetAsString(entry.DisplayName());
        ds->FieldByName(u"ObjectKind"_s)->SetAsString(KindLabel(entry.Kind()));
        ds->FieldByName(u"State"_s)->SetAsString(DifferenceLabel(entry));
        // The position in the full object list, not in the grid. If objects 0 and 2 differ and 1
        // does not, the second grid row stores 2.
        ds->FieldByName(u"ObjectIndex"_s)->SetAsInteger(int(i));
        ds->Post();
    }
    ds->First();
    ds->AfterScroll = [this](TDataSet*) { ObjectsAfterScroll(); };
    ds->EnableControls();
    // The handler was off during the move to the first row, so the details have to be brought up
    // to date by hand. An empty list clears them.
    ShowObjectDetails();
    NotifyPropertyChanged(u"CanScript"_s);
    NotifyPropertyChanged(u"HasResult"_s);
    NotifyPropertyChanged(u"CanReport"_s);

    const TComparison& c = *FComparison;
    QString status;
    if (c.Compared()) {
        // With 10 objects, none differing and 3 unreadable, the status says that the 7 others show
        // no differences and then adds a sentence about the 3. If all of them are unreadable, that
        // second sentence stands alone, which is why the joined text is trimmed.
        if (c.DifferingCount() >= 1)
            status = LoadResString(u"%d object(s) differ, %d identical."_s,
                                   {QString::number(c.DifferingCount()), QString::number(c.IdenticalCount())});
        else if (c.UnreadableCount() == 0)
            status = LoadResString(u"No differences. %d object(s) compared."_s, {QString::number(c.TotalCount())});
        else if (c.UnreadableCount() < c.TotalCount())
            status = LoadResString(u"No differences in the %d object(s) that could be compared."_s,
                                   {QString::number(c.TotalCount() - c.UnreadableCount())});
        if (c.UnreadableCount() > 0)
            status = (status.trimmed() + u' '
                      + LoadResString(u"The rows of %d object(s) could not be read; the list says why."_s,
                                      {QString::number(c.UnreadableCount())}))
                         .trimmed();
        if (!FSweepNote.isEmpty())
            status = (status.trimmed() + u' ' + FSweepNote).trimmed();
    }
    SetStatus(status);
}

void TKorvaneCompareViewModel::ObjectsAfterScroll()
{
    // During an operation the worker may be changing FComparison, so the entry behind the row must
    // not be read.
    if (!IsBusy())
        ShowObjectDetails();
}

// The returned pointer belongs to FComparison and is valid until that is cleared or filled again.
// An empty grid or an index outside the list gives null.
const TComparedObject* TKorvaneCompareViewModel::CurrentComparedObject() const
{
    TDLMemDataSet* ds = FObjectsDataSet.get();
    if (ds->IsEmpty())
        return nullptr;
    const int index = ds->FieldByName(u"ObjectIndex"_s)->AsInteger();
    const auto& objects = FComparison->Objects();
    return index >= 0 && index < int(objects.size()) ? objects[index].get() : nullptr;
}

// Names the first three structure differences and counts the others: five give "5 difference(s)",
// three descriptions and "and 2 more", joined by "; ". Empty parts are removed, so an identical
// object without a note yields an empty text.
QString TKorvaneCompareViewModel::ObjectDetail(const TComparedObject& Entry) const
{
    QStringList parts;
    if (Entry.Structure() == cvDiffers) {
        const auto& differences = Entry.Differences();
        parts << LoadResString(u"%d difference(s)"_s, {QString::number(differences.size())});
        for (size_t i = 0; i < differences.size() && i < 3; ++i)
            parts << DescribeDifference(*differences[i]);
        if (differences.size() > 3)
            parts << LoadResString(u"and %d more"_s, {QString::number(differences.size() - 3)});
    }
    if (Entry.Data() == cvDiffers)
        parts << LoadResString(u"%d row(s) left only, %d right only, %d changed"_s,
                               {QString::number(Entry.OnlyInLeftRows()), QString::number(Entry.OnlyInRightRows()),
                                QString::number(Entry.DifferentRows())});
    parts << Entry.Note();
    parts.removeAll(QString());
    return parts.join(u"; "_s);
}

void TKorvaneCompareViewModel::SetDefinitions(const QString& Left, const QString& Right, const QString& Detail)
{
    FLeftDDL = Left;
    FRightDDL = Right;
    FDetail = Detail;
    NotifyPropertyChanged(u"LeftDDL"_s);
    NotifyPropertyChanged(u"RightDDL"_s);
    NotifyPropertyChanged(u"Detail"_s);
}

void TKorvaneCompareViewModel::ShowObjectDetails()
{
    const TComparedObject* entry = CurrentComparedObject();
    if (!entry) {
        SetDefinitions({}, {}, {});
        return;
    }
    TDLSQLiteMetadata* left = FMetadataList ? FMetadataList->FindAlias(FLeftAlias) : nullptr;
    TDLSQLiteMetadata* right = FMetadataList ? FMetadataList->FindAlias(FRightAlias) : nullptr;
    const QString detail = ObjectDetail(*entry);
    // The definitions are taken from the models as they are now, by the object's name on each
    // side. An empty detail falls back to the short label from the list.
    SetDefinitions(ObjectDefinitionText(left, entry->Kind(), entry->LeftName()),
                   ObjectDefinitionText(right, entry->Kind(), entry->RightName()),
                   detail.isEmpty() ? DifferenceLabel(*entry) : detail);
}

// ---------------------------------------------------------------- rows and values

void TKorvaneCompareViewModel::FillRowsDataSet()
{
    // A stopped comparison adds no rows, and its "Stopped." outcome is left as the worker wrote
    // it.
    if (FCancelled.load() || !FDataComparison || FDataComparison->Tables().empty())
        return;
    // RunRowCompare asks for a single table, so the first result is the one wanted.
    const TTableComparison& table = *FDataComparison->Tables().front();
    TDLMemDataSet* ds = FRowsDataSet.get();
    ds->DisableControls();
    const auto scroll = ds->AfterScroll;
    ds->AfterScroll = nullptr;
    for (size_t i = 0; i < table.Differences.size(); ++i) {
        const TRowDifference& row = *table.Differences[i];
        // Indexed by the kind of the row difference, so the texts must stay in the order of that
        // enum.
        static const char* const kinds[] = {"Left only", "Right only", "Changed"};
        ds->Append();
        ds->FieldByName(u"Where"_s)->SetAsString(LoadResString(QString::fromLatin1(kinds[row.Kind()])));
        ds->FieldByName(u"RowKey"_s)->SetAsString(row.KeyDisplay());
        ds->FieldByName(u"RowDifference"_s)->SetAsString(row.Detail());
        ds->FieldByName(u"RowIndex"_s)->SetAsInteger(int(i));
        ds->FieldByName(u"RowLeftText"_s)->SetAsString(row.LeftText());
        ds->FieldByName(u"RowRightText"_s)->SetAsString(row.RightText());
        ds->Post();
    }
    ds->First();
    ds->AfterScroll = scroll;
    ds->EnableControls();
    RowsAfterScroll();
    QString status;
    if (table.Skipped)
        status = table.SkipReason;
    else if (table.Total() > 0)
        status = LoadResString(u"%d left only, %d right only, %d changed."_s,
                               {QString::number(table.OnlyInLeft), QString::number(table.OnlyInRight),
                                QString::number(table.Different)});
    else
        status = LoadResString(u"The rows are the same in both databases."_s);
    // A table that was not skipped may still carry a reason, which is then added as a remark after
    // the counts.
    if (!table.Skipped && !table.SkipReason.isEmpty())
        status += u' ' + table.SkipReason;
    // Goes through FOutcome and not directly to the status, because OperationTerminated shows
    // FOutcome after this method returns.
    FOutcome = status;
}

void TKorvaneCompareViewModel::RowsAfterScroll()
{
    TDLMemDataSet* ds = FRowsDataSet.get();
    const bool has = !ds->IsEmpty();
    const QString left = has ? ds->FieldByName(u"RowLeftText"_s)->AsString() : QString();
    const QString right = has ? ds->FieldByName(u"RowRightText"_s)->AsString() : QString();
    // The two row texts are announced together when either has changed, so that both panes are
    // refreshed as a pair.
    if (left != FLeftRow || right != FRightRow) {
        FLeftRow = left;
        FRightRow = right;
        NotifyPropertyChanged(u"LeftRow"_s);
        NotifyPropertyChanged(u"RightRow"_s);
    }
    SelectRowDifference(CurrentRowDifference());
}

const TRowDifference* TKorvaneCompareViewModel::CurrentRowDifference() const
{
    TDLMemDataSet* ds = FRowsDataSet.get();
    // While an operation runs, the worker may be filling the same Differences list, so no entry is
    // handed out until it has ended.
    if (ds->IsEmpty() || !FDataComparison || FDataComparison->Tables().empty() || Running())
        return nullptr;
    const auto& rows = FDataComparison->Tables().front()->Differences;
    const int index = ds->FieldByName(u"RowIndex"_s)->AsInteger();
    return index >= 0 && index < int(rows.size()) ? rows[index].get() : nullptr;
}

// Keeps the chosen column when the new row differs in it too, and otherwise takes the row's first
// differing column. With "price" chosen, a row that differs in "name" and "price" stays on
// "price", while one that differs in "name" alone moves to "name". Null clears the columns and the
// predicate.
void TKorvaneCompareViewModel::SelectRowDifference(const TRowDifference* Row)
{
    const QString remembered = FValueColumn;
    FValueColumns.clear();
    FSelectedPredicate.clear();
    if (Row) {
        FSelectedPredicate = Row->KeyPredicate();
        for (const TRowColumnDifference& column : Row->Columns())
            FValueColumns.append(column.Name);
    }
    if (!ContainsText(FValueColumns, remembered))
        FValueColumn = FValueColumns.isEmpty() ? QString() : FValueColumns.front();
    NotifyPropertyChanged(u"ValueColumns"_s);
    NotifyPropertyChanged(u"ValueColumn"_s);
    RefreshValuePanes();
}

const TRowColumnDifference* TKorvaneCompareViewModel::CurrentColumnDifference() const
{
    const TRowDifference* row = CurrentRowDifference();
    if (!row)
        return nullptr;
    for (const TRowColumnDifference& column : row->Columns())
        if (column.Name == FValueColumn)
            return &column;
    return nullptr;
}

// Reads the start of one value through the side's open connection and returns it as hex. Length
// receives the size of the whole value in bytes, so a 5000-byte value read with a ByteCount of 64
// gives 128 hex digits and a Length of 5000. It stays -1 when there is no row, no numeric length
// or the query fails.
QString TKorvaneCompareViewModel::ReadBlobHex(const QString& Alias, const QString& Column, qint64 ByteCount,
                                              qint64& Length) const
{
    Length = -1;
    TDLSQLiteDatabaseExt* db = DatabaseOfAlias(Alias);
    if (FSelectedTable.isEmpty() || FSelectedPredicate.isEmpty() || !db)
        return {};
    try {
        const QString column = QuoteIdentifierIfNeeded(Column);
        // The cast to blob makes substr and length count bytes; on text they would count
        // characters. The same table name and row predicate serve both sides, which works because
        // CompareData accepts only tables of the same name.
        const IRecordSetPtr rows = db->GetRecordSet(
            u"select hex(substr(cast(%1 as blob), 1, %2)), length(cast(%1 as blob)) from %3 where %4 limit 1"_s.arg(
                column, QString::number(ByteCount), QuoteIdentifierIfNeeded(FSelectedTable), FSelectedPredicate));
        if (!rows || rows->GetRecordCount() < 1)
            return {};
        bool ok = false;
        const qint64 length = rows->GetValue(0, 1).toLongLong(&ok);
        Length = ok ? length : -1;
        return rows->GetValue(0, 0);
    } catch (...) {
        Length = -1;
        return {};
    }
}

// Hex is offered for any value, and Text unless both sides are blobs. Image needs a blob on at
// least one side, a column that exists on the right, both sizes within the limit, and a left value
// whose first bytes pass the installed test.
QString TKorvaneCompareViewModel::ListValueModes(const TRowColumnDifference& Column) const
{
    const bool leftBlob = SameText(Column.LeftKind, u"blob"_s);
    const bool rightBlob = SameText(Column.RightKind, u"blob"_s);
    QStringList modes;
    if (!(leftBlob && rightBlob))
        modes << u"Text"_s;
    modes << u"Hex"_s;
    // The cheap conditions come first, so the query for the first bytes runs only when an image is
    // still possible.
    if ((leftBlob || rightBlob) && !Column.NotOnTheRight && Column.LeftSize <= kImageMaxBytes
        && Column.RightSize <= kImageMaxBytes && ImageTest()) {
        qint64 length = -1;
        const QByteArray head = LenientHexToBytes(ReadBlobHex(FLeftAlias, Column.Name, kImageProbeBytes, length));
        if (!head.isEmpty() && ImageTest()(head))
            modes << u"Image"_s;
    }
    return ListText(modes);
}

void TKorvaneCompareViewModel::SetValues(const QString& Left, const QString& Right)
{
    if (Left == FLeftValue && Right == FRightValue)
        return;
    FLeftValue = Left;
    FRightValue = Right;
    NotifyPropertyChanged(u"LeftValue"_s);
    NotifyPropertyChanged(u"RightValue"_s);
}

// The images are held as hex text, in the form ReadBlobHex returns them.
void TKorvaneCompareViewModel::SetImages(const QString& Left, const QString& Right)
{
    if (Left == FLeftImage && Right == FRightImage)
        return;
    FLeftImage = Left;
    FRightImage = Right;
    NotifyPropertyChanged(u"LeftImage"_s);
    NotifyPropertyChanged(u"RightImage"_s);
}

// Fills either the value texts or the images and empties the other pair, so that nothing of the
// previous mode stays behind. Without a current column everything is cleared.
void TKorvaneCompareViewModel::RefreshValuePanes()
{
    const TRowColumnDifference* column = CurrentColumnDifference();
    if (!column) {
        FValueModes.clear();
        NotifyPropertyChanged(u"ValueModes"_s);
        SetValues({}, {});
        SetImages({}, {});
        return;
    }
    const QString modes = ListValueModes(*column);
    if (modes != FValueModes) {
        FValueModes = modes;
        NotifyPropertyChanged(u"ValueModes"_s);
    }
    // Looked up with its line end, so that the match ends where the mode's line ends. If Text was
    // chosen and both sides are blobs, Text is not in the list; the mode becomes Image if that is
    // offered and Hex if not.
    if (!FValueModes.contains(FValueMode + u"\r\n"_s)) {
        const bool blob = SameText(column->LeftKind, u"blob"_s) || SameText(column->RightKind, u"blob"_s);
        FValueMode = FValueModes.contains(u"Image\r\n"_s) ? u"Image"_s : blob ? u"Hex"_s : u"Text"_s;
        NotifyPropertyChanged(u"ValueMode"_s);
    }
    if (FValueMode == u"Hex"_s) {
        SetImages({}, {});
        qint64 leftLength = -1, rightLength = -1;
        const QByteArray left = LenientHexToBytes(ReadBlobHex(FLeftAlias, column->Name, kHexBytes, leftLength));
        // The column does not exist in the right table, so no query is sent there. The text the
        // comparer stored for the right side is shown instead.
        if (column->NotOnTheRight) {
            SetValues(HexDumpText(left, leftLength), column->Right);
            return;
        }
        const QByteArray right = LenientHexToBytes(ReadBlobHex(FRightAlias, column->Name, kHexBytes, rightLength));
        SetValues(HexDumpText(left, leftLength), HexDumpText(right, rightLength));
    } else if (FValueMode == u"Image"_s) {
        SetValues({}, {});
        qint64 length = -1;
        const QString left = ReadBlobHex(FLeftAlias, column->Name, kImageMaxBytes, length);
        const QString right = ReadBlobHex(FRightAlias, column->Name, kImageMaxBytes, length);
        SetImages(left, right);
    } else {
        SetImages({}, {});
        SetValues(u"-- "_s + column->Name + u"\r\n"_s + column->Left + u"\r\n"_s,
                  u"-- "_s + column->Name + u"\r\n"_s + column->Right + u"\r\n"_s);
    }
}

// ---------------------------------------------------------------- log

void TKorvaneCompareViewModel::AddScriptLogLine(const QString& Line)
{
    // Runs on the UI thread; the worker's lines arrive through queued calls. During a batch the
    // change is just noted, and EndLogBatch announces it once for all lines.
    FLogLines.append(Line);
    FScriptLogStale = true;
    FLogChanged = true;
    if (FLogBatch == 0) {
        FLogChanged = false;
        NotifyPropertyChanged(u"ScriptLog"_s);
    }
}

void TKorvaneCompareViewModel::ClearLog()
{
    if (FLogLines.isEmpty())
        return;
    FLogLines.clear();
    FScriptLogStale = true;
    FLogChanged = true;
    if (FLogBatch == 0) {
        FLogChanged = false;
        NotifyPropertyChanged(u"ScriptLog"_s);
    }
}

void TKorvaneCompareViewModel::EndLogBatch()
{
    if (FLogBatch > 0)
        --FLogBatch;
    if (FLogBatch == 0 && FLogChanged) {
        FLogChanged = false;
        NotifyPropertyChanged(u"ScriptLog"_s);
    }
}

// Edited text from the view wins over the stored script, but only if the handler reports an edit.
// Otherwise what it put into the text is ignored and FScriptText is used.
void TKorvaneCompareViewModel::ReadScript(QString& Script, bool& Edited)
{
    Script = FScriptText;
    Edited = false;
    if (OnReadScript) {
        QString text;
        bool edited = false;
        OnReadScript(text, edited);
        if (edited) {
            Script = text;
            Edited = true;
        }
    }
}

int TKorvaneCompareViewModel::ScriptStatementCount()
{
    QString script;
    bool edited = false;
    ReadScript(script, edited);
    return int(CompareScriptStatements(script).size());
}

// ---------------------------------------------------------------- operation machinery

void TKorvaneCompareViewModel::NotifyEnabling()
{
    NotifyPropertyChanged(u"Interruptible"_s);
    NotifyPropertyChanged(u"Running"_s);
    NotifyPropertyChanged(u"CanCompare"_s);
    NotifyPropertyChanged(u"CanScript"_s);
    NotifyPropertyChanged(u"CanReport"_s);
}

void TKorvaneCompareViewModel::SetOperation(TCompareOperation Value)
{
    FOperation = Value;
    NotifyEnabling();
}

// Callers check IsBusy first; this method does not refuse a second operation itself. The members
// that carry results are reset before the thread exists, so the worker starts with empty ones and
// needs no lock for them.
void TKorvaneCompareViewModel::StartOperation(TCompareOperation Operation, std::function<void()> Procedure)
{
    // A finished worker is still joinable, and replacing a joinable std::thread would end the
    // program, so it is joined and released first.
    FinishWorker();
    FCancelled.store(false);
    FOutcome.clear();
    FRowDataFailure.clear();
    FGeneratedSQL.clear();
    {
        std::lock_guard lock(FProgressLock);
        FProgressText.clear();
        FProgressDone = 0;
        FProgressTotal = 0;
    }
    SetOperation(Operation);
    FWorkerEnded.store(false);
    FCompletionPending = true;
    FWorker = std::make_unique<std::thread>([this, alive = FAlive, Procedure = std::move(Procedure)] {
        SetThreadStackGuarantee64K();
        try {
            Procedure();
        } catch (const std::exception& e) {
            FOutcome = QString::fromUtf8(e.what());
        } catch (...) {
            FOutcome = LoadResString(u"Unknown error"_s);
        }
        // the view model waits for this flag before it goes, so the call finds it alive
        QueueOnMainThread([this, alive] {
            if (alive->load())
                OperationTerminated();
        });
        // Set after the completion was queued. Once FinishWorker sees the flag, the call is
        // already waiting in the UI thread's queue.
        FWorkerEnded.store(true);
    });
}

void TKorvaneCompareViewModel::OperationTerminated()
{
    // The flag lets the completion run once per operation. It is cleared here, or by FinishWorker
    // when the view model is being destroyed.
    if (!FCompletionPending)
        return;
    FCompletionPending = false;
    if (FDestroying) {
        FOperation = coNone;
        return;
    }
    switch (FOperation) {
    case coCompare:
        MarkScriptStale();
        FInvalidatePending = false;
        break;
    case coData:
        FillRowsDataSet();
        break;
    case coGenerate:
        // A generation that failed, was stopped or found nothing left FGeneratedSQL empty, so this
        // also clears an older script.
        SetScriptText(FGeneratedSQL);
        break;
    case coExecute:
        EndLogBatch();
        // The database may have been closed during the run. The model is used only if the list
        // still contains it; otherwise the pointer is just dropped.
        if (FExecuteLocked && FMetadataList && FMetadataList->Contains(FExecuteLocked.data())) {
            TDLSQLiteMetadata* locked = FExecuteLocked.data();
            FExecuteLocked = nullptr;
            locked->EndUpdate();
            // the run wrote through another connection: the open one must look again
            if (FExecuteCommitted)
                if (TDLSQLiteDatabase* db = locked->Database())
                    db->CheckForChanges();
        }
        FExecuteLocked = nullptr;
        // The script has been applied, so it no longer describes the difference between the two
        // sides. After a rollback it still does and stays current.
        if (FExecuteCommitted)
            MarkScriptStale();
        break;
    default:
        break;
    }
    // The worker created these estimates, and they are kept until now so that they are saved on
    // the UI thread, after the thread has stopped using them.
    for (const auto& estimate : FFinishedEstimates)
        estimate->Save();
    FFinishedEstimates.clear();
    const TCompareOperation ended = FOperation;
    // Marked idle before the list is rebuilt, since the rebuild announces properties such as
    // CanScript whose answer depends on no operation running.
    FOperation = coNone;
    if (ended == coCompare || FInvalidatePending || FRebuildPending) {
        // changes that came during the operation: the result they would have cleared goes now
        if (FInvalidatePending && ended != coCompare) {
            FInvalidatePending = false;
            FComparison->Clear();
            MarkScriptStale();
        }
        FRebuildPending = false;
        RebuildObjectsDataSet();
    }
    // Comes after the rebuild, which writes a status of its own. An outcome such as an error or
    // "Stopped." is meant to replace that summary.
    if (!FOutcome.isEmpty())
        SetStatus(FOutcome);
    SetOperation(coNone);
}

// Returns when the thread has ended and, except during destruction, its completion has been
// handled on this thread. Events are processed while waiting, because the worker may itself be
// waiting in OnMainThread for this thread to do some work.
void TKorvaneCompareViewModel::FinishWorker()
{
    if (!FWorker)
        return;
    // queued calls, not user input: no command can come in while we wait
    while (!FWorkerEnded.load())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    FWorker->join();
    FWorker.reset();
    // Joining does not deliver the queued completion. Without this loop the caller would go on
    // before OperationTerminated had published the results and released its locks.
    while (FCompletionPending && !FDestroying)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    if (FDestroying) {
        FCompletionPending = false;
        FOperation = coNone;
    }
}

// Commands call this before they test IsBusy, so a running row comparison gives way to them, while
// any other operation makes them return. The flag is reset after the wait, so that the stop does
// not reach the next operation.
void TKorvaneCompareViewModel::CancelRowCompare()
{
    if (FOperation != coData)
        return;
    FCancelled.store(true);
    FinishWorker();
    FCancelled.store(false);
    SetOperation(coNone);
}

// User input is let through here, unlike in FinishWorker, so a running operation can still be
// stopped while the caller waits.
void TKorvaneCompareViewModel::WaitForIdle()
{
    while (Running())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void TKorvaneCompareViewModel::ReportProgress(const QString& Text, int Done, int Total)
{
    std::lock_guard lock(FProgressLock);
    // An empty text keeps the previous one. The script run relies on this to advance the count per
    // statement without repeating the message.
    if (!Text.isEmpty())
        FProgressText = Text;
    FProgressDone = Done;
    FProgressTotal = Total;
}

void TKorvaneCompareViewModel::TakeProgress(QString& Text, int& Done, int& Total)
{
    std::lock_guard lock(FProgressLock);
    Text = FProgressText;
    // The text is handed out once, so an empty one tells the reader that there is no new message.
    // The counts stay and can be read repeatedly.
    FProgressText.clear();
    Done = FProgressDone;
    Total = FProgressTotal;
}

void TKorvaneCompareViewModel::StopOperation(QObject*)
{
    // Nothing is waited for here. The worker sees the flag at its next check or progress call and
    // winds up by itself.
    FCancelled.store(true);
}

// Called on the worker's thread while a statement runs on its connection. Setting Continue to
// false interrupts that statement, which is how a stop reaches a long integrity check or migration
// step.
void TKorvaneCompareViewModel::ConnectionProgress(bool& Continue)
{
    Continue = !FCancelled.load();
    if (FCheckEstimate)
        FCheckEstimate->Tick();
    // The answer about stopping is given on each call, but reporting and yielding happen at most
    // about every 20 ms, so that they do not slow down the statement.
    if (FLastYield.isValid() && FLastYield.elapsed() <= 19)
        return;
    FLastYield.start();
    // The size text is set just while CheckIntegrity runs. During a script run it is empty, so the
    // messages of that run are not overwritten from here.
    if (!FCheckSize.isEmpty()) {
        int done = FCheckDone.load(), total = FCheckTotal.load();
        // A negative fraction means there is no estimate, and the table counts are used. A
        // fraction of 0.25 is reported as 250 of 1000.
        if (FCheckEstimate && FCheckEstimate->Fraction() >= 0) {
            done = int(std::lround(FCheckEstimate->Fraction() * 1000));
            total = 1000;
        }
        ReportProgress(LoadResString(u"Checking the integrity of \"%s\" - %s, %s elapsed"_s,
                                     {FCheckAlias, FCheckSize, CompareFormatElapsed(FCheckWatch.elapsed())}),
                       done, total);
    }
    QThread::msleep(1);
}

void TKorvaneCompareViewModel::SweepProgress(const QString& TableName, int Position, int Total, bool& Cancel)
{
    ReportProgress(LoadResString(u"Comparing rows: %s (%d of %d)"_s,
                                 {TableName, QString::number(Position), QString::number(Total)}),
                   Position, Total);
    Cancel = FCancelled.load();
}

// ---------------------------------------------------------------- commands

TKorvaneCompareViewModel::TSideCopy TKorvaneCompareViewModel::CopySide(bool Left) const
{
    // Takes what the worker needs by value, so that later changes to the sides do not reach a
    // running operation. FileName stays empty when the side is not connected, and later steps test
    // for that. The model belongs to the UI thread and the worker uses it inside OnMainThread.
    TSideCopy side;
    side.Alias = Left ? FLeftAlias : FRightAlias;
    side.Object = Left ? FLeftObject : FRightObject;
    side.Model = FMetadataList && !side.Alias.isEmpty() ? FMetadataList->FindAlias(side.Alias) : nullptr;
    if (TDLSQLiteDatabaseExt* db = DatabaseOfAlias(side.Alias)) {
        side.FileName = db->FileName();
        side.Key = db->GetEncryptionKeys(u"main"_s);
    }
    return side;
}

std::unique_ptr<TDataComparer> TKorvaneCompareViewModel::CreateDataComparer(const TSideCopy& Left,
                                                                            const TSideCopy& Right) const
{
    // Null means that a side is not connected. Each caller tests for it before using the comparer.
    if (Left.FileName.isEmpty() || Right.FileName.isEmpty())
        return nullptr;
    return std::make_unique<TDataComparer>(Left.FileName, Right.FileName, Left.Key, Right.Key);
}

void TKorvaneCompareViewModel::Compare(QObject*)
{
    CancelRowCompare();
    if (IsBusy() || !CanCompare() || !DatabaseOfAlias(FLeftAlias) || !DatabaseOfAlias(FRightAlias))
        return;
    // the result goes now; the new one is written by the worker alone
    FComparison->Clear();
    FInvalidatePending = false;
    // Empties the grid along with the result, so that no row keeps an index into objects that the
    // worker is about to replace.
    RebuildObjectsDataSet();
    StartOperation(coCompare, [this, left = CopySide(true), right = CopySide(false), data = FIncludeData] {
        RunCompare(left, right, data);
    });
}

void TKorvaneCompareViewModel::Swap(QObject*)
{
    // All four values are copied before the first setter runs, since each setter overwrites one of
    // them. On each side the alias goes before the object, because setting an alias clears the
    // object.
    const QString leftAlias = FLeftAlias, leftObject = FLeftObject;
    const QString rightAlias = FRightAlias, rightObject = FRightObject;
    SetLeftAlias(rightAlias);
    SetLeftObject(rightObject);
    SetRightAlias(leftAlias);
    SetRightObject(leftObject);
}

// Clears the previous listing first, so that a refusal below does not leave rows of another table
// on show. Rows are listed only for a table present on both sides under the same name.
void TKorvaneCompareViewModel::CompareData(QObject*)
{
    CancelRowCompare();
    if (IsBusy())
        return;
    FRowsDataSet->DisableControls();
    FRowsDataSet->First();
    while (!FRowsDataSet->IsEmpty())
        FRowsDataSet->Delete();
    FRowsDataSet->EnableControls();
    SelectRowDifference(nullptr);
    FDataComparison.reset();
    FSelectedTable.clear();
    const TComparedObject* entry = CurrentComparedObject();
    if (!entry || entry->Kind() != cokTable || entry->Presence() != cpBoth) {
        SetStatus(LoadResString(u"Select an object to compare its rows."_s));
        return;
    }
    if (!SameText(entry->LeftName(), entry->RightName())) {
        SetStatus(LoadResString(u"Rows can only be compared between objects of the same name."_s));
        return;
    }
    FSelectedTable = entry->RightName();
    // The earlier sweep already found these rows equal, so no worker is started.
    if (entry->Data() == cvSame) {
        SetStatus(LoadResString(u"The rows are the same in both databases."_s));
        return;
    }
    FDataComparison = CreateDataComparer(CopySide(true), CopySide(false));
    if (!FDataComparison)
        return;
    // The handler runs on the worker's thread. The table name and the watch it reads are set
    // below, before StartOperation creates that thread. The counts are 0 because no total is known
    // for a single table.
    FDataComparison->OnProgress = [this](TDataComparer*, const QString&, int, int, bool& Cancel) {
        ReportProgress(LoadResString(u"Comparing the rows of \"%s\" - %s elapsed"_s,
                                     {FDataTableName, CompareFormatElapsed(FDataWatch.elapsed())}),
                       0, 0);
        Cancel = FCancelled.load();
    };
    FDataTableName = entry->RightName();
    FDataWatch.start();
    SetStatus(LoadResString(u"Comparing the rows of \"%s\" - %s elapsed"_s, {FDataTableName, u"0:00"_s}));
    StartOperation(coData, [this, name = FDataTableName] { RunRowCompare(name); });
}

void TKorvaneCompareViewModel::GenerateScript(QObject*)
{
    CancelRowCompare();
    if (IsBusy() || !CanScript())
        return;
    StartOperation(coGenerate, [this, left = CopySide(true), right = CopySide(false), data = FIncludeData,
                                depth = FCheckDepth] { RunGenerateScript(left, right, data, depth); });
}

// The checks run on the UI thread before anything is locked, so a refusal changes nothing but the
// log and the status. The script goes to the right side; the left is not touched.
void TKorvaneCompareViewModel::ExecuteScript(QObject*)
{
    CancelRowCompare();
    if (IsBusy())
        return;
    TDLSQLiteDatabaseExt* db = DatabaseOfAlias(FRightAlias);
    if (!db)
        return;
    QString script;
    bool edited = false;
    ReadScript(script, edited);
    const QStringList statements = CompareScriptStatements(script);
    FExecuteCommitted = false;
    ClearLog();
    if (statements.isEmpty())
        return;
    // foreign_keys = off does nothing inside an open transaction: the script
    // would run with the checks it was written to go without
    if (db->InTransaction() && db->QueryFirstValue(u"pragma foreign_keys"_s) == u"1"_s) {
        const QString reason = LoadResString(
            u"\"%s\" has a transaction open with foreign keys on, and foreign keys cannot be switched off inside it."
            u" Commit or roll it back first; nothing was applied."_s,
            {FRightAlias});
        AddScriptLogLine(reason);
        SetStatus(reason);
        return;
    }
    const int breaker = FirstTransactionBreaker(statements);
    if (breaker >= 0) {
        const QString reason = LoadResString(
            u"Statement %d would end the transaction the script runs in; nothing was applied."_s,
            {QString::number(breaker + 1)});
        // Statements are numbered from 1 in messages, hence breaker + 1. No log batch is open yet,
        // so the line appears at once.
        AddScriptLogLine(reason);
        SetStatus(reason);
        return;
    }
    // Opened after the last early return, because the matching EndLogBatch is in
    // OperationTerminated and runs only if an operation was started.
    BeginLogBatch();
    TSideCopy right = CopySide(false);
    if (right.Model) {
        // Holds back the model's updates while the worker changes the schema. The matching
        // EndUpdate is in OperationTerminated, or in the destructor if the view model goes first.
        right.Model->BeginUpdate();
        FExecuteLocked = right.Model;
    }
    // Cursors left open on the UI's connection can hold a read lock on the file, and the run's
    // separate connection would then have to wait for it to commit.
    db->ReleaseCursors();
    StartOperation(coExecute, [this, right, script, edited] { ExecuteMigrationScript(right, script, edited); });
}

void TKorvaneCompareViewModel::WriteReport(QObject*)
{
    CancelRowCompare();
    if (IsBusy() || !FComparison->Compared())
        return;
    const IOpenDialogRef dialog = GetService<IOpenDialog>();
    if (!dialog)
        return;
    QString folder;
    try {
        if (const auto settings = KeyValueSettings())
            folder = settings->GetValues(u"Compare_ReportFolder"_s);
    } catch (...) {
    }
    const QString extension = ReportFileExtension(crfHtml);
    dialog->SetIsSaveDialog(true);
    dialog->SetTitle(LoadResString(u"Save comparison report"_s));
    dialog->SetInitialDir(folder);
    dialog->SetDefaultExt(extension);
    dialog->SetFilter(LoadResString(u"HTML (*.html)|*.html|Markdown (*.md)|*.md|JSON (*.json)|*.json"_s));
    dialog->SetFileName(CompareReportBaseName(FLeftAlias, FRightAlias) + extension);
    dialog->SetOptions(dialog->GetOptions() | ofOverwritePrompt);
    if (!dialog->Execute())
        return;
    const QString fileName = dialog->GetFileName();
    WriteSetting(u"Compare_ReportFolder"_s, QFileInfo(fileName).absolutePath() + u'/');
    WriteReportTo(fileName);
}

// Can be called without the dialog, so it repeats the checks of WriteReport instead of relying on
// them.
void TKorvaneCompareViewModel::WriteReportTo(const QString& FileName)
{
    CancelRowCompare();
    if (IsBusy() || !FComparison->Compared())
        return;
    // the report never replaces the file of a database that is open
    if (FMetadataList)
        for (qsizetype i = 0; i < FMetadataList->Count(); ++i) {
            auto* model = qobject_cast<TDLSQLiteMetadata*>(FMetadataList->Items(i));
            TDLSQLiteDatabaseExt* db = model ? FMetadataList->DatabaseOf(model) : nullptr;
            // Looks at each open database in the list, not just at the two being compared.
            if (db && !db->FileName().isEmpty() && SameSQLiteFile(db->FileName(), FileName)) {
                SetStatus(LoadResString(u"%s is the file of an open database; no report was written."_s, {FileName}));
                return;
            }
        }
    StartOperation(coReport, [this, left = CopySide(true), right = CopySide(false), data = FIncludeData,
                              FileName] { WriteReportFile(left, right, data, FileName); });
}

// ---------------------------------------------------------------- worker steps

void TKorvaneCompareViewModel::RunCompare(TSideCopy Left, TSideCopy Right, bool IncludeData)
{
    try {
        // Without both models there is nothing to read, and the comparison stays in its cleared
        // state.
        if (!Left.Model || !Right.Model)
            return;
        FComparison->Left().Alias = Left.Alias;
        FComparison->Left().FileName = Left.FileName;
        FComparison->Left().ObjectName = Left.Object;
        FComparison->Right().Alias = Right.Alias;
        FComparison->Right().FileName = Right.FileName;
        FComparison->Right().ObjectName = Right.Object;
        FSweepNote.clear();
        // An object named on either side makes this a comparison of two objects; with both names
        // empty the whole databases are compared. The models are read on the UI thread, while the
        // row counts are read here through file connections.
        if (!Left.Object.isEmpty() || !Right.Object.isEmpty()) {
            OnMainThread([&] { CompareTwoObjects(Left.Model, Right.Model, Left.Object, Right.Object, *FComparison); });
            const auto& objects = FComparison->Objects();
            // The comparer finds a table by one name in both files, so rows are counted only for
            // two tables whose names match. Two differently named tables get a structure result
            // alone.
            if (IncludeData && objects.size() == 1 && objects[0]->Kind() == cokTable
                && objects[0]->Presence() == cpBoth && SameText(objects[0]->LeftName(), objects[0]->RightName()))
                SweepRowCounts(Left, Right, {objects[0]->LeftName()});
        } else {
            ReportProgress(LoadResString(u"Comparing the structure..."_s), 0, 0);
            OnMainThread([&] { CompareStructure(Left.Model, Right.Model, *FComparison); });
            if (IncludeData && !FCancelled.load())
                SweepRowCounts(Left, Right, {});
        }
        FComparison->SetCancelled(FCancelled.load());
        if (FCancelled.load())
            FOutcome = LoadResString(u"Stopped."_s);
    } catch (const std::exception& e) {
        FOutcome = QString::fromUtf8(e.what());
    }
}

// Fills in the row counts of objects the structure step has already found. An empty list of names
// means all tables.
void TKorvaneCompareViewModel::SweepRowCounts(const TSideCopy& Left, const TSideCopy& Right,
                                              const QStringList& Names)
{
    std::unique_ptr<TDataComparer> comparer = CreateDataComparer(Left, Right);
    if (!comparer)
        return;
    // Counts are enough here, so no rows are listed. The listing is made later for a single table,
    // or again for the report.
    comparer->MaxListedPerTable = 0;
    comparer->OnProgress = [this](TDataComparer*, const QString& Table, int Position, int Total, bool& Cancel) {
        SweepProgress(Table, Position, Total, Cancel);
    };
    try {
        comparer->Compare(Names);
    } catch (const std::exception& e) {
        // A failure of the whole sweep becomes a note after the status summary. The structure
        // result remains usable, and the data of the objects stays marked as not compared.
        FSweepNote = GetFirstLine(QString::fromUtf8(e.what()));
        return;
    }
    for (const auto& table : comparer->Tables()) {
        TComparedObject* entry = FComparison->Find(table->TableName());
        if (!entry || entry->Kind() != cokTable)
            continue;
        // The data state of a skipped table is left alone. If its rows were also unreadable, the
        // list says "Rows not read" instead of calling it identical.
        if (table->Skipped) {
            entry->SetRowsUnreadable(table->Unreadable);
        } else {
            entry->SetOnlyInLeftRows(table->OnlyInLeft);
            entry->SetOnlyInRightRows(table->OnlyInRight);
            entry->SetDifferentRows(table->Different);
            entry->SetData(table->Total() < 1 ? cvSame : cvDiffers);
        }
        // Added for compared tables too, since a reason can accompany a result; an empty one is
        // ignored.
        AddObjectNote(*entry, table->SkipReason);
    }
}

void TKorvaneCompareViewModel::RunRowCompare(QString TableName)
{
    try {
        FDataComparison->Compare({TableName});
    } catch (const std::exception& e) {
        FOutcome = GetFirstLine(QString::fromUtf8(e.what()));
    }
    // Tested last, so that a stop reads as "Stopped." even if it made the comparison throw.
    if (FCancelled.load())
        FOutcome = LoadResString(u"Stopped."_s);
}

void TKorvaneCompareViewModel::RunGenerateScript(TSideCopy Left, TSideCopy Right, bool IncludeData,
                                                 TCompareCheckDepth Depth)
{
    try {
        QStringList list;
        if (BuildMigrationScript(Left, Right, IncludeData, Depth, list)) {
            FGeneratedSQL = ListText(list);
            // Counted on the finished text with the splitter that the run uses, so the number
            // matches what "Applying" will later report.
            FOutcome = LoadResString(u"%d statement(s) generated."_s,
                                     {QString::number(CompareScriptStatements(FGeneratedSQL).size())});
        } else {
            // FOutcome has already been set if there is a reason to show, such as a failed check
            // or a stop, so it is not touched here.
            FGeneratedSQL.clear();
        }
    } catch (const std::exception& e) {
        FGeneratedSQL.clear();
        FOutcome = GetFirstLine(QString::fromUtf8(e.what()));
    }
}

// Returns true only with a complete script in List. Both sides are checked first, the left before
// the right, because a script read from a damaged file would carry the damage over. After that
// come the structure part, the data part and finally the frame around them.
bool TKorvaneCompareViewModel::BuildMigrationScript(const TSideCopy& Left, const TSideCopy& Right,
                                                    bool IncludeData, TCompareCheckDepth Depth, QStringList& List)
{
    if (FComparison->DifferingCount() < 1 || !Left.Model || !Right.Model)
        return false;
    QString problem = CheckDatabase(Left, true, Depth);
    QString checked = Left.Alias;
    if (problem.isEmpty() && !FCancelled.load()) {
        problem = CheckDatabase(Right, false, Depth);
        checked = Right.Alias;
    }
    if (!problem.isEmpty()) {
        FOutcome = LoadResString(
            u"No script was written: %s did not pass its integrity check (%s). Repair it first -- Database, Integrity Check."_s,
            {checked, problem});
        return false;
    }
    if (FCancelled.load()) {
        FOutcome = LoadResString(u"Stopped."_s);
        return false;
    }
    const bool objectCompare = !Left.Object.isEmpty() || !Right.Object.isEmpty();
    const auto& objects = FComparison->Objects();
    OnMainThread([&] {
        if (objectCompare) {
            if (!objects.empty())
                GenerateObjectMigration(Left.Model, Right.Model, objects.front().get(), List);
        } else {
            GenerateMigrationScript(Left.Model, Right.Model, List);
        }
    });
    // The heading is added only if there are structure statements, so that an empty list can still
    // be recognised below as nothing to do.
    if (!List.isEmpty()) {
        List.prepend(u"-- Structure"_s);
        List.append(QString());
    }
    if (IncludeData) {
        if (objectCompare) {
            // A table on the left alone has rows to bring over, as does a matching pair of the
            // same name. A table on the right alone has no source rows, so no data part is written
            // for it.
            if (objects.size() == 1 && objects[0]->Kind() == cokTable
                && (objects[0]->Presence() == cpLeftOnly
                    || (objects[0]->Presence() == cpBoth && SameText(objects[0]->LeftName(), objects[0]->RightName()))))
                AddDataScript(Left, Right, objects[0]->LeftName(), List);
        } else {
            AddDataScript(Left, Right, QString(), List);
        }
    }
    if (FCancelled.load()) {
        FOutcome = LoadResString(u"Stopped."_s);
        return false;
    }
    // The list may hold blank lines alone, so the text is tested and not the number of entries.
    if (List.join(u'\n').trimmed().isEmpty()) {
        FOutcome = LoadResString(u"There is nothing to reconcile."_s);
        return false;
    }
    List.append(QString());
    List.append(u"PRAGMA foreign_keys = on;"_s);
    List = QStringList {
               LoadResString(u"-- Run against %s to make it match %s."_s, {Right.Alias, Left.Alias}),
               QString(),
               LoadResString(u"-- Foreign keys are off while this runs: rows go parent before child, and one the"
                             u" source itself does not satisfy is copied, not refused."_s),
               u"PRAGMA foreign_keys = off;"_s,
               QString(),
           }
           + List;
    return true;
}

void TKorvaneCompareViewModel::AddDataScript(const TSideCopy& Left, const TSideCopy& Right,
                                             const QString& TableName, QStringList& List)
{
    std::unique_ptr<TDataComparer> comparer = CreateDataComparer(Left, Right);
    if (!comparer)
        return;
    // The script needs the counts, not the listing of the rows (two more
    // passes over each table).
    comparer->MaxListedPerTable = 0;
    // the sweep's progress event: its answer is the only stop check of this compare
    comparer->OnProgress = [this](TDataComparer*, const QString& Table, int Position, int Total, bool& Cancel) {
        SweepProgress(Table, Position, Total, Cancel);
    };
    comparer->RecreatedTables = RecreatedTables(*FComparison);
    try {
        // An empty table name becomes an empty list, which asks for all tables; a list with one
        // empty name would ask for a table without a name.
        comparer->Compare(TableName.isEmpty() ? QStringList() : QStringList {TableName});
        const QString script = comparer->SyncScript();
        if (!script.trimmed().isEmpty()) {
            List.append(u"-- Data"_s);
            List.append(script);
        }
    } catch (const std::exception& e) {
        // The failure is written into the script as a comment, so that the structure part is kept.
        // After a stop the caller discards the list, and the text would not be seen.
        if (!FCancelled.load())
            List.append(u"-- "_s + GetFirstLine(QString::fromUtf8(e.what())));
    }
}

// Returns the first problem as one line, or an empty string if none was found. The schema is
// checked first, and the slower integrity check runs only when that passed.
QString TKorvaneCompareViewModel::CheckDatabase(const TSideCopy& Side, bool IsLeft, TCompareCheckDepth Depth)
{
    if (Side.FileName.isEmpty())
        return {};
    QString problem;
    // on a read-only connection of the worker's own: the open one belongs to the UI thread
    std::unique_ptr<TDLSQLiteDatabase> db;
    TConnectionScope scope {db};
    try {
        db = OpenSideConnection(Side.FileName, Side.Key, true);
        TSchemaChecker checker(db.get());
        checker.Execute();
        if (!checker.Problems().empty()) {
            const TSchemaProblem& first = *checker.Problems().front();
            problem = first.ObjectName() + u": "_s + GetFirstLine(first.ErrorMessage());
        }
    } catch (const std::exception& e) {
        problem = GetFirstLine(QString::fromUtf8(e.what()));
    }
    if (!problem.isEmpty())
        return problem;
    return CheckIntegrity(Side, IsLeft, Depth);
}

QString TKorvaneCompareViewModel::CheckIntegrity(const TSideCopy& Side, bool IsLeft, TCompareCheckDepth Depth)
{
    if (Depth == ckNone || Side.FileName.isEmpty())
        return {};
    QStringList tables;
    if (Depth == ckAffected) {
        // Collects the differing tables by their name on this side. A table missing here has an
        // empty name and is passed over. If just views or triggers differ, nothing is left to
        // check.
        for (const auto& entry : FComparison->Objects())
            if (entry->Differs() && entry->Kind() == cokTable) {
                const QString name = IsLeft ? entry->LeftName() : entry->RightName();
                if (!name.isEmpty())
                    tables.append(name);
            }
        if (tables.isEmpty())
            return {};
    }
    ReportProgress(LoadResString(u"Checking the integrity of \"%s\"..."_s, {Side.Alias}), 0, 0);
    std::unique_ptr<TDLSQLiteDatabase> db;
    QString problem;
    try {
        TConnectionScope scope {db};
        db = OpenSideConnection(Side.FileName, Side.Key, true);
        FCheckAlias = Side.Alias;
        const qint64 pages = db->QueryFirstValue(u"pragma page_count"_s).toLongLong();
        const qint64 pageSize = db->QueryFirstValue(u"pragma page_size"_s).toLongLong();
        // For 25600 pages of 4096 bytes this is 104857600 bytes, shown as "100 MB".
        FCheckSize = CompareFormatSize(pages * pageSize);
        auto estimate = std::make_unique<TProgressEstimate>(pages);
        // ConnectionProgress uses the raw pointer during the check. Ownership moves to
        // FFinishedEstimates, which keeps the estimate until OperationTerminated saves it.
        FCheckEstimate = estimate.get();
        FFinishedEstimates.push_back(std::move(estimate));
        // The estimate has a step only for the check of the whole file. Single tables are reported
        // by their count.
        if (Depth == ckWhole) {
            FCheckEstimate->AddStep(u"CompareDamage"_s);
            FCheckEstimate->BeginStep(u"CompareDamage"_s);
        }
        FCheckWatch.start();
        FCheckDone.store(0);
        // With a single table a count would stay at 0 of 1 to the end, so no total is given. Three
        // tables give a total of 3, with the done value going from 0 to 2.
        FCheckTotal.store(tables.size() >= 2 ? int(tables.size()) : 0);
        db->OnProgress = [this](QObject*, bool& Continue) { ConnectionProgress(Continue); };
        if (Depth == ckWhole) {
            // The argument 1 makes SQLite stop after the first problem, and one is enough to
            // refuse the script.
            problem = FirstIntegrityProblem(*db, u"pragma [main].integrity_check(1)"_s);
            FCheckEstimate->Finish();
        } else {
            for (qsizetype i = 0; i < tables.size(); ++i) {
                if (FCancelled.load()) {
                    problem.clear();
                    break;
                }
                FCheckDone.store(int(i));
                problem = FirstIntegrityProblem(
                    *db, u"pragma [main].integrity_check(%1)"_s.arg(ForceQuoteIdentifier(tables[i])));
                if (!problem.isEmpty())
                    break;
            }
        }
    } catch (const std::exception& e) {
        problem = FCancelled.load() ? QString() : DigestIntegrityText(GetFirstLine(QString::fromUtf8(e.what())));
    }
    // Reached after success and failure alike. The empty size text switches off the progress
    // messages in ConnectionProgress, and the pointer is cleared because the estimate is about to
    // change hands.
    FCheckSize.clear();
    FCheckDone.store(0);
    FCheckTotal.store(0);
    FCheckEstimate = nullptr;
    return problem;
}

// Applies the script as a whole or not at all, on a connection of its own with a savepoint around
// all statements. The log, FOutcome and FExecuteCommitted tell the UI thread how it ended.
// FExecuteCommitted was set to false by ExecuteScript and becomes true only after the savepoint
// was released.
void TKorvaneCompareViewModel::ExecuteMigrationScript(TSideCopy Right, QString Script, bool Edited)
{
    if (Right.FileName.isEmpty())
        return;
    const QStringList statements = CompareScriptStatements(Script);
    const int count = int(statements.size());
    if (count == 0)
        return;
    // The log lines go to the UI thread's list, which shows them only after
    // the run (the batch is held), so they travel in bunches: one queued
    // call per statement cost more than the statement. The rest goes on
    // leaving, before the completion is queued.
    struct TLogLines
    {
        TKorvaneCompareViewModel* Self;
        QStringList Lines;
        QElapsedTimer Since;
        void Add(const QString& Line)
        {
            Lines.append(Line);
            if (!Since.isValid())
                Since.start();
            else if (Lines.size() >= 500 || Since.elapsed() >= 50)
                Send();
        }
        void Send()
        {
            Since.start();
            if (Lines.isEmpty())
                return;
            // The exchange empties the buffer while the lines move into the queued call. That call
            // holds its own copy of the alive flag, because it may run after the view model is
            // gone.
            QueueOnMainThread([self = Self, alive = Self->FAlive, lines = std::exchange(Lines, {})] {
                if (!alive->load())
                    return;
                for (const QString& line : lines)
                    self->AddScriptLogLine(line);
            });
        }
        ~TLogLines()
        {
            try {
                Send();
            } catch (...) {
                // lines that cannot be queued are lost with the process
            }
        }
    } logLines {this, {}, {}};
    auto log = [&logLines](const QString& line) { logLines.Add(line); };
    log(LoadResString(u"Applying %d statement(s) to \"%s\"."_s, {QString::number(count), Right.Alias}));
    std::unique_ptr<TDLSQLiteDatabase> db;
    TConnectionScope scope {db};
    try {
        db = OpenSideConnection(Right.FileName, Right.Key, false);
        db->OnProgress = [this](QObject*, bool& Continue) { ConnectionProgress(Continue); };
        // No one listens to the run's own connection (the open one is told
        // after a commit): no change check after each statement.
        db->DisableChangeNotifications();
    } catch (const std::exception& e) {
        const QString message = GetFirstLine(QString::fromUtf8(e.what()));
        log(message);
        FOutcome = message;
        return;
    }
    bool inSavepoint = false;
    // The run's savepoint opens the connection's transaction (the connection
    // is the run's own): taking it back is a rollback, which drops the
    // changed pages, where "rollback to" and "release" would write the
    // restored ones back and wait for the disk.
    // An interrupted or failed statement may have ended the transaction itself.
    const auto undo = [&] {
        if (!inSavepoint)
            return;
        // Cleared before the rollback, so that one that throws is not tried a second time by an
        // outer handler.
        inSavepoint = false;
        if (db->InTransaction())
            db->Execute(u"rollback"_s);
    };
    try {
        db->Execute(u"pragma busy_timeout = %1"_s.arg(kBusyTimeoutMs));
        // Room for the changed pages of a large run in memory (64 MiB): spilled
        // ones are written to the file before the commit and written back on
        // a stop.
        db->Execute(u"pragma cache_size = -65536"_s);
        // the rows the left's triggers made are copied as they are: a trigger firing again would add its own
        int enabled = -1;
        SQLite3Drivers().SQLite3Driver()->sqlite3_db_config(db->Handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0,
                                                             &enabled);
        QElapsedTimer watch;
        watch.start();
        ReportProgress(LoadResString(u"Applying to \"%s\"..."_s, {Right.Alias}), 0, count);
        if (Edited)
            log(LoadResString(u"The script had been edited since it was generated; what the pane held is what ran."_s));
        db->Execute(u"PRAGMA foreign_keys = off;"_s);
        db->Execute(u"savepoint "_s + kSavepoint);
        // Set after the savepoint exists, so that undo has no rollback to do if a set-up statement
        // failed.
        inSavepoint = true;
        // Declared outside the inner try, so that the handler can name the failing statement. A
        // value equal to count means that the release failed and not a statement, so no statement
        // text is logged.
        int i = 0;
        try {
            for (; i < count; ++i) {
                if (FCancelled.load()) {
                    db->OnProgress = nullptr;
                    undo();
                    db->Execute(u"PRAGMA foreign_keys = on;"_s);
                    // The number is that of the next statement, which did not run. If the stop is
                    // seen at i = 4, the log says 5, and the four statements already executed are
                    // rolled back.
                    log(LoadResString(u"Stopped at statement %d."_s, {QString::number(i + 1)}));
                    log(LoadResString(u"Rolled back. Nothing was applied."_s));
                    FOutcome = LoadResString(u"Stopped."_s);
                    return;
                }
                log(CutStatementText(statements[i]));
                db->Execute(statements[i]);
                ReportProgress(QString(), i + 1, count);
            }
            // Releasing the outermost savepoint commits the transaction. The flag is cleared
            // afterwards, so a release that fails still leads to a rollback in undo.
            db->Execute(u"release "_s + kSavepoint);
            inSavepoint = false;
            db->Execute(u"PRAGMA foreign_keys = on;"_s);
        } catch (const std::exception& e) {
            const QString message = GetFirstLine(QString::fromUtf8(e.what()));
            log(LoadResString(u"Statement %d failed: %s"_s, {QString::number(i + 1), message}));
            if (i < count)
                log(CutStatementText(statements[i]));
            db->OnProgress = nullptr;
            try {
                undo();
                db->Execute(u"PRAGMA foreign_keys = on;"_s);
            } catch (const std::exception& e2) {
                log(GetFirstLine(QString::fromUtf8(e2.what())));
            }
            log(LoadResString(u"Rolled back. Nothing was applied."_s));
            FOutcome = message;
            return;
        }
        const QString applied = LoadResString(u"Applied %d statement(s). Committed."_s, {QString::number(count)});
        log(applied);
        log(LoadResString(u"Total time: %s"_s,
                          {QTime::fromMSecsSinceStartOfDay(int(watch.elapsed())).toString(u"hh:mm:ss.zzz"_s)}));
        // Tells OperationTerminated to make the open connection look for changes and to mark the
        // script as stale.
        FExecuteCommitted = true;
        FOutcome = applied;
    } catch (const std::exception& e) {
        // a set-up statement failed: nothing of the script ran
        const QString message = GetFirstLine(QString::fromUtf8(e.what()));
        log(message);
        try {
            undo();
            db->Execute(u"PRAGMA foreign_keys = on;"_s);
        } catch (...) {
        }
        FOutcome = message;
    }
}

// Compares the rows once more, because the sweep kept counts alone and the report lists the rows.
// Only tables whose data is known to differ are read again.
void TKorvaneCompareViewModel::WriteReportFile(TSideCopy Left, TSideCopy Right, bool IncludeData, QString FileName)
{
    std::unique_ptr<TDataComparer> comparer;
    try {
        if (IncludeData) {
            QStringList names;
            for (const auto& entry : FComparison->Objects())
                if (entry->Kind() == cokTable && entry->Data() == cvDiffers)
                    names.append(entry->LeftName());
            comparer = CreateDataComparer(Left, Right);
            if (comparer) {
                comparer->OnProgress = [this](TDataComparer*, const QString& Table, int Position, int Total,
                                              bool& Cancel) { SweepProgress(Table, Position, Total, Cancel); };
                if (!names.isEmpty())
                    comparer->Compare(names);
            }
        }
    } catch (const std::exception& e) {
        FRowDataFailure = GetFirstLine(QString::fromUtf8(e.what()));
        // A partly filled comparer is dropped, and the report is written without row listings. The
        // reason is added to the final message below.
        comparer.reset();
    }
    try {
        if (FCancelled.load()) {
            FOutcome = LoadResString(u"Report cancelled. Nothing was written."_s);
            return;
        }
        const int limit = comparer ? comparer->MaxListedPerTable : 0;
        std::unique_ptr<TJSONValue> document =
            ComparisonToJson(*FComparison, comparer.get(), QDateTime::currentDateTime(), CompareReportTool(), limit);
        // The format follows from the name of the file, so the ending chosen in the dialog decides
        // between the kinds of report.
        const QString text = RenderReport(document.get(), ReportFormatOfFile(FileName));
        document.reset();
        // Checked again after rendering, since this is the last point at which a stop leaves an
        // existing file untouched.
        if (FCancelled.load()) {
            FOutcome = LoadResString(u"Report cancelled. Nothing was written."_s);
            return;
        }
        // a failed write leaves the earlier file as it was
        QSaveFile file(FileName);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
            FOutcome = file.errorString();
            return;
        }
        FOutcome = LoadResString(u"Report written to %s."_s, {FileName});
        if (!FRowDataFailure.isEmpty())
            FOutcome += u' ' + FRowDataFailure;
    } catch (const std::exception& e) {
        FOutcome = GetFirstLine(QString::fromUtf8(e.what()));
    }
}

ZEL_REGISTER_CLASS(TKorvaneCompareViewModel)
