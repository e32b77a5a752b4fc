/*
 * Runs the script of an editor tab in a shared script engine and brings what it prints, asks for
 * and displays back to the tab. Choosing a language picks the engine and hooks three handlers onto
 * it; while the script runs, these pass printed text to the output and answer its requests for
 * databases and data sets. A data set to display is copied into a table of the tab's own memory
 * database, from which the grid reads. Page 0 comes up at a run's start and on failure, page 1 for
 * output, page 2 for results. Loading, saving and the changed state share the file name, encoding
 * and saved flag, and display settings queue one common refresh.
 */
#include "Korvane.ScriptingViewModel.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.FileTypeUtils.h"
#include "Korvane.GridTools.h"
#include "Korvane.SQLViewModel.h"
#include "Korvane.Tools.h"
#include "Zel.Binding.Events.h"
#include "Zel.Binding.Properties.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.SQLite3.Table.h"
#include "Zel.Scripting.Callbacks.h"
#include "Zel.Scripting.Lua.Ext.h"
#include "Zel.Scripting.PasScript.Ext.h"
#include "Zel.System.Async.h"
#include "Zel.System.Encoding.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.FileTools.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.TextEncoding.h"
#include "Zel.System.Unicode.Tools.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

using namespace Qt::StringLiterals;

TKorvaneScriptingViewModel::TKorvaneScriptingViewModel(QObject* parent)
    : TViewModel(parent),
      FDatabase(std::make_unique<TDLSQLiteDatabase>()),
      FTable(std::make_unique<TDLTable>()),
      FCurrentDataSet(std::make_unique<TDLTable>())
{
    FAsync = CreateAsync();
    SetTitle(LoadResString(u"Scripting"_s));
    // SQLite keeps a :memory: database only as long as its connection, so displayed results vanish
    // with the tab and leave no file behind.
    FDatabase->SetFileName(u":memory:"_s);
    // The tab's own database serves the main thread alone (a memory
    // database has no second connection): without the connection's lock,
    // a displayed data set's copy binds its values at a fraction of the cost.
    FDatabase->SetSerialized(false);
    // The table holds a plain pointer to the database owned here, which is why the destructor
    // drops the table first.
    FTable->SetDatabase(FDatabase.get());
    FTable->SetTableName(u"data"_s);
    FTable->SetKeysetPaging(true);
    FTable->SetCacheBlobs(false);
    FCurrentDataSet->SetKeysetPaging(true);
    UpdateCaption();
    PropertyBinding().Persist(this, u"ActivePageIndex"_s, u"ScriptPageIndex"_s, QString());
}

TKorvaneScriptingViewModel::~TKorvaneScriptingViewModel()
{
    // Goes first, before anything the queued refresh would touch is taken down.
    FAsync.reset();
    // The engine is shared and outlives the tab.
    DetachEngine();
    FCurrentDataSet.reset();
    FTable.reset();
    FDatabase.reset();
}

// Takes this tab's handlers off the engine but keeps FScriptEngine set; SelectEngine resets the
// pointer itself. Without an engine it does nothing.
void TKorvaneScriptingViewModel::DetachEngine()
{
    if (!FScriptEngine)
        return;
    FScriptEngine->SetOnPrint({});
    FScriptEngine->SetOnCallback({});
    FScriptEngine->SetOnObjectCreated({});
}

// Picks the first registered engine whose language matches FScriptLanguage. When none does,
// FScriptEngine stays null, and Execute, CancelScript and SelectScriptFile each check for that.
void TKorvaneScriptingViewModel::SelectEngine()
{
    // Must come before the reset below: afterwards the old engine could no longer be reached from
    // here, and would go on calling this tab.
    DetachEngine();
    FScriptEngine.reset();
    for (const IScriptEnginePtr& engine : ScriptEngines())
        if (CompareTextAZ(engine->GetLanguage(), FScriptLanguage) == 0) {
            FScriptEngine = engine;
            break;
        }
    if (!FScriptEngine)
        return;
    // The handlers are stored in an engine that outlives the tab, so they capture a guarded
    // pointer, which turns null with the view model, instead of a bare this.
    QPointer<TKorvaneScriptingViewModel> self(this);
    FScriptEngine->SetOnPrint([self](QObject*, const QString& value) {
        if (self)
            self->SetOutput(value);
    });
    FScriptEngine->SetOnCallback([self](QObject*, const std::shared_ptr<IInterface>& data) {
        if (self)
            self->Callback(data);
    });
    FScriptEngine->SetOnObjectCreated([self](QObject*, QObject* object) {
        if (self && self->OnScriptObjectCreated)
            self->OnScriptObjectCreated(self, object);
    });
}

// Answers a request made by the running script. The tests are separate ifs, not an else chain, so
// an object implementing several of the interfaces gets each of them served.
void TKorvaneScriptingViewModel::Callback(const std::shared_ptr<IInterface>& Data)
{
    if (auto item = std::dynamic_pointer_cast<IGetDatabaseItem>(Data)) {
        // An unknown alias, or no list of databases, answers the script with a null database and
        // raises no error here.
        TDLSQLiteMetadata* found = FMetadataList ? FMetadataList->FindAlias(item->GetAlias()) : nullptr;
        item->SetDatabase(found ? found->Database() : nullptr);
    }
    if (auto item = std::dynamic_pointer_cast<IGetCurrentDatabaseItem>(Data)) {
        TDLSQLiteMetadata* current = FMetadataList ? FMetadataList->CurrentMetadata() : nullptr;
        item->SetDatabase(current ? current->Database() : nullptr);
    }
    if (auto item = std::dynamic_pointer_cast<IGetCurrentDataSetItem>(Data))
        item->SetDataSet(OpenCurrentDataSet());
    if (auto item = std::dynamic_pointer_cast<IDisplayDataItem>(Data))
        ShowResultData(item->GetDataSet());
}

// Opens the object currently selected in the database list and lends it to the script. Null comes
// back when there is no list, no current object or database, or no name. Ownership stays here, and
// the same table serves every request: a second call closes and reopens the one a script got from
// the first.
TDataSet* TKorvaneScriptingViewModel::OpenCurrentDataSet()
{
    if (!FMetadataList || !FMetadataList->CurrentObject() || !FMetadataList->CurrentMetadata())
        return nullptr;
    QString alias, name;
    FMetadataList->GetCurrentItemName(alias, name);
    if (name.isEmpty())
        return nullptr;
    FCurrentDataSet->Close();
    FCurrentDataSet->SetDatabase(FMetadataList->CurrentMetadata()->Database());
    // The item's own name, quoted where needed, so an object of an attached
    // schema opens by its schema and name.
    FCurrentDataSet->SetTableName(QuoteQualifiedName(name));
    FCurrentDataSet->Open();
    return FCurrentDataSet.get();
}

// Replaces the shown result with a copy of Source. The old data table is dropped each time, and
// the new one takes its columns from Source's fields, so results of different shapes can follow
// each other. A null Source leaves no data table but still ends on the result page.
void TKorvaneScriptingViewModel::ShowResultData(TDataSet* Source)
{
    {
        // Held for the inner block only: controls are enabled again before the grid fields are
        // prepared below.
        TControlsDisabled controls(FTable.get());
        if (!FDatabase->SQLite3Driver())
            FDatabase->SetSQLite3Driver(SQLite3Drivers().SQLite3Driver());
        FDatabase->SetConnected(true);
        // The table is closed before its underlying SQL table is dropped, and made writable
        // because an earlier result left it read-only.
        FTable->Close();
        FTable->SetReadOnly(false);
        FDatabase->Execute(u"drop table if exists data"_s);
        if (Source) {
            std::vector<TField*> fields;
            for (int i = 0; i < Source->FieldCount(); ++i)
                fields.push_back(Source->Fields()[i]);
            FTable->AssignFields(fields);
            FTable->CreateTable();
            if (OnCopyBegin)
                OnCopyBegin(this);
            // OnCopyBegin is paired with OnCopyEnd on both ways out, so whatever a handler started
            // for the copy also ends when copying fails. The error then goes on to the caller,
            // with the table closed and read-only.
            try {
                FTable->CopyRecs(Source, OnCopyProgress);
            } catch (...) {
                if (OnCopyEnd)
                    OnCopyEnd(this);
                FTable->Close();
                FTable->SetReadOnly(true);
                throw;
            }
            if (OnCopyEnd)
                OnCopyEnd(this);
            FTable->Close();
            FTable->SetReadOnly(true);
        }
    }
    FTable->SetCacheBlobs(FShowImages);
    PrepareGridFields(FTable.get(), nullptr, QString(), FShowRecordNumbers);
    SetActivePageIndex(2);
}

void TKorvaneScriptingViewModel::DoBeforeExecute()
{
    if (BeforeExecute)
        BeforeExecute(this);
}

// Runs the script to its end before returning. A call during a run is ignored. The messages and
// output of the previous run are cleared even when no engine is selected.
void TKorvaneScriptingViewModel::Execute()
{
    if (FRunning)
        return;
    DoBeforeExecute();
    SetMessages(QString());
    if (OnClearOutput)
        OnClearOutput(this);
    SetActivePageIndex(0);
    if (!FScriptEngine)
        return;
    const IScriptEnginePtr engine = FScriptEngine;   // kept while it runs
    engine->SetScript(FScript);
    FRunning = true;
    NotifyPropertyChanged(u"Running"_s);
    if (OnExecuteBegin)
        OnExecuteBegin(this);
    QString messages;
    bool ok = false;
    // Shared by the normal and the failing way out. FRunning drops before OnExecuteEnd is called,
    // so a handler already sees the run as over; left true after an exception, it would block
    // every later Execute.
    auto finish = [&] {
        FRunning = false;
        NotifyPropertyChanged(u"Running"_s);
        if (OnExecuteEnd)
            OnExecuteEnd(this);
    };
    try {
        ok = engine->Run(messages);
    } catch (...) {
        finish();
        throw;
    }
    finish();
    // Reached only when Run returns; after an exception the messages stay empty, as cleared above.
    SetMessages(messages);
    // Printing or displaying data may have moved the tab to page 1 or 2 during the run, so a
    // failed run switches back to page 0.
    if (!ok)
        SetActivePageIndex(0);
}

void TKorvaneScriptingViewModel::CancelScript(QObject*)
{
    if (FScriptEngine)
        FScriptEngine->Cancel();
}

// Asks for a file to open or save. FileName changes only when a file was chosen; without an
// engine, without a dialog handler or on cancel the answer is false and it keeps its value.
bool TKorvaneScriptingViewModel::SelectScriptFile(QString& FileName, bool IsSave)
{
    if (!FScriptEngine)
        return false;
    const QFileInfo current(FileName);
    // The dialog starts in the folder of the current file if that file still exists, else in the
    // folder remembered from the last choice.
    const QString folder = !FileName.isEmpty() && current.exists()
        ? current.absolutePath()
        : KeyValueSettings()->GetValues(u"LastScriptFolder"_s);
    QString chosen = FileName;
    if (!SQLTabDialogs().SelectFile || !SQLTabDialogs().SelectFile(chosen, IsSave, folder, FScriptEngine->GetFileFilter()))
        return false;
    // Only a name without any suffix gets the engine's default one, with or without its dot: for
    // "lua" or ".lua", "report" becomes "report.lua", while "report.v2" stays as it is.
    if (IsSave && QFileInfo(chosen).suffix().isEmpty() && !FScriptEngine->GetDefaultExt().isEmpty()) {
        const QString ext = FScriptEngine->GetDefaultExt();
        chosen += ext.startsWith(u'.') ? ext : u'.' + ext;
    }
    FileName = chosen;
    KeyValueSettings()->SetValues(u"LastScriptFolder"_s, QFileInfo(chosen).absolutePath());
    return true;
}

void TKorvaneScriptingViewModel::Open(const QString& FileName)
{
    QString name = FileName;
    if (name.isEmpty() && !SelectScriptFile(name, false))
        return;
    // The file is read before any state changes, so an exception while reading leaves the current
    // script, name and encoding in place. The detected encoding is kept for SaveAs to write with.
    std::unique_ptr<TEncoding> encoding = DetectFileEncoding(name);
    const QString text = ReadTextFile(name, encoding.get());
    SetScript(text);
    SetEncoding(std::move(encoding));
    // A settings file is loaded as a script without a name: it does not become the tab's file and
    // is not added to the recent scripts.
    if (IsSQLSettingsFile(name)) {
        SetFileName(QString());
    } else {
        SetFileName(name);
        AddRecentItem(name, *KorvaneBaseSettings()->GetRecentScripts());
    }
    // Has to follow SetScript, which marks any non-blank text as unsaved. The extension then
    // selects the language; with any other extension the current one stays.
    SetSaved(true);
    if (IsPascalScriptFile(name))
        SetScriptLanguage(u"Pascal Script"_s);
    else if (IsLuaFile(name))
        SetScriptLanguage(u"Lua"_s);
}

void TKorvaneScriptingViewModel::New()
{
    SetScript(QString());
    SetFileName(QString());
    SetSaved(true);
}

bool TKorvaneScriptingViewModel::SaveAs(const QString& FileName)
{
    QString name = FileName;
    // A cancelled dialog writes nothing and answers the unchanged flag, which is false for a
    // script with unsaved edits.
    if (name.isEmpty() && !SelectScriptFile(name, true))
        return FSaved;
    if (WriteEditorFile(FScript, name, FEncoding.get()))
        SetEncoding(nullptr);
    if (!IsSQLSettingsFile(name)) {
        AddRecentItem(name, *KorvaneBaseSettings()->GetRecentScripts());
        SetFileName(name);
    }
    SetSaved(true);
    return FSaved;
}

// Tells whether the current script may be discarded. A saved script, or no message handler, allows
// it without asking; Yes depends on the save succeeding, and any answer but Yes or No keeps the
// script.
bool TKorvaneScriptingViewModel::CanReplace()
{
    if (FSaved || !SQLTabDialogs().MessageDlg)
        return true;
    switch (SQLTabDialogs().MessageDlg(LoadResString(u"Save script?"_s), true)) {
    case sdrYes:
        return Save();
    case sdrNo:
        return true;
    default:
        return false;
    }
}

void TKorvaneScriptingViewModel::DropFile(QObject*, const QString& FileName)
{
    if (CanReplace())
        Open(FileName);
}

void TKorvaneScriptingViewModel::SetEncoding(std::unique_ptr<TEncoding> value)
{
    FEncoding = std::move(value);
}

void TKorvaneScriptingViewModel::SetFileName(const QString& value)
{
    if (SetPropertyValue(FFileName, value, u"FileName"_s))
        UpdateCaption();
}

void TKorvaneScriptingViewModel::SetSaved(bool value)
{
    if (SetPropertyValue(FSaved, value, u"Saved"_s))
        UpdateCaption();
}

void TKorvaneScriptingViewModel::SetScript(const QString& value)
{
    if (FScript == value)
        return;
    FScript = value;
    NotifyPropertyChanged(u"Script"_s);
    // Changed text counts as saved only when it is blank and has no file name, so an emptied new
    // tab closes without a question but an emptied file does not. Open and New therefore set the
    // flag themselves afterwards.
    SetSaved(FFileName.trimmed().isEmpty() && FScript.trimmed().isEmpty());
    UpdateCaption();
}

void TKorvaneScriptingViewModel::SetScriptLanguage(const QString& value)
{
    if (!SetPropertyValue(FScriptLanguage, value, u"ScriptLanguage"_s))
        return;
    SelectEngine();
}

void TKorvaneScriptingViewModel::SetMessages(const QString& value) { SetPropertyValue(FMessages, value, u"Messages"_s); }
void TKorvaneScriptingViewModel::SetFileNameCaption(const QString& value) { SetPropertyValue(FFileNameCaption, value, u"FileNameCaption"_s); }
void TKorvaneScriptingViewModel::SetFileNameHint(const QString& value) { SetPropertyValue(FFileNameHint, value, u"FileNameHint"_s); }
void TKorvaneScriptingViewModel::SetActivePageIndex(int value) { SetPropertyValue(FActivePageIndex, value, u"ActivePageIndex"_s); }

void TKorvaneScriptingViewModel::SetOutput(const QString& value)
{
    // Set and notified without comparing, unlike the other properties: a script printing the same
    // text twice is reported twice. Empty text does not switch the page.
    FOutput = value;
    NotifyPropertyChanged(u"Output"_s);
    if (!value.isEmpty())
        SetActivePageIndex(1);
}

void TKorvaneScriptingViewModel::SetShowImages(bool value)
{
    if (!SetPropertyValue(FShowImages, value, u"ShowImages"_s))
        return;
    FTable->SetCacheBlobs(value);
    ScheduleRefresh();
}

void TKorvaneScriptingViewModel::SetNumTimeType(TNumTimeType value)
{
    if (SetPropertyValue(FNumTimeType, value, u"NumTimeType"_s))
        ScheduleRefresh();
}

void TKorvaneScriptingViewModel::SetBooleanValues(const QString& value)
{
    if (SetPropertyValue(FBooleanValues, value, u"BooleanValues"_s))
        ScheduleRefresh();
}

void TKorvaneScriptingViewModel::SetMaxBlobSize(int value)
{
    if (SetPropertyValue(FMaxBlobSize, value, u"MaxBlobSize"_s))
        ScheduleRefresh();
}

void TKorvaneScriptingViewModel::SetShowRecordNumbers(bool value)
{
    if (SetPropertyValue(FShowRecordNumbers, value, u"ShowRecordNumbers"_s))
        ScheduleRefresh();
}

bool TKorvaneScriptingViewModel::ShowRecordCount() const { return FTable->RecordCounting(); }
void TKorvaneScriptingViewModel::SetShowRecordCount(bool value) { FTable->SetRecordCounting(value); }

// Queues one refresh for any number of setting changes: three settings changed in a row reload the
// result once. Nothing is queued while the table is closed or in a state other than browsing, such
// as an edit.
void TKorvaneScriptingViewModel::ScheduleRefresh()
{
    if (FRefreshPending || !FTable->Active() || FTable->State() != dsBrowse)
        return;
    FRefreshPending = true;
    FAsync->DoLater(TThreadMethod(this, &TKorvaneScriptingViewModel::RefreshResults), toIfNotQueued);
}

void TKorvaneScriptingViewModel::RefreshResults()
{
    // Closing the table in the middle of a read or of another refresh is avoided by queuing the
    // call again. FRefreshPending stays true meanwhile, so ScheduleRefresh adds no second one.
    if (FRefreshing || FTable->Reading()) {
        FAsync->DoLater(TThreadMethod(this, &TKorvaneScriptingViewModel::RefreshResults), toIfNotQueued);
        return;
    }
    // Cleared before the work starts, so that a setting changed from here on can ask for a refresh
    // of its own.
    FRefreshPending = false;
    FRefreshing = true;
    TControlsDisabled controls(FTable.get());
    // Taken before Close, while the table still has a current row to return to.
    const TBookmark bookmark = FTable->Active() ? FTable->GetBookmark() : TBookmark();
    try {
        if (FTable->Active()) {
            FTable->Close();
            PrepareGridFields(FTable.get(), nullptr, QString(), FShowRecordNumbers);
            FTable->TryGotoBookmark(bookmark);
        }
    } catch (...) {
        FTable->Close();   // a refresh error leaves the result closed
    }
    FRefreshing = false;
}

void TKorvaneScriptingViewModel::UpdateCaption()
{
    QString caption, hint;
    EditorFileCaption(FFileName, FSaved, caption, hint);
    SetFileNameCaption(caption);
    SetFileNameHint(hint);
}

ZEL_REGISTER_CLASS(TKorvaneScriptingViewModel)
ZEL_REGISTER_EVENTS(TKorvaneScriptingViewModel, ZEL_EVENT(TKorvaneScriptingViewModel, BeforeExecute),
                    ZEL_EVENT(TKorvaneScriptingViewModel, OnClearOutput),
                    ZEL_EVENT(TKorvaneScriptingViewModel, OnExecuteBegin),
                    ZEL_EVENT(TKorvaneScriptingViewModel, OnExecuteEnd),
                    ZEL_EVENT(TKorvaneScriptingViewModel, OnCopyBegin),
                    ZEL_EVENT(TKorvaneScriptingViewModel, OnCopyEnd))

namespace {

// The engines are shared by every run; their order is the order of the
// language chooser: Lua first, Pascal Script second.
const TUnitRegistration enginesReg("Korvane.ScriptingViewModel engines", uoRegistrations, [] {
    // One instance of each engine serves the whole program. SelectEngine finds it by GetLanguage,
    // which the names set in Open, "Lua" and "Pascal Script", have to match.
    RegisterScriptEngine(std::make_shared<TLuaScriptEngineExt>());
    RegisterScriptEngine(std::make_shared<TPasScriptEngineExt>());
});

} // namespace
