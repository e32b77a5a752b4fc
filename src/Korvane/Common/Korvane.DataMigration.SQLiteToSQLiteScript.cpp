/*
 * Turns a transfer between SQLite databases into a SQL script on a QIODevice, writing each
 * statement as text instead of running it. Execute frames the run with the preamble, the
 * foreign-key switches and an optional transaction, while the overrides put a heading before the
 * base class's work on an object. Text from statements, rows and headings gathers in FBuffer,
 * which Flush encodes and sends to the stream. FCurrentObject names the object being written, so
 * an encoding error can tell where it arose. The encoding, the stream and the source database must
 * be set before Execute.
 */
#include "Korvane.DataMigration.SQLiteToSQLiteScript.h"

#include "Zel.Data.BinaryTools.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Api.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.SQLite3.ParserTools.h"
#include "Zel.SQLite3.SQLClasses.h"
#include "Zel.SQLite3.SQLGen.h"
#include "Zel.System.Application.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.TextEncoding.h"

#include <QtCore/QFileDevice>
#include <QtCore/QIODevice>

using namespace Qt::StringLiterals;

namespace {

constexpr const char* kUnit = "Korvane.DataMigration.SQLiteToSQLiteScript";
// Characters held before they are encoded and written.
constexpr qsizetype kFlushSize = 1 << 18;
// The type code SQLite itself gives a blob value, matched in WriteRecord.
constexpr int SQLITE_BLOB_TYPE = 4;

const TUnitRegistration unitReg("Korvane.DataMigration.SQLiteToSQLiteScript", uoRegistrations + 3, [] {
    RegisterDataMigrationService(DataMigrationServiceClassOf<TSQLiteToSQLiteScript>());
});

// A text literal. A NUL character, which would end the statement for the
// engine and for the script's reader, and a carriage return, which the
// sqlite3 shell drops before a line feed, are written as char(0) and
// char(13) between quoted pieces.
void AppendTextLiteral(QString& out, const QString& text)
{
    // Start of the piece not yet written. For a, CR, LF, b the loop stops at index 1, writes the
    // piece a and then char(13), and sets this to 2; the line feed and b follow as the last piece.
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c != 0 && c != u'\r')
            continue;
        AppendQuotedText(out, QStringView(text).sliced(from, i - from), u'\'');
        out += c == 0 ? u"||char(0)||"_s : u"||char(13)||"_s;
        from = i + 1;
    }
    // Runs even when nothing is left, so that the expression does not end in a dangling || after a
    // final NUL or carriage return.
    AppendQuotedText(out, QStringView(text).sliced(from), u'\'');
}

} // namespace

// ---------------------------------------------------------------- options

TSQLiteToSQLiteScriptOptions::TSQLiteToSQLiteScriptOptions(QObject* parent) : TSQLiteToSQLiteOptions(parent)
{
}

TSQLiteToSQLiteScriptOptions::~TSQLiteToSQLiteScriptOptions() = default;

// Keeps a clone, so the caller's object is not referred to afterwards. Null clears the encoding,
// and Execute then refuses to start.
void TSQLiteToSQLiteScriptOptions::SetEncoding(const TEncoding* value)
{
    FEncoding = value ? value->Clone() : nullptr;
}

// ---------------------------------------------------------------- service

TSQLiteToSQLiteScript::TSQLiteToSQLiteScript(QObject* parent)
    : TSQLiteToSQLite(std::make_unique<TSQLiteToSQLiteScriptOptions>(), parent)
{
}

TSQLiteToSQLiteScript::~TSQLiteToSQLiteScript() = default;

TClass TSQLiteToSQLiteScript::DestClass()
{
    return &QIODevice::staticMetaObject;
}

TSQLiteToSQLiteScriptOptions* TSQLiteToSQLiteScript::Options() const
{
    // The cast holds because the constructor hands the base class an options object of this type.
    return static_cast<TSQLiteToSQLiteScriptOptions*>(TSQLiteToSQLite::Options());
}

QIODevice* TSQLiteToSQLiteScript::DestStream() const
{
    return static_cast<QIODevice*>(Dest());
}

void TSQLiteToSQLiteScript::SetDestStream(QIODevice* value)
{
    SetDest(value);
}

void TSQLiteToSQLiteScript::Flush()
{
    if (FBuffer.isEmpty())
        return;
    QIODevice& stream = *DestStream();
    const QByteArray bytes = Options()->Encoding()->GetBytes(FBuffer);
    // Emptied before the write, so that text the stream refused is not sent a second time when
    // Execute flushes its closing lines.
    FBuffer.clear();
    // A short write is tried again for the rest, so that a refusal comes
    // with the stream's reason ("No space left on device").
    for (qsizetype written = 0; written < bytes.size();) {
        const qint64 n = stream.write(bytes.constData() + written, bytes.size() - written);
        // Zero counts as a refusal too; otherwise a stream that takes nothing would keep this loop
        // running forever.
        if (n <= 0)
            throw Exception(stream.errorString());
        written += n;
    }
    // A file device has a buffer of its own, so a full disk may show only when that is flushed.
    if (auto* file = qobject_cast<QFileDevice*>(&stream); file && !file->flush())
        throw Exception(stream.errorString());
}

void TSQLiteToSQLiteScript::WriteScriptText(const QString& Text)
{
    if (Text.isEmpty())
        return;
    const TEncoding& encoding = *Options()->Encoding();
    // Checked here and not in Flush, because by then the buffer can hold text of several objects
    // and FCurrentObject would no longer tell which one failed.
    if (!encoding.CanEncode(Text))
        throw Exception(LoadResString(u"A value of %s cannot be written in %s."_s,
                                      {FCurrentObject, QString::fromLatin1(encoding.Name())}));
    FBuffer += Text;
    // The text is appended whole before the size is tested, so a surrogate pair within it is never
    // split between two encodings. The buffer can therefore pass the limit: 262,000 characters
    // plus 500 make 262,500, over 262,144, and all of them are flushed.
    if (FBuffer.size() >= kFlushSize)
        Flush();
}

void TSQLiteToSQLiteScript::WriteScriptLine(const QString& Text)
{
    WriteScriptText(Text);
    WriteScriptText(u"\r\n"_s);
}

void TSQLiteToSQLiteScript::WriteScriptComment(const QString& Text)
{
    if (Options()->IncludeComments())
        WriteScriptLine(u"/* "_s + Text + u" */"_s);
}

void TSQLiteToSQLiteScript::WriteScriptPreamble()
{
    const QByteArray& preamble = Options()->Encoding()->GetPreamble();
    if (preamble.isEmpty())
        return;
    // The preamble goes to the stream directly, so buffered text must leave first to keep the
    // order. At the start of Execute the buffer is empty and this does nothing.
    Flush();
    if (DestStream()->write(preamble) != preamble.size())
        throw Exception(DestStream()->errorString());
}

void TSQLiteToSQLiteScript::Section(const QString& Step, const QString& Name)
{
    // Set before the heading is written, so that a name the encoding cannot hold is reported under
    // this object. The blank line below is written even when comments are off.
    FCurrentObject = Name;
    WriteScriptLine(QString());
    WriteScriptComment(LoadResString(Step) + u' ' + QuoteQualifiedName(Name));
}

void TSQLiteToSQLiteScript::ExecuteStatement(const QString& SQL)
{
    WriteScriptLine(EnsureTrailingSemicolon(SQL));
}

void TSQLiteToSQLiteScript::WriteRecord(const TStoredRow& Row, const QString& TableName)
{
    // The text up to the opening parenthesis of VALUES is kept between rows and rebuilt when the
    // table or the column names change. Execute clears it, since the options that shape it may
    // differ in the next run.
    if (FInsertPrefix.isEmpty() || FInsertTable != TableName || FInsertColumns != Row.Names()) {
        TSQLBuilder builder;
        builder.AppendKeyword(u"INSERT INTO "_s);
        builder.AppendIdentifier(TableName);
        // PreserveRowID forces the column list, because SQLite accepts a value for an implicit
        // rowid only under its name.
        if (Options()->PreserveRowID() || Options()->IncludeColumnList()) {
            builder.Append(u"("_s);
            for (int i = 0; i < Row.Count(); ++i) {
                if (i > 0)
                    builder.Append(u", "_s);
                builder.AppendIdentifier(Row.Names()[i]);
            }
            builder.Append(u")"_s);
        }
        builder.AppendKeyword(u" VALUES("_s);
        FInsertPrefix = builder.ToString();
        FInsertTable = TableName;
        FInsertColumns = Row.Names();
    }
    QString statement = FInsertPrefix;
    // The literal of each value's stored class, never through a column's type.
    for (int i = 0; i < Row.Count(); ++i) {
        if (i > 0)
            statement += u", "_s;
        // A row holding the integer 7, a null and the text a adds 7, null, 'a' to the prefix.
        switch (Row.Type(i)) {
        case SQLITE_INTEGER:
            statement += Int64ToText(Row.Integer(i));
            break;
        case SQLITE_FLOAT:
            statement += FloatToSQLLiteral(Row.Float(i));
            break;
        case SQLITE_TEXT:
            AppendTextLiteral(statement, Row.Text(i));
            break;
        case SQLITE_BLOB_TYPE:
            statement += BytesToBlobLiteral(Row.Blob(i));
            break;
        // SQLITE_NULL arrives here.
        default:
            statement += u"null"_s;
            break;
        }
    }
    statement += u");"_s;
    ExecuteStatement(statement);
}

void TSQLiteToSQLiteScript::WriteDatabaseProperties()
{
    // The properties belong to no single object, so an earlier name must not appear in an error.
    FCurrentObject.clear();
    WriteScriptLine(QString());
    WriteScriptComment(LoadResString(u"Database properties"_s));
    TSQLiteToSQLite::WriteDatabaseProperties();
}

void TSQLiteToSQLiteScript::EmptyTable(TSQLiteTableInfo* Table)
{
    // Only the heading depends on the option here; the base method is called either way. The drop
    // overrides follow the same pattern.
    if (Options()->EmptyDestination())
        Section(u"Empty table"_s, Table->TableName());
    TSQLiteToSQLite::EmptyTable(Table);
}

void TSQLiteToSQLiteScript::DropTable(TSQLiteTableInfo* Table)
{
    if (Options()->DropDestination())
        Section(u"Drop table"_s, Table->TableName());
    TSQLiteToSQLite::DropTable(Table);
}

void TSQLiteToSQLiteScript::CreateTable(TSQLiteTableInfo* Table, bool OmitConstraints)
{
    Section(u"Table structure"_s, Table->TableName());
    TSQLiteToSQLite::CreateTable(Table, OmitConstraints);
}

void TSQLiteToSQLiteScript::CreateTableTriggers(TSQLiteTableInfo* Table)
{
    // Spares a table without triggers an empty heading.
    if (Table->Triggers()->Count() > 0)
        Section(u"Table triggers"_s, Table->TableName());
    TSQLiteToSQLite::CreateTableTriggers(Table);
}

void TSQLiteToSQLiteScript::DropView(TSQLiteViewInfo* View)
{
    if (Options()->DropDestination())
        Section(u"Drop view"_s, View->ViewName());
    TSQLiteToSQLite::DropView(View);
}

void TSQLiteToSQLiteScript::CreateView(TSQLiteViewInfo* View)
{
    Section(u"View structure"_s, View->ViewName());
    TSQLiteToSQLite::CreateView(View);
}

void TSQLiteToSQLiteScript::CreateViewTriggers(TSQLiteViewInfo* View)
{
    if (View->Triggers()->Count() > 0)
        Section(u"View triggers"_s, View->ViewName());
    TSQLiteToSQLite::CreateViewTriggers(View);
}

void TSQLiteToSQLiteScript::EmptyVirtualTable(TSQLiteVirtualTableInfo* VirtualTable)
{
    if (Options()->EmptyDestination())
        Section(u"Empty virtual table"_s, VirtualTable->TableName());
    TSQLiteToSQLite::EmptyVirtualTable(VirtualTable);
}

void TSQLiteToSQLiteScript::DropVirtualTable(TSQLiteVirtualTableInfo* VirtualTable)
{
    if (Options()->DropDestination())
        Section(u"Drop virtual table"_s, VirtualTable->TableName());
    TSQLiteToSQLite::DropVirtualTable(VirtualTable);
}

void TSQLiteToSQLiteScript::CreateVirtualTable(TSQLiteVirtualTableInfo* VirtualTable)
{
    Section(u"Virtual table structure"_s, VirtualTable->TableName());
    TSQLiteToSQLite::CreateVirtualTable(VirtualTable);
}

void TSQLiteToSQLiteScript::CopyTableData(const QString& SourceName, const QString& DestName)
{
    // Does the work of Section by hand, because this heading also carries a record count.
    FCurrentObject = DestName;
    WriteScriptLine(QString());
    if (Options()->IncludeComments()) {
        // The count costs a query on the source, so it is made only when comments are written. It
        // reads the source name, while the heading shows the destination name.
        const int count = SourceDatabase()->GetRecordCount(u"select * from "_s + QuoteQualifiedName(SourceName));
        WriteScriptComment(LoadResString(u"Table data"_s) + u' ' + QuoteQualifiedName(DestName) + u' '
                           + LoadResString(u"Record count"_s) + u": "_s + QString::number(count));
    }
    TSQLiteToSQLite::CopyTableData(SourceName, DestName);
}

void TSQLiteToSQLiteScript::Execute()
{
    // Thrown outside the try block, so HideExceptions does not silence it and DoTransferError is
    // not called.
    if (!Options()->Encoding() || !DestStream() || !SourceDatabase())
        throw EAssertionFailed(LoadResString(u"Assertion failure"_s), kUnit);
    const bool ordered = SortObjectOptions();
    FAborted = false;
    // A run that failed can leave unwritten text behind, which must not open the next script.
    FBuffer.clear();
    FCurrentObject.clear();
    FInsertPrefix.clear();
    try {
        if (Options()->WriteEncodingPreamble())
            WriteScriptPreamble();
        WriteScriptComment(LoadResString(u"Disable foreign keys"_s));
        // SQLite ignores a change of foreign_keys inside a transaction, so the switch stands
        // before BEGIN and its counterpart after COMMIT.
        DisableForeignKeys();
        std::exception_ptr failure;
        try {
            if (Options()->UseTransaction()) {
                WriteScriptLine(QString());
                WriteScriptComment(LoadResString(u"Begin transaction"_s));
                ExecuteStatement(BuildBeginSQL());
            }
            TransferObjects(ordered);
            FCurrentObject.clear();
            if (FAborted) {
                WriteScriptLine(QString());
                // Written as a plain line, so it appears even with comments off. An abort is not a
                // failure: COMMIT still follows, and the script keeps what was written so far.
                WriteScriptLine(LoadResString(u"/* The export was stopped here; the script is incomplete. */"_s));
            }
            if (Options()->UseTransaction()) {
                // Everything before COMMIT is on the stream before COMMIT is written.
                Flush();
                // Had the flush above thrown, COMMIT would never enter the buffer, and the script
                // would end with its transaction open.
                WriteScriptLine(QString());
                WriteScriptComment(LoadResString(u"Commit transaction"_s));
                ExecuteStatement(BuildCommitSQL());
            }
        } catch (...) {
            // Held back so that the closing lines can still be tried. The jump here has skipped
            // COMMIT if it was not yet written.
            failure = std::current_exception();
        }
        FCurrentObject.clear();
        try {
            if (failure) {
                WriteScriptLine(QString());
                WriteScriptLine(LoadResString(u"/* The export was stopped here; the script is incomplete. */"_s));
            }
            WriteScriptLine(QString());
            WriteScriptComment(LoadResString(u"Enable foreign keys"_s));
            EnableForeignKeys();
            // Sends the remainder that never reached the flush size; a small script leaves the
            // buffer only at these explicit flushes.
            Flush();
        } catch (...) {
            // With no earlier failure, an error in the closing lines is the error of the run;
            // otherwise the first one is kept.
            if (!failure)
                throw;
            // a stream that refused once refuses the closing lines too
        }
        // Goes to the outer handler, so a failed run reaches neither LogSkipped nor
        // DoTransferComplete. An aborted run does reach them.
        if (failure)
            std::rethrow_exception(failure);
        LogSkipped();
        DoTransferComplete();
    } catch (...) {
        // Reported before HideExceptions is looked at: when exceptions are hidden, Execute returns
        // normally and this call is what tells of the failure.
        DoTransferError(ExceptionMessage(std::current_exception()));
        if (!Options()->HideExceptions())
            throw;
    }
}
