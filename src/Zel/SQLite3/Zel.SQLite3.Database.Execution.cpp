// The connection's statements: preparing, binding, running a statement,
// a text or a script, the one-value queries, and the hooks around them.
#include "Zel.SQLite3.Database.h"

#include "Zel.Data.BinaryTools.h"
#include "Zel.Data.DB.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.BindValues.h"
#include "Zel.SQLite3.BoundLiterals.h"
#include "Zel.SQLite3.Database.Internal.h"
#include "Zel.SQLite3.NulCharacter.h"
#include "Zel.SQLite3.Parser.h"
#include "Zel.SQLite3.SQLDataSet.h"
#include "Zel.SQLite3.TinyParser.h"
#include "Zel.System.FileTools.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.TextEncoding.h"

#include <QtCore/QScopedValueRollback>
#include <QtCore/QStringEncoder>

#include <cstring>
#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The engine reads a quoted value as the word inside the quotes.
bool SwitchesWritable(const QString& written)
{
    const QString value = UnquoteIdentifier(written);
    return value.compare(u"on"_s, Qt::CaseInsensitive) == 0 || value.compare(u"yes"_s, Qt::CaseInsensitive) == 0
        || value.compare(u"true"_s, Qt::CaseInsensitive) == 0 || value == u"1"_s;
}

// The value written for a PRAGMA writable_schema, or nothing for any other statement.
std::optional<QString> WritableSchemaValue(const QString& sql)
{
    // The first word and the text search are cheap; only a candidate is parsed.
    // Every statement is asked this before it is prepared: a first word that
    // does not begin with a P (no other character has it for its upper case)
    // is not PRAGMA, and is not folded to be compared.
    const qsizetype at = FirstWordStart(sql);
    if (at >= sql.size() || (sql[at] != u'P' && sql[at] != u'p'))
        return std::nullopt;
    if (FirstKeyword(sql) != u"PRAGMA"_s || !sql.contains(u"writable_schema"_s, Qt::CaseInsensitive))
        return std::nullopt;
    const TStatementFacts facts = AskParser(sql);
    if (!facts.IsPragma || facts.PragmaName.compare(u"writable_schema"_s, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return facts.PragmaValue;
}

// The handle a script's walk prepared just now and is about to step, until
// its step begins: a reset of a statement never stepped does nothing (it
// holds no lock and has no error to tell), so the reset of all handles
// before a write passes it over.
[[gnu::tls_model("initial-exec")]] thread_local const TSQLiteSQLHandle* tUnsteppedHandle = nullptr;

} // namespace

// ---------------------------------------------------------------- statements

std::unique_ptr<TSQLiteSQLHandle> TDLSQLiteDatabase::CreateSQLHandle(const QString& sql)
{
    return std::make_unique<TSQLiteSQLHandle>(sql, this);
}

void TDLSQLiteDatabase::Prepare(TSQLiteSQLHandle& handle)
{
    CheckConnected();
    handle.Finalize();
    handle.FSQLHandle = TSQLiteStmt(nullptr, TSQLiteStmtFinalizer{FSQLite3Driver});
    handle.FCurrent = handle.FNext;
    ++handle.FNext;
    const QString statement = handle.CurrentStatement();
    if (statement.isEmpty())
        return;
    PrepareSQLChecked(statement, handle.FSQLHandle);
}

void TDLSQLiteDatabase::ExecuteNext(TSQLiteSQLHandle& handle)
{
    CheckConnected();
    struct TClearSavepoints
    {
        TDLSQLiteDatabase* Db;
        ~TClearSavepoints()
        {
            try {
                if (!Db->GetInTransaction())
                    Db->FSavepoints.Clear();
            } catch (...) {
            }
        }
    } clearSavepoints{this};
    if (!handle.Prepared())
        return;
    const QString statement = handle.CurrentStatement();
    DoBeforeExecute(statement);
    tUnsteppedHandle = nullptr;   // stepped from here on
    MarkUnserializedUse(FSerialized, FDB.get());
    const int rc = Drv().sqlite3_step(handle.Handle());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        // The engine's message is read before the statement goes.
        struct TFinalizeOnExit
        {
            TSQLiteSQLHandle& Handle;
            ~TFinalizeOnExit() { Handle.FKeepPrepared ? Handle.Reset() : Handle.Finalize(); }
        } finalize{handle};
        CheckError(rc, statement, FExecuteParams);
    }
    handle.FKeepPrepared ? handle.Reset() : handle.Finalize();
    DoAfterExecute(statement);
}

void TDLSQLiteDatabase::BindParams(TSQLiteSQLHandle* handle, const TParams* params)
{
    if (!handle)
        throw EAssertionFailed(LoadResString(u"Assertion failure"_s), kUnit);
    if (handle->Prepared())
        BindParamsToStatement(handle->Handle(), params, handle->CurrentStatement());
}

void TDLSQLiteDatabase::BindParamsToStatement(sqlite3_stmt* stmt, const TParams* params, const QString& statementText)
{
    if (!stmt || !params)
        return;
    // Unnamed parameters bind by place: the statement's count is asked once.
    const int count = Drv().sqlite3_bind_parameter_count(stmt);
    for (int i = 0; i < params->Count(); ++i) {
        const TParam& p = (*params)[i];
        const int index = p.Name().isEmpty() ? (i + 1 <= count ? i + 1 : 0) : BoundParamIndex(Drv(), stmt, p.Name(), i + 1);
        if (index == 0)
            continue;
        int rc = SQLITE_OK;
        if (!BindParamValue(Drv(), stmt, index, p, rc))
            throw CreateDatabaseError(LoadResString(u"Unsupported field type in BindParams: "_s) + FieldTypeName(p.DataType()), false);
        if (rc != SQLITE_OK)
            CheckError(rc, statementText);
    }
}

void TDLSQLiteDatabase::ReleaseForWrite()
{
    const QScopedValueRollback<bool> writing(FReleasingForWrite, true);
    ResetHandles();
}

void TDLSQLiteDatabase::ResetHandles()
{
    for (TSQLiteSQLHandle* handle : FSQLHandles) {
        if (handle == tUnsteppedHandle) {
            handle->FLastSteppedRecNo = 0;
            continue;
        }
        handle->Reset();
    }
    ReleaseCursors();
    FLastLockTime = 0;
}

namespace {

// Only a script that begins with DETACH or DROP can need the cursors let go;
// its first statement tells which, so a long script is not parsed whole.
TSQLCommand FirstStatementCommand(QStringView statement)
{
    const TFirstWord word = FirstKeyword(statement);
    if (word != u"DETACH"_s && word != u"DROP"_s)
        return scUnknown;
    return TSQLiteParser::GetParser(statement.toString())->GetMainSQLCommand();
}

// The text ExecuteText walks on this thread: a statement that spans all of
// it (but for blanks and comments after it) is loaded as that text, shared,
// rather than copied out of its view (a script of one long statement is
// then held once).
[[gnu::tls_model("initial-exec")]] thread_local const QString* tWalkedText = nullptr;

// The statement a walk prepares, whose text was looked through for a NUL
// with the whole script (or the piece of it that was read): the prepare
// need not look again.
[[gnu::tls_model("initial-exec")]] thread_local const QChar* tNulFreeStatement = nullptr;

// A statement this long (a value of tens of megabytes typed into one INSERT)
// may take seconds in the engine's prepare and again in a step of only a few
// engine instructions, which never meets the progress handler: it hears one
// report between the two, where the caller may serve its window and stop it.
constexpr qsizetype kLongStatement = 1 << 16;

// The text in UTF-8 for the engine, in a buffer of its own size: a long
// statement is not held in a buffer sized for the worst case (Qt's three
// bytes a character) while the engine copies it.
constexpr qsizetype kExactFrom = 1 << 16;

QByteArray Utf8OfItsOwnSize(QStringView text)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;   // also a lone surrogate's replacement, at most
        }
    }
    QByteArray utf8(bytes, Qt::Uninitialized);
    // Stateless: a high surrogate at the end is replaced, as Qt does, not kept for more text.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    char* end = encoder.appendToBuffer(utf8.data(), text);
    utf8.truncate(end - utf8.constData());
    return utf8;
}

QByteArray SQLTextToUtf8(QStringView text)
{
    if (text.size() < kExactFrom)
        return text.toUtf8();
    return Utf8OfItsOwnSize(text);
}

// The UTF-8 text handed to the engine's prepare, ended by a NUL. A script
// prepares one statement after another: one of ordinary size is written
// into a buffer this thread keeps from one to the next, as SQLTextToUtf8
// would write it. A statement prepared while another is (by what a callback
// of the engine runs meanwhile) gets a buffer of its own, as does a long one.
class TEngineText
{
public:
    explicit TEngineText(QStringView text)
    {
        TBuffer& buffer = tBuffer;
        if (text.size() >= kExactFrom || buffer.Busy) {
            FOwn = SQLTextToUtf8(text);
            FData = FOwn.constData();
            FSize = FOwn.size();
            return;
        }
        // Three bytes at most a UTF-16 unit, and the NUL.
        if (buffer.Bytes.size() < 3 * text.size() + 1)
            buffer.Bytes.resize(3 * text.size() + 1);
        // as QString::toUtf8 writes it: a surrogate without its other half as '?'
        char* end = Utf16ToUtf8Chars(text, buffer.Bytes.data(), lsQuestionMark);
        *end = '\0';
        FData = buffer.Bytes.constData();
        FSize = end - FData;
        FHeld = &buffer;
        buffer.Busy = true;
    }
    ~TEngineText()
    {
        if (FHeld)
            FHeld->Busy = false;
    }
    TEngineText(const TEngineText&) = delete;
    TEngineText& operator=(const TEngineText&) = delete;

    const char* Data() const { return FData; }
    qsizetype Size() const { return FSize; }

private:
    struct TBuffer
    {
        QByteArray Bytes;
        bool Busy = false;
    };
    [[gnu::tls_model("initial-exec")]] static thread_local TBuffer tBuffer;

    QByteArray FOwn;
    const char* FData = nullptr;
    qsizetype FSize = 0;
    TBuffer* FHeld = nullptr;
};

[[gnu::tls_model("initial-exec")]] thread_local TEngineText::TBuffer TEngineText::tBuffer;

// A statement's long literals handed to the engine as bound values: the
// engine's text (each literal a "?") and the values, in UTF-8 as the whole
// text would have been, read by the engine where they stand until the
// statement goes.
struct TBoundLiterals
{
    QString Text;   // the statement's (shared)
    QByteArray EngineText;
    std::vector<QByteArray> Values;
    bool Prepared = false;   // the engine took EngineText
    qsizetype KeptBytes = 0;   // of EngineText, up to the statement's end as the engine found it
};

[[gnu::tls_model("initial-exec")]] thread_local TBoundLiterals* tBoundLiterals = nullptr;

// The connection's limit on a statement's length applies to the text as
// written: a text at or past it is handed over whole, to fail as it would
// (a value past the limit on a value's length is refused at its bind, and the
// text as written goes then too). A library without the call has the
// engine's default, a billion bytes.
qsizetype StatementLengthLimit(const TSQLite3Driver& driver, sqlite3* db)
{
    constexpr int kLimitSqlLength = 1;   // SQLITE_LIMIT_SQL_LENGTH
    constexpr qsizetype kDefault = 1'000'000'000;
    if (!driver.sqlite3_limit || !db)
        return kDefault;
    return driver.sqlite3_limit(db, kLimitSqlLength, -1);
}

bool FindBoundLiterals(const QString& text, qsizetype lengthLimit, TBoundLiterals& bound)
{
    // Each stretch of it is encoded as SQLTextToUtf8 encodes a text this long whole.
    const qsizetype from = BoundLiteralsFrom();
    if (from <= 0 || text.size() < kExactFrom)
        return false;
    const std::vector<TLiteralSpan> spans = FindBindableLiterals(text, from);
    if (spans.empty())
        return false;
    qsizetype written = 0;   // the whole text's UTF-8 size
    qsizetype at = 0;
    const QStringView view(text);
    for (const TLiteralSpan& span : spans) {
        const QByteArray before = Utf8OfItsOwnSize(view.sliced(at, span.From - at));
        bound.EngineText += before;
        bound.EngineText += '?';
        QByteArray value = Utf8OfItsOwnSize(view.sliced(span.From + 1, span.Size - 2));
        written += before.size() + value.size() + 2;
        // A doubled quote is one; no other UTF-8 sequence holds the quote's byte.
        char* out = value.data();
        const char* in = value.constData();
        const char* end = in + value.size();
        while (in < end) {
            *out++ = *in;
            in += (*in == '\'' && in + 1 < end && in[1] == '\'') ? 2 : 1;
        }
        value.truncate(out - value.constData());
        bound.Values.push_back(std::move(value));
        at = span.From + span.Size;
    }
    const QByteArray tail = Utf8OfItsOwnSize(view.sliced(at));
    bound.EngineText += tail;
    written += tail.size();
    if (written >= lengthLimit)
        return false;
    bound.Text = text;
    return true;
}

// In the encodings of the code page table that take a byte a unit (UTF-8,
// the 8-bit sets, the East Asian multi-byte sets, whose later bytes are
// never zero) a NUL character is the zero byte and nothing else: a file with
// no zero byte from where it stands on holds none, and is read through as
// bytes only, not decoded. UTF-16 and UTF-32 have zero bytes everywhere, and
// a decoder known only by its name (code page -1) may make a NUL of other
// bytes: those answer true. The stream is left wherever the look ended.
bool MayHoldNulCharacter(QIODevice& stream, const TEncoding& encoding)
{
    if (encoding.CodePage() < 0 || encoding.CodeUnitBytes() != 1)
        return true;
    constexpr qint64 kBlock = 1 << 20;
    QByteArray block(kBlock, Qt::Uninitialized);
    for (;;) {
        const qint64 got = stream.read(block.data(), kBlock);
        if (got < 0)
            return true;   // the decoding read meets the error as it would
        if (got == 0)
            return false;
        if (std::memchr(block.constData(), 0, std::size_t(got)))
            return true;
    }
}

} // namespace

QString EngineReadingOf(QStringView text)
{
    return QString::fromUtf8(SQLTextToUtf8(text));
}

void TDLSQLiteDatabase::Execute(const QString& sql, const TParams* params)
{
    ExecuteText(sql, params, nullptr);
}

void TDLSQLiteDatabase::Execute(const QString& sql, const TParams* params, TSQLiteSQLHandle& kept)
{
    if (kept.FDatabase != this)
        throw EAssertionFailed(LoadResString(u"Assertion failure"_s), kUnit);
    kept.FKeepPrepared = true;
    ExecuteText(sql, params, &kept);
}

void TDLSQLiteDatabase::ExecuteText(const QString& sql, const TParams* params, TSQLiteSQLHandle* kept)
{
    CheckConnected();
    // The text of the kept statement's last run was looked at whole then (no
    // NUL, one statement): the run again needs only its new values.
    if (kept && kept->Prepared() && !kept->FSingleText.isNull() && kept->FSingleText == sql) {
        // No walk: the run again needs only its new values.
        ExecuteStatements(kept->FSingleCommand, params, TStatementWalk(), kept);
        return;
    }
    // Refused whole, before its first statement runs.
    CheckNoNulCharacter(sql);
    if (kept) {
        kept->FSingleText = QString();
        kept->FInsertTable = QString();
        kept->FInsertColumns.clear();
    }
    // A text that begins with any other word begins with a statement that
    // lets no cursors go; only one that may not is walked to its first statement.
    TSQLCommand command = scUnknown;
    if (const TFirstWord word = FirstKeyword(sql); word == u"" || word == u"DROP" || word == u"DETACH")
        ForEachSQLStatement(sql, [&](QStringView statement) {
            if (!HoldsStatement(statement))
                return true;
            command = FirstStatementCommand(statement);
            return false;
        });
    int statements = 0;
    const QScopedValueRollback<const QString*> walked(tWalkedText, &sql);
    // A text of one statement (as the SQL tab hands on each statement of a
    // script it has split) is run as the walk would run it, without the walk.
    const qsizetype lone = LoneStatementSize(sql);
    ExecuteStatements(command, params, [&](const std::function<bool(QStringView)>& visit) {
        if (lone >= 0) {
            const QStringView statement = QStringView(sql).first(lone);
            if (kept)
                statements += HoldsStatement(statement) ? 1 : 0;
            visit(statement);
            return;
        }
        ForEachSQLStatement(sql, [&](QStringView statement) {
            // counted only for a kept handle, which keeps a text of one statement
            if (kept)
                statements += HoldsStatement(statement) ? 1 : 0;
            return visit(statement);
        });
    }, kept);
    if (kept && statements == 1 && kept->Prepared()) {
        kept->FSingleText = sql;
        kept->FSingleCommand = command;
    }
}

void TDLSQLiteDatabase::Execute(QIODevice& Stream, const TEncoding& Encoding)
{
    Execute(Stream, Encoding, TScriptRun());
}

void TDLSQLiteDatabase::Execute(QIODevice& Stream, const TEncoding& Encoding, const TScriptRun& Run)
{
    CheckConnected();
    const qint64 start = Stream.isSequential() ? 0 : Stream.pos();
    // A script with a NUL character is refused before its first statement
    // runs: a file is read through once for it and then run from where it
    // began. A pipe cannot be read twice; there a piece with a NUL is
    // refused as it is read, so nothing after the NUL runs or is dropped.
    if (!Stream.isSequential() && MayHoldNulCharacter(Stream, Encoding)) {
        if (!Stream.seek(start))
            throw CreateDatabaseError(Stream.errorString(), false);
        TTextReader scanText(Stream, Encoding);
        TNulCharacterScan scan;
        QString piece;
        while (!scan.Found() && scanText.Read(piece)) {
            scan.Feed(piece);
            piece.clear();
        }
        if (!Stream.seek(start))
            throw CreateDatabaseError(Stream.errorString(), false);
        if (scan.Found())
            throw CreateDatabaseError(scan.Message(), false);
    } else if (!Stream.isSequential() && !Stream.seek(start)) {
        throw CreateDatabaseError(Stream.errorString(), false);
    }
    TTextReader text(Stream, Encoding);
    text.SetStrict(Run.StrictDecoding);
    // The splitter would take a NUL for the end of the text and drop what
    // follows it: each piece is looked at as it is read, before any
    // statement of it runs. The text before an undecodable byte is handed
    // on as unfinished, so its complete statements run and the one the
    // byte stands in does not: the next read raises.
    TNulCharacterScan pieces;
    TSQLStatementReader reader([&](QString& piece) {
        if (text.InvalidByte() >= 0)
            throw CreateDatabaseError(LoadResString(u"The script is not valid %s text at byte %d"_s,
                                          {QString::fromLatin1(Encoding.Name()), QString::number(text.InvalidByte())}),
                false);
        const qsizetype from = piece.size();
        const bool more = text.Read(piece);
        if (pieces.Feed(QStringView(piece).mid(from)))
            throw CreateDatabaseError(pieces.Message(), false);
        return more || text.InvalidByte() >= 0;
    });
    QStringView first;
    bool any = false;
    while (!any && reader.Next(first))
        any = HoldsStatement(first);
    qint64 statementsRun = 0;
    const auto runOne = [&](const std::function<bool(QStringView)>& visit, QStringView statement) {
        if (!HoldsStatement(statement))
            return true;
        visit(statement);
        ++statementsRun;
        return !Run.AfterStatement || Run.AfterStatement(Stream.pos() - start, statementsRun);
    };
    // The first statement stays valid until the reader is asked for the next.
    ExecuteStatements(any ? FirstStatementCommand(first) : scUnknown, nullptr,
                      [&](const std::function<bool(QStringView)>& visit) {
        if (!any || !runOne(visit, first))
            return;
        QStringView statement;
        while (reader.Next(statement) && runOne(visit, statement)) {
        }
    });
}

void TDLSQLiteDatabase::ExecuteStatements(TSQLCommand FirstCommand, const TParams* params, const TStatementWalk& Walk,
    TSQLiteSQLHandle* kept)
{
    const TSQLCommand command = FirstCommand;
    if (command == scDetach || command == scDropIndex || command == scDropTable || command == scDropTrigger
        || command == scDropView) {
        ReleaseCursors();
        if (command == scDetach)
            FStatementCache.Clear();
    }
    BeginHold();
    struct TEndHold
    {
        TDLSQLiteDatabase* Db;
        ~TEndHold() { Db->EndHold(); }
    } endHold{this};
    // Step errors name the parameters too.
    const TParams* outerParams = FExecuteParams;
    FExecuteParams = params;
    struct TRestoreParams
    {
        const TParams*& Slot;
        const TParams* Value;
        ~TRestoreParams() { Slot = Value; }
    } restoreParams{FExecuteParams, outerParams};
    // The script is walked statement by statement, so its size decides only
    // the text's own memory; segments of only blanks and comments (such as
    // the line break after the last semicolon) are not statements.
    // Listeners hear of the script's changes once, after its last statement
    // or the one that failed, not after each of its statements.
    struct TScriptChangeCheck
    {
        TDLSQLiteDatabase* Db;
        bool Outer = Db->FRunningScript;
        int Uncaught = std::uncaught_exceptions();
        ~TScriptChangeCheck() noexcept(false)
        {
            Db->FRunningScript = Outer;
            if (Outer || !std::exchange(Db->FScriptChangeDue, false))
                return;
            if (std::uncaught_exceptions() == Uncaught) {
                Db->CheckForChanges();
                return;
            }
            try {
                Db->CheckForChanges();
            } catch (...) {
            }
        }
    } scriptChangeCheck{this};
    FRunningScript = true;
    // A reused statement keeps the values of its last run: every parameter
    // starts as NULL, as in a freshly prepared one, unless the new values set
    // each of them by place anyway (a loader's rows).
    const auto startAsPrepared = [&](sqlite3_stmt* stmt, QStringView text) {
        const int count = Drv().sqlite3_bind_parameter_count(stmt);
        bool allByPlace = params && params->Count() >= count;
        for (int i = 0; allByPlace && i < count; ++i)
            allByPlace = (*params)[i].Name().isEmpty();
        if (allByPlace)
            return;
        for (int i = count; i > 0; --i)
            if (const int rc = Drv().sqlite3_bind_null(stmt, i); rc != SQLITE_OK)
                CheckError(rc, text.toString());
    };
    if (!Walk) {
        // The kept statement run again with the text of its last run, which
        // was looked at whole then (no NUL, one statement).
        startAsPrepared(kept->Handle(), kept->FItems.front());
        if (params && params->Count() > 0)
            BindParamsToStatement(kept->Handle(), params, kept->FItems.front());
        ExecuteNext(*kept);
        return;
    }
    std::unique_ptr<TSQLiteSQLHandle> own;
    TSQLiteSQLHandle* handle = kept;
    if (!handle) {
        own = CreateSQLHandle(QString());
        handle = own.get();
    }
    // The handle holds a copy of each statement's text for the messages and
    // events of its run. Two buffers take turns for the copies: the one of
    // the statement before last, once nothing else holds it (its run and
    // what kept its text are done), is written over in place rather than
    // allocated again. One still shared (a listener kept the text, or the
    // facts of the last run are read from it) gets a buffer of its own.
    QString copies[2];
    std::size_t turn = 0;
    const auto copyOf = [&](QStringView statement) -> const QString& {
        constexpr qsizetype kReusedUpTo = 4096;
        QString& copy = copies[turn ^= 1];
        const qsizetype size = statement.size();
        if (!copy.isDetached() || copy.capacity() > kReusedUpTo || size > copy.capacity()) {
            copy = QString();
            // room for the longer statements that follow; a long one is not kept
            if (size <= kReusedUpTo)
                copy.reserve(qMin(kReusedUpTo, qMax<qsizetype>(256, size + size / 4)));
        }
        copy.resize(size);
        std::memcpy(copy.data(), statement.data(), std::size_t(size) * sizeof(QChar));
        return copy;
    };
    Walk([&](QStringView statement) {
        if (!HoldsStatement(statement))
            return true;
        bool longStatement = false;
        bool preparedNow = false;
        TBoundLiterals literals;
        if (kept && kept->Prepared() && kept->FItems.size() == 1 && kept->FItems.front() == statement) {
            startAsPrepared(kept->Handle(), statement);
        } else {
            const QString* whole = tWalkedText;
            const bool spansWhole = whole && statement.data() == whole->constData()
                && (statement.size() == whole->size() || !HoldsStatement(QStringView(*whole).sliced(statement.size())));
            handle->Load(spansWhole ? *whole : copyOf(statement));
            longStatement = statement.size() >= kLongStatement;
            // Not for a handle kept for runs with new values, nor beside the caller's parameters.
            const bool offer = longStatement && !kept && !(params && params->Count() > 0)
                && FindBoundLiterals(handle->Items().front(), StatementLengthLimit(Drv(), Handle()), literals);
            const QScopedValueRollback<TBoundLiterals*> offered(tBoundLiterals, offer ? &literals : nullptr);
            const QScopedValueRollback<const QChar*> looked(tNulFreeStatement, handle->Items().front().constData());
            Prepare(*handle);
            preparedNow = true;
        }
        const auto bindLiterals = [&] {
            for (std::size_t k = 0; k < literals.Values.size(); ++k) {
                const QByteArray& value = literals.Values[k];
                if (Drv().sqlite3_bind_text(handle->Handle(), int(k + 1), value.constData(), int(value.size()),
                        SQLITE_STATIC) != SQLITE_OK)
                    return false;
            }
            return true;
        };
        if (literals.Prepared && !bindLiterals()) {
            // The engine refused a value (a library built with lower limits):
            // the text as written goes, to run or fail as it would.
            literals.Prepared = false;
            handle->FSQLHandle = TSQLiteStmt(nullptr, TSQLiteStmtFinalizer{FSQLite3Driver});
            PrepareSQLChecked(handle->CurrentStatement(), handle->FSQLHandle);
        }
        // The statement goes (ExecuteNext finalizes the handle of its own)
        // before the values it reads where they stand. What a statement run
        // meanwhile (by what the progress report served) told is told again.
        struct TForget
        {
            TSQLiteSQLHandle& Handle;
            bool Bound;
            TBoundStatementText Outer = tBoundStatement;
            ~TForget()
            {
                if (Bound)
                    Handle.Finalize();
                tBoundStatement = Outer;
            }
        } forget{*handle, literals.Prepared};
        if (literals.Prepared) {
            // What follows the statement's end in the engine's text follows it
            // in the text as written too: it lies after the last literal.
            const QByteArrayView engine(literals.EngineText);
            const qsizetype after = QString::fromUtf8(engine.sliced(literals.KeptBytes)).size();
            tBoundStatement = {handle->Handle(), engine.first(literals.KeptBytes),
                QStringView(literals.Text).first(literals.Text.size() - after)};
        }
        if (params && params->Count() > 0)
            BindParams(handle, params);
        if (longStatement && handle->Prepared() && !ReportProgress()) {
            // Stopped there, the statement ends as an interrupted step does:
            // the engine's own message, and its own undoing (which inside a
            // transaction may roll the transaction back), before it has done
            // any of the statement's work.
            struct TStopAtFirstCheck
            {
                TDLSQLiteDatabase& Db;
                ~TStopAtFirstCheck()
                {
                    if (Db.FDB)
                        Db.Drv().sqlite3_progress_handler(Db.FDB.get(), kProgressSteps, &ProgressCallback, &Db);
                }
            } stop{*this};
            // For this step the engine asks at every check and hears "stop"
            // at the first, which comes before the statement's first row. (A
            // connection closed by what the report served has nothing to step.)
            if (FDB)
                Drv().sqlite3_progress_handler(FDB.get(), 1, [](void*) { return 1; }, nullptr);
            ExecuteNext(*handle);
            return true;
        }
        // (A long statement's report served events since its prepare: its handle is reset as any other.)
        const QScopedValueRollback<const TSQLiteSQLHandle*> unstepped(tUnsteppedHandle,
            preparedNow && !longStatement ? handle : nullptr);
        ExecuteNext(*handle);
        return true;
    });
}

void TDLSQLiteDatabase::Execute(const QString& sql, const QVariantList& values)
{
    TParams params;
    for (const QVariant& v : values) {
        TParam& p = params.Add();
        switch (v.typeId()) {
        case QMetaType::Int: case QMetaType::LongLong: case QMetaType::UInt: case QMetaType::Short:
        case QMetaType::UShort: case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar:
        case QMetaType::Long: case QMetaType::ULong: case QMetaType::ULongLong:
            p.SetAsLargeInt(v.toLongLong());
            break;
        case QMetaType::Bool:
            p.SetAsBoolean(v.toBool());
            break;
        case QMetaType::Double: case QMetaType::Float:
            p.SetAsFloat(v.toDouble());
            break;
        case QMetaType::QString: case QMetaType::QChar:
            p.SetAsString(v.toString());
            p.SetDataType(ftString);
            break;
        case QMetaType::QByteArray:
            // Bytes are a BLOB; binding them as NULL would drop the caller's data silently.
            p.SetAsBytes(v.toByteArray());
            break;
        default:
            break;   // no value: binds NULL
        }
    }
    Execute(sql, &params);
}

void TDLSQLiteDatabase::GetParamNames(const QString& sql, QStringList& paramNames)
{
    paramNames.clear();
    if (!Connected())
        return;
    TSQLiteStmt stmt(nullptr, TSQLiteStmtFinalizer{FSQLite3Driver});
    if (PrepareSQL(sql, stmt) != SQLITE_OK || !stmt)
        return;
    const int count = Drv().sqlite3_bind_parameter_count(stmt.get());
    for (int i = 1; i <= count; ++i) {
        const char* name = Drv().sqlite3_bind_parameter_name(stmt.get(), i);
        paramNames.append(name ? QString::fromUtf8(name) : QString());
    }
}

void TDLSQLiteDatabase::CreateParams(const QString& sql, TParams& params)
{
    params.Clear();
    QStringList names;
    GetParamNames(sql, names);
    for (const QString& name : std::as_const(names))
        params.Add(name);
}

IRecordSetPtr TDLSQLiteDatabase::GetRecordSet(const QString& sql)
{
    IRecordSetPtr rs = CreateRecordSet();
    const std::unique_ptr<TSQLiteSQLHandle> handle = CreateSQLHandle(sql);
    Prepare(*handle);
    sqlite3_stmt* stmt = handle->Handle();
    if (!stmt)
        return rs;
    const int columns = Drv().sqlite3_column_count(stmt);
    for (int c = 0; c < columns; ++c)
        rs->AddField(SQLiteText16(Drv().sqlite3_column_name16(stmt, c)));
    const QString statement = handle->CurrentStatement();
    for (;;) {
        const int rc = Drv().sqlite3_step(stmt);
        if (rc != SQLITE_ROW) {
            CheckError(rc, statement);
            break;
        }
        rs->Append();
        const int row = rs->GetRecordCount() - 1;
        for (int c = 0; c < columns; ++c) {
            const void* text = Drv().sqlite3_column_text16(stmt, c);
            rs->SetValue(row, c, SQLiteText16(text, text ? Drv().sqlite3_column_bytes16(stmt, c) : 0));
        }
    }
    return rs;
}

QString TDLSQLiteDatabase::QueryFirstValue(const QString& sql)
{
    if (!Connected())
        return {};
    TSQLiteStmt stmt(nullptr, TSQLiteStmtFinalizer{FSQLite3Driver});
    PrepareSQLChecked(sql, stmt);
    if (!stmt)
        return {};
    const int rc = Drv().sqlite3_step(stmt.get());
    CheckError(rc, sql);
    if (rc != SQLITE_ROW)
        return {};
    const void* text = Drv().sqlite3_column_text16(stmt.get(), 0);
    return SQLiteText16(text, text ? Drv().sqlite3_column_bytes16(stmt.get(), 0) : 0);
}

QString TDLSQLiteDatabase::QueryFirstValueReused(const QString& sql)
{
    if (!Connected())
        return {};
    TCachedStatement stmt(FStatementCache, sql);
    PrepareCached(stmt, sql);
    if (!stmt)
        return {};
    const int rc = Drv().sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        // The error (a lock another process holds, a schema change) is read
        // first; the statement is reset and only then finalised, and nothing
        // touches it after that.
        try {
            CheckError(rc, sql);
        } catch (...) {
            Drv().sqlite3_reset(stmt.get());
            stmt.Discard();   // prepared again next time
            throw;
        }
        return {};
    }
    if (rc != SQLITE_ROW)
        return {};
    // read before the statement goes back to the cache, which resets it
    const void* text = Drv().sqlite3_column_text16(stmt.get(), 0);
    return SQLiteText16(text, text ? Drv().sqlite3_column_bytes16(stmt.get(), 0) : 0);
}

void TDLSQLiteDatabase::QueryColumnValues(const QString& sql, QStringList& list, int column)
{
    CheckConnected();
    TSQLiteStmt stmt(nullptr, TSQLiteStmtFinalizer{FSQLite3Driver});
    PrepareSQLChecked(sql, stmt);
    if (!stmt)
        return;
    for (;;) {
        const int rc = Drv().sqlite3_step(stmt.get());
        if (rc != SQLITE_ROW) {
            CheckError(rc, sql);
            break;
        }
        const void* text = Drv().sqlite3_column_text16(stmt.get(), column);
        list.append(SQLiteText16(text, text ? Drv().sqlite3_column_bytes16(stmt.get(), column) : 0));
    }
}

void TDLSQLiteDatabase::DropTable(const QString& tableName)
{
    Execute(u"drop table %1"_s.arg(QuoteQualifiedName(tableName)));
}

void TDLSQLiteDatabase::DropView(const QString& viewName)
{
    Execute(u"drop view %1"_s.arg(QuoteQualifiedName(viewName)));
}

void TDLSQLiteDatabase::CheckWritableSchema(const QString& sql)
{
    const std::optional<QString> value = WritableSchemaValue(sql);
    if (!value)
        return;
    if (SwitchesWritable(*value) && !FDefensiveSuspended) {
        Drv().sqlite3_db_config(FDB.get(), SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
        FDefensiveSuspended = true;
    }
}

int TDLSQLiteDatabase::PrepareSQL(const QString& sql, TSQLiteStmt& stmt)
{
    CheckConnected();
    CheckWritableSchema(sql);
    DoBeforePrepare(sql);
    const bool looked = tNulFreeStatement && sql.constData() == tNulFreeStatement;
    if (!looked && sql.contains(QChar(0))) {
        // The engine would read the text only up to the NUL and run the rest
        // of the statement cut off: it never sees such a text.
        stmt = TSQLiteStmt(nullptr, TSQLiteStmtFinalizer{FSQLite3Driver});
        FLastErrorByteOffset = -1;
        DoAfterPrepare(sql, SQLITE_ERROR);
        return kNulCharacterInSQL;
    }
    sqlite3_stmt* raw = nullptr;
    // Handed over in UTF-8: from UTF-16 the engine would first convert into
    // a buffer of twice the text's size.
    int rc = SQLITE_OK;
    TBoundLiterals* bound = tBoundLiterals;
    if (bound && bound->Text.constData() == sql.constData() && bound->Text.size() == sql.size()) {
        MarkUnserializedUse(FSerialized, FDB.get());
        const char* tail = nullptr;
        rc = Drv().sqlite3_prepare_v2(FDB.get(), bound->EngineText.constData(), int(bound->EngineText.size()) + 1,
            &raw, &tail);
        bound->Prepared = rc == SQLITE_OK && raw;
        bound->KeptBytes = tail ? qsizetype(tail - bound->EngineText.constData()) : bound->EngineText.size();
        if (!bound->Prepared && raw)
            Drv().sqlite3_finalize(raw);
        if (!bound->Prepared)
            raw = nullptr;   // the text as written then fails as it fails
    }
    if (!bound || !bound->Prepared) {
        TEngineText utf8(sql);
        const int bytes = utf8.Size() < std::numeric_limits<int>::max() ? int(utf8.Size()) + 1 : -1;
        MarkUnserializedUse(FSerialized, FDB.get());
        rc = Drv().sqlite3_prepare_v2(FDB.get(), utf8.Data(), bytes, &raw, nullptr);
    }
    stmt = TSQLiteStmt(raw, TSQLiteStmtFinalizer{FSQLite3Driver});
    FLastErrorByteOffset = rc != SQLITE_OK ? Drv().sqlite3drv_get_error_byte_offset(FDB.get()) : -1;
    DoAfterPrepare(sql, rc);
    return rc;
}

void TDLSQLiteDatabase::PrepareSQLChecked(const QString& sql, TSQLiteStmt& stmt)
{
    const int rc = PrepareSQL(sql, stmt);
    if (rc == kNulCharacterInSQL)
        CheckNoNulCharacter(sql);
    CheckError(rc, sql);
}


void TDLSQLiteDatabase::PrepareCached(TCachedStatement& stmt, const QString& sql)
{
    MarkUnserializedUse(FSerialized, FDB.get());
    if (stmt)
        return;
    TSQLiteStmt prepared(nullptr, TSQLiteStmtFinalizer{FSQLite3Driver});
    PrepareSQLChecked(sql, prepared);
    stmt.Adopt(std::move(prepared));
}

bool TDLSQLiteDatabase::IsPreparableSQL(const QString& sql)
{
    CheckConnected();
    TSQLiteStmt stmt(nullptr, TSQLiteStmtFinalizer{FSQLite3Driver});
    return PrepareSQL(sql, stmt) == SQLITE_OK;
}

bool TDLSQLiteDatabase::IsValidSQL(const QString& sql)
{
    CheckConnected();
    TSQLiteStmt stmt(nullptr, TSQLiteStmtFinalizer{FSQLite3Driver});
    if (PrepareSQL(sql, stmt) != SQLITE_OK)
        return false;
    if (stmt && TSQLiteParser::GetParser(sql)->IsSelectSQL())
        return IsSQLiteSuccess(Drv().sqlite3_step(stmt.get()));
    return true;
}

void TDLSQLiteDatabase::CheckValidSQL(const QString& sql)
{
    CheckConnected();
    TSQLiteStmt stmt(nullptr, TSQLiteStmtFinalizer{FSQLite3Driver});
    PrepareSQLChecked(sql, stmt);
}

QString TDLSQLiteDatabase::SyntaxErrorMessage(const QString& sql)
{
    CheckConnected();
    TSQLiteStmt stmt(nullptr, TSQLiteStmtFinalizer{FSQLite3Driver});
    const int rc = PrepareSQL(sql, stmt);
    if (rc == SQLITE_OK)
        return {};
    if (rc == kNulCharacterInSQL) {
        TNulCharacterScan scan;
        scan.Feed(sql);
        return scan.Message();
    }
    const QString message = Drv().sqlite3drv_get_error_msg(FDB.get(), rc);
    return message.contains(u"syntax error"_s, Qt::CaseInsensitive) ? message : QString();
}

QString TDLSQLiteDatabase::IntegrityCheck()
{
    CheckConnected();
    QStringList lines;
    QueryColumnValues(u"pragma integrity_check"_s, lines, 0);
    QString result;
    for (const QString& line : std::as_const(lines))
        result += line + u"\r\n"_s;
    return result;
}

QString TDLSQLiteDatabase::FixFilterExpression(const QString& filterExpression, const TDataSet& dataSet) const
{
    // Dates, times and GUIDs are stored in a text form the grid's filter does
    // not compare; naming one keeps the filter in memory.
    QStringList names;
    const TFields& fields = dataSet.Fields();
    for (int i = 0; i < fields.Count(); ++i) {
        const TField* field = fields[i];
        switch (field->DataType()) {
        case ftDate: case ftTime: case ftDateTime: case ftGuid:
            names.append(field->FieldName());
            break;
        default:
            // an aliased column is filtered under a name the table does not know
            if (IsAliasedField(field))
                names.append(field->FieldName());
            break;
        }
    }
    return FilterToWhereClause(filterExpression, names);
}

void TDLSQLiteDatabase::DoBeforePrepare(const QString& sql)
{
    if (BeforePrepare)
        BeforePrepare(this, RedactEncryptionKeys(sql));
}

void TDLSQLiteDatabase::DoAfterPrepare(const QString& sql, int errorCode)
{
    if (AfterPrepare)
        AfterPrepare(this, RedactEncryptionKeys(sql), errorCode);
}

namespace {

// The facts of a statement about to run or just run. A kept statement run
// row after row hands the same text (the same characters, shared) to both
// hooks of every run: its facts are read from the text once. Only the kinds
// whose facts are their kind alone are kept, with the text they were read
// from, whose characters cannot change while they are shared; a long text
// is not kept alive for it.
TStatementFacts FactsOfRun(const QString& sql)
{
    struct TLast
    {
        QString Text;
        TSQLCommand Command = scUnknown;
    };
    [[gnu::tls_model("initial-exec")]] thread_local TLast last;
    if (!last.Text.isNull() && sql.constData() == last.Text.constData() && sql.size() == last.Text.size()) {
        TStatementFacts facts;
        facts.Command = last.Command;
        return facts;
    }
    TStatementFacts facts = StatementFacts(sql);
    const TSQLCommand command = facts.Command;
    if ((command == scInsert || command == scUpdate || command == scDelete) && sql.data_ptr().isMutable()
        && sql.size() < kLongStatement) {
        last.Text = sql;
        last.Command = command;
    }
    return facts;
}

} // namespace

void TDLSQLiteDatabase::DoBeforeExecute(const QString& sql)
{
    if (FactsOfRun(sql).Command != scSelect) {
        const QScopedValueRollback<bool> writing(FReleasingForWrite, true);
        ResetHandles();
    }
    if (BeforeExecute)
        BeforeExecute(this, RedactEncryptionKeys(sql));
}

void TDLSQLiteDatabase::DoAfterExecute(const QString& sql)
{
    const TStatementFacts facts = FactsOfRun(sql);
    const TSQLCommand command = facts.Command;
    // Only a PRAGMA can change the encoding; other statements are not searched.
    if (command == scPragma && sql.contains(u"encoding"_s, Qt::CaseInsensitive))
        FEncoding.reset();
    switch (command) {
    case scAttach:
        FEncryptionKeys.insert(facts.DatabaseName, facts.EncryptionKey);
        break;
    case scCommit:
    case scEnd:   // END is COMMIT by another name
        FSavepoints.Clear();
        FCommittedChanges = GetTotalChanges();
        FCommittedSchemaVersion = CurrentSchemaVersion();
        break;
    case scDetach:
        FEncryptionKeys.remove(facts.DatabaseName);
        break;
    case scPragma: {
        if (Drv().sqlite3drv_supports_encryption() || Drv().sqlite3drv_supports_encryption_v2()) {
            // A key given for a schema is that schema's key.
            const QString schema = facts.PragmaSchema.isEmpty() ? u"main"_s : facts.PragmaSchema;
            if (facts.PragmaName.compare(u"key"_s, Qt::CaseInsensitive) == 0
                || facts.PragmaName.compare(u"rekey"_s, Qt::CaseInsensitive) == 0)
                FEncryptionKeys.insert(schema, SQLLiteralToBytes(facts.PragmaValue));
            else if (facts.PragmaName.compare(u"hexkey"_s, Qt::CaseInsensitive) == 0
                || facts.PragmaName.compare(u"hexrekey"_s, Qt::CaseInsensitive) == 0)
                FEncryptionKeys.insert(schema, SQLLiteralToBytes(u"x'"_s + UnquoteIdentifier(facts.PragmaValue) + u'\''));
        }
        if (facts.PragmaName.compare(u"writable_schema"_s, Qt::CaseInsensitive) == 0 && FDefensiveSuspended
            && !SwitchesWritable(facts.PragmaValue)) {
            Drv().sqlite3_db_config(FDB.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
            FDefensiveSuspended = false;
        }
        break;
    }
    case scRelease:
        FSavepoints.Release(facts.SavepointName);
        break;
    case scRollback:
        FSavepoints.Rollback(facts.SavepointName);
        break;
    case scSavepoint:
        FSavepoints.Savepoint(facts.SavepointName);
        break;
    default:
        break;
    }
    switch (command) {
    case scAttach: case scCreateTable: case scCreateView: case scCreateVirtualTable: case scDetach:
    case scDropTable: case scDropView:
        RefreshDatabases();
        break;
    default:
        break;
    }
    if (AfterExecute)
        AfterExecute(this, RedactEncryptionKeys(sql));
    if (FChangeLockCount == 0 && command != scPragma && command != scSelect) {
        if (FRunningScript)
            FScriptChangeDue = true;
        else
            CheckForChanges();
    }
}
