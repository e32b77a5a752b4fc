/*
 * Reads identifiers in four quoting forms and writes them with one process-wide pair, held in an
 * atomic word. Compound names are split at dots outside quotes into bare parts, which the qualify
 * routines quote again and join with dots; the IfNeeded variants leave plain names bare.
 * Comparisons unquote or requote both names, so that different spellings of one name meet in the
 * same form. Lists are cut item by item at delimiters outside brackets and double quotes.
 */
#include "Zel.Data.QuoteTools.h"

#include "Zel.System.Initialization.h"
#include "Zel.System.Unicode.Tools.h"

#include <atomic>
#include <cstdint>

using namespace Qt::StringLiterals;

namespace {

// The pair packed into one word (first character, second character, length
// clamped to 3) so that readers on worker threads never see half a change.
std::uint64_t PackPair(const QString& pair)
{
    // "[]" packs to 0x2005D005B: 0x5B in the low 16 bits, 0x5D above them, the length 2 from bit
    // 32. The clamp keeps the length within the two bits CurrentPair reads, yet still tells a pair
    // that is too long from a valid one.
    const std::uint64_t length = std::min<qsizetype>(pair.size(), 3);
    const std::uint64_t first = pair.size() > 0 ? pair[0].unicode() : 0;
    const std::uint64_t second = pair.size() > 1 ? pair[1].unicode() : 0;
    return first | (second << 16) | (length << 32);
}

std::atomic<std::uint64_t> gQuotePair{PackPair(u"[]"_s)};

struct TPair
{
    qsizetype Length;
    QChar Open;
    QChar Close;
};

TPair CurrentPair()
{
    const std::uint64_t v = gQuotePair.load(std::memory_order_acquire);
    const auto length = qsizetype((v >> 32) & 3);
    const QChar first(char16_t(v & 0xFFFF));
    const QChar second(char16_t((v >> 16) & 0xFFFF));
    // A single character serves as both opening and closing quote; ForceQuoteIdentifier uses it
    // so, while QuoteIdentifier declines any length but 2.
    return {length, first, length > 1 ? second : first};
}

void Finalize()
{
    // This stores length 0, after which the quoting routines hand names back without adding
    // quotes.
    gQuotePair.store(PackPair(QString()), std::memory_order_release);
}

const TUnitRegistration unitReg("Zel.Data.QuoteTools", uoRegistrations, nullptr, &Finalize);

bool IsNameQuote(QChar c)
{
    return c == u'"' || c == u'`' || c == u'\'';
}

// The parts of a dotted name, each unquoted; dots inside any quoting form do
// not split, and a dot at the very end adds no empty part.
QStringList SplitNameParts(const QString& name)
{
    // For example [a.b].c gives a.b and c, a..b gives a, an empty part and b, and an empty text
    // gives no parts.
    QStringList parts;
    qsizetype start = 0;
    QChar close;   // the character that ends the open quote; null when none is open
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (!close.isNull()) {
            // A doubled quote closes and reopens at once, which keeps the part whole.
            if (c == close)
                close = QChar();
        } else if (c == u'.') {
            parts.append(UnquoteIdentifier(name.mid(start, i - start)));
            start = i + 1;
        } else if (c == u'[') {
            close = u']';
        } else if (IsNameQuote(c)) {
            close = c;
        }
    }
    // An unclosed quote runs to the end of the text: a.[b.c gives a and [b.c, the latter unchanged
    // because it is not validly quoted.
    if (start < name.size())
        parts.append(UnquoteIdentifier(name.mid(start)));
    return parts;
}

bool IsEmptySchema(const QString& schema)
{
    // A quoted empty name such as [] counts as empty too, because SameIdentifier also compares the
    // unquoted texts.
    return SameIdentifier(schema, QString());
}

} // namespace

QString IdentifierQuotePair()
{
    const TPair p = CurrentPair();
    QString result;
    if (p.Length > 0)
        result.append(p.Open);
    if (p.Length > 1)
        result.append(p.Close);
    return result;
}

void SetIdentifierQuotePair(const QString& pair)
{
    gQuotePair.store(PackPair(pair), std::memory_order_release);
}

bool IsPlainIdentifier(QStringView name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        // Letters of any script and the underscore may stand anywhere, digits only after the first
        // character: a1 is plain, 1a is not.
        if (c == u'_' || c.isLetter())
            continue;
        if (i > 0 && ((c >= u'0' && c <= u'9') || (c.unicode() > 0xFF && c.isDigit())))
            continue;
        return false;
    }
    return true;
}

bool IsQuotedIdentifier(QStringView name)
{
    const qsizetype n = name.size();
    if (n < 2)
        return false;
    const QChar q = name[0];
    // The first closing bracket must be the last character. In [a].[b] it is found at 2 and not at
    // 6, so the two names are not taken for one.
    if (q == u'[')
        return name.indexOf(u']', 1) == n - 1;
    if (!IsNameQuote(q))
        return false;
    for (qsizetype i = 1; i < n; ++i) {
        if (name[i] != q)
            continue;
        if (i + 1 < n && name[i + 1] == q) {
            ++i;   // a doubled quote is one quote inside the name
            continue;
        }
        // The first quote that is not doubled must end the text, which accepts "a""b" and rejects
        // "a"."b".
        return i == n - 1;
    }
    // Reached when no closing quote is left, as in "a"" where the last two quotes count as one
    // inside the name.
    return false;
}

QString ForceQuoteIdentifier(const QString& name)
{
    // The pair is read once, so a change on another thread cannot give a name an old opening and a
    // new closing character.
    TPair p = CurrentPair();
    if (p.Length == 0)
        return name;
    // A bracket form cannot hold a bracket, so such a name goes into double quotes.
    if (p.Open == u'[' && (name.contains(u'[') || name.contains(u']')))
        p = {2, u'"', u'"'};
    // One allocation: the schema model quotes every name it keys.
    QString result;
    result.reserve(name.size() + 2);
    result.append(p.Open);
    // Where one character both opens and closes, those inside the name are doubled: a"b becomes
    // "a""b", which UnquoteIdentifier turns back.
    if (p.Open == p.Close && name.contains(p.Open))
        result.append(QString(name).replace(p.Open, QString(2, p.Open)));
    else
        result.append(name);
    result.append(p.Close);
    return result;
}

// A name already quoted in one of the four forms keeps that form, so quoting twice adds nothing. A
// lone star stays bare, because quoted it would name a column called *.
QString QuoteIdentifier(const QString& name)
{
    // The star test trims only a name that can be one: trimming copies.
    if ((name.contains(u'*') && TrimBlanks(name) == u"*"_s) || IsQuotedIdentifier(name) || CurrentPair().Length != 2)
        return name;
    return ForceQuoteIdentifier(name);
}

QString QuoteIdentifierIfNeeded(const QString& name)
{
    // Unquoting first drops needless quotes and brings needed ones to the current pair. With "[]"
    // set, [abc] gives abc and "my t" gives [my t]; an empty name is not plain and gives [].
    const QString bare = UnquoteIdentifier(name);
    return IsPlainIdentifier(bare) ? bare : QuoteIdentifier(bare);
}

QString QuoteNonEmptyIdentifierIfNeeded(const QString& name)
{
    const QString bare = UnquoteIdentifier(name);
    // Here an empty name stays empty, where QuoteIdentifierIfNeeded would return an empty pair of
    // quotes.
    if (bare.isEmpty())
        return bare;
    return IsPlainIdentifier(bare) ? bare : QuoteIdentifier(bare);
}

QString UnquoteIdentifier(const QString& name)
{
    if (!IsQuotedIdentifier(name))
        return name;
    QString inner = name.mid(1, name.size() - 2);
    const QChar q = name[0];
    // Equal first and last characters mean a quote character that is doubled inside the name;
    // bracketed text has no such doubling and is taken as it stands.
    if (q == name.back())
        inner.replace(QString(2, q), QString(q));
    return inner;
}

void SplitQualifiedName(const QString& name, QString& schema, QString& objectName)
{
    // The split is finished before the outputs are cleared, so name may be the same string as one
    // of them.
    const QStringList parts = SplitNameParts(name);
    schema.clear();
    objectName.clear();
    if (parts.size() == 1) {
        objectName = parts[0];
    } else if (parts.size() >= 2) {
        schema = parts[0];
        objectName = parts[1];
    }
}

void SplitQualifiedFieldName(const QString& name, QString& schema, QString& tableName,
                             QString& fieldName)
{
    const QStringList parts = SplitNameParts(name);
    schema.clear();
    tableName.clear();
    fieldName.clear();
    switch (parts.size()) {
    case 0:
        break;
    case 1:
        fieldName = parts[0];
        break;
    case 2:
        tableName = parts[0];
        fieldName = parts[1];
        break;
    // With three parts or more the first three count: a.b.c.d gives schema a, table b and field c.
    default:
        schema = parts[0];
        tableName = parts[1];
        fieldName = parts[2];
        break;
    }
}

QString QualifyName(const QString& schema, const QString& objectName)
{
    // Without a schema no dot is written: under "[]", t alone gives [t], while s and t give
    // [s].[t].
    if (IsEmptySchema(schema))
        return QuoteIdentifier(objectName);
    const QString quotedSchema = QuoteIdentifier(schema);
    const QString quotedName = QuoteIdentifier(objectName);
    QString result;
    result.reserve(quotedSchema.size() + 1 + quotedName.size());
    result.append(quotedSchema).append(u'.').append(quotedName);
    return result;
}

QString QualifyFieldName(const QString& tableName, const QString& fieldName)
{
    // A table stands before a field just as a schema before an object, so an empty table name
    // drops out with its dot.
    return QualifyName(tableName, fieldName);
}

QString QualifySchemaFieldName(const QString& schema, const QString& tableName,
                               const QString& fieldName)
{
    const QString field = QualifyFieldName(tableName, fieldName);
    if (IsEmptySchema(schema))
        return field;
    return QuoteIdentifier(schema) + u'.' + field;
}

QString QualifyNameIfNeeded(const QString& schema, const QString& objectName)
{
    if (IsEmptySchema(schema))
        return QuoteIdentifierIfNeeded(objectName);
    // Each part is judged on its own: main and my t give main.[my t] under "[]".
    return QuoteIdentifierIfNeeded(schema) + u'.' + QuoteIdentifierIfNeeded(objectName);
}

QString QuoteQualifiedName(const QString& name)
{
    // Splitting yields bare parts, so main."t" and [main].t both come out as [main].[t] under
    // "[]"; SameObjectName relies on this.
    QString schema, objectName;
    SplitQualifiedName(name, schema, objectName);
    return QualifyName(schema, objectName);
}

QString QuoteQualifiedFieldName(const QString& name)
{
    QString tableName, fieldName;
    SplitQualifiedName(name, tableName, fieldName);
    return QualifyFieldName(tableName, fieldName);
}

QString QuoteQualifiedNameIfNeeded(const QString& name)
{
    QString schema, objectName;
    SplitQualifiedName(name, schema, objectName);
    return QualifyNameIfNeeded(schema, objectName);
}

QString QualifyWithMainSchema(const QString& name)
{
    QString schema, objectName;
    SplitQualifiedName(name, schema, objectName);
    // Only a missing schema is filled in: t becomes main.t, while aux.t stays aux.t.
    if (SameObjectName(schema, QString(), false))
        schema = u"main"_s;
    return QualifyNameIfNeeded(schema, objectName);
}

QString RemoveMainSchema(const QString& name)
{
    QString schema, objectName;
    SplitQualifiedName(name, schema, objectName);
    if (SameObjectName(schema, u"main"_s, false))
        return QuoteIdentifierIfNeeded(objectName);
    // A name with another schema, or with none, comes back exactly as written, its quotes
    // included.
    return name;
}

QString SchemaOrMain(const QString& schema)
{
    return schema.isEmpty() ? u"main"_s : schema;
}

bool HasSchemaPart(const QString& name)
{
    QString schema, tableName, fieldName;
    SplitQualifiedFieldName(name, schema, tableName, fieldName);
    // The split is aligned to the right, so the table part is filled as soon as there are two
    // parts: s.t answers true, t alone false.
    return !SameObjectName(tableName, QString(), false);
}

bool SameIdentifier(const QString& a, const QString& b)
{
    // Comparing the texts as given first spares the unquoting when they already match.
    return UnicodeSameText(a, b) || UnicodeSameText(UnquoteIdentifier(a), UnquoteIdentifier(b));
}

QString IdentifierKey(const QString& name)
{
    // Quotes are no letters, so folding before or after the unquoting gives
    // the same text, and names equal once folded unquote to equal keys too.
    return LowerCaseAZ(UnquoteIdentifier(name));
}

bool SameObjectName(const QString& a, const QString& b, bool caseSensitive)
{
    // Letter case counts in both tests here; quoting differences are still evened out by the
    // second.
    if (caseSensitive)
        return a == b || QuoteQualifiedName(a) == QuoteQualifiedName(b);
    return UnicodeSameText(a, b) || UnicodeSameText(QuoteQualifiedName(a), QuoteQualifiedName(b));
}

bool SameQualifiedFieldName(const QString& a, const QString& b)
{
    return UnicodeSameText(a, b)
        || UnicodeSameText(QuoteQualifiedFieldName(a), QuoteQualifiedFieldName(b));
}

bool ContainsIdentifier(const QStringList& strings, const QString& name)
{
    // Each call scans the list and may unquote both names at every step; IdentifierKey serves
    // repeated look-ups better.
    return std::any_of(strings.cbegin(), strings.cend(),
                       [&](const QString& s) { return SameIdentifier(s, name); });
}

bool ContainsQualifiedFieldName(const QStringList& strings, const QString& name)
{
    return std::any_of(strings.cbegin(), strings.cend(),
                       [&](const QString& s) { return SameQualifiedFieldName(s, name); });
}

int CompareUnquotedNames(const QString& a, const QString& b)
{
    return CompareTextAZ(UnquoteIdentifier(a), UnquoteIdentifier(b));
}

int CompareUnquotedNames(const QStringList& list, qsizetype index1, qsizetype index2)
{
    // Both indexes must lie inside the list, as at() requires.
    return CompareUnquotedNames(list.at(index1), list.at(index2));
}

QString ExtractListItem(const QString& text, qsizetype& index, QChar delimiter)
{
    // An index of 0 or less reads from the start, as 1 does.
    const qsizetype start = std::max<qsizetype>(index - 1, 0);
    qsizetype i = start;
    int depth = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        // A delimiter ends the item only at depth 0, so [b,c] stays one item.
        if (c == delimiter && depth < 1)
            break;
        if (c == u'[')
            ++depth;
        else if (c == u']')
            --depth;
        else if (c == u'"')
            depth += depth > 0 ? -1 : 1;
    }
    // Without a delimiter i is the text's size, which puts index past the end: for a,b the calls
    // leave 3 and then 5, and SplitIdentifierList stops.
    index = i + 2;   // 1-based position just after the delimiter
    return UnquoteIdentifier(TrimBlanks(QStringView(text).mid(start, i - start)));
}

void SplitIdentifierList(const QString& text, QStringList& strings, QChar delimiter)
{
    strings.clear();
    qsizetype index = 1;
    // Empty items between delimiters are kept, but a trailing one adds none: after "a," index is 3
    // and the size 2. An empty text gives an empty list.
    while (index <= text.size())
        strings.append(ExtractListItem(text, index, delimiter));
}

QString JoinIdentifierList(const QStringList& strings, bool alwaysQuote, QChar delimiter)
{
    // Works on a copy, so the caller's list keeps its own spelling.
    QStringList quoted = strings;
    for (QString& s : quoted)
        s = alwaysQuote ? QuoteIdentifier(s) : QuoteIdentifierIfNeeded(s);
    return quoted.join(delimiter == u',' ? u", "_s : QString(delimiter));
}

void QuoteIdentifierList(QStringList& strings)
{
    for (QString& s : strings)
        s = QuoteIdentifier(s);
}

void QuoteIdentifierListIfNeeded(QStringList& strings)
{
    for (QString& s : strings)
        s = QuoteIdentifierIfNeeded(s);
}

void UnquoteIdentifierList(QStringList& strings)
{
    // One level of quotes comes off each item in place; items that are not validly quoted stay as
    // they are.
    for (QString& s : strings)
        s = UnquoteIdentifier(s);
}
