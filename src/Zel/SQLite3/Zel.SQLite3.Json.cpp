/*
 * Asks the connected SQLite library about JSON and JSONB values through one-row queries, and
 * formats and caches the answers for display. The tests and conversions share QueryOneValue, which
 * binds the value to the statement's parameter; the field functions first find the database behind
 * the field's dataset and then use them. The cache sits on top, keeps verdicts under a hash of the
 * bytes, and starts over when the driver's load generation changes. At start the unit also gives
 * the dataset exporter a hook for JSONB fields.
 */
#include "Zel.SQLite3.Json.h"

#include "Zel.Data.DataSetExporter.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QVariant>

using namespace Qt::StringLiterals;

namespace {

// The first column of the one row of a statement whose one parameter takes
// the value; an invalid variant for NULL or no row.
QVariant QueryOneValue(TDLSQLiteDatabase* db, const QString& sql, const QVariant& value)
{
    TDLQuery query;
    query.SetDatabase(db);
    query.SetSQLText(sql);
    if (query.Params().Count() == 0)
        return QVariant();
    TParam& param = query.Params()[0];
    // A byte array must be bound as a BLOB, since SQLite would take the same bytes bound as text
    // for JSON text, not JSONB.
    if (value.typeId() == QMetaType::QByteArray)
        param.SetAsBytes(value.toByteArray());
    else
        param.SetAsString(value.toString());
    query.Open();
    if (query.IsEmpty() || query.FieldCount() == 0)
        return QVariant();
    const QVariant result = query.GetActualValue(query.Fields()[0]);
    return result.isNull() ? QVariant() : result;
}

TSQLite3Driver* DriverOf(TDLSQLiteDatabase* db)
{
    return db ? db->SQLite3Driver() : nullptr;
}

TDLSQLiteDatabase* FieldDatabase(TField* field)
{
    auto* ds = field ? qobject_cast<TDLSQLDataSet*>(field->DataSet()) : nullptr;
    return ds ? ds->Database() : nullptr;
}

// Asking the driver would make the process driver; without one nothing is
// bound, and a library without JSONB is not asked about every BLOB.
bool ExporterJsonbText(TField* field, const QByteArray& bytes, QString& text)
{
    if (!SQLite3Drivers().HasInstance() || !SQLite3Drivers().SQLite3Driver()->sqlite3drv_supports_jsonb())
        return false;
    return FieldBytesJsonbText(field, bytes, text);
}

void InstallExporterHook()
{
    SetExporterJsonbTextHook(&ExporterJsonbText);
}

const TUnitRegistration unitReg("Zel.SQLite3.Json", uoRegistrations, &InstallExporterHook);

} // namespace

bool SupportsJsonbBlobs(TDLSQLiteDatabase* Database)
{
    TSQLite3Driver* driver = DriverOf(Database);
    return driver && driver->sqlite3drv_supports_jsonb();
}

bool SupportsJsonbConversion(TDLSQLiteDatabase* Database)
{
    // Asked each time: conversions serve pastes and imports, not repaints,
    // and a prepare without a step changes nothing.
    return Database && Database->Connected() && Database->IsPreparableSQL(u"select jsonb('1')"_s);
}

bool IsJsonText(TDLSQLiteDatabase* Database, const QString& Text)
{
    if (Text.isEmpty())
        return false;
    const QString sql = SupportsJsonbBlobs(Database) ? u"select json_valid(:v, %1)"_s.arg(1)
                                                    : u"select json_valid(:v)"_s;
    const QVariant v = QueryOneValue(Database, sql, Text);
    return v.isValid() && v.toLongLong() == 1;
}

bool IsJsonbBlob(TDLSQLiteDatabase* Database, const QByteArray& Bytes)
{
    if (Bytes.isEmpty() || !SupportsJsonbBlobs(Database))
        return false;
    const QVariant v = QueryOneValue(Database, u"select json_valid(:v, %1)"_s.arg(8), Bytes);
    return v.isValid() && v.toLongLong() == 1;
}

QString JsonbToText(TDLSQLiteDatabase* Database, const QByteArray& Bytes)
{
    // Bytes are not tested here, and a BLOB that is not JSONB can make the query raise an error,
    // so the callers below ask IsJsonbBlob first.
    const QVariant v = QueryOneValue(Database, u"select json(:v)"_s, Bytes);
    return v.isValid() ? v.toString() : QString();
}

QByteArray TextToJsonb(TDLSQLiteDatabase* Database, const QString& Text)
{
    if (!SupportsJsonbConversion(Database))
        return QByteArray();
    const QVariant v = QueryOneValue(Database, u"select jsonb(:v)"_s, Text);
    return v.isValid() ? v.toByteArray() : QByteArray();
}

bool FieldBytesJsonbText(TField* Field, const QByteArray& Bytes, QString& Text)
{
    TDLSQLiteDatabase* db = FieldDatabase(Field);
    // Text is written only on success, so the caller's own value survives a false answer.
    if (!db || !IsJsonbBlob(db, Bytes))
        return false;
    Text = JsonbToText(db, Bytes);
    return true;
}

bool FieldJsonbText(TField* Field, QString& Text)
{
    // FieldDatabase answers null for a null Field, so testing it first keeps AsBytes from being
    // called on one.
    return FieldDatabase(Field) && FieldBytesJsonbText(Field, Field->AsBytes(), Text);
}

QString JsonbTextOrDefault(TField* Field, const QByteArray& Bytes, const QString& DefaultText)
{
    QString text;
    return FieldBytesJsonbText(Field, Bytes, text) ? text : DefaultText;
}

QString FieldJsonbTextOrDefault(TField* Field, const QString& DefaultText)
{
    QString text;
    return FieldJsonbText(Field, text) ? text : DefaultText;
}

QString FormatJsonText(const QString& Text, int IndentSize)
{
    QString out;
    if (Text.isEmpty())
        return out;
    out.reserve(Text.size() * 2);
    const auto isBlank = [](QChar c) { return c == u'\t' || c == u'\n' || c == u'\r' || c == u' '; };
    const qsizetype n = Text.size();
    int level = 0;
    // A break after "{", "[" or "," is only noted, then written before the next visible character,
    // once the blanks between are skipped. With IndentSize 2, {"a":[1,2]} gives "{", then "a": [
    // at two blanks, "1," and "2" on their own lines at four, "]" at two and "}" at none.
    bool pending = false;
    const auto lineBreak = [&] {
        out += u"\r\n"_s;
        out += QString(qsizetype(level) * IndentSize, u' ');
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = Text.at(i);
        if (isBlank(c)) {
            ++i;
            continue;
        }
        if (pending) {
            lineBreak();
            pending = false;
        }
        switch (c.unicode()) {
        case u'"': {
            out += c;
            ++i;
            while (i < n) {
                const QChar s = Text.at(i);
                // An escaped character is copied along with its backslash, so the quote in \" does
                // not end the string. A lone backslash at the end of the text falls through to the
                // plain copy.
                if (s == u'\\' && i + 1 < n) {
                    out += s;
                    out += Text.at(i + 1);
                    i += 2;
                    continue;
                }
                out += s;
                ++i;
                if (s == u'"')
                    break;
            }
            break;
        }
        case u',':
            out += c;
            pending = true;
            ++i;
            break;
        case u':':
            out += u": "_s;
            ++i;
            break;
        case u'{':
        case u'[': {
            out += c;
            ++i;
            // Looks past blanks for a closer, so "[  ]" comes out as "[]" with the level
            // unchanged.
            qsizetype next = i;
            while (next < n && isBlank(Text.at(next)))
                ++next;
            if (next < n && (Text.at(next) == u'}' || Text.at(next) == u']')) {
                out += Text.at(next);
                i = next + 1;
            } else {
                ++level;
                pending = true;
            }
            break;
        }
        case u'}':
        case u']':
            // Surplus closers leave the level at 0 instead of turning it negative.
            if (level > 0)
                --level;
            lineBreak();
            out += c;
            ++i;
            break;
        default:
            // Blanks, quotes and punctuation were dealt with above, so at least one character is
            // taken here and the outer loop always moves on.
            while (i < n) {
                const QChar t = Text.at(i);
                if (isBlank(t) || t == u'"' || t == u',' || t == u':' || t == u'[' || t == u']' || t == u'{'
                    || t == u'}')
                    break;
                out += t;
                ++i;
            }
            break;
        }
    }
    return out;
}

std::uint64_t TJsonbVerdictCache::Key(const QByteArray& Bytes)
{
    constexpr std::uint64_t prime = 0x100000001B3ULL;
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    for (const char b : Bytes) {
        // The cast keeps the byte to eight bits: where char is signed, 0xFF would otherwise widen
        // to all ones and flip the whole hash.
        hash ^= std::uint8_t(b);
        hash *= prime;
    }
    hash ^= std::uint64_t(Bytes.size());
    return hash * prime;
}

void TJsonbVerdictCache::Store(std::uint64_t key, const TVerdict& verdict)
{
    // A full table is emptied whole, so the store that follows the 1024th entry leaves just one.
    // Clearing would also destroy a verdict referenced inside the table, which is why Lookup
    // passes its own copy.
    if (FVerdicts.size() >= kMaxVerdicts)
        FVerdicts.clear();
    FVerdicts.insert(key, verdict);
}

bool TJsonbVerdictCache::Lookup(TDLSQLiteDatabase* Database, const QByteArray& Bytes, bool NeedText, bool Formatted,
    QString& Text)
{
    TSQLite3Driver* driver = DriverOf(Database);
    if (!driver || Bytes.isEmpty())
        return false;
    // A newly loaded library may judge the same bytes differently, so older verdicts go before any
    // is looked up.
    if (FGeneration != std::int64_t(driver->LoadGeneration())) {
        Clear();
        FGeneration = driver->LoadGeneration();
    }
    // Larger values are neither hashed nor stored but asked afresh each time; exactly 1048576
    // bytes is still cached.
    const bool cacheable = Bytes.size() <= kMaxValueBytes;
    const std::uint64_t key = cacheable ? Key(Bytes) : 0;
    TVerdict verdict;
    if (const auto it = cacheable ? FVerdicts.constFind(key) : FVerdicts.cend(); it != FVerdicts.cend()) {
        verdict = *it;
    } else {
        verdict.IsJsonb = IsJsonbBlob(Database, Bytes);
        if (cacheable)
            Store(key, verdict);
    }
    if (NeedText && verdict.IsJsonb) {
        // An entry holds one text, plain or formatted. Asking for the other form converts again
        // and may replace it.
        if (verdict.HasText && verdict.Formatted == Formatted) {
            Text = verdict.Text;
        } else {
            Text = JsonbToText(Database, Bytes);
            if (Formatted)
                Text = FormatJsonText(Text, 2);
            // A longer text is handed out but not kept; the verdict itself stays cached.
            if (cacheable && Text.size() <= kMaxTextLength) {
                verdict.HasText = true;
                verdict.Formatted = Formatted;
                verdict.Text = Text;
                Store(key, verdict);
            }
        }
    }
    return verdict.IsJsonb;
}
