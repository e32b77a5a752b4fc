#pragma once
// JSON and JSONB values asked of the loaded SQLite library: whether a text
// is JSON, whether a BLOB is JSONB, and conversions both ways, each a
// one-row query on the caller's connection; a pretty-printer that works
// without parsing; and a cache of JSONB verdicts for values shown again and
// again. JSONB is probed, never assumed: a library without it (before
// 3.45) answers IsJsonbBlob false without SQL and TextToJsonb empty, and
// IsJsonText falls back to the one-argument json_valid. Errors of the
// library propagate. Caller's thread; the cache has no lock.

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>

#include <cstdint>

class TDLSQLiteDatabase;
class TField;

bool IsJsonText(TDLSQLiteDatabase* Database, const QString& Text);
bool IsJsonbBlob(TDLSQLiteDatabase* Database, const QByteArray& Bytes);
QString JsonbToText(TDLSQLiteDatabase* Database, const QByteArray& Bytes);
QByteArray TextToJsonb(TDLSQLiteDatabase* Database, const QString& Text);

// Whether the connection's library has the JSONB flag of json_valid (the
// driver's probe, once per load generation) and jsonb() (a prepare).
bool SupportsJsonbBlobs(TDLSQLiteDatabase* Database);
bool SupportsJsonbConversion(TDLSQLiteDatabase* Database);

// On the connection of the field's dataset; false (or the default) when it
// is not an SQL dataset or has none.
bool FieldJsonbText(TField* Field, QString& Text);
bool FieldBytesJsonbText(TField* Field, const QByteArray& Bytes, QString& Text);
QString FieldJsonbTextOrDefault(TField* Field, const QString& DefaultText);
QString JsonbTextOrDefault(TField* Field, const QByteArray& Bytes, const QString& DefaultText);

// Re-indents JSON text in one pass without parsing (text that is not quite
// valid comes out indented too): white space outside strings goes, a line
// break (CR LF) and level x IndentSize blanks follow "{", "[" and ",",
// ": " replaces a colon, an empty "{}" or "[]" stays on one line.
QString FormatJsonText(const QString& Text, int IndentSize);

class TJsonbVerdictCache
{
public:
    struct TVerdict
    {
        bool IsJsonb = false;
        bool HasText = false;
        bool Formatted = false;
        QString Text;
    };

    static constexpr qsizetype kMaxValueBytes = 1048576;
    static constexpr qsizetype kMaxTextLength = 65536;
    static constexpr qsizetype kMaxVerdicts = 1024;

    void Clear() { FVerdicts.clear(); }
    qsizetype Count() const { return FVerdicts.size(); }
    // True, with the display text when NeedText, when the bytes are JSONB.
    // Cleared when the connection's library was loaded anew.
    bool Lookup(TDLSQLiteDatabase* Database, const QByteArray& Bytes, bool NeedText, bool Formatted, QString& Text);

    // FNV-1a of the bytes, then XORed with the count and multiplied once more.
    static std::uint64_t Key(const QByteArray& Bytes);

private:
    void Store(std::uint64_t key, const TVerdict& verdict);

    QHash<std::uint64_t, TVerdict> FVerdicts;
    std::int64_t FGeneration = -1;
};
