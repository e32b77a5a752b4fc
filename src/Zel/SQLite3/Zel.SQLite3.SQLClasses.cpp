/*
 * Turns a tree of SQL nodes back into formatted text and masks encryption keys in raw SQL. Nodes
 * write through a TSQLBuilder, whose TLineIndenter keeps the lines of a nested scope under the
 * right column; some write in place through WriteTo, others build a string in GetText with a
 * builder of their own. Case, quoting, indent and width come from the shared SQLFormatOptions at
 * the time of writing. SetText of an expression and SetTriggerBody need the parser installed by
 * SetSQLTextParser to get a tree and otherwise hold the raw text. RedactEncryptionKeys has its own
 * small tokenizer and needs neither tree nor parser.
 */
#include "Zel.SQLite3.SQLClasses.h"

#include "Zel.Data.BinaryTools.h"
#include "Zel.Data.ExportToSQL.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Keywords.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Unicode.Tools.h"

#include <QtCore/QStringList>

#include <algorithm>
#include <iterator>

using namespace Qt::StringLiterals;

// Shared by the whole process. The writers here load the values one at a time while they work, so
// an option changed during a write can give a text in which the first part follows the old value
// and the rest the new one.
TSQLFormatOptions SQLFormatOptions;

namespace {

const QString CRLF = u"\r\n"_s;

// Null until SetSQLTextParser is called; callers test for that and fall back to holding raw text.
// The store releases and the load acquires, so a thread that sees the pointer also sees what was
// set up before it was stored.
std::atomic<TSQLTextParser> gTextParser{nullptr};

QString Indent()
{
    return Blanks(SQLFormatOptions.IndentSize.load(std::memory_order_relaxed));
}

QString Kw(QStringView text)
{
    return TSQLBuilder::GetAsKeyword(text);
}

QString Id(const QString& name)
{
    return TSQLBuilder::GetAsIdentifier(name);
}

// A letterCase of 0 gives upper case, any other value lower case. Only the ASCII letters change,
// by the fixed distance of 32, so blanks, brackets, line breaks and accented letters pass through.
// Callers rely on this when they hand over whole pieces such as "RAISE(" or a keyword with line
// breaks around it.
QString ChangeCase(QStringView text, std::uint8_t letterCase)
{
    QString result = text.toString();
    for (QChar& c : result) {
        const char16_t u = c.unicode();
        if (letterCase == 0 && u >= u'a' && u <= u'z')
            c = QChar(char16_t(u - 32));
        else if (letterCase != 0 && u >= u'A' && u <= u'Z')
            c = QChar(char16_t(u + 32));
    }
    return result;
}

bool SameWord(QStringView a, QStringView b)
{
    return UnicodeSameText(a, b);
}

// A sub-text continued under the column where it starts.
void AppendContinued(TSQLBuilder& b, const QString& text)
{
    b.AppendContinued(text);
}

// The schema qualifier and its dot, when there is one.
void AppendSchema(TSQLBuilder& b, const QString& schema)
{
    if (!schema.isEmpty()) {
        b.AppendIdentifier(schema);
        b.Append(u".");
    }
}

void AppendQuotedList(TSQLBuilder& b, const QStringList& names)
{
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i > 0)
            b.Append(u", ");
        b.AppendIdentifier(names[i]);
    }
}

// An ON CONFLICT part of a constraint, when its conflict word is set.
void AppendConflict(TSQLBuilder& b, const QString& clause)
{
    if (!clause.isEmpty()) {
        b.AppendKeyword(u" ON CONFLICT ");
        b.AppendKeyword(clause);
    }
}

QString TextOf(const TSQLBase* node)
{
    return node ? node->Text() : QString();
}

template <class T>
QString JoinTexts(const TSQLObjectList<T>& list, QStringView separator)
{
    QString result;
    bool first = true;
    for (const auto& item : list) {
        if (!first)
            result += separator;
        first = false;
        result += item->Text();
    }
    return result;
}

// ORDER BY of UPDATE and DELETE: one term on the keyword's line, several on
// lines of the indent.
void AppendDmlOrderBy(TSQLBuilder& b, const TSQLObjectList<TOrderingTerm>& terms)
{
    if (terms.IsEmpty())
        return;
    b.Append(CRLF);
    b.AppendKeyword(u"ORDER BY");
    if (terms.Count() == 1) {
        b.Append(u" ");
        b.Append(terms[0]->Text());
        return;
    }
    for (qsizetype i = 0; i < terms.Count(); ++i) {
        if (i > 0)
            b.Append(u", ");
        b.Append(CRLF + Indent());
        b.Append(terms[i]->Text());
    }
}

// LIMIT and OFFSET of SELECT and UPDATE: the offset on a line of its own.
void AppendLimitOnLines(TSQLBuilder& b, const QString& limit, const TExpr* limitExpr,
                        const QString& offset, const TExpr* offsetExpr)
{
    // The parameters limit and offset hold the words that introduce the two values and are written
    // as stored, without the keyword case option; the values come from the expressions. Either
    // part may be missing: with only an offset there is one line break and then the offset, with
    // both there is a second break between them.
    if (limit.isEmpty() && offset.isEmpty())
        return;
    b.Append(CRLF);
    if (!limit.isEmpty()) {
        b.Append(limit);
        b.Append(u" ");
        AppendContinued(b, TextOf(limitExpr));
        if (!offset.isEmpty())
            b.Append(CRLF);
    }
    if (!offset.isEmpty()) {
        b.Append(offset);
        b.Append(u" ");
        AppendContinued(b, TextOf(offsetExpr));
    }
}

// A name that the model writes into DDL where the tree could hold text of
// any kind: a single bare name is quoted by the configured rule, text that
// already carries its quotes stays (the quoting routines keep it).
void AppendName(TSQLBuilder& b, const QString& name)
{
    b.AppendIdentifier(name);
}

bool StartsQuoted(QStringView text)
{
    if (text.isEmpty())
        return false;
    const QChar c = text[0];
    return c == u'"' || c == u'\'' || c == u'`' || c == u'[';
}

// The file expression of ATTACH and VACUUM INTO: a lone bare word would be
// taken as a name, so it is written as a string literal; parameters,
// literals, keywords (NULL), quoted names and longer expressions stay as written.
QString FileExpression(const QString& text)
{
    // A bare name that passes IsValidName cannot contain a single quote, so putting quotes around
    // it needs no doubling. For example backup becomes 'backup', while NULL is a keyword and :file
    // is no valid name, so both are returned unchanged.
    if (IsValidName(text) && !StartsQuoted(text) && !IsKeyword(text))
        return u"'"_s + text + u"'"_s;
    return text;
}

// An optional sign and then digits alone, within the range of a signed 64-bit integer. The final
// conversion is there for the range: 9223372036854775807 passes, 9223372036854775808 does not, and
// FormatPragmaValue then writes the latter as a string literal. A sign without digits fails before
// the conversion.
bool IsWholeNumber(QStringView text)
{
    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    if (i == text.size())
        return false;
    for (qsizetype j = i; j < text.size(); ++j)
        if (text[j] < u'0' || text[j] > u'9')
            return false;
    bool ok = false;
    (void)text.toLongLong(&ok, 10);
    return ok;
}

// One well-formed quoted token: opening and closing quote of the same kind,
// that quote only doubled inside.
bool IsOneQuotedToken(QStringView text)
{
    if (text.size() < 2)
        return false;
    const QChar q = text[0];
    if (q != u'"' && q != u'\'' && q != u'`')
        return false;
    // The first quote that is not doubled decides: it has to be the last character. 'it''s'
    // passes, as the pair in the middle is stepped over; 'a'b' fails at its second quote; 'a''
    // fails too, because its last two quotes count as a pair and the loop ends without having
    // found a closing one.
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (text[i] != q)
            continue;
        if (i + 1 < text.size() && text[i + 1] == q) {
            ++i;
            continue;
        }
        return i == text.size() - 1;
    }
    return false;
}

bool IsHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool IsOneBlobLiteral(QStringView text)
{
    // The length test keeps x' out, where one quote would serve as both the opening and the
    // closing one. The shortest text that passes is the empty blob x'' with three characters.
    if (text.size() < 3 || (text[0] != u'x' && text[0] != u'X') || text[1] != u'\''
        || text.back() != u'\'')
        return false;
    for (qsizetype i = 2; i < text.size() - 1; ++i)
        if (!IsHexDigit(text[i]))
            return false;
    return true;
}

QString QuoteStringLiteral(const QString& text)
{
    QString inner = text;
    inner.replace(u'\'', u"''"_s);
    return u"'"_s + inner + u"'"_s;
}

// PRAGMA values: a quoted token, a blob literal, a whole number or a name is
// written as stored; anything else becomes a string literal. Only complete
// tokens pass unchanged, so a value cannot carry further SQL with it.
QString FormatPragmaValue(const QString& value)
{
    // For example wal, -64000 and x'00ff' are written as they are. The value 1; DROP TABLE t is
    // neither a number nor a name and becomes '1; DROP TABLE t', one literal. 1.5 is no whole
    // number and also ends up in quotes.
    if (IsOneQuotedToken(value) || IsOneBlobLiteral(value) || IsWholeNumber(value)
        || IsValidName(value))
        return value;
    return QuoteStringLiteral(value);
}

// Everything from code 127 upwards counts as part of a name, besides ASCII letters, digits and a
// few signs. Blank, dot, hyphen and the three quote characters do not. Digits are accepted at any
// place here; IsValidName turns away a name that begins with one.
bool IsNameChar(char16_t c)
{
    if (c > 255 || (c >= 127 && c <= 255))
        return true;
    if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
        return true;
    switch (c) {
    case u'!': case u'#': case u'$': case u'@': case u'[': case u'\\': case u']': case u'^':
    case u'_': case u'{': case u'}': case u'~':
        return true;
    default:
        return false;
    }
}

// The inner characters of a quoted form: no line break and no closing
// character, except the closing quote doubled where doubling is allowed.
bool InnerIsValid(QStringView inner, QChar close, bool doubling)
{
    // With doubling allowed and a double quote as closing character, a""b passes and a"b fails.
    // Brackets know no doubling, so in the bracketed form the first inner ] fails, and so does an
    // inner [.
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const QChar c = inner[i];
        if (c.unicode() > 255)
            continue;
        if (c == u'\r' || c == u'\n')
            return false;
        if (c == close) {
            if (doubling && i + 1 < inner.size() && inner[i + 1] == close) {
                ++i;
                continue;
            }
            return false;
        }
        if (close == u']' && c == u'[')
            return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// TSQLBuilder

void TLineIndenter::Feed(QStringView text, QStringView prefix, QString& out)
{
    // Quote characters inside comments open nothing; a line break inside a
    // quoted literal or name belongs to its value and is kept as written.
    // Text without a quote, a comment's second character or a line break,
    // fed with nothing pending outside quotes and comments, passes as it is
    // (what the loop below would do character by character).
    static constexpr char16_t Special[] = u"'\"`[\r\n-*";
    // The state kept in the members outlives the call: a quote or comment opened by one piece of
    // text is still open when the next piece arrives, so callers may cut their text wherever they
    // like.
    const char16_t* begin = text.utf16();
    const char16_t* end = begin + text.size();
    if (begin != end && !FStartPending && !FBreakPending && !FQuote && !FLineComment && !FBlockComment
        && std::find_first_of(begin, end, std::begin(Special), std::end(Special) - 1) == end) {
        out += text;
        // The last character has to be remembered even here. A slash is not among the special
        // characters, so a piece may end in one, and a star at the start of the next piece then
        // opens a block comment.
        FPrev = end[-1];
        return;
    }
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (FStartPending) {
            out += FStartPrefix;
            FStartPending = false;
        }
        // A break is held back until the next character shows that a line follows. For "a", CR,
        // LF, "b" with a prefix of two blanks, the CR sets the flag, the LF is swallowed as its
        // second half, and the b first writes CR LF and the two blanks. A second break in a row
        // arrives while the first is pending and writes it out, so empty lines are kept.
        if (FBreakPending) {
            if (c == u'\n' && FAfterCR) {   // the LF of a CR LF
                FAfterCR = false;
                continue;
            }
            out += CRLF;
            out += prefix;
            FBreakPending = false;
            FAfterCR = false;
        }
        if (FQuote) {
            // A doubled quote inside a literal needs no case of its own: the first one closes the
            // literal and the second opens it again at once, with nothing written between them
            // that could be misread.
            if (c == FQuote)
                FQuote = 0;
            out += ch;
            FPrev = 0;
            continue;
        }
        if (c == u'\r' || c == u'\n') {
            // written once something follows: a break at the very end adds no empty line
            FBreakPending = true;
            FAfterCR = c == u'\r';
            // A line comment ends with its line, while a block comment stays open and its further
            // lines get the prefix like any other. The previous character is forgotten too, so a
            // hyphen at the end of one line and one at the start of the next do not make a
            // comment.
            FLineComment = false;
            FPrev = 0;
            continue;
        }
        if (FBlockComment) {
            if (FPrev == u'*' && c == u'/') {
                FBlockComment = false;
                out += ch;
                FPrev = 0;
                continue;
            }
        } else if (!FLineComment) {
            if (c == u'\'' || c == u'"' || c == u'`') {
                FQuote = c;
            } else if (c == u'[') {
                FQuote = u']';
            } else if ((FPrev == u'-' && c == u'-') || (FPrev == u'/' && c == u'*')) {
                (c == u'-' ? FLineComment : FBlockComment) = true;
                out += ch;
                FPrev = 0;
                continue;
            }
        }
        out += ch;
        FPrev = c;
    }
}

// Writes what the indenter still holds back although no further character of its own follows. A
// scope that simply ends is not flushed, so a line break at the very end of a nested text is
// dropped; the code that ends scopes with a break of its own counts on that.
void TLineIndenter::Flush(QStringView prefix, QString& out)
{
    if (FStartPending)
        out += FStartPrefix;
    if (FBreakPending) {
        out += CRLF;
        out += prefix;
    }
    FStartPending = false;
    FBreakPending = false;
}

// Keeps FCurrentCol in step with the buffer and therefore has to run after each addition, with the
// size the buffer had before it. From column 7, adding "ab" gives 9. Adding "a", CR, LF, "bcd" has
// six characters with the last break at index 2, so the column becomes 6 - 2 - 1 = 3.
void TSQLBuilder::Counted(qsizetype from)
{
    // The characters after the last line break; Qt's search looks for it
    // instead of a comparison of ours per character.
    const QStringView added = QStringView(FStringBuilder).sliced(from);
    const qsizetype lastBreak = std::max(added.lastIndexOf(u'\r'), added.lastIndexOf(u'\n'));
    if (lastBreak < 0)
        FCurrentCol += int(added.size());
    else
        FCurrentCol = int(added.size() - lastBreak - 1);
}

// Once a limited builder is full, further text is dropped without notice. That is what makes a
// measuring pass cheap, and why the content of a builder with a limit is good for measuring only.
void TSQLBuilder::Append(QStringView text)
{
    if (Full())
        return;
    const qsizetype from = FStringBuilder.size();
    if (FIndented)
        FIndenter.Feed(text, FPrefix, FStringBuilder);
    else
        FStringBuilder.append(text);
    Counted(from);
}

void TSQLBuilder::InScope(int column, int count, bool indentFirst, const TSQLBase* node,
                          QStringView text)
{
    // Saves the indenting state, replaces it for the nested node or text and puts it back
    // afterwards, so scopes can be nested to any depth. Nested text goes into the buffer directly
    // and does not pass through the enclosing indenter as well; for that reason the prefix is the
    // full column counted from the start of the line and not just the part added by this scope.
    if (Full())
        return;
    // What waits in the enclosing scope comes before the nested text.
    if (FIndented) {
        const qsizetype from = FStringBuilder.size();
        FIndenter.Flush(FPrefix, FStringBuilder);
        Counted(from);
    }
    const bool indented = FIndented;
    const int indent = FIndent;
    QString prefix = std::move(FPrefix);
    const TLineIndenter indenter = FIndenter;
    FIndented = true;
    FIndent = std::max(column, 0);
    FPrefix = Blanks(FIndent);
    FIndenter = TLineIndenter();
    // Only the added blanks go here, because the flush above has written the enclosing prefix
    // already. With an enclosing indent of 4, a pending break and a count of 2, the flush gives
    // the break and 4 blanks, this adds 2, and the further lines start with the full 6.
    if (indentFirst)
        FIndenter.StartLine(Blanks(count));
    if (node)
        node->WriteTo(*this);
    else
        Append(text);
    FIndented = indented;
    FIndent = indent;
    FPrefix = std::move(prefix);
    FIndenter = indenter;
}

void TSQLBuilder::AppendNode(const TSQLBase* node)
{
    if (node && !Full())
        node->WriteTo(*this);
}

// Further lines start at the column the output has reached, wherever that is. AppendIndented in
// contrast counts from the indent of the enclosing scope, whatever already stands on the line.
void TSQLBuilder::AppendContinued(const TSQLBase* node)
{
    if (node)
        InScope(CurrentCol(), 0, false, node, {});
}

void TSQLBuilder::AppendContinued(QStringView text)
{
    InScope(CurrentCol(), 0, false, nullptr, text);
}

void TSQLBuilder::AppendIndented(const TSQLBase* node, int count, bool indentFirst)
{
    if (node)
        InScope(FIndent + count, count, indentFirst, node, {});
}

void TSQLBuilder::AppendIndented(QStringView text, int count, bool indentFirst)
{
    InScope(FIndent + count, count, indentFirst, nullptr, text);
}

void TSQLBuilder::AppendKeyword(QStringView text)
{
    Append(GetAsKeyword(text));
}

void TSQLBuilder::AppendIdentifier(const QString& name)
{
    Append(GetAsIdentifier(name));
}

void TSQLBuilder::AppendObject(const QString& name)
{
    Append(GetAsObject(name));
}

QString TSQLBuilder::GetAsKeyword(QStringView text)
{
    return ChangeCase(text, SQLFormatOptions.KeywordCase.load(std::memory_order_relaxed));
}

QString TSQLBuilder::GetAsFunction(QStringView text)
{
    return ChangeCase(text, SQLFormatOptions.FunctionCase.load(std::memory_order_relaxed));
}

// With iqNever the name goes out just as it is held, with the quotes it may carry, even if it
// could not stand bare in SQL. The return after the switch serves a value that no case names.
QString TSQLBuilder::GetAsIdentifier(const QString& name)
{
    switch (SQLFormatOptions.IdentifierQuoting.load(std::memory_order_relaxed)) {
    case iqAlways:
        return QuoteIdentifier(name);
    case iqNever:
        return name;
    case iqWhenNeeded:
        // The keyword test looks at the bare name: a quoted keyword must keep
        // its quotes, where unquoting it would turn it into the keyword.
        if (IsKeyword(UnquoteIdentifier(name)))
            return QuoteIdentifier(name);
        return QuoteIdentifierIfNeeded(name);
    }
    return name;
}

// Takes a name that may carry a schema in front. When quoting only where needed, the two parts are
// split and judged one by one, so that in main.order just the keyword order gets quotes and the
// dot stays outside them.
QString TSQLBuilder::GetAsObject(const QString& name)
{
    switch (SQLFormatOptions.IdentifierQuoting.load(std::memory_order_relaxed)) {
    case iqAlways:
        return QuoteQualifiedName(name);
    case iqNever:
        return name;
    case iqWhenNeeded: {
        QString schema;
        QString objectName;
        SplitQualifiedName(name, schema, objectName);
        QString result;
        if (!schema.isEmpty())
            result = GetAsIdentifier(schema) + u"."_s;
        return result + GetAsIdentifier(objectName);
    }
    }
    return name;
}

// ---------------------------------------------------------------------------
// Unit routines

bool IsKeyword(QStringView word)
{
    return SQLKeywords().Contains(word);
}

bool IsReservedWord(QStringView word)
{
    return IsReservedSQLWord(word);
}

// Tells whether the text can stand as one name, bare or quoted. "1a" and "a b" pass in their
// quotes, since the tests for a leading digit and for single characters concern the bare form;
// without quotes both fail. An empty text fails, whereas a pair of quotes with nothing between
// them passes.
bool IsValidName(QStringView text)
{
    const qsizetype n = text.size();
    if (n == 0)
        return false;
    if (n == 1 && (text[0] == u'"' || text[0] == u'\'' || text[0] == u'[' || text[0] == u']'))
        return false;
    bool quoted = false;
    if (n >= 2) {
        const QStringView inner = text.mid(1, n - 2);
        const QChar first = text[0];
        const QChar last = text[n - 1];
        if (first == u'[' && last == u']') {
            if (!InnerIsValid(inner, u']', false))
                return false;
            quoted = true;
        } else if ((first == u'"' || first == u'`' || first == u'\'') && last == first) {
            if (!InnerIsValid(inner, first, true))
                return false;
            quoted = true;
        }
    }
    if (text[0] >= u'0' && text[0] <= u'9')
        return false;
    if (quoted)
        return true;
    // The signs $ and @ are name characters as far as IsNameChar is concerned, so a parameter such
    // as $id or @id has to be recognised by its first character before the loop.
    const QChar first = text[0];
    if (first == u'$' || first == u':' || first == u'?' || first == u'@')
        return false;
    for (QChar c : text)
        if (!IsNameChar(c.unicode()))
            return false;
    return true;
}

QString Blanks(int count)
{
    return count > 0 ? QString(count, u' ') : QString();
}

// The text "a", LF, "b" with a count of 2 gives "a", CR LF, two blanks, "b", with two more blanks
// in front when the first line is to be indented. The indenter is not flushed, so a break at the
// end of the text disappears; breaks inside quotes are kept unchanged.
QString IndentLines(const QString& text, int count, bool indentFirst)
{
    if (text.isEmpty())
        return QString();
    const QString prefix = Blanks(count);
    QString result = indentFirst ? prefix : QString();
    TLineIndenter indenter;
    indenter.Feed(text, prefix, result);
    return result;
}

void SetSQLTextParser(TSQLTextParser parser)
{
    gTextParser.store(parser, std::memory_order_release);
}

TSQLTextParser SQLTextParser()
{
    return gTextParser.load(std::memory_order_acquire);
}

// ---------------------------------------------------------------------------
// Lists, tokens and expressions

namespace {

// The text of an item as far as the separator rules need it: a token's own
// text; a whole node (sub-query, window definition, RAISE, ordering term)
// is never one of the words or punctuation they look for.
QString SeparatorText(const TSQLBase* item)
{
    const TSQLItem* token = AsSQLItem(item);
    return token ? token->Text() : QString();
}

} // namespace

// Writes the items with the separators the token texts ask for. It always looks one item ahead,
// because whether a blank, nothing or a line break belongs after an item depends on the next one
// as much as on the item itself. It stops early when a limited builder is full.
void TSQLBaseItemList::Join(TSQLBuilder& b, bool breakLines) const
{
    const QString lineBreak = CRLF + u"  "_s;
    // Tells the AND of a BETWEEN from a logical one. In a BETWEEN 1 AND 2 AND b the first AND uses
    // up the flag and stays on the line; the second finds it cleared and starts a new line if
    // lines are to be broken.
    bool betweenOpen = false;
    QString cur;
    QString next = IsEmpty() ? QString() : SeparatorText((*this)[0]);
    for (qsizetype i = 0; i < Count() && !b.Full(); ++i) {
        const TSQLBase* item = (*this)[i];
        // At this point next still holds the text of this very item, fetched one round earlier to
        // choose the separator, so a token is not formatted twice.
        if (AsSQLItem(item))
            b.Append(next);
        else
            b.AppendNode(item);
        if (i + 1 == Count())
            break;
        cur = std::move(next);
        next = SeparatorText((*this)[i + 1]);
        if (SameWord(next, u"BETWEEN"))
            betweenOpen = true;
        if (SameWord(next, u"AND")) {
            if (!betweenOpen && breakLines) {
                b.Append(lineBreak);
            } else {
                b.Append(u" ");
                betweenOpen = false;
            }
        } else if (SameWord(next, u"OR")) {
            b.Append(breakLines ? QStringView(lineBreak) : QStringView(u" "));
        } else if (cur == u"(" || next == u")" || next == u"," || cur == u"." || next == u".") {
            // no separator
        } else {
            // The plain case. The tokens x, IN, (, 1, comma, 2, ) come out as x IN (1, 2): a blank
            // before the opening bracket and after the comma, nothing after the opening bracket
            // and nothing before the comma and the closing one.
            b.Append(u" ");
        }
    }
}

void TSQLBaseItemList::WriteTo(TSQLBuilder& b) const
{
    // The one-line form is measured only up to the length that decides, so
    // a sub-query among the items is written once, in place, at every level.
    // Inside a measuring the one-line form is the one to measure: a list that
    // would break its lines is 60 long already, and so is all around it.
    if (b.Limited()) {
        Join(b, false);
        return;
    }
    TSQLBuilder measure;
    measure.SetLimit(60);
    Join(measure, false);
    // The decision holds for the AND and OR items of this list alone. A list nested in one of the
    // items measures itself when it is written, so a condition broken over several lines can
    // contain a short one that stays on one line.
    Join(b, measure.Full());
}

QString TSQLBaseItemList::Text() const
{
    TSQLBuilder b;
    WriteTo(b);
    return b.ToString();
}

QString TSQLBaseItemList::WriteItems(bool breakLines) const
{
    TSQLBuilder b;
    Join(b, breakLines);
    return b.ToString();
}

QString TSQLStmtList::Text() const
{
    // Each statement is followed by a semicolon and a line break, the last one included, so the
    // text of a list that is not empty ends in a break. An empty list gives an empty text.
    QString result;
    for (const auto& stmt : *this)
        result += stmt->Text() + u";"_s + CRLF;
    return result;
}

QString TSQLItem::GetText() const
{
    switch (FSQLToken) {
    case stKeyword:
        return TSQLBuilder::GetAsKeyword(FValue);
    case stCollateOption:
    case stIdentifier:
        return TSQLBuilder::GetAsIdentifier(FValue);
    case stFunction:
        return TSQLBuilder::GetAsFunction(FValue);
    // Other kinds, such as the stUnknown tokens that MoveFlat makes from raw text, go out as
    // stored, because a change of case or quoting could change what they mean.
    default:
        return FValue;
    }
}

TSQLItem* TSQLList::Add(TSQLToken token, const QString& value)
{
    return FItems.Add(std::make_unique<TSQLItem>(token, value));
}

TSQLList::~TSQLList()
{
    // Nested lists are emptied into one pending list before they are freed,
    // so a chain of nested expressions as long as the input is freed without
    // recursion.
    std::vector<std::unique_ptr<TSQLBase>> pending = FItems.TakeAll();
    while (!pending.empty()) {
        std::unique_ptr<TSQLBase> item = std::move(pending.back());
        pending.pop_back();
        // A nested list is emptied before the unique_ptr holding it goes out of scope. Its own
        // destructor then finds no items and ends at once, which is what keeps the depth of the
        // calls constant.
        if (TSQLList* list = AsSQLList(item.get()))
            for (std::unique_ptr<TSQLBase>& inner : list->FItems.TakeAll())
                pending.push_back(std::move(inner));
    }
}

void TSQLList::WriteTo(TSQLBuilder& b) const
{
    FItems.WriteTo(b);
}

void TExpr::MoveFlat(TSQLBaseItemList& from, std::vector<std::unique_ptr<TSQLBase>>& to)
{
    // The lists being emptied are kept on a stack of our own, and a list whose
    // last item is taken leaves it at once: a chain of nested expressions as
    // long as the input costs neither recursion nor a growing stack.
    struct TLevel
    {
        std::vector<std::unique_ptr<TSQLBase>> Items;
        size_t Next = 0;
        std::unique_ptr<TSQLBase> Owner;   // the emptied inner expression, freed with its level
    };
    std::vector<TLevel> stack;
    stack.push_back({from.TakeAll(), 0, nullptr});
    while (!stack.empty()) {
        // The items keep their text order. For a list of a, an inner expression with b and c, and
        // d, the inner level is put on top after a has been taken, delivers b and c, and the outer
        // level then goes on with d.
        TLevel& level = stack.back();
        // Needed for an inner expression that has no items at all. The check further down runs
        // only after an item was taken, so without this one an empty level would be read past its
        // end.
        if (level.Next == level.Items.size()) {
            stack.pop_back();
            continue;
        }
        // The item has to leave the level before the pop below, which destroys the level and
        // everything it still owns. From there on the reference is no longer valid, and the pushes
        // that follow may move the stack in memory as well.
        std::unique_ptr<TSQLBase> item = std::move(level.Items[level.Next++]);
        if (level.Next == level.Items.size())
            stack.pop_back();
        TExpr* inner = AsExpr(item.get());
        if (inner && !inner->FRawText.isEmpty())
            // an expression held as text has no items: its text stands in as one token
            to.push_back(std::make_unique<TSQLItem>(stUnknown, inner->FRawText));
        else if (inner)
            stack.push_back({inner->FItems.TakeAll(), 0, std::move(item)});
        else
            to.push_back(std::move(item));
    }
}

// Although const, this can rebuild the item list: nested expressions are dissolved and freed, and
// their items move up into this one. The written text stays the same, but a pointer to an inner
// expression obtained earlier does not survive the writing of the outer one, and one tree cannot
// be written by two threads at once.
void TExpr::FlattenItems() const
{
    bool nested = false;
    for (const auto& item : FItems)
        nested = nested || AsExpr(item.get());
    if (!nested)
        return;
    std::vector<std::unique_ptr<TSQLBase>> flat;
    MoveFlat(FItems, flat);
    FItems.Assign(std::move(flat));
}

void TExpr::WriteTo(TSQLBuilder& b) const
{
    // Raw text takes precedence over items. SetText clears both before it fills one of them, so
    // after it at most one of the two is set.
    if (!FRawText.isEmpty()) {
        b.Append(FRawText);
        return;
    }
    FlattenItems();
    FItems.WriteTo(b);
}

// Replaces the content by parsing the text as the only column of a SELECT, as the parser takes
// whole statements and not bare expressions. Blank text leaves the expression empty. The result is
// used if there is exactly one statement with exactly one column that has an expression; a, b for
// example gives two columns and is therefore held as raw text, as is everything when no parser is
// installed.
void TExpr::SetText(const QString& text)
{
    FItems.Clear();
    FRawText.clear();
    if (TrimBlanks(text).isEmpty())
        return;
    std::vector<std::unique_ptr<TSQLStmt>> statements;
    const TSQLTextParser parser = SQLTextParser();
    if (parser && parser(u"SELECT "_s + text, statements) && statements.size() == 1) {
        auto* select = dynamic_cast<TSelectStmt*>(statements.front().get());
        TSelectCore* core = select ? select->SelectCore() : nullptr;
        if (core && core->Columns().Count() == 1 && core->Columns()[0]->Expr()) {
            TSQLBaseItemList& source = core->Columns()[0]->Expr()->Items();
            while (!source.IsEmpty())
                FItems.Add(source.Extract(0));
            return;
        }
    }
    FRawText = text;
}

QString TRaise::GetText() const
{
    TSQLBuilder b;
    b.AppendKeyword(u"RAISE(");
    b.AppendKeyword(FRaiseKind);
    // RAISE(IGNORE) takes no message; the other kinds do. The message is appended as stored, so it
    // has to carry its own quotes, as in RAISE(ABORT, 'no').
    if (!SameWord(FRaiseKind, u"IGNORE")) {
        b.Append(u", ");
        b.Append(FErrorMessage);
    }
    b.Append(u")");
    return b.ToString();
}

// ---------------------------------------------------------------------------
// Queries

void TResultColumn::WriteTo(TSQLBuilder& b) const
{
    // An expression wins over the name parts. Without one the column is put together from them:
    // database main, table t and FAll give main.t.*, and empty qualifiers are left out together
    // with their dots.
    if (FExpr) {
        b.AppendContinued(FExpr.get());
    } else {
        AppendSchema(b, FDatabaseName);
        AppendSchema(b, FTableName);
        if (FAll)
            b.Append(u"*");
        else if (!FColumnName.isEmpty())
            b.AppendIdentifier(FColumnName);
    }
    if (!FColumnAlias.isEmpty()) {
        b.Append(u" ");
        if (FUseAs)
            b.Append(u"AS ");
        b.AppendIdentifier(FColumnAlias);
    }
}

void TJoinConstraint::WriteTo(TSQLBuilder& b) const
{
    // ON is the only kind that is tested for; any other value of FKind is written as USING with
    // its column list.
    if (SameWord(FKind, u"ON")) {
        b.AppendKeyword(u"ON ");
        b.AppendContinued(FExpr.get());
    } else {
        b.AppendKeyword(u"USING");
        if (!FColumns.isEmpty()) {
            b.Append(u"(");
            AppendQuotedList(b, FColumns);
            b.Append(u")");
        }
    }
}

TJoinItem::TJoinItem(const QString& joinOp, std::unique_ptr<TSingleSource> source,
                     std::unique_ptr<TJoinConstraint> constraint)
    : FJoinOp(joinOp), FJoinConstraint(std::move(constraint)), FSingleSource(std::move(source))
{
}

void TJoinItem::WriteTo(TSQLBuilder& b) const
{
    // The comma closes the line of the source before it and the new source starts the next line.
    // With a join word it is the other way round: the break comes first and the word leads the new
    // line.
    if (FJoinOp == u",") {
        b.AppendKeyword(u",");
        b.Append(CRLF);
    } else {
        b.Append(CRLF);
        b.AppendKeyword(FJoinOp);
        b.Append(u" ");
    }
    if (FSingleSource)
        b.AppendNode(FSingleSource.get());
    if (FJoinConstraint) {
        b.Append(u" ");
        b.AppendNode(FJoinConstraint.get());
    }
}

void TJoinSource::WriteTo(TSQLBuilder& b) const
{
    b.AppendNode(FSingleSource.get());
    for (const auto& join : FJoins)
        b.AppendNode(join.get());
}

QString TSingleSourceTable::GetText() const
{
    TSQLBuilder b;
    AppendSchema(b, FDatabaseName);
    b.AppendIdentifier(FTableName);
    if (!FTableAlias.isEmpty()) {
        b.Append(u" ");
        if (FUseAs)
            b.AppendKeyword(u"AS ");
        b.AppendIdentifier(FTableAlias);
    }
    if (!FIndexedBy.isEmpty()) {
        b.AppendKeyword(u" INDEXED BY ");
        AppendName(b, FIndexedBy);
    }
    if (FNotIndexed)
        b.AppendKeyword(u" NOT INDEXED ");
    return b.ToString();
}

namespace {

void AppendSourceAlias(TSQLBuilder& b, const QString& alias, bool useAs)
{
    if (alias.isEmpty())
        return;
    b.Append(u" ");
    if (useAs)
        b.AppendKeyword(u"AS ");
    AppendName(b, alias);
}

} // namespace

void TSingleSourceSelect::WriteTo(TSQLBuilder& b) const
{
    // The source in brackets is a join if there is one, otherwise a sub-query. Its further lines
    // are set one column beyond the enclosing scope. As the first source of a FROM clause that
    // starts at the margin, the scope begins at column 7, so the sub-query's lines stand at column
    // 8, just inside the bracket.
    b.Append(u"(");
    if (FJoinSource)
        b.AppendIndented(FJoinSource.get(), 1, false);
    else
        b.AppendIndented(FSelectStmt.get(), 1, false);
    b.Append(u")");
    AppendSourceAlias(b, FSelectAlias, FUseAs);
}

void TSingleSourceJoin::WriteTo(TSQLBuilder& b) const
{
    b.Append(u"(");
    b.AppendNode(FJoinSource.get());
    b.Append(u")");
}

QString TSingleSourceFunction::GetText() const
{
    TSQLBuilder b;
    AppendSchema(b, FDatabaseName);
    if (FExpr)
        AppendContinued(b, FExpr->Text());
    AppendSourceAlias(b, FFunctionAlias, FUseAs);
    return b.ToString();
}

QString TOrderingTerm::GetText() const
{
    TSQLBuilder b;
    b.Append(TextOf(FExpr.get()));
    if (!FCollate.isEmpty()) {
        b.AppendKeyword(u" COLLATE ");
        b.AppendIdentifier(FCollate);
    }
    if (!FOrderDir.isEmpty()) {
        b.Append(u" ");
        b.Append(FOrderDir);
    }
    if (!FNullsOrder.isEmpty()) {
        b.AppendKeyword(u" NULLS ");
        b.AppendKeyword(FNullsOrder);
    }
    return b.ToString();
}

void TSelectCore::WriteTo(TSQLBuilder& b) const
{
    // A VALUES core consists of its rows and nothing else, so the method ends here. Further rows
    // are set in by 7 blanks, the length of "VALUES ", which puts their brackets below each other.
    if (!FValues.IsEmpty()) {
        b.AppendKeyword(u"VALUES ");
        for (qsizetype i = 0; i < FValues.Count(); ++i) {
            if (i > 0)
                b.Append(u", "_s + CRLF + Blanks(7));
            b.Append(u"("_s + JoinTexts(*FValues[i], u", ") + u")"_s);
        }
        return;
    }
    QString head = u"SELECT "_s;
    if (FAll)
        head += u"ALL "_s;
    if (FDistinct)
        head += u"DISTINCT "_s;
    b.AppendKeyword(head);
    if (FColumns.Count() == 1) {
        b.AppendNode(FColumns[0]);
    } else {
        for (qsizetype i = 0; i < FColumns.Count(); ++i) {
            if (i > 0)
                b.Append(u", ");
            // With several columns, each one including the first has a line of its own, set in by
            // the length of the head: 7 for SELECT and 16 for SELECT DISTINCT. A column that
            // itself takes several lines is continued under its own start.
            b.Append(CRLF + Blanks(int(head.size())));
            b.AppendContinued(FColumns[i]);
        }
    }
    if (FJoinSource) {
        b.Append(CRLF);
        // The words FROM and WHERE are filled up to 7 characters, the length of "SELECT ", so that
        // their content starts in the same column as that of a plain SELECT.
        b.AppendKeyword(u"FROM   ");
        b.AppendContinued(FJoinSource.get());
    }
    if (FWhere) {
        b.Append(CRLF);
        b.AppendKeyword(u"WHERE  ");
        b.AppendContinued(FWhere.get());
    }
    if (!FGroupByTerms.IsEmpty()) {
        b.Append(CRLF);
        b.AppendKeyword(u"GROUP  BY");
        if (FGroupByTerms.Count() == 1) {
            b.Append(u" ");
            b.Append(FGroupByTerms[0]->Text());
        } else {
            for (qsizetype i = 0; i < FGroupByTerms.Count(); ++i) {
                if (i > 0)
                    b.Append(u", ");
                // "GROUP  BY" has 9 characters, so 10 blanks put the terms where a single term
                // would begin after the keyword and its blank. TSelectStmt does the same for
                // "ORDER  BY".
                b.Append(CRLF + Blanks(10));
                b.Append(FGroupByTerms[i]->Text());
            }
        }
        if (FHaving) {
            b.Append(CRLF);
            b.AppendKeyword(u"HAVING ");
            b.AppendContinued(FHaving.get());
        }
    }
    if (!FWindowDefns.IsEmpty()) {
        b.Append(CRLF);
        b.AppendKeyword(u"WINDOW ");
        for (qsizetype i = 0; i < FWindowDefns.Count(); ++i) {
            if (i > 0)
                b.Append(u", "_s + CRLF + Blanks(7));
            AppendName(b, FWindowDefns[i]->Name());
            b.AppendKeyword(u" AS ");
            b.Append(FWindowDefns[i]->Text());
        }
    }
}

TCompoundSelectCore::TCompoundSelectCore(const QString& compoundOperator,
                                         std::unique_ptr<TSelectCore> core)
    : FCompoundOperator(compoundOperator), FSelectCore(std::move(core))
{
}

void TCompoundSelectCore::WriteTo(TSQLBuilder& b) const
{
    b.AppendKeyword(FCompoundOperator);
    b.Append(CRLF);
    b.AppendNode(FSelectCore.get());
}

void TSelectStmt::WriteTo(TSQLBuilder& b) const
{
    b.AppendNode(FSelectCore.get());
    for (const auto& core : FCompoundSelectCores) {
        b.Append(CRLF);
        b.AppendNode(core.get());
    }
    // Ordering and limit are held by the statement and not by a core, as in SQL they apply to the
    // result of the whole compound. They have to follow the last core.
    if (!FOrderingTerms.IsEmpty()) {
        b.Append(CRLF);
        b.AppendKeyword(u"ORDER  BY");
        if (FOrderingTerms.Count() == 1) {
            b.Append(u" ");
            b.Append(FOrderingTerms[0]->Text());
        } else {
            for (qsizetype i = 0; i < FOrderingTerms.Count(); ++i) {
                if (i > 0)
                    b.Append(u",");
                b.Append(CRLF + Blanks(10));
                b.Append(FOrderingTerms[i]->Text());
            }
        }
    }
    AppendLimitOnLines(b, FLimit, FLimitExpr.get(), FOffset, FOffsetExpr.get());
}

QString TCteTableName::GetText() const
{
    TSQLBuilder b;
    b.AppendIdentifier(FTableName);
    if (!FColumns.isEmpty()) {
        b.Append(u"(");
        AppendQuotedList(b, FColumns);
        b.Append(u")");
    }
    return b.ToString();
}

void TCte::WriteTo(TSQLBuilder& b) const
{
    b.AppendNode(FCteTableName.get());
    b.AppendKeyword(u" AS");
    if (FMaterialized)
        b.AppendKeyword(u" MATERIALIZED");
    if (FNotMaterialized)
        b.AppendKeyword(u" NOT MATERIALIZED");
    b.Append(u"("_s + CRLF);
    // Within TWithStmt the scope of the CTE is already indented once. With an indent size of 2 the
    // name stands at column 2 and the query at column 4, and the break before the closing bracket
    // is written with the prefix of the CTE, which brings the bracket back to column 2.
    b.AppendIndented(FSelectStmt.get(), SQLFormatOptions.IndentSize, true);
    b.Append(CRLF + u")"_s);
}

void TWithStmt::WriteTo(TSQLBuilder& b) const
{
    b.AppendKeyword(u"WITH");
    if (FRecursive)
        b.AppendKeyword(u" RECURSIVE");
    b.Append(CRLF);
    const int indent = SQLFormatOptions.IndentSize;
    for (qsizetype i = 0; i < FCtes.Count(); ++i) {
        if (i > 0)
            b.Append(u","_s + CRLF);
        b.AppendIndented(FCtes[i], indent, true);
    }
    b.Append(CRLF);
    b.AppendNode(FMainStmt.get());
}

// ---------------------------------------------------------------------------
// Table definitions

TIndexColumn::TIndexColumn(std::unique_ptr<TExpr> expr, const QString& columnName,
                           const QString& collation, const QString& orderDir)
    : FCollation(collation), FOrderDir(orderDir), FColumnName(columnName), FExpr(std::move(expr))
{
}

TIndexColumn::TIndexColumn(const TIndexColumn& source)
    : TSQLBase(), FCollation(source.FCollation), FOrderDir(source.FOrderDir),
      FColumnName(source.FColumnName)
{
    // An expression owns its items, so it cannot be shared between the two columns. It is copied
    // by way of its text and parsed again; where the text is not accepted or no parser is
    // installed, the copy holds it raw.
    if (source.FExpr) {
        FExpr = std::make_unique<TExpr>();
        FExpr->SetText(source.FExpr->Text());
    }
}

QString TIndexColumn::ExprText() const
{
    return FExpr ? FExpr->Text() : QString();
}

void TIndexColumn::SetExprText(const QString& text)
{
    // Setting the same text again leaves the existing items alone and saves the parsing. An empty
    // text removes the expression altogether, after which GetText falls back to the column name.
    if (text == ExprText())
        return;
    FExpr.reset();
    if (!text.isEmpty()) {
        FExpr = std::make_unique<TExpr>();
        FExpr->SetText(text);
    }
}

QString TIndexColumn::GetText() const
{
    TSQLBuilder b;
    if (FExpr)
        AppendContinued(b, FExpr->Text());
    else
        b.AppendIdentifier(FColumnName);
    if (!FCollation.isEmpty()) {
        b.AppendKeyword(u" COLLATE ");
        b.AppendIdentifier(FCollation);
    }
    if (!FOrderDir.isEmpty()) {
        b.Append(u" ");
        b.AppendKeyword(FOrderDir);
    }
    return b.ToString();
}

QString TConstraint::GetText() const
{
    if (FConstraintName.isEmpty())
        return QString();
    return Kw(u"CONSTRAINT ") + Id(FConstraintName);
}

QString TConstraint::NamedPrefix() const
{
    // The call names the class on purpose. The GetText methods of the derived constraints call
    // NamedPrefix themselves, so a virtual call from here would come back to them and recurse
    // without end.
    const QString prefix = TConstraint::GetText();
    return prefix.isEmpty() ? prefix : prefix + u" "_s;
}

QString TCheckConstraint::GetText() const
{
    TSQLBuilder b;
    b.Append(NamedPrefix());
    b.AppendKeyword(u"CHECK(");
    // A parsed expression is preferred; without one the condition comes from the raw text, with
    // the blanks at its ends removed.
    if (Expr())
        AppendContinued(b, Expr()->Text());
    else
        b.Append(TrimBlanks(FExprText));
    b.Append(u")");
    AppendConflict(b, FConflictClause);
    return b.ToString();
}

void TForeignKeyClause::ProcessRule(const TForeignKeyRule& rule)
{
    // Takes in one rule at a time, and a clause can have several. A later rule of the same kind
    // replaces the earlier one. The MATCH name is looked at whatever the When value is, and a rule
    // without a name does not clear one already set.
    if (rule.When == fkwOnDelete)
        FOnDeleteAction = rule.Action;
    else if (rule.When == fkwOnUpdate)
        FOnUpdateAction = rule.Action;
    if (!rule.MatchIdentifier.isEmpty())
        FMatchIdentifier = rule.MatchIdentifier;
}

QString TForeignKeyClause::GetText() const
{
    TSQLBuilder b;
    b.AppendKeyword(u"REFERENCES ");
    b.AppendIdentifier(FParentTable);
    if (!FParentColumns.isEmpty()) {
        b.Append(u"(");
        AppendQuotedList(b, FParentColumns);
        b.Append(u")");
    }
    if (!FOnDeleteAction.isEmpty())
        b.AppendKeyword(u" ON DELETE "_s + FOnDeleteAction);
    if (!FOnUpdateAction.isEmpty())
        b.AppendKeyword(u" ON UPDATE "_s + FOnUpdateAction);
    if (!FMatchIdentifier.isEmpty())
        b.AppendKeyword(u" MATCH "_s + FMatchIdentifier);
    if (!FDeferrable.isEmpty())
        b.AppendKeyword(u" "_s + FDeferrable);
    if (!FInitially.isEmpty())
        b.AppendKeyword(u" INITIALLY "_s + FInitially);
    return b.ToString();
}

QString TForeignKeyColumnConstraint::GetText() const
{
    return NamedPrefix() + TextOf(ForeignKeyClause());
}

QString TForeignKeyTableConstraint::GetText() const
{
    TSQLBuilder b;
    b.Append(NamedPrefix());
    b.AppendKeyword(u"FOREIGN KEY");
    if (!FColumns.isEmpty()) {
        b.Append(u"(");
        AppendQuotedList(b, FColumns);
        b.Append(u")");
    }
    b.Append(u" ");
    b.Append(TextOf(ForeignKeyClause()));
    return b.ToString();
}

QString TUniqueTableConstraint::GetText() const
{
    TSQLBuilder b;
    b.Append(NamedPrefix());
    b.AppendKeyword(u"UNIQUE");
    if (!FColumns.IsEmpty())
        b.Append(u"("_s + JoinTexts(FColumns, u", ") + u")"_s);
    AppendConflict(b, FConflictClause);
    return b.ToString();
}

QString TTypeName::Name() const
{
    // One word with no blank at either end (every column the schema read
    // meets) is its own name: no join, no trimmed copy.
    if (FNames.size() == 1) {
        const QString& only = FNames.first();
        if (!only.isEmpty() && only.front().unicode() > u' ' && only.back().unicode() > u' ')
            return only;
    }
    return TrimBlanks(FNames.join(u' '));
}

QString TTypeName::GetText() const
{
    QStringList words;
    // The words are quoted one at a time. Quoting the joined text would turn a type such as DOUBLE
    // PRECISION into a single quoted name.
    for (const QString& name : FNames)
        words.append(QuoteIdentifierIfNeeded(name));
    QString result = words.join(u' ');
    // A scale appears only behind a size: 10 and 2 give (10, 2), and without a size neither is
    // written.
    if (!FSize.isEmpty()) {
        result += u"("_s + FSize;
        if (!FScale.isEmpty())
            result += u", "_s + FScale;
        result += u")";
    }
    return result;
}

namespace {

void AppendNamedPrefix(TSQLBuilder& b, const QString& constraintName)
{
    if (constraintName.isEmpty())
        return;
    b.Append(u" ");
    b.AppendKeyword(u"CONSTRAINT ");
    b.AppendIdentifier(constraintName);
}

// Takes an optional sign, digits and at most one dot, so -1.5, .5 and 1. pass. A sign or a dot by
// itself has no digit and fails. An exponent such as 1e5 fails as well, which does no harm in
// FormatDefaultValue: it has no expression character and stays bare anyway.
bool IsPlainNumber(QStringView text)
{
    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    bool digit = false;
    bool dot = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c >= u'0' && c <= u'9')
            digit = true;
        else if (c == u'.' && !dot)
            dot = true;
        else
            return false;
    }
    return digit;
}

bool IsQuotedLiteral(QStringView text)
{
    if (text.size() < 2)
        return false;
    const QChar q = text[0];
    return (q == u'"' || q == u'\'' || q == u'`') && text.back() == q;
}

bool HasExpressionChar(QStringView text)
{
    static const QString chars = u"\"$%&'()*+,-./:;<=>?@`|"_s;
    for (QChar c : text)
        if (chars.contains(c))
            return true;
    return false;
}

bool IsWhollyParenthesised(QStringView text)
{
    const QString trimmed = TrimBlanks(text);
    if (trimmed.size() < 2 || trimmed.front() != u'(' || trimmed.back() != u')')
        return false;
    // Checks that the first bracket is closed by the last one and not earlier. In (a) + (b) the
    // depth falls to 0 at the bracket after a, so the text is not enclosed as a whole; in (a +
    // (b)) it never goes below 1 inside. Brackets within quotes are not counted.
    int depth = 1;
    QChar quote;
    for (qsizetype i = 1; i < trimmed.size() - 1; ++i) {
        const QChar c = trimmed[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            if (--depth == 0)
                return false;
        }
    }
    return true;
}

} // namespace

// SQLite wants an expression used as a default to stand in brackets, while numbers, literals and
// plain words may go without. So -1.5 and CURRENT_TIMESTAMP stay as they are, datetime('now')
// becomes (datetime('now')), and text that already is in brackets gets no second pair.
QString FormatDefaultValue(const QString& text)
{
    if (!IsPlainNumber(text) && !IsQuotedLiteral(text) && HasExpressionChar(text)
        && !IsWhollyParenthesised(text))
        return u"("_s + text + u")"_s;
    return text;
}

// Writes the constraints in a fixed order, whatever order the source text had. Each constraint
// with a name of its own gets its CONSTRAINT part directly in front, since in SQL such a name
// belongs to the constraint that follows it.
QString TColumnDef::GetText() const
{
    TSQLBuilder b;
    b.AppendIdentifier(FColumnName);
    if (!FTypeName.Name().isEmpty()) {
        b.Append(u" ");
        b.Append(FTypeName.Text());
    }
    if (FPrimaryKey) {
        AppendNamedPrefix(b, FPrimaryKeyConstraintName);
        b.Append(u" ");
        b.AppendKeyword(u"PRIMARY KEY");
        if (!FPrimaryKeyOrderDir.isEmpty()) {
            b.Append(u" ");
            b.Append(FPrimaryKeyOrderDir);
        }
        AppendConflict(b, FPrimaryKeyConflictClause);
        if (FPrimaryKeyAutoincrement)
            b.AppendKeyword(u" AUTOINCREMENT");
    }
    if (FNull || FNotNull) {
        AppendNamedPrefix(b, FNotNullConstraintName);
        b.Append(u" ");
        // If both flags are set, NULL wins.
        b.AppendKeyword(FNull ? u"NULL" : u"NOT NULL");
        AppendConflict(b, FNotNullConflictClause);
    }
    if (FUnique) {
        AppendNamedPrefix(b, FUniqueConstraintName);
        b.Append(u" ");
        b.AppendKeyword(u"UNIQUE");
        AppendConflict(b, FUniqueConflictClause);
    }
    const bool isBool = FDefaultValue.typeId() == QMetaType::Bool;
    // An invalid variant or an empty text means that there is no default. A default that is the
    // empty string therefore has to be held as two quote characters. A boolean is handled apart
    // from text, so that it is written as a keyword in the configured case.
    if (FDefaultValue.isValid() && (isBool || !FDefaultValue.toString().isEmpty())) {
        AppendNamedPrefix(b, FDefaultConstraintName);
        b.Append(u" ");
        b.AppendKeyword(u"DEFAULT");
        b.Append(u" ");
        if (isBool)
            b.AppendKeyword(FDefaultValue.toBool() ? u"True" : u"False");
        else
            b.Append(FormatDefaultValue(FDefaultValue.toString()));
    }
    if (!FCollateValue.isEmpty()) {
        AppendNamedPrefix(b, FCollateConstraintName);
        b.Append(u" ");
        b.AppendKeyword(u"COLLATE ");
        AppendName(b, FCollateValue);
    }
    if (!FGeneratedExpr.isEmpty()) {
        AppendNamedPrefix(b, FGeneratedConstraintName);
        b.AppendKeyword(u" GENERATED ALWAYS AS (");
        b.Append(FGeneratedExpr);
        b.Append(u")");
        if (!FGeneratedStorage.isEmpty()) {
            b.Append(u" ");
            b.AppendKeyword(FGeneratedStorage);
        }
    }
    for (const auto& fk : FForeignKeys)
        b.Append(u" "_s + fk->Text());
    for (const auto& check : FCheckConstraints)
        b.Append(u" "_s + check->Text());
    return b.ToString();
}

namespace {

void AppendTempWord(TSQLBuilder& b, bool temporary, bool temp)
{
    if (temporary)
        b.AppendKeyword(u"TEMPORARY ");
    else if (temp)
        b.AppendKeyword(u"TEMP ");
}

} // namespace

QString TCreateTableStmt::GetText() const
{
    TSQLBuilder b;
    b.AppendKeyword(u"CREATE ");
    AppendTempWord(b, FTemporary, FTemp);
    b.AppendKeyword(u"TABLE ");
    if (FIfNotExists)
        b.AppendKeyword(u"IF NOT EXISTS ");
    AppendSchema(b, FDatabaseName);
    b.AppendIdentifier(FTableName);
    // With AS SELECT the columns come from the query, so the statement ends here and column
    // definitions, constraints and table options are not written.
    if (FAsSelectStmt) {
        b.AppendKeyword(u" AS ");
        b.Append(FAsSelectStmt->Text());
        return b.ToString();
    }
    // Starts each further entry and begins with a comma, so it fits only behind an entry that is
    // already there. A single column stays on the line of the bracket, but constraints after it
    // still get lines of their own.
    const QString next = u", "_s + CRLF + Indent();
    b.Append(u"(");
    if (FColumnDefs.Count() == 1) {
        b.Append(FColumnDefs[0]->Text());
    } else {
        for (qsizetype i = 0; i < FColumnDefs.Count(); ++i) {
            b.Append(i > 0 ? next : CRLF + Indent());
            b.Append(FColumnDefs[i]->Text());
        }
    }
    if (!FPrimaryKeyColumns.IsEmpty()) {
        b.Append(next);
        if (!FPrimaryKeyConstraintName.isEmpty()) {
            b.AppendKeyword(u"CONSTRAINT ");
            b.AppendIdentifier(FPrimaryKeyConstraintName);
            b.Append(u" ");
        }
        b.AppendKeyword(u"PRIMARY KEY");
        b.Append(u"("_s + JoinTexts(FPrimaryKeyColumns, u", "));
        // SQLite's grammar has this word inside the brackets of a table-level key, after the last
        // column, as in PRIMARY KEY(id AUTOINCREMENT); the conflict clause comes behind the
        // bracket.
        if (FPrimaryKeyAutoincrement)
            b.AppendKeyword(u" AUTOINCREMENT");
        b.Append(u")");
        AppendConflict(b, FPrimaryKeyConflictClause);
    }
    for (const auto& c : FForeignKeys)
        b.Append(next + c->Text());
    for (const auto& c : FCheckConstraints)
        b.Append(next + c->Text());
    for (const auto& c : FUniqueConstraints)
        b.Append(next + c->Text());
    b.Append(u")");
    if (FStrict)
        b.AppendKeyword(u" STRICT");
    if (FWithoutRowid) {
        // Table options are separated by a comma: STRICT, WITHOUT ROWID. Alone, either one follows
        // the closing bracket directly.
        if (FStrict)
            b.AppendKeyword(u",");
        b.AppendKeyword(u" WITHOUT ROWID");
    }
    return b.ToString();
}

QString TAlterTableStmt::GetText() const
{
    TSQLBuilder b;
    b.AppendKeyword(u"ALTER TABLE ");
    AppendSchema(b, FDatabaseName);
    b.AppendIdentifier(FTableName);
    const auto appendColumnWord = [&] {
        if (FUseColumn)
            b.AppendKeyword(u"COLUMN ");
    };
    // The flags are tried in this order and the first match is written. A rename comes before
    // everything else, and adding a column comes before the drop, constraint and NOT NULL forms,
    // which are skipped while FIsAddColumn is set. Within a rename, a new table name decides for
    // renaming the table; otherwise a column is renamed. Without a matching flag only the ALTER
    // TABLE part with the name comes out.
    if (FIsRename) {
        if (!FNewTableName.isEmpty()) {
            b.AppendKeyword(u" RENAME TO ");
            b.AppendIdentifier(FNewTableName);
        } else {
            b.AppendKeyword(u" RENAME ");
            appendColumnWord();
            b.AppendIdentifier(FOldColumnName);
            b.AppendKeyword(u" TO ");
            b.AppendIdentifier(FNewColumnName);
        }
    } else if (FIsDropColumn && !FIsAddColumn) {
        b.AppendKeyword(u" DROP ");
        appendColumnWord();
        AppendName(b, FColumnName);
    } else if (FIsAddConstraint && !FIsAddColumn) {
        b.AppendKeyword(u" ADD ");
        b.Append(TextOf(FAddCheckConstraint.get()));
    } else if (FIsDropConstraint && !FIsAddColumn) {
        b.AppendKeyword(u" DROP CONSTRAINT ");
        b.AppendIdentifier(FConstraintName);
    } else if ((FIsSetNotNull || FIsDropNotNull) && !FIsAddColumn) {
        b.AppendKeyword(u" ALTER ");
        appendColumnWord();
        b.AppendIdentifier(FColumnName);
        if (FIsSetNotNull) {
            b.AppendKeyword(u" SET NOT NULL");
            AppendConflict(b, FNotNullConflictClause);
        } else {
            b.AppendKeyword(u" DROP NOT NULL");
        }
    } else if (FIsAddColumn && FColumnDef) {
        b.AppendKeyword(u" ADD ");
        appendColumnWord();
        b.Append(FColumnDef->Text());
    }
    return b.ToString();
}

// ---------------------------------------------------------------------------
// INSERT, UPDATE and DELETE

QString TQualifiedTableName::GetText() const
{
    TSQLBuilder b;
    AppendSchema(b, FDatabaseName);
    b.AppendIdentifier(FTableName);
    if (!FAlias.isEmpty()) {
        b.AppendKeyword(u" AS ");
        b.AppendIdentifier(FAlias);
    }
    if (!FIndexedBy.isEmpty()) {
        b.AppendKeyword(u" INDEXED BY ");
        AppendName(b, FIndexedBy);
    }
    if (FNotIndexed)
        b.AppendKeyword(u" NOT INDEXED ");
    return b.ToString();
}

QString TReturningTerm::GetText() const
{
    TSQLBuilder b;
    if (FAll) {
        b.Append(u"*");
    } else if (FExpr) {
        AppendContinued(b, FExpr->Text());
        if (!FColumnAlias.isEmpty()) {
            b.Append(u" ");
            if (FUseAs)
                b.AppendKeyword(u"AS ");
            b.AppendIdentifier(FColumnAlias);
        }
    }
    return b.ToString();
}

QString TReturningClause::GetText() const
{
    return Kw(u"RETURNING ") + JoinTexts(FReturningTerms, QString(u", "_s + CRLF));
}

QString TUpdateItem::GetText() const
{
    TSQLBuilder b;
    if (FUseColumnList) {
        b.Append(u"(");
        AppendQuotedList(b, FColumns);
        b.Append(u") = ");
        b.Append(JoinTexts(FValues, u", "));
    } else {
        // The plain form has room for one name. Any other number of columns is an error in the
        // tree and raises an exception here, before a wrong SET item can be written.
        if (FColumns.size() != 1)
            throw EAssertionFailed(LoadResString(u"Assertion failure"_s), "Zel.SQLite3.SQLClasses");
        b.AppendIdentifier(FColumns[0]);
        b.Append(u" = ");
        b.Append(TextOf(FValues.First()));
    }
    return b.ToString();
}

QString TUpsertClause::GetText() const
{
    TSQLBuilder b;
    const QString indent = Indent();
    b.AppendKeyword(u"ON CONFLICT");
    if (FIndexedColumns && !FIndexedColumns->IsEmpty()) {
        b.Append(CRLF + indent + u"("_s);
        for (qsizetype i = 0; i < FIndexedColumns->Count(); ++i) {
            if (i > 0)
                b.Append(u", "_s + CRLF + indent);
            b.Append((*FIndexedColumns)[i]->Text());
        }
        b.Append(u")");
    }
    // An upsert can have two WHERE parts with different meanings. This one belongs to the conflict
    // target and stands before DO; the one at the end belongs to the DO UPDATE and limits which
    // rows are changed.
    if (FConflictWhereExpr) {
        b.Append(CRLF);
        b.AppendKeyword(u"WHERE ");
        b.Append(CRLF + indent);
        AppendContinued(b, FConflictWhereExpr->Text());
    }
    b.Append(CRLF);
    b.AppendKeyword(u"DO");
    if (FNothing) {
        b.AppendKeyword(u" NOTHING");
    } else {
        b.Append(CRLF);
        b.AppendKeyword(u"UPDATE SET");
        if (FUpdateList) {
            for (qsizetype i = 0; i < FUpdateList->Count(); ++i) {
                if (i > 0)
                    b.Append(u", ");
                b.Append(CRLF + indent);
                b.Append((*FUpdateList)[i]->Text());
            }
        }
    }
    if (FUpdateWhereExpr) {
        b.Append(CRLF);
        b.AppendKeyword(u"WHERE");
        b.Append(CRLF + indent);
        AppendContinued(b, FUpdateWhereExpr->Text());
    }
    return b.ToString();
}

QString TInsertStmt::GetText() const
{
    TSQLBuilder b;
    const QString indent = Indent();
    b.AppendKeyword(FInsertKind);
    b.Append(u" ");
    b.AppendKeyword(u"INTO ");
    AppendSchema(b, FDatabaseName);
    b.AppendIdentifier(FTableName);
    if (!FAlias.isEmpty()) {
        b.AppendKeyword(u" AS ");
        b.AppendIdentifier(FAlias);
    }
    // DEFAULT VALUES takes the place of both the column list and the source of the rows, so a
    // column list that is set is not written with it.
    if (FDefaultValues) {
        b.Append(CRLF + indent);
        b.AppendKeyword(u"DEFAULT VALUES");
    } else {
        if (!FColumns.isEmpty()) {
            b.Append(CRLF + indent + u"("_s);
            if (FColumns.size() == 1) {
                b.AppendIdentifier(FColumns[0]);
            } else {
                for (qsizetype i = 0; i < FColumns.size(); ++i) {
                    if (i > 0)
                        b.Append(u", ");
                    b.Append(CRLF + indent);
                    b.AppendIdentifier(FColumns[i]);
                }
            }
            b.Append(u")");
        }
        b.Append(CRLF + indent);
        // There is no separate branch for inserted rows given as a list: a TSelectCore can write
        // VALUES as well as SELECT, so the select statement covers both.
        b.Append(TextOf(FSelectStmt.get()));
    }
    for (const auto& upsert : FUpsertClauses)
        b.Append(CRLF + upsert->Text());
    if (FReturningClause)
        b.Append(CRLF + FReturningClause->Text());
    return b.ToString();
}

QString TUpdateStmt::GetText() const
{
    TSQLBuilder b;
    const QString indent = Indent();
    b.AppendKeyword(FUpdateKind);
    b.Append(CRLF + indent);
    b.Append(TextOf(FQualifiedTableName.get()));
    b.Append(CRLF);
    b.AppendKeyword(u"SET");
    for (qsizetype i = 0; i < FUpdateList.Count(); ++i) {
        if (i > 0)
            b.Append(u", ");
        b.Append(CRLF + indent);
        b.Append(FUpdateList[i]->Text());
    }
    if (FJoinSource) {
        b.Append(CRLF);
        b.AppendKeyword(u"FROM");
        b.Append(CRLF + indent);
        b.Append(FJoinSource->Text());
    }
    if (FWhereExpression) {
        b.Append(CRLF);
        b.AppendKeyword(u"WHERE");
        b.Append(CRLF + indent);
        b.Append(FWhereExpression->Text());
    }
    // RETURNING comes before ORDER BY and LIMIT, the order in which SQLite's grammar takes them
    // for UPDATE and DELETE. TDeleteStmt writes its parts in the same order.
    if (FReturningClause)
        b.Append(CRLF + FReturningClause->Text());
    AppendDmlOrderBy(b, FOrderingTerms);
    AppendLimitOnLines(b, FLimit, FLimitExpr.get(), FOffset, FOffsetExpr.get());
    return b.ToString();
}

QString TDeleteStmt::GetText() const
{
    TSQLBuilder b;
    const QString indent = Indent();
    b.AppendKeyword(u"DELETE FROM"_s + CRLF + indent);
    b.Append(TextOf(FQualifiedTableName.get()));
    if (FWhereExpression) {
        // Breaks and blanks may go through AppendKeyword together with the word, because the
        // change of case touches ASCII letters only.
        b.AppendKeyword(CRLF + u"WHERE"_s + CRLF + indent);
        b.Append(FWhereExpression->Text());
    }
    if (FReturningClause)
        b.Append(CRLF + FReturningClause->Text());
    AppendDmlOrderBy(b, FOrderingTerms);
    // Unlike in AppendLimitOnLines, limit and offset share one line here, so a single break serves
    // for both and the offset is set off by a blank.
    if (!FLimit.isEmpty() || !FOffset.isEmpty())
        b.Append(CRLF);
    if (!FLimit.isEmpty()) {
        b.Append(FLimit);
        b.Append(u" ");
        AppendContinued(b, TextOf(FLimitExpr.get()));
    }
    if (!FOffset.isEmpty()) {
        b.Append(u" ");
        b.Append(FOffset);
        b.Append(u" ");
        AppendContinued(b, TextOf(FOffsetExpr.get()));
    }
    return b.ToString();
}

// ---------------------------------------------------------------------------
// Index, view, trigger, virtual table and DROP

TCreateIndexStmt::TCreateIndexStmt() : TSQLStmt(scCreateIndex), FWhere(std::make_unique<TExpr>())
{
}

// Writes one of two layouts; multiLine decides only whether ON starts a new line. Several columns
// and a condition get their breaks in either case. The text of the condition is handed in, so that
// GetText, which may call this twice, builds it once.
QString TCreateIndexStmt::Write(bool multiLine, const QString& where) const
{
    TSQLBuilder b;
    const QString indent = Indent();
    b.AppendKeyword(u"CREATE ");
    if (FUnique)
        b.AppendKeyword(u"UNIQUE ");
    b.AppendKeyword(u"INDEX ");
    if (FIfNotExists)
        b.AppendKeyword(u"IF NOT EXISTS ");
    AppendSchema(b, FDatabaseName);
    b.AppendIdentifier(FIndexName);
    b.Append(multiLine ? CRLF : u" "_s);
    b.AppendKeyword(u"ON ");
    b.AppendIdentifier(FTableName);
    b.Append(u"(");
    if (FColumns.Count() == 1) {
        b.Append(FColumns[0]->Text());
    } else {
        for (qsizetype i = 0; i < FColumns.Count(); ++i) {
            if (i > 0)
                b.Append(u", ");
            b.Append(CRLF + indent);
            b.Append(FColumns[i]->Text());
        }
    }
    b.Append(u")");
    // The constructor creates FWhere, so a partial index cannot be told by the pointer. An
    // expression without content gives an empty text, and that means no WHERE.
    if (!where.isEmpty()) {
        b.Append(CRLF);
        b.AppendKeyword(u"WHERE");
        b.Append(CRLF + indent);
        AppendContinued(b, where);
    }
    return b.ToString();
}

QString TCreateIndexStmt::GetText() const
{
    const QString where = TextOf(FWhere.get());
    // One line is tried only for an index on one column without a condition, since the other forms
    // contain breaks in any case. The text is built first and then measured: with a line width of
    // 80, a text of 80 characters is kept and one of 81 is written again with ON on a line of its
    // own.
    if (FColumns.Count() == 1 && TrimBlanks(where).isEmpty()) {
        const QString oneLine = Write(false, where);
        if (oneLine.size() <= SQLFormatOptions.LineWidth.load(std::memory_order_relaxed))
            return oneLine;
    }
    return Write(true, where);
}

QString TCreateVirtualTableStmt::GetText() const
{
    TSQLBuilder b;
    b.AppendKeyword(u"CREATE VIRTUAL TABLE ");
    if (FIfNotExists)
        b.AppendKeyword(u"IF NOT EXISTS ");
    AppendSchema(b, FDatabaseName);
    b.AppendIdentifier(FTableName);
    b.AppendKeyword(u" USING ");
    b.AppendIdentifier(FModuleName);
    if (!FArguments.isEmpty()) {
        b.Append(u"(");
        if (FArguments.size() == 1) {
            // Arguments are written as stored, with neither quoting nor change of case, because
            // each virtual table module defines its own syntax for them. Without arguments the
            // brackets are left out too.
            b.Append(FArguments[0]);
        } else {
            const QString indent = Indent();
            for (qsizetype i = 0; i < FArguments.size(); ++i) {
                if (i > 0)
                    b.Append(u", ");
                b.Append(CRLF + indent);
                b.Append(FArguments[i]);
            }
        }
        b.Append(u")");
    }
    return b.ToString();
}

TCreateViewStmt::TCreateViewStmt() : TSQLStmt(scCreateView), FSelectStmt(std::make_unique<TSelectStmt>())
{
}

// The query is held either as a tree or as raw text. Each of the two setters discards the other
// form, so the text of the view cannot be made from an outdated one.
void TCreateViewStmt::SetSelectStmt(std::unique_ptr<TSQLStmt> value)
{
    FSelectStmt = std::move(value);
    FSelectSQL.clear();
}

void TCreateViewStmt::SetSelectSQL(const QString& value)
{
    FSelectSQL = value;
    FSelectStmt.reset();
}

QString TCreateViewStmt::GetText() const
{
    TSQLBuilder b;
    const QString indent = Indent();
    b.AppendKeyword(u"CREATE ");
    AppendTempWord(b, FTemporary, FTemp);
    b.AppendKeyword(u"VIEW ");
    if (FIfNotExists)
        b.AppendKeyword(u"IF NOT EXISTS ");
    AppendSchema(b, FDatabaseName);
    b.AppendIdentifier(FViewName);
    if (!FColumns.isEmpty()) {
        b.Append(u"(");
        if (FColumns.size() == 1) {
            b.AppendIdentifier(FColumns[0]);
        } else {
            for (qsizetype i = 0; i < FColumns.size(); ++i) {
                if (i > 0)
                    b.Append(u", ");
                b.Append(CRLF + indent);
                b.AppendIdentifier(FColumns[i]);
            }
        }
        b.Append(u")");
    }
    b.Append(CRLF);
    b.AppendKeyword(u"AS");
    b.Append(CRLF);
    if (FSelectStmt)
        b.Append(FSelectStmt->Text());
    else
        b.Append(FSelectSQL + CRLF + indent);
    return b.ToString();
}

TCreateTriggerStmt::TCreateTriggerStmt()
    : TSQLStmt(scCreateTrigger), FWhenExpression(std::make_unique<TExpr>())
{
    // Any change to the list drops the raw body, so that the two forms cannot disagree. The
    // function holds the address of this object and is tied to the place where the object was
    // constructed.
    FStatements.SetOnChanged([this] { FTriggerBody.clear(); });
}

QString TCreateTriggerStmt::TriggerBody() const
{
    // The raw form gets a line break at its end to match the list form, whose last statement also
    // ends in one. GetText can then treat both alike.
    if (FStatements.IsEmpty())
        return FTriggerBody + CRLF;
    return FStatements.Text();
}

void TCreateTriggerStmt::SetTriggerBody(const QString& text)
{
    // This has to come first: clearing the list can call the change handler, which empties
    // FTriggerBody, so raw text assigned earlier would be lost again. The raw text is set at the
    // very end, when no parser is installed or it gives no statements.
    FStatements.Clear();
    std::vector<std::unique_ptr<TSQLStmt>> statements;
    const TSQLTextParser parser = SQLTextParser();
    if (parser && parser(text, statements) && !statements.empty()) {
        for (auto& stmt : statements)
            FStatements.Add(std::move(stmt));
        FTriggerBody.clear();
        return;
    }
    FTriggerBody = text;
}

QString TCreateTriggerStmt::GetText() const
{
    TSQLBuilder b;
    b.AppendKeyword(u"CREATE ");
    AppendTempWord(b, FTemporary, FTemp);
    b.AppendKeyword(u"TRIGGER ");
    if (FIfNotExists)
        b.AppendKeyword(u"IF NOT EXISTS ");
    if (!FTemporary)
        AppendSchema(b, FDatabaseName);
    b.AppendIdentifier(FTriggerName);
    b.Append(u" ");
    if (!FWhenClause.isEmpty()) {
        b.AppendKeyword(FWhenClause);
        b.Append(u" ");
    }
    b.AppendKeyword(FDatabaseEvent);
    // The column list belongs to UPDATE OF alone; for the other events FColumns is ignored.
    if (SameWord(FDatabaseEvent, u"UPDATE OF")) {
        b.Append(u" ");
        AppendQuotedList(b, FColumns);
    }
    b.AppendKeyword(u" ON ");
    if (FTemporary)
        AppendSchema(b, FDatabaseName);
    b.AppendIdentifier(FTableName);
    if (!FTriggerAction.isEmpty()) {
        b.Append(u" ");
        b.AppendKeyword(FTriggerAction);
    }
    const QString when = TextOf(FWhenExpression.get());
    if (!when.isEmpty()) {
        b.AppendKeyword(u" WHEN ");
        AppendContinued(b, when);
    }
    b.AppendKeyword(CRLF + u"BEGIN"_s + CRLF);
    // The body ends in a line break, which the nested scope holds back and drops when it ends. The
    // break appended next is thus the only one before END, and no empty line appears between the
    // last statement and END.
    b.AppendIndented(TriggerBody(), SQLFormatOptions.IndentSize, true);
    b.Append(CRLF);
    b.AppendKeyword(u"END");
    return b.ToString();
}

QString TDropStmt::Write(const QString& name) const
{
    TSQLBuilder b;
    // The optional words and the name follow without a separator, so the stored keyword text has
    // to bring its own blank at the end.
    b.AppendKeyword(QString::fromLatin1(FKeywordText));
    if (FIfExists)
        b.AppendKeyword(u"IF EXISTS ");
    AppendSchema(b, FDatabaseName);
    b.AppendIdentifier(name);
    return b.ToString();
}

// ---------------------------------------------------------------------------
// Transaction, connection and maintenance statements

QString TBeginStmt::GetText() const
{
    QString result = u"BEGIN"_s;
    if (!FTransactionKind.isEmpty())
        result += u" "_s + FTransactionKind;
    if (FFullForm)
        result += u" TRANSACTION"_s;
    return Kw(result);
}

QString TCommitStmt::GetText() const
{
    // COMMIT and END are the same statement to SQLite and share this class; the command value
    // keeps which of the two words is written.
    QString result = SQLCommand() == scEnd ? u"END"_s : u"COMMIT"_s;
    if (FFullForm)
        result += u" TRANSACTION"_s;
    return Kw(result);
}

QString TRollbackStmt::GetText() const
{
    TSQLBuilder b;
    b.AppendKeyword(u"ROLLBACK ");
    if (FFullForm)
        b.AppendKeyword(u"TRANSACTION ");
    if (!FSavepointName.isEmpty()) {
        b.AppendKeyword(u"TO ");
        if (FFullSavepoint)
            b.AppendKeyword(u"SAVEPOINT ");
        b.AppendIdentifier(FSavepointName);
    }
    return b.ToString();
}

QString TSavepointStmt::GetText() const
{
    return Kw(u"SAVEPOINT ") + Id(FSavepointName);
}

QString TReleaseStmt::GetText() const
{
    TSQLBuilder b;
    b.AppendKeyword(u"RELEASE ");
    if (FFullForm)
        b.AppendKeyword(u"SAVEPOINT ");
    b.AppendIdentifier(FSavepointName);
    return b.ToString();
}

void TAttachStmt::SetEncryptionKey(const QString& text)
{
    // The text is an SQL literal and not the key itself; the key is held as the bytes that the
    // literal stands for and is turned into a literal again when the statement is written.
    FEncryptionKey = SQLLiteralToBytes(text);
}

QString TAttachStmt::GetText() const
{
    TSQLBuilder b;
    b.AppendKeyword(u"ATTACH ");
    if (FFullForm)
        b.AppendKeyword(u"DATABASE ");
    b.Append(FileExpression(FFileName));
    b.AppendKeyword(u" AS ");
    b.AppendIdentifier(FDatabaseName);
    if (!FEncryptionKey.isEmpty()) {
        b.AppendKeyword(u" KEY ");
        // The statement's text contains the key in full. RedactEncryptionKeys recognises the
        // clause written here, the word AS, one name and the word KEY, and masks what follows it.
        b.Append(BytesToSQLLiteral(FEncryptionKey));
    }
    return b.ToString();
}

QString TDetachStmt::GetText() const
{
    TSQLBuilder b;
    b.AppendKeyword(u"DETACH ");
    if (FFullForm)
        b.AppendKeyword(u"DATABASE ");
    b.AppendIdentifier(FDatabaseName);
    return b.ToString();
}

QString TAnalyzeStmt::GetText() const
{
    TSQLBuilder b;
    b.AppendKeyword(u"ANALYZE");
    // A table name is written only behind a schema name. A statement with a single name therefore
    // has to hold it in FDatabaseName.
    if (!FDatabaseName.isEmpty()) {
        b.Append(u" ");
        b.AppendIdentifier(FDatabaseName);
        if (!FTableName.isEmpty()) {
            b.Append(u".");
            b.AppendIdentifier(FTableName);
        }
    }
    return b.ToString();
}

QString TVacuumStmt::GetText() const
{
    TSQLBuilder b;
    b.AppendKeyword(u"VACUUM");
    if (!FSchemaName.isEmpty()) {
        b.Append(u" ");
        b.AppendIdentifier(FSchemaName);
    }
    if (!FFileName.isEmpty()) {
        b.AppendKeyword(u" INTO ");
        b.Append(FileExpression(FFileName));
    }
    return b.ToString();
}

QString TReindexStmt::GetText() const
{
    TSQLBuilder b;
    b.AppendKeyword(u"REINDEX");
    if (FExpressions) {
        b.AppendKeyword(u" EXPRESSIONS");
    } else if (!FObjectName.isEmpty()) {
        b.Append(u" ");
        AppendSchema(b, FDatabaseName);
        b.AppendIdentifier(FObjectName);
    }
    return b.ToString();
}

QString TPragmaStmt::GetText() const
{
    TSQLBuilder b;
    b.AppendKeyword(u"PRAGMA ");
    AppendSchema(b, FDatabaseName);
    b.Append(FPragmaName);
    if (!FValue.isEmpty()) {
        const QString value = FormatPragmaValue(FValue);
        if (FUseParen)
            b.Append(u"("_s + value + u")"_s);
        else
            b.Append(u" = "_s + value);
    }
    return b.ToString();
}

QString TExplainStmt::GetText() const
{
    TSQLBuilder b;
    b.AppendKeyword(u"EXPLAIN ");
    if (FQueryPlan)
        b.AppendKeyword(u"QUERY PLAN ");
    b.Append(TextOf(FStatement.get()));
    return b.ToString();
}

// ---------------------------------------------------------------------------
// Key redaction

namespace {

// Positions refer to the original text, so that a range built from tokens can be replaced there
// directly. Word is true for names in double quotes, backticks or brackets as well, and false for
// string literals, blobs, numbers, parameters and punctuation; First tells these apart where it
// matters.
struct TRedactToken
{
    qsizetype Start;
    qsizetype Length;
    bool Word;        // a bare word or a quoted name
    QChar First;
};

// Cuts the text into significant tokens; blanks and comments are skipped, so
// a key word inside a comment or a literal is never taken for syntax.
std::vector<TRedactToken> RedactTokens(const QString& sql)
{
    std::vector<TRedactToken> tokens;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            while (i < n && sql[i] != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            const qsizetype end = sql.indexOf(u"*/"_s, i + 2);
            i = end < 0 ? n : end + 2;
        } else if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
            const QChar close = c == u'[' ? QChar(u']') : c;
            qsizetype j = i + 1;
            while (j < n) {
                if (sql[j] == close) {
                    // A doubled quote belongs to the content, except in brackets, which end at the
                    // first closing one.
                    if (close != u']' && j + 1 < n && sql[j + 1] == close) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // A literal that is not closed extends to the end of the text. A key in a statement
            // that was cut off or mistyped is thereby still one token and is masked to its end.
            const qsizetype end = j < n ? j + 1 : n;
            tokens.push_back({i, end - i, c != u'\'', c});
            i = end;
        } else if (c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'?' || c == u':'
                   || c == u'@' || c == u'#' || c.unicode() > 127) {
            qsizetype j = i + 1;
            while (j < n && (sql[j].isLetterOrNumber() || sql[j] == u'_' || sql[j] == u'$'
                             || sql[j].unicode() > 127))
                ++j;
            // x'..' is one blob literal
            if ((c == u'x' || c == u'X') && j == i + 1 && j < n && sql[j] == u'\'') {
                const qsizetype end = sql.indexOf(u'\'', j + 1);
                j = end < 0 ? n : end + 1;
                tokens.push_back({i, j - i, false, c});
            } else {
                // A token that starts with a digit or with the sign of a parameter is no word, so
                // :key is not mistaken for the word KEY. The sign itself stays part of the token,
                // which lets IsBindParam recognise it.
                tokens.push_back({i, j - i, c.isLetter() || c == u'_' || c.unicode() > 127, c});
            }
            i = j;
        } else {
            tokens.push_back({i, 1, false, c});
            ++i;
        }
    }
    return tokens;
}

bool IsWordToken(const QString& sql, const TRedactToken& t, QStringView word)
{
    return t.Word && UnicodeSameText(UnquoteIdentifier(sql.mid(t.Start, t.Length)), word);
}

bool IsPunct(const QString& sql, const TRedactToken& t, QChar c)
{
    return !t.Word && t.Length == 1 && sql[t.Start] == c;
}

bool IsBindParam(const TRedactToken& t)
{
    return t.First == u'?' || t.First == u':' || t.First == u'@' || t.First == u'$';
}

// Text positions with End excluded: a value token at 13 with 8 characters gives 13 to 21.
struct TRedactRange
{
    qsizetype Start;
    qsizetype End;
    // inside a literal the value goes without quotes of its own
    bool InLiteral = false;
};

// The pragmas of the key libraries that take a key, and the parameters a
// file URI gives a key by.
constexpr const char16_t* kKeyPragmas[] = {u"key", u"rekey", u"hexkey", u"hexrekey", u"textkey", u"textrekey"};
constexpr const char16_t* kKeyUriParameters[] = {u"key", u"hexkey", u"textkey"};

// The values of the key parameters of a file URI written as a string
// literal ('file:x.db?cipher=c&key=secret'): each value up to the next "&",
// "#" or the closing quote.
void AddUriKeyRanges(const QString& sql, const TRedactToken& literal, std::vector<TRedactRange>& ranges)
{
    if (literal.First != u'\'' || literal.Length < 2)
        return;
    // A literal of a single quote was turned away above, because that quote would count as opening
    // and closing and the end would lie before the beginning. The closing quote is left out if
    // there is one; an unclosed literal is read up to its last character.
    const qsizetype begin = literal.Start + 1;
    const qsizetype end = literal.Start + literal.Length - (sql[literal.Start + literal.Length - 1] == u'\'' ? 1 : 0);
    const QStringView text = QStringView(sql).sliced(begin, end - begin);
    if (!text.startsWith(u"file:", Qt::CaseInsensitive))
        return;
    // The variable stands on the separator before a parameter. For file:x.db?cipher=c&key=secret
    // it is 9 at first, the name cipher does not match, and the search goes on from the & at 18.
    // The pair key=secret starts at 19 with its = at index 3, so the value runs from 19 + 3 + 1 =
    // 23 to 29. An empty value gives no range.
    qsizetype at = text.indexOf(u'?');
    while (at >= 0 && at < text.size()) {
        const qsizetype nameStart = at + 1;
        qsizetype next = nameStart;
        while (next < text.size() && text[next] != u'&' && text[next] != u'#')
            ++next;
        const QStringView pair = text.sliced(nameStart, next - nameStart);
        const qsizetype eq = pair.indexOf(u'=');
        if (eq > 0) {
            const QStringView name = pair.first(eq);
            for (const char16_t* key : kKeyUriParameters)
                if (name.compare(QStringView(key), Qt::CaseInsensitive) == 0 && eq + 1 < pair.size()) {
                    ranges.push_back({begin + nameStart + eq + 1, begin + next, true});
                    break;
                }
        }
        if (next >= text.size() || text[next] == u'#')
            break;
        at = next;
    }
}

// The value tokens [from, to) of a key: a lone parameter is no secret.
void AddRange(const std::vector<TRedactToken>& tokens, size_t from, size_t to,
              std::vector<TRedactRange>& ranges)
{
    if (from >= to)
        return;
    if (to - from == 1 && IsBindParam(tokens[from]))
        return;
    // Covers everything from the first token to the end of the last, including operators, blanks
    // and comments between them, so a key put together by an expression is masked as a whole.
    ranges.push_back({tokens[from].Start, tokens[to - 1].Start + tokens[to - 1].Length});
}

void RedactStatement(const QString& sql, const std::vector<TRedactToken>& tokens, size_t begin,
                     size_t end, std::vector<TRedactRange>& ranges)
{
    // Looks at the tokens from begin up to but not including end, which form one statement. An
    // EXPLAIN or EXPLAIN QUERY PLAN in front is stepped over, as the statement behind it carries
    // its key all the same.
    size_t i = begin;
    if (i < end && IsWordToken(sql, tokens[i], u"EXPLAIN")) {
        ++i;
        if (i + 1 < end && IsWordToken(sql, tokens[i], u"QUERY") && IsWordToken(sql, tokens[i + 1], u"PLAN"))
            i += 2;
    }
    if (i >= end)
        return;
    if (IsWordToken(sql, tokens[i], u"ATTACH")) {
        size_t file = i + 1;
        if (file < end && IsWordToken(sql, tokens[file], u"DATABASE"))
            ++file;
        if (file < end)
            AddUriKeyRanges(sql, tokens[file], ranges);
        // An AS inside brackets is part of the file expression, as in ATTACH CAST(:f AS TEXT) AS
        // db KEY 'k'; only one at depth 0 introduces the schema name. The name takes one token, so
        // KEY has to be two tokens after AS and the value starts at the third.
        int depth = 0;
        for (size_t j = i + 1; j < end; ++j) {
            if (IsPunct(sql, tokens[j], u'('))
                ++depth;
            else if (IsPunct(sql, tokens[j], u')'))
                --depth;
            else if (depth == 0 && IsWordToken(sql, tokens[j], u"AS") && j + 2 < end
                     && IsWordToken(sql, tokens[j + 2], u"KEY")) {
                AddRange(tokens, j + 3, end, ranges);
                return;
            }
        }
        return;
    }
    if (!IsWordToken(sql, tokens[i], u"PRAGMA"))
        return;
    size_t name = i + 1;
    if (name + 2 < end && IsPunct(sql, tokens[name + 1], u'.'))
        name += 2;
    if (name >= end)
        return;
    const bool isKey = std::any_of(std::begin(kKeyPragmas), std::end(kKeyPragmas),
                                   [&](const char16_t* pragma) { return IsWordToken(sql, tokens[name], pragma); });
    if (!isKey || name + 1 >= end)
        return;
    const size_t op = name + 1;
    if (IsPunct(sql, tokens[op], u'=')) {
        AddRange(tokens, op + 1, end, ranges);
    } else if (IsPunct(sql, tokens[op], u'(')) {
        // Looks for the bracket that closes the argument, so that brackets within the value do not
        // end it early. If it is missing, j reaches the end of the statement and the rest of it is
        // masked.
        int depth = 1;
        size_t j = op + 1;
        for (; j < end; ++j) {
            if (IsPunct(sql, tokens[j], u'('))
                ++depth;
            else if (IsPunct(sql, tokens[j], u')') && --depth == 0)
                break;
        }
        AddRange(tokens, op + 1, j, ranges);
    }
}

} // namespace

QString RedactEncryptionKeys(const QString& sql)
{
    const std::vector<TRedactToken> tokens = RedactTokens(sql);
    std::vector<TRedactRange> ranges;
    size_t begin = 0;
    // Runs one step past the last token, so that the end of the text closes the last statement
    // just as a semicolon does. A semicolon inside a literal or comment is not a token of its own
    // and splits nothing.
    for (size_t i = 0; i <= tokens.size(); ++i) {
        if (i == tokens.size() || IsPunct(sql, tokens[i], u';')) {
            RedactStatement(sql, tokens, begin, i, ranges);
            begin = i + 1;
        }
    }
    if (ranges.empty())
        return sql;
    QString result = sql;
    // the ranges stand in text order: URI values come before the KEY clause
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it)
        result.replace(it->Start, it->End - it->Start, it->InLiteral ? u"***"_s : u"'***'"_s);
    return result;
}

namespace {

// The SQL script writer of the data layer spells its words as the builder does.
void InstallScriptWords()
{
    // Both functions ask the builder at the time they are called, so they follow SQLFormatOptions
    // as it then stands and not as it was when they were installed.
    SetSQLScriptWords([](QStringView text) { return TSQLBuilder::GetAsKeyword(text); },
        [](QStringView text) { return TSQLBuilder::GetAsIdentifier(text.toString()); });
}

const TUnitRegistration unitReg("Zel.SQLite3.SQLClasses", uoRegistrations, &InstallScriptWords);

} // namespace
