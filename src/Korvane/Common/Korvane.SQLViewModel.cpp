#include "Korvane.SQLViewModel.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.GridTools.h"
#include "Korvane.Tools.h"
#include "Zel.Data.BinaryTools.h"
#include "Zel.DbCommon.Params.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.SQLite3.NulCharacter.h"
#include "Zel.SQLite3.Parser.h"
#include "Zel.SQLite3.ParserTools.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.SQLite3.TinyParser.h"
#include "Zel.SQLite3.Types.h"
#include "Zel.System.Application.h"
#include "Zel.System.Async.h"
#include "Zel.System.Classes.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Korvane.Folders.h"
#include "Zel.System.Encoding.h"
#include "Zel.System.FileTools.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.TextEncoding.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <string>

using namespace Qt::StringLiterals;

namespace {

QString ExtendedSyntaxError()
{
    return LoadResString(u"Extended syntax error"_s);
}

// Walks a text, carrying the state of a literal, a quoted name or a block
// comment (' " ` ] or * for a block comment, 0 outside) in and out, so lines
// walked one by one go on from each other. The walk stops, answering true,
// at the first character of codeStops (a literal, its terminating zero not
// among them) that stands outside them. The inside of a literal, a quoted
// name or a comment is passed over by one search for its end, not character
// by character: most of a script of INSERTs is literals.
template <std::size_t N>
bool ScanText(QStringView text, char16_t& quote, const char16_t (&codeStops)[N])
{
    char16_t stops[N + 6] = {u'-', u'/', u'\'', u'"', u'`', u'['};
    for (std::size_t k = 0; k < N; ++k)
        stops[6 + k] = codeStops[k];
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        if (quote == u'*') {
            const qsizetype close = text.indexOf(u"*/", i);
            if (close < 0)
                return false;
            quote = 0;
            i = close + 2;
            continue;
        }
        if (quote) {
            const qsizetype close = FindNearChar(text, quote, i);
            if (close < 0)
                return false;
            if (quote != u']' && close + 1 < n && text.at(close + 1).unicode() == quote) {
                i = close + 2;   // a doubled quote stays inside
                continue;
            }
            quote = 0;
            i = close + 1;
            continue;
        }
        i = FindFirstOf(text, i, stops);
        if (i >= n)
            break;
        const char16_t c = text.at(i).unicode();
        const char16_t next = i + 1 < n ? text.at(i + 1).unicode() : 0;
        if (c == u'-' && next == u'-') {
            i = text.indexOf(u'\n', i);   // a line comment ends with the line
            if (i < 0)
                break;
        } else if (c == u'/' && next == u'*') {
            quote = u'*';
            ++i;
        } else if (c == u'\'' || c == u'"' || c == u'`') {
            quote = c;
        } else if (c == u'[') {
            quote = u']';
        } else if (std::char_traits<char16_t>::find(codeStops, N - 1, c)) {
            return true;
        }
        ++i;
    }
    return false;
}

// Whether a line of text begins, after blanks, with ".": only such a line
// can be an extended command.
bool HoldsDotLine(QStringView text)
{
    for (qsizetype dot = text.indexOf(u'.'); dot >= 0; dot = text.indexOf(u'.', dot + 1)) {
        qsizetype lineStart = dot;
        while (lineStart > 0 && text.at(lineStart - 1) != u'\n' && text.at(lineStart - 1).isSpace())
            --lineStart;
        if (lineStart == 0 || text.at(lineStart - 1) == u'\n')
            return true;
    }
    return false;
}

// The statements of text[from, to), a run of SQL lines, as ranges of the
// text. (Inside a literal, a quoted name or a block comment, a line that
// begins with "." is text, not a command: the caller carries the scan state
// from line to line.)
void AppendStatements(const QString& text, qsizetype from, qsizetype to, std::vector<TSQLTextRange>& items)
{
    const QStringView whole(text);
    ForEachSQLStatement(whole.sliced(from, to - from), [&](QStringView statement) {
        items.push_back({qsizetype(statement.data() - whole.data()), statement.size()});
        return true;
    });
}

bool IsSQLView(QStringView item)
{
    for (const QChar ch : item) {
        const char16_t c = ch.unicode();
        const bool decides = c == u'*' || c == u'-' || c == u'/' || c == u'_' || c == u'.'
            || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
        if (decides)
            return c != u'.';
    }
    return true;
}

// The text of an item for the connection. An item that makes up most of
// the text and is followed only by blanks and comments shares the text's
// buffer, what follows included, so a script of one long statement is not
// held twice while it runs: the end of the shared part is the text's own
// end, so its terminating zero is there too. Any other item is a copy of
// its range: a short one kept by a cache must not hold a long text's buffer.
QString ItemText(const QString& text, const TSQLTextRange& item, bool shareTail)
{
    const qsizetype end = item.From + item.Size;
    if (item.From == 0 && end == text.size())
        return text;
    if (shareTail && item.Size >= text.size() / 2 && text.data_ptr().isMutable()
        && !HoldsStatement(QStringView(text).sliced(end))) {
        QString::DataPointer tail(text.data_ptr());   // a counted reference, no copy
        tail.setBegin(tail.data() + item.From);
        tail.size = text.size() - item.From;
        return QString(std::move(tail));
    }
    return text.sliced(item.From, item.Size);
}

// The entry "name=value" of the parameter cache, -1 when none.
qsizetype CacheIndex(const QStringList& cache, const QString& name)
{
    for (qsizetype i = 0; i < cache.size(); ++i)
        if (cache[i].size() > name.size() && cache[i].at(name.size()) == u'=' && cache[i].startsWith(name))
            return i;
    return -1;
}

bool ParseCNumber(const QString& text, double& value)
{
    bool ok = false;
    value = QLocale::c().toDouble(text, &ok);
    return ok;
}

} // namespace

TSQLTabDialogs& SQLTabDialogs()
{
    static TSQLTabDialogs* dialogs = new TSQLTabDialogs{
        [](const QString&, const QString&, QString&) { return false; },
        [](const QString&, bool question) { return question ? sdrCancel : sdrOK; },
        [](const QString&) { return false; },
        [](QString&, bool, const QString&, const QString&) { return false; },
    };
    return *dialogs;
}

bool HoldsParameter(const QString& sql)
{
    // Only a parameter's first character outside literals, quoted names and
    // comments makes the statement worth tokenizing: most statements of a
    // script hold none.
    char16_t quote = 0;
    const bool mayHold = ScanText(sql, quote, u"?:@$");
    if (!mayHold)
        return false;
    TTokenizer tokens;
    tokens.SetText(sql);
    for (int i = 0; i < tokens.TokenCount(); ++i)
        if (tokens.Tokens(i)->FTokenType == ttParam)
            return true;
    return false;
}

std::vector<TSQLTextRange> SplitSQLRanges(const QString& Text)
{
    // The lines are walked as views of the text, and the SQL between two
    // command lines is split where it stands: nothing of the text is copied.
    // A text without a line that could be a command is one run of SQL, split
    // once without walking its lines.
    std::vector<TSQLTextRange> items;
    if (!HoldsDotLine(Text)) {
        AppendStatements(Text, 0, Text.size(), items);
        return items;
    }
    char16_t quote = 0;   // the scan state at the start of the line
    qsizetype pendingStart = -1;   // where the SQL lines not yet split begin
    qsizetype lineStart = 0;
    for (;;) {
        qsizetype lineEnd = Text.indexOf(u'\n', lineStart);
        const bool last = lineEnd < 0;
        if (last)
            lineEnd = Text.size();
        const QStringView line = QStringView(Text).sliced(lineStart, lineEnd - lineStart);
        const bool inText = quote != 0;
        ScanText(line, quote, u"");
        if (!inText && line.trimmed().startsWith(u'.')) {
            if (pendingStart >= 0)
                AppendStatements(Text, pendingStart, lineStart - 1, items);
            pendingStart = -1;
            items.push_back({lineStart, line.size()});
        } else if (pendingStart < 0) {
            pendingStart = lineStart;
        }
        if (last)
            break;
        lineStart = lineEnd + 1;
    }
    if (pendingStart >= 0)
        AppendStatements(Text, pendingStart, Text.size(), items);
    return items;
}

QStringList SplitSQLText(const QString& Text)
{
    QStringList items;
    for (const TSQLTextRange& item : SplitSQLRanges(Text))
        items.append(Text.mid(item.From, item.Size));
    return items;
}

bool IsSQLText(const QString& Item)
{
    return IsSQLView(Item);
}

void SetParamFromText(const QString& Text, TParam& Param)
{
    bool ok = false;
    if (Text.compare(u"NULL"_s, Qt::CaseInsensitive) == 0) {
        Param.Clear();
        Param.SetBound(true);
    } else if (Text.size() >= 2 && Text.front() == u'\'' && Text.back() == u'\'') {
        Param.SetAsString(Text.mid(1, Text.size() - 2));   // inner doubled quotes stay doubled
    } else if (Text.size() >= 3 && (Text.front() == u'X' || Text.front() == u'x') && Text.at(1) == u'\''
               && Text.back() == u'\'') {
        Param.SetAsBytes(SQLLiteralToBytes(Text));
    } else if (HasLeadingZero(Text)) {
        Param.SetAsString(Text);
    } else if (const qint64 n = Text.toLongLong(&ok); ok) {
        Param.SetAsLargeInt(n);
    } else if (double d = 0; ParseCNumber(Text, d)) {
        Param.SetAsFloat(d);
    } else {
        Param.SetAsString(Text);
    }
}

TKorvaneSQLViewModel::TKorvaneSQLViewModel(QObject* parent)
    : TViewModel(parent), FDataSet(std::make_unique<TDLQuery>())
{
    FDataSet->SetKeysetPaging(true);
    FDataSet->SetCacheBlobs(false);
    UpdateCaption();
    FAsync = CreateAsync();
    QPointer<TKorvaneSQLViewModel> self(this);
    FAsync->DoEvery([self] {
        if (!self)
            return false;
        if (self->Selected())
            try {
                self->CheckRefresh();
            } catch (...) {
                // errors of the periodic check are ignored
            }
        return true;
    }, 100);
}

TKorvaneSQLViewModel::~TKorvaneSQLViewModel()
{
    FAsync.reset();
}

bool SelectSQLScriptFile(QString& FileName, bool IsSave)
{
    const QString filter = LoadResString(u"SQL files"_s) + u" (*.sql)|*.sql|"_s + LoadResString(u"All files"_s)
        + u" (*.*)|*.*"_s;
    const QFileInfo current(FileName);
    const QString folder = !FileName.isEmpty() && current.exists()
        ? current.absolutePath()
        : KeyValueSettings()->GetValues(u"LastSQLScriptFolder"_s);
    QString chosen = FileName;
    if (!SQLTabDialogs().SelectFile(chosen, IsSave, folder, filter))
        return false;
    FileName = chosen;
    KeyValueSettings()->SetValues(u"LastSQLScriptFolder"_s, QFileInfo(chosen).absolutePath());
    return true;
}

bool IsSQLSettingsFile(const QString& FileName)
{
    const QString folder = QFileInfo(QFileInfo(FileName).absolutePath()).canonicalFilePath();
    for (const QString& data : {GetCommonDataFolder(), GetUserDataFolder()}) {
        const QString settings = QFileInfo(data + u"Settings"_s).canonicalFilePath();
        if (!settings.isEmpty() && folder == settings)
            return true;
    }
    return false;
}

bool WriteEditorFile(const QString& Text, const QString& FileName, const TEncoding* Encoding)
{
    const QString folder = QFileInfo(FileName).absolutePath();
    if (!QDir().mkpath(folder))
        throw Exception(LoadResString(u"Failed to create folder: "_s) + folder);
    // The file's encoding stays only when it holds the whole text; otherwise
    // the text is written as a new one, in UTF-8.
    const bool dropped = Encoding && Encoding->GetString(Encoding->GetBytes(Text)) != Text;
    WriteTextFile(Text, FileName, dropped ? nullptr : Encoding);
    return dropped;
}

void EditorFileCaption(const QString& FileName, bool Saved, QString& Caption, QString& Hint)
{
    Caption = FileName.isEmpty() ? LoadResString(u"<Untitled>"_s) : QFileInfo(FileName).fileName();
    Hint = FileName;
    if (!Saved) {
        Caption.prepend(u'*');
        if (!Hint.isEmpty())
            Hint.prepend(u'*');
    }
}

void TKorvaneSQLViewModel::SetEncoding(std::unique_ptr<TEncoding> value)
{
    FEncoding = std::move(value);
    NotifyPropertyChanged(u"Encoding"_s);
}

void TKorvaneSQLViewModel::Open(const QString& FileName)
{
    QString name = FileName;
    if (name.isEmpty() && !SelectSQLScriptFile(name, false))
        return;
    std::unique_ptr<TEncoding> encoding = DetectFileEncoding(name);
    const QString text = ReadTextFile(name, encoding.get());
    SetSQL(text);
    SetEncoding(std::move(encoding));
    if (IsSQLSettingsFile(name)) {
        SetFileName(QString());
    } else {
        SetFileName(name);
        AddRecentItem(name, *KorvaneBaseSettings()->GetRecentSQLScripts());
    }
    SetSaved(true);
}

bool TKorvaneSQLViewModel::SaveAs(const QString& FileName)
{
    QString name = FileName;
    if (name.isEmpty() && !SelectSQLScriptFile(name, true))
        return false;
    if (WriteEditorFile(FSQL, name, FEncoding.get()))
        SetEncoding(nullptr);
    if (!IsSQLSettingsFile(name)) {
        AddRecentItem(name, *KorvaneBaseSettings()->GetRecentSQLScripts());
        SetFileName(name);
    }
    SetSaved(true);
    return FSaved;
}

bool TKorvaneSQLViewModel::CanClose()
{
    if (FSaved)
        return true;
    switch (SQLTabDialogs().MessageDlg(LoadResString(u"Save SQL script?"_s), true)) {
    case sdrYes:
        return Save();
    case sdrNo:
        return true;
    default:
        return false;
    }
}

void TKorvaneSQLViewModel::DropFile(QObject*, const QString& FileName)
{
    if (CanClose())
        Open(FileName);
}

void TKorvaneSQLViewModel::SetSQL(const QString& value)
{
    if (FSQL == value)
        return;
    FSQL = value;
    NotifyPropertyChanged(u"SQL"_s);
    SetSaved(FFileName.trimmed().isEmpty() && QStringView(FSQL).trimmed().isEmpty());   // no copy of a long text
    if (FSelectedSQL.isEmpty())
        SetSelectedSQL(FSQL);
    UpdateCaption();
}

void TKorvaneSQLViewModel::SetSelectedSQL(const QString& value) { SetPropertyValue(FSelectedSQL, value, u"SelectedSQL"_s); }
void TKorvaneSQLViewModel::SetCurrentSQLLine(const QString& value) { SetPropertyValue(FCurrentSQLLine, value, u"CurrentSQLLine"_s); }
void TKorvaneSQLViewModel::SetFileNameCaption(const QString& value) { SetPropertyValue(FFileNameCaption, value, u"FileNameCaption"_s); }
void TKorvaneSQLViewModel::SetFileNameHint(const QString& value) { SetPropertyValue(FFileNameHint, value, u"FileNameHint"_s); }
void TKorvaneSQLViewModel::SetQueryStatus(const QString& value) { SetPropertyValue(FQueryStatus, value, u"QueryStatus"_s); }
void TKorvaneSQLViewModel::SetRecordNumberStatus(const QString& value) { SetPropertyValue(FRecordNumberStatus, value, u"RecordNumberStatus"_s); }
void TKorvaneSQLViewModel::SetRowsAffectedStatus(const QString& value) { SetPropertyValue(FRowsAffectedStatus, value, u"RowsAffectedStatus"_s); }

void TKorvaneSQLViewModel::SetMetadata(TDLSQLiteMetadata* value)
{
    if (FMetadata == value)
        return;
    FMetadata = value;
    if (value && value->Database()) {
        FSchemaVersion = value->Database()->SchemaVersion();
        FDataVersion = value->Database()->DataVersion();
        FTotalChanges = value->Database()->GetTotalChanges();
    }
    NotifyPropertyChanged(u"Metadata"_s);
    // The statuses tell of a run on one database: another database clears
    // them. "None" does not: a schema refresh hands the open-database list's
    // current item through none and back, and a closed database's last run
    // is still what the status bar said.
    if (value && value != FStatusMetadata) {
        FStatusMetadata = value;
        ClearStatuses();
    }
}

void TKorvaneSQLViewModel::SetShowImages(bool value)
{
    if (FShowImages == value)
        return;
    FShowImages = value;
    NotifyPropertyChanged(u"ShowImages"_s);
    FDataSet->SetCacheBlobs(value);
    if (ResultOpenInBrowse())
        RefreshQuery();
}

void TKorvaneSQLViewModel::SetShowRecordNumbers(bool value)
{
    if (FShowRecordNumbers == value)
        return;
    FShowRecordNumbers = value;
    NotifyPropertyChanged(u"ShowRecordNumbers"_s);
    if (ResultOpenInBrowse())
        RefreshQuery();
}

bool TKorvaneSQLViewModel::ResultOpenInBrowse() const
{
    return FDataSet->Active() && FDataSet->State() == dsBrowse;
}

void TKorvaneSQLViewModel::SetNumTimeType(TNumTimeType value)
{
    if (FNumTimeType == value)
        return;
    FNumTimeType = value;
    NotifyPropertyChanged(u"NumTimeType"_s);
    if (ResultOpenInBrowse())
        ScheduleRefresh();
}

void TKorvaneSQLViewModel::SetBooleanValues(const QString& value)
{
    if (FBooleanValues == value)
        return;
    FBooleanValues = value;
    NotifyPropertyChanged(u"BooleanValues"_s);
    if (ResultOpenInBrowse())
        ScheduleRefresh();
}

void TKorvaneSQLViewModel::SetMaxBlobSize(int value)
{
    if (FMaxBlobSize == value)
        return;
    FMaxBlobSize = value;
    NotifyPropertyChanged(u"MaxBlobSize"_s);
    if (ResultOpenInBrowse())
        ScheduleRefresh();
}

bool TKorvaneSQLViewModel::ShowRecordCount() const
{
    return FDataSet->RecordCounting();
}

void TKorvaneSQLViewModel::SetShowRecordCount(bool value)
{
    FDataSet->SetRecordCounting(value);
}

void TKorvaneSQLViewModel::TypeMappingsChanged(QObject*)
{
    if (ResultOpenInBrowse())
        ScheduleRefresh();
}

void TKorvaneSQLViewModel::MetadataChange(QObject* Sender)
{
    auto* changed = qobject_cast<TDLSQLiteMetadata*>(Sender);
    if (!KorvaneBaseSettings()->GetAutoRefreshData() || FRefreshPending || !changed || !FDataSet->Active()
        || changed->Database() != FDataSet->Database() || FDataSet->State() != dsBrowse
        || !IsSingleRowStatement(FDataSet->Database()))
        return;
    CheckRefresh();
}

bool TKorvaneSQLViewModel::IsSingleRowStatement(TDLSQLiteDatabase* db) const
{
    QStringList statements;
    SplitSQLStatements(FDataSet->SQLText(), statements);
    return statements.size() < 2 && db->HasSQLCursor(FDataSet->SQLText());
}

void TKorvaneSQLViewModel::SetFileName(const QString& value)
{
    if (FFileName == value)
        return;
    FFileName = value;
    NotifyPropertyChanged(u"FileName"_s);
    UpdateCaption();
}

void TKorvaneSQLViewModel::SetSaved(bool value)
{
    if (FSaved == value)
        return;
    FSaved = value;
    NotifyPropertyChanged(u"Saved"_s);
    UpdateCaption();
}

void TKorvaneSQLViewModel::SetSelected(bool Value)
{
    TViewModel::SetSelected(Value);
    ClearStatuses();
}

void TKorvaneSQLViewModel::UpdateCaption()
{
    QString caption, hint;
    EditorFileCaption(FFileName, FSaved, caption, hint);
    SetFileNameCaption(caption);
    SetFileNameHint(hint);
    SetTitle(caption);
}

void TKorvaneSQLViewModel::ClearStatuses()
{
    SetQueryStatus(QString());
    SetRecordNumberStatus(QString());
    SetRowsAffectedStatus(QString());
}

void TKorvaneSQLViewModel::ExecuteSQL() { ExecuteSQLText(FSelectedSQL); }
void TKorvaneSQLViewModel::ExecuteSQLCurrentLine() { ExecuteSQLText(FCurrentSQLLine); }
void TKorvaneSQLViewModel::ExecuteSQLCurrentStatement() { ExecuteSQLText(GetCurrentSQLStatement()); }

QString TKorvaneSQLViewModel::GetCurrentSQLStatement()
{
    QString sql;
    if (OnGetCurrentSQLStatement)
        OnGetCurrentSQLStatement(this, sql);
    return sql;
}

void TKorvaneSQLViewModel::ExplainQueryPlan()
{
    if (OnExplainQueryPlan)
        OnExplainQueryPlan(this);
}

void TKorvaneSQLViewModel::ShowSQLResults()
{
    if (OnShowSQLResults)
        OnShowSQLResults(this);
}

void TKorvaneSQLViewModel::FormatSQL()
{
    SetSQL(FormatSQLScript(FSQL));   // a parse error propagates and keeps the text
}

void TKorvaneSQLViewModel::ExecuteSQLText(const QString& Text)
{
    FAborted = false;
    if (OnQueryStarted)
        OnQueryStarted(this);
    struct TStopped
    {
        TKorvaneSQLViewModel* Self;
        ~TStopped()
        {
            if (Self->OnQueryStopped)
                Self->OnQueryStopped(Self);
        }
    } stopped{this};
    if (Text.isEmpty() || !FMetadata)
        return;
    TDLSQLiteMetadata* metadata = FMetadata;
    TDLSQLiteDatabase* db = metadata->Database();
    metadata->BeginUpdate();
    std::exception_ptr failure;
    QString errorText;   // the statement error that ended the run, shown in the status
    qint64 startChanges = 0;
    qint64 changesBeforeError = -1;   // the statements' changes before the one that failed
    try {
        SetQueryStatus(LoadResString(u"Executing query..."_s));
        FTimer.Start();
        startChanges = db->GetTotalChanges();
        FDataSet->SetDatabase(db);
        // The run's changes are looked for once, after its last statement,
        // not by two version queries after each of its statements.
        db->DisableChangeNotifications();
        struct TChangesChecked
        {
            TDLSQLiteDatabase* Db;
            bool Done = false;
            void Check()
            {
                Done = true;
                try {
                    Db->EnableChangeNotifications();
                } catch (const ESQLiteException&) {
                    // A lock met after the run (its own error already
                    // shown): the next check catches up.
                }
            }
            ~TChangesChecked()
            {
                if (Done)
                    return;
                try {
                    Db->EnableChangeNotifications();
                } catch (...) {
                }
            }
        } changesChecked{db};
        // The run holds the text it was given: the items are its ranges and
        // stay valid whatever the editor does with its own while a message
        // is up.
        const QString text = Text;
        // The engine would cut a statement at a NUL character and run what
        // is left of it: such a text is refused whole, before anything runs.
        TNulCharacterScan nul;
        if (nul.Feed(text)) {
            if (OnSQLErrorPosition)
                OnSQLErrorPosition(this, text, int(nul.Offset()) + 1, 1);
            FTimer.Pause();
            SQLTabDialogs().MessageDlg(nul.Message(), false);
            FTimer.Resume();
        }
        std::vector<TSQLTextRange> items;
        if (!nul.Found())
            for (const TSQLTextRange& item : SplitSQLRanges(text)) {
                const QStringView view = QStringView(text).sliced(item.From, item.Size);
                const QStringView trimmed = view.trimmed();
                if (!trimmed.isEmpty())
                    items.push_back({item.From + qsizetype(trimmed.data() - view.data()), trimmed.size()});
            }
        const auto itemView = [&](std::size_t i) { return QStringView(text).sliced(items[i].From, items[i].Size); };
        // Each item is classified once per run.
        std::vector<bool> isSQL;
        for (std::size_t i = 0; i < items.size(); ++i)
            isSQL.push_back(IsSQLView(itemView(i)));
        // A statement the engine cannot prepare now is no result: it fails
        // where it runs, after the statements before it, with its error shown.
        const auto returnsRows = [&](std::size_t i) {
            try {
                return db->HasSQLCursor(ItemText(text, items[i], true));
            } catch (const ESQLiteException&) {
                return false;
            }
        };
        qsizetype resultItem = -1;
        for (qsizetype i = qsizetype(items.size()) - 1; i >= 0 && resultItem < 0; --i)
            if (isSQL[std::size_t(i)] && returnsRows(std::size_t(i)))
                resultItem = i;
        TParams runParams;
        bool cancelled = false;
        for (std::size_t i = 0; i < items.size(); ++i) {
            // Each statement of a script of short ones ends before the engine's
            // progress handler is first due: asked here, the strip shows and
            // its Stop ends the run between two statements. Asked before the
            // first one too: a long statement of few steps (one INSERT of a
            // long value) never meets the handler, and a long text has taken
            // a while to look through by then, so the strip shows while it runs.
            if (!FAborted && !cancelled && !db->ReportProgress())
                FAborted = true;
            if (FAborted || cancelled)
                break;
            const qint64 statementStart = db->GetTotalChanges();
            try {
                // The result's text stays with the dataset: a copy of its own,
                // not a share of the whole script.
                const bool openResult = qsizetype(i) == resultItem;
                const QString item = ItemText(text, items[i], !openResult);
                if (isSQL[i])
                    ExecuteStatement(item, runParams, openResult, cancelled);
                else
                    ExecuteExtendedCommand(item, runParams);
            } catch (const std::exception& e) {
                changesBeforeError = statementStart;
                ReportErrorPosition(e, text, items[i].From);
                const auto* reported = dynamic_cast<const Exception*>(&e);
                if (!dynamic_cast<const ESQLiteException*>(&e) && !dynamic_cast<const ESQLUserError*>(&e))
                    throw;
                errorText = reported->Message();
                FTimer.Pause();
                SQLTabDialogs().MessageDlg(reported->Message(), false);
                FTimer.Resume();
                break;
            }
        }
        if (cancelled)
            FAborted = true;   // a cancelled prompt ends the run as aborted
        changesChecked.Check();
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        if (failure && errorText.isEmpty())
            errorText = ExceptionMessage(failure);
        // After an error the status shows it, and counts only the rows of
        // the statements before the failed one: its own were rolled back.
        const bool aborted = FAborted || FDataSet->Aborted();
        if (!errorText.isEmpty())
            SetQueryStatus(errorText);
        else
            SetQueryStatus(LoadResString(aborted ? u"Query aborted after "_s : u"Query executed in "_s)
                + FormatMilliseconds(FTimer.Total()));
        const qint64 total = changesBeforeError >= 0 ? changesBeforeError : db->GetTotalChanges();
        const qint64 changed = total - startChanges;
        SetRowsAffectedStatus(LoadResString(changed == 1 ? u"%d row affected, %d total"_s
                                                         : u"%d rows affected, %d total"_s,
            {QString::number(changed), QString::number(total)}));
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    metadata->EndUpdate();
    if (failure)
        std::rethrow_exception(failure);
}

void TKorvaneSQLViewModel::ExecuteStatement(const QString& sql, TParams& runParams, bool openResult, bool& cancelled)
{
    TDLSQLiteDatabase* db = FMetadata->Database();
    TParams params;
    if (HoldsParameter(sql))
        db->CreateParams(sql, params);
    for (int i = 0; i < params.Count(); ++i)
        if (TParam* given = runParams.FindParam(params[i].Name())) {
            const QString name = params[i].Name();   // SQLite's spelling binds
            params[i] = *given;
            params[i].SetName(name);
            params[i].SetBound(true);
        }
    if (params.Count() > 0 && !TSQLiteParser::GetParser(sql)->IsExplainSQL()) {
        for (int i = 0; i < params.Count(); ++i) {
            TParam& p = params[i];
            if (p.Bound())
                continue;
            FTimer.Pause();
            const qsizetype cached = CacheIndex(FParamCache, p.Name());
            QString value = cached >= 0 ? FParamCache[cached].mid(p.Name().size() + 1) : QString();
            const bool ok = SQLTabDialogs().InputQuery(LoadResString(u"Missing parameter value"_s),
                LoadResString(u"Please enter the value for "_s) + p.Name() + u":"_s, value);
            if (!ok) {
                cancelled = true;
                FTimer.Resume();
                return;
            }
            SetParamFromText(value, p);
            p.SetBound(true);
            if (const qsizetype at = CacheIndex(FParamCache, p.Name()); at >= 0)
                FParamCache[at] = p.Name() + u'=' + value;
            else
                FParamCache.append(p.Name() + u'=' + value);
            FTimer.Resume();
        }
    }
    if (openResult) {
        // The result's columns come from the schema as the statements before
        // left it: their changes are looked for now.
        try {
            db->EnableChangeNotifications();
        } catch (...) {
            db->DisableChangeNotifications();   // still held for the rest of the run
            throw;
        }
        db->DisableChangeNotifications();
        FDataSet->SetFilter(QString());
        FDataSet->SetFiltered(false);
        FDataSet->SetSQLText(sql);
        FDataSet->SetParams(params);
        PrepareGridFields(FDataSet.get(), nullptr, QString(), FShowRecordNumbers);
        RememberVersions();
    } else {
        db->Execute(sql, &params);
    }
}

void TKorvaneSQLViewModel::ExecuteExtendedCommand(const QString& line, TParams& runParams)
{
    TTokenizer tokens;
    tokens.SetText(line);
    if (tokens.TokenCount() == 0 || tokens.Tokens(0)->FTokenType != ttDot)
        throw ESQLUserError(ExtendedSyntaxError());
    int n = tokens.TokenCount();
    if (tokens.Tokens(n - 1)->FTokenType == ttSemicolon)
        --n;
    const auto word = [&](int i, const QString& w) {
        return tokens.Tokens(i - 1)->FValue.compare(w, Qt::CaseInsensitive) == 0;
    };
    if (n == 3 && word(2, u"RESET"_s) && word(3, u"PARAMS"_s)) {
        runParams.Clear();
        return;
    }
    if (n == 6) {
        TToken* value = tokens.Tokens(5);
        // A sign makes an expression, not a value: in SQL "-1" is two tokens,
        // so the line is malformed (the light tokenizer keeps it one word).
        if (value->FTokenType != ttLiteral && (value->FValue.startsWith(u'-') || value->FValue.startsWith(u'+')))
            throw ESQLUserError(ExtendedSyntaxError());
        if (word(2, u"SET"_s) && word(3, u"PARAM"_s) && tokens.Tokens(3)->FTokenType == ttParam && word(5, u"="_s)
            && (value->FTokenType == ttNumber || value->FTokenType == ttLiteral || word(6, u"NULL"_s))) {
            const QString name = tokens.Tokens(3)->FValue;
            TParam* p = runParams.FindParam(name);
            if (!p)
                p = &runParams.Add(name);
            if (word(6, u"NULL"_s)) {
                p->Clear();
            } else if (value->FTokenType == ttLiteral) {
                SetParamFromText(value->FValue, *p);
            } else {
                double d = 0;
                if (!ParseCNumber(value->FValue, d))
                    throw EConvertError(LoadResString(u"'%s' is not a valid floating point value"_s, {value->FValue}));
                p->SetAsFloat(d);
            }
        }
        return;   // six tokens of another form do nothing
    }
    throw ESQLUserError(ExtendedSyntaxError());
}

void TKorvaneSQLViewModel::ReportErrorPosition(const std::exception& e, const QString& executed, qsizetype itemStart)
{
    const auto* sqlite = dynamic_cast<const ESQLiteException*>(&e);
    if (!OnSQLErrorPosition || !sqlite || sqlite->ErrorOffset() <= 0)
        return;
    OnSQLErrorPosition(this, executed, int(itemStart) + sqlite->ErrorOffset(), sqlite->ErrorLength());
}

void TKorvaneSQLViewModel::RememberVersions()
{
    TDLSQLiteDatabase* db = FDataSet->Database();
    if (!db)
        return;
    FSchemaVersion = db->SchemaVersion();
    FDataVersion = db->DataVersion();
    FTotalChanges = db->TotalChanges();
}

void TKorvaneSQLViewModel::CheckRefresh()
{
    if (!SQLTabDialogs().IsFormActive(QString()))
        return;
    if (!KorvaneBaseSettings()->GetAutoRefreshData() || FRefreshPending)
        return;
    if (!ResultOpenInBrowse())
        return;
    TDLSQLiteDatabase* db = FDataSet->Database();
    if (!db)
        return;
    if (!IsSingleRowStatement(db))
        return;
    if (db->SchemaVersion() == FSchemaVersion && db->DataVersion() == FDataVersion
        && db->TotalChanges() == FTotalChanges)
        return;
    if (!IsGridInplaceEditorFocused())
        ScheduleRefresh();
}

void TKorvaneSQLViewModel::ScheduleRefresh()
{
    FRefreshPending = true;
    FAsync->DoLater(TThreadMethod(this, &TKorvaneSQLViewModel::RefreshQuery), toIfNotQueued);
}

void TKorvaneSQLViewModel::RefreshQuery()
{
    if (!SQLTabDialogs().IsFormActive(QString()) && !SQLTabDialogs().IsFormActive(u"Settings_Editor"_s)) {
        // Neither form active: asked again shortly, the pending flag kept,
        // so automatic refresh does not stay off.
        FAsync->DoAfter(TThreadMethod(this, &TKorvaneSQLViewModel::RefreshQuery), 100, toIfNotQueued);
        return;
    }
    if (FRefreshing || FDataSet->Reading()) {
        FAsync->DoLater(TThreadMethod(this, &TKorvaneSQLViewModel::RefreshQuery), toIfNotQueued);
        return;
    }
    TDLSQLiteDatabase* db = FDataSet->Database();
    if (db) {
        FRefreshing = true;
        const QString schemaVersion = db->SchemaVersion();
        const QString dataVersion = db->DataVersion();
        const qint64 totalChanges = db->TotalChanges();
        TControlsDisabled controls(FDataSet.get());
        const TBookmark bookmark = FDataSet->Active() ? FDataSet->GetBookmark() : TBookmark();
        try {
            if (db->IsPreparableSQL(FDataSet->SQLText()) && FDataSet->Active()) {
                FDataSet->SetKeepOrderClause(true);
                FDataSet->Close();
                FDataSet->SetCacheBlobs(FShowImages);
                PrepareGridFields(FDataSet.get(), nullptr, QString(), FShowRecordNumbers);
            } else {
                FDataSet->Close();
            }
        } catch (...) {
            FDataSet->Close();   // a refresh error closes the result
        }
        if (FDataSet->Active())
            FDataSet->TryGotoBookmark(bookmark);
        FRefreshing = false;
        FSchemaVersion = schemaVersion;
        FDataVersion = dataVersion;
        FTotalChanges = totalChanges;
    }
    FRefreshPending = false;
}

ZEL_REGISTER_CLASS(TKorvaneSQLViewModel)
ZEL_REGISTER_EVENTS(TKorvaneSQLViewModel, ZEL_EVENT(TKorvaneSQLViewModel, OnGetCurrentSQLStatement),
                    ZEL_EVENT(TKorvaneSQLViewModel, OnQueryStarted), ZEL_EVENT(TKorvaneSQLViewModel, OnQueryStopped),
                    ZEL_EVENT(TKorvaneSQLViewModel, OnShowSQLResults),
                    ZEL_EVENT(TKorvaneSQLViewModel, OnExplainQueryPlan),
                    ZEL_EVENT(TKorvaneSQLViewModel, OnSQLErrorPosition))

namespace {

const TUnitRegistration eventSourcesReg("Korvane.SQLViewModel event sources", uoRegistrations, [] {
    RegisterEventHandler<TGetSQLEventSourceInfo, TGetSQLEvent>();
    RegisterEventHandler<TSQLErrorPositionEventSourceInfo, TSQLErrorPositionEvent>();
});

} // namespace
