#include "Zel.SQLite3.BindValues.h"

#include "Zel.Data.DateTime.h"
#include "Zel.DbCommon.Params.h"
#include "Zel.Data.StorageSettings.h"
#include "Zel.SQLite3.Driver.h"

#include <QtCore/QStringEncoder>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cmath>
#include <cstdlib>
#include <limits>
#include <variant>

using namespace Qt::StringLiterals;

namespace {

void FreeBoundText(void* text)
{
    std::free(text);
}

// The buffers of short texts: a statement rebound row after row gives its
// last row's buffers back as it binds the next, and the next row's texts
// take them again, instead of a heap allocation and release per value. The
// buffers a thread keeps are freed when it ends; a buffer given back after
// that (a statement finalized at the thread's end) goes to the heap.
constexpr qsizetype kPooledTextSize = 128;   // bytes, the terminating zero included
constexpr int kPooledTextsKept = 64;

struct TTextPool
{
    char* Free[kPooledTextsKept];
    int Count;
    bool Closed;
};
// Trivially destructible, so that it may be read while the thread ends.
thread_local TTextPool tTextPool{};

struct TTextPoolCloser
{
    bool Armed = false;
    ~TTextPoolCloser()
    {
        TTextPool& pool = tTextPool;
        for (int i = 0; i < pool.Count; ++i)
            std::free(pool.Free[i]);
        pool.Count = 0;
        pool.Closed = true;
    }
};
thread_local TTextPoolCloser tTextPoolCloser;

char* TakePooledText()
{
    TTextPool& pool = tTextPool;
    if (pool.Count > 0)
        return pool.Free[--pool.Count];
    return static_cast<char*>(std::malloc(std::size_t(kPooledTextSize)));
}

void FreePooledText(void* text)
{
    TTextPool& pool = tTextPool;
    if (pool.Closed || pool.Count == kPooledTextsKept) {
        std::free(text);
        return;
    }
    tTextPoolCloser.Armed = true;   // frees what the pool keeps when the thread ends
    pool.Free[pool.Count++] = static_cast<char*>(text);
}

TBindValue TextValue(const QString& text)
{
    TBindValue v;
    v.Kind = TBindValue::bvText;
    v.Text = text;
    return v;
}

TBindValue BlobValue(const QByteArray& bytes)
{
    TBindValue v;
    v.Kind = bytes.isEmpty() ? TBindValue::bvNull : TBindValue::bvBlob;
    v.Bytes = bytes;
    return v;
}

// The data types whose value reaches the engine as it is held: a text, a
// whole number or a double. Both binders go by this one list.
enum class TPlainKind { Text, Integer, Float, Other };

TPlainKind PlainKind(TFieldType DataType)
{
    switch (DataType) {
    case ftString: case ftMemo: case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftWideMemo:
        return TPlainKind::Text;
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLongWord: case ftShortint: case ftByte:
    case ftLargeint:
        return TPlainKind::Integer;
    case ftFloat:
        return TPlainKind::Float;
    default:
        return TPlainKind::Other;
    }
}

} // namespace

// Texts go to the engine as UTF-8 in a buffer of their own that the
// statement frees, through FreeBoundText, once it is rebound or finalised:
// one conversion and no copy after it, where UTF-16 with a copy made the
// engine copy and convert again into a database that stores UTF-8. Nothing
// ties the bound value to the caller's string, which may be gone before the
// step. An empty text stays a text, not NULL.
int BindUtf8Text(const TSQLite3Driver& drv, sqlite3_stmt* stmt, int index, QStringView text)
{
    if (text.isEmpty())
        return drv.sqlite3_bind_text(stmt, index, "", 0, SQLITE_STATIC);
    // A short text of ASCII characters (the usual value of a row) is copied
    // byte by byte into a pooled buffer; the encoder writes the same bytes,
    // and takes the text from its first character beyond ASCII.
    if (text.size() < kPooledTextSize) {
        const qsizetype size = text.size();
        char* buffer = TakePooledText();
        if (!buffer)
            return SQLITE_NOMEM;
        const char16_t* chars = text.utf16();
        qsizetype i = 0;
#if defined(__SSE2__)
        // Eight characters at a time while all eight are ASCII.
        const __m128i beyondAscii = _mm_set1_epi16(short(0xFF80));
        for (; i + 8 <= size; i += 8) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + i));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(x, beyondAscii), _mm_setzero_si128())) != 0xFFFF)
                break;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(buffer + i), _mm_packus_epi16(x, x));
        }
#endif
        while (i < size && chars[i] < 0x80) {
            buffer[i] = char(chars[i]);
            ++i;
        }
        if (i == size) {
            buffer[size] = 0;
            return drv.sqlite3_bind_text(stmt, index, buffer, int(size), FreePooledText);
        }
        FreePooledText(buffer);
    }
    // Stateless: a lone surrogate at the end becomes U+FFFD like any other, not kept for more text.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    const qsizetype room = encoder.requiredSpace(text.size()) + 1;
    char* buffer = static_cast<char*>(std::malloc(std::size_t(room)));
    if (!buffer)
        return SQLITE_NOMEM;
    char* end = encoder.appendToBuffer(buffer, text);
    *end = 0;
    const qsizetype length = end - buffer;
    if (length > std::numeric_limits<int>::max()) {
        std::free(buffer);
        return SQLITE_TOOBIG;
    }
    // A long text needing far less than the worst case gives the rest back.
    if (room - length > 65536)
        if (char* smaller = static_cast<char*>(std::realloc(buffer, std::size_t(length) + 1)))
            buffer = smaller;
    return drv.sqlite3_bind_text(stmt, index, buffer, int(length), FreeBoundText);
}

bool ParamBindValue(const TParam& p, TBindValue& value)
{
    if (p.IsNull()) {
        value = TBindValue();
        return true;
    }
    TBindValue v;
    switch (PlainKind(p.DataType())) {
    case TPlainKind::Text:
        value = TextValue(p.AsString());
        return true;
    case TPlainKind::Integer:
        value = TBindValue();
        value.Kind = TBindValue::bvInteger;
        value.Integer = p.AsLargeInt();
        return true;
    case TPlainKind::Float:
        value = TBindValue();
        value.Kind = TBindValue::bvFloat;
        value.Float = p.AsFloat();
        return true;
    case TPlainKind::Other:
        break;
    }
    switch (p.DataType()) {
    case ftBoolean:
        v.Kind = TBindValue::bvInteger;
        v.Integer = p.AsBoolean() ? 1 : 0;
        break;
    case ftCurrency: case ftBCD: case ftFMTBcd:
        v.Kind = TBindValue::bvFloat;
        v.Float = std::round(p.AsFloat() * 10000.0) / 10000.0;
        break;
    case ftDate:
        v = TextValue(DateToISOStr(p.AsDateTime()));
        break;
    case ftTime:
        v = TextValue(TimeToISOStr(p.AsDateTime()));
        break;
    case ftDateTime:
        v = TextValue(DateTimeToISOStr(p.AsDateTime()));
        break;
    case ftVarBytes: case ftBlob: case ftGraphic:
        v = BlobValue(p.AsBytes());
        break;
    case ftBytes:
        // Bytes copied as they are: an empty value is a BLOB of no bytes, not NULL.
        v.Kind = TBindValue::bvBlob;
        v.Bytes = p.AsBytes();
        break;
    case ftGuid: {
        TGUID guid;
        if (const auto* g = std::get_if<TGUID>(&p.Value()))
            guid = *g;
        else
            guid = StringToGUID(p.AsString());
        switch (SQLiteStorageSettings()->GuidType.load()) {
        case gtText:
            v = TextValue(GUIDToString(guid).mid(1, 36));
            break;
        case gtTextWithBraces:
            v = TextValue(GUIDToString(guid));
            break;
        case gtBlob: {
            const auto bytes = guid.Bytes();
            v = BlobValue(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
            break;
        }
        }
        break;
    }
    default:
        return false;
    }
    value = std::move(v);
    return true;
}

bool CaptureBoundParams(const TParams& params, TBoundParams& out)
{
    out.clear();
    out.reserve(std::size_t(params.Count()));
    for (int i = 0; i < params.Count(); ++i) {
        TBoundParam bound;
        bound.Name = params[i].Name();
        bound.Position = i + 1;
        if (!ParamBindValue(params[i], bound.Value)) {
            out.clear();
            return false;
        }
        out.push_back(std::move(bound));
    }
    return true;
}

int BoundParamIndex(const TSQLite3Driver& drv, sqlite3_stmt* stmt, const QString& name, int position)
{
    int index = 0;
    if (name.isEmpty()) {
        index = position;
    } else if (name.front() == u'$' || name.front() == u':' || name.front() == u'@') {
        index = drv.sqlite3_bind_parameter_index(stmt, name.toUtf8().constData());
    } else if (name.front() == u'?') {
        const QString rest = name.mid(1);
        index = rest.isEmpty() ? position : rest.toInt();
    }
    return index >= 1 && index <= drv.sqlite3_bind_parameter_count(stmt) ? index : 0;
}

bool BindParamValue(const TSQLite3Driver& drv, sqlite3_stmt* stmt, int index, const TParam& param, int& rc)
{
    if (param.IsNull()) {
        rc = drv.sqlite3_bind_null(stmt, index);
        return true;
    }
    const TParamValue& held = param.Value();
    switch (PlainKind(param.DataType())) {
    case TPlainKind::Text:
        if (const auto* text = std::get_if<QString>(&held)) {
            rc = BindUtf8Text(drv, stmt, index, *text);
            return true;
        }
        break;
    case TPlainKind::Integer:
        if (const auto* integer = std::get_if<std::int64_t>(&held)) {
            rc = drv.sqlite3_bind_int64(stmt, index, *integer);
            return true;
        }
        break;
    case TPlainKind::Float:
        if (const auto* number = std::get_if<double>(&held)) {
            rc = drv.sqlite3_bind_double(stmt, index, *number);
            return true;
        }
        break;
    case TPlainKind::Other:
        break;
    }
    TBindValue value;
    if (!ParamBindValue(param, value))
        return false;
    rc = BindValue(drv, stmt, index, value);
    return true;
}

int BindValue(const TSQLite3Driver& drv, sqlite3_stmt* stmt, int index, const TBindValue& value)
{
    switch (value.Kind) {
    case TBindValue::bvInteger:
        return drv.sqlite3_bind_int64(stmt, index, value.Integer);
    case TBindValue::bvFloat:
        return drv.sqlite3_bind_double(stmt, index, value.Float);
    case TBindValue::bvText:
        return BindUtf8Text(drv, stmt, index, value.Text);
    case TBindValue::bvBlob:
        return drv.sqlite3_bind_blob(stmt, index, value.Bytes.constData(), int(value.Bytes.size()), SQLITE_TRANSIENT);
    case TBindValue::bvNull:
        break;
    }
    return drv.sqlite3_bind_null(stmt, index);
}

int BindBoundParams(const TSQLite3Driver& drv, sqlite3_stmt* stmt, const TBoundParams& params)
{
    for (const TBoundParam& p : params) {
        const int index = BoundParamIndex(drv, stmt, p.Name, p.Position);
        if (index == 0)
            continue;
        if (const int rc = BindValue(drv, stmt, index, p.Value); rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}
