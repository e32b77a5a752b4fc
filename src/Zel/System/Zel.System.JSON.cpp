/*
 * Holds a JSON value as a tree, writes it as compact text and reads text back. Numbers are kept as
 * their text from reading to writing, so no digits are lost on the way. Reading goes through
 * TReader, a single pass over the text with one shared position, which either builds the tree or
 * only checks the grammar. Parse uses the building form; Parses, ParsedLength and ParseMembers use
 * the checking form, so they all accept the same grammar. Any fault makes the whole call fail,
 * without telling where.
 */
#include "Zel.System.JSON.h"

using namespace Qt::StringLiterals;

TJSONValue TJSONValue::Boolean(bool value)
{
    TJSONValue v;
    v.FKind = jkBoolean;
    v.FBoolean = value;
    return v;
}

TJSONValue TJSONValue::Number(std::int64_t value)
{
    return NumberText(QString::number(value));
}

// Seventeen significant digits are enough for any double to read back as the same value, at the
// price of longer texts: 0.1 becomes 0.10000000000000001. A whole value has no decimal point, so
// 5.0 becomes 5 and can be read as an integer.
TJSONValue TJSONValue::Number(double value)
{
    // JSON has no text for infinities and NaN; they are written as 0 rather
    // than making the whole document unreadable.
    if (!qIsFinite(value))
        value = 0;
    return NumberText(QString::number(value, 'g', 17));
}

// The text is stored unchecked and Write copies it out as it is, so the caller must pass a valid
// JSON number. TReader does so only after its own grammar check.
TJSONValue TJSONValue::NumberText(const QString& text)
{
    TJSONValue v;
    v.FKind = jkNumber;
    v.FText = text;
    return v;
}

TJSONValue TJSONValue::String(const QString& value)
{
    TJSONValue v;
    v.FKind = jkString;
    v.FText = value;
    return v;
}

TJSONValue TJSONValue::Array()
{
    TJSONValue v;
    v.FKind = jkArray;
    return v;
}

TJSONValue TJSONValue::Object()
{
    TJSONValue v;
    v.FKind = jkObject;
    return v;
}

// Gives scalars as plain text, without quotes or escapes; arrays and objects give an empty text.
// Null and the string "null" look the same here, so a caller that must tell them apart has to ask
// Kind().
QString TJSONValue::Text() const
{
    switch (FKind) {
    case jkNull:
        return u"null"_s;
    case jkBoolean:
        return FBoolean ? u"true"_s : u"false"_s;
    case jkNumber:
    case jkString:
        return FText;
    default:
        return {};
    }
}

// The kind is not checked: elements added to a value that is not an array are stored but not
// written by Write.
void TJSONValue::Append(TJSONValue value)
{
    FElements.push_back(std::move(value));
}

qsizetype TJSONValue::MemberCount() const
{
    return qsizetype(FMembers.size());
}

const TJSONMember& TJSONValue::Member(qsizetype index) const
{
    return FMembers.at(std::size_t(index));
}

// Keeps insertion order and does not look for an existing member of that name. After adding "a"
// twice, both are written, and Find returns the first.
void TJSONValue::Add(const QString& name, TJSONValue value)
{
    FMembers.push_back({name, std::move(value)});
}

// A linear search with exact letter case. The pointer leads into this value's own members, so
// don't hold it across a later Add, which may move them.
const TJSONValue* TJSONValue::Find(QStringView name) const
{
    for (const TJSONMember& m : FMembers)
        if (m.Name == name)
            return &m.Value;
    return nullptr;
}

TJSONValue* TJSONValue::Find(QStringView name)
{
    for (TJSONMember& m : FMembers)
        if (m.Name == name)
            return &m.Value;
    return nullptr;
}

namespace {

void WriteString(QString& out, const QString& s)
{
    static const char hex[] = "0123456789ABCDEF";
    out += u'"';
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'"': out += u"\\\""_s; break;
        case u'\\': out += u"\\\\"_s; break;
        case u'/': out += u"\\/"_s; break;
        case u'\b': out += u"\\b"_s; break;
        case u'\t': out += u"\\t"_s; break;
        case u'\n': out += u"\\n"_s; break;
        case u'\f': out += u"\\f"_s; break;
        case u'\r': out += u"\\r"_s; break;
        default:
            if (u < 32 || u > 127) {
                out += u"\\u"_s;
                // Four bits at a time from the top: for 0x00E9 the digits are 0, 0, 14 and 9,
                // giving 00E9.
                out += QLatin1Char(hex[(u >> 12) & 15]);
                out += QLatin1Char(hex[(u >> 8) & 15]);
                out += QLatin1Char(hex[(u >> 4) & 15]);
                out += QLatin1Char(hex[u & 15]);
            } else {
                out += c;
            }
        }
    }
    out += u'"';
}

// Appends to out and calls itself for elements and members, adding no blanks or line breaks.
void Write(QString& out, const TJSONValue& v)
{
    switch (v.Kind()) {
    case TJSONValue::jkNull: out += u"null"_s; break;
    case TJSONValue::jkBoolean: out += v.AsBoolean() ? u"true"_s : u"false"_s; break;
    case TJSONValue::jkNumber: out += v.RawText(); break;
    case TJSONValue::jkString: WriteString(out, v.RawText()); break;
    case TJSONValue::jkArray:
        out += u'[';
        for (qsizetype i = 0; i < v.Count(); ++i) {
            if (i)
                out += u',';
            Write(out, v.At(i));
        }
        out += u']';
        break;
    case TJSONValue::jkObject:
        out += u'{';
        for (qsizetype i = 0; i < v.MemberCount(); ++i) {
            if (i)
                out += u',';
            WriteString(out, v.Member(i).Name);
            out += u':';
            Write(out, v.Member(i).Value);
        }
        out += u'}';
        break;
    }
}

// A recursive-descent reader; any fault makes the whole parse fail. Build
// false only checks: the same grammar and limits, no tree and no
// allocation, so a text is accepted exactly when Parse would accept it.
template <bool Build>
class TReader
{
public:
    // The text is only viewed, so it must outlive the reader. Each reading method starts with FPos
    // on the first character of its item and leaves it just past the last; after a failure FPos
    // means nothing, and callers return at once.
    explicit TReader(QStringView text) : FText(text) {}

    bool ReadDocument(TJSONValue& v)
    {
        SkipBlanks();
        if (!ReadValue(v, 0))
            return false;
        SkipBlanks();
        // Anything but blanks after the value is a fault, so "1 2" is refused although 1 alone is
        // a value.
        return FPos == FText.size();
    }

    // The length of the value at the start of the text, nested depth levels
    // below a document's root; -1 when there is none.
    qsizetype ValueLength(int depth)
    {
        TJSONValue none;
        return ReadValue(none, depth) ? FPos : -1;
    }

    // The members of the object that is the whole text, names decoded and
    // values left as their text.
    bool ReadMembers(std::vector<TJSONMemberText>& members)
    {
        members.clear();
        SkipBlanks();
        if (FPos >= FText.size() || FText[FPos] != u'{')
            return false;
        ++FPos;
        SkipBlanks();
        if (FPos < FText.size() && FText[FPos] == u'}') {
            ++FPos;
            SkipBlanks();
            return FPos == FText.size();
        }
        TJSONValue none;
        for (;;) {
            SkipBlanks();
            if (FPos >= FText.size() || FText[FPos] != u'"')
                return false;
            TJSONMemberText& m = members.emplace_back();
            // In {"ab":12} the name starts at 2 and SkipString stops at 5, just past the closing
            // quote, so the length is 5 - 1 - 2 = 2.
            const qsizetype nameStart = FPos + 1;
            bool escaped = false;
            if (!SkipString(escaped))
                return false;
            if (escaped) {
                // Only a name with escapes has to be decoded; it is read again from its opening
                // quote. Other names are taken straight from the text.
                FPos = nameStart - 1;
                if (!ReadString(m.DecodedName))
                    return false;
                m.Name = m.DecodedName;
            } else {
                m.Name = FText.mid(nameStart, FPos - 1 - nameStart);
            }
            SkipBlanks();
            if (FPos >= FText.size() || FText[FPos] != u':')
                return false;
            ++FPos;
            SkipBlanks();
            const qsizetype valueStart = FPos;
            // Depth 1 is the level ReadObject gives the members of a root object, so both ways of
            // reading refuse the same nesting.
            if (!ReadValue(none, 1))
                return false;
            m.Value = FText.mid(valueStart, FPos - valueStart);
            m.Kind = KindAt(valueStart);
            SkipBlanks();
            if (FPos >= FText.size())
                return false;
            // After a comma the loop demands another quoted name, so {"a":1,} fails.
            const QChar c = FText[FPos++];
            if (c == u'}')
                break;
            if (c != u',')
                return false;
        }
        SkipBlanks();
        return FPos == FText.size();
    }

private:
    static constexpr int MaxDepth = 512;   // deeper nesting is refused, not a stack overflow

    // Relies on ReadValue having accepted the value that starts at pos. The first character is
    // then enough to tell the kind, and what remains for the default is a digit or a minus sign.
    TJSONValue::TKind KindAt(qsizetype pos) const
    {
        switch (FText[pos].unicode()) {
        case u'{': return TJSONValue::jkObject;
        case u'[': return TJSONValue::jkArray;
        case u'"': return TJSONValue::jkString;
        case u't': case u'f': return TJSONValue::jkBoolean;
        case u'n': return TJSONValue::jkNull;
        default: return TJSONValue::jkNumber;
        }
    }

    // Takes the four blanks JSON allows and no other Unicode spaces; a non-breaking space between
    // values is a fault.
    void SkipBlanks()
    {
        while (FPos < FText.size()) {
            const char16_t c = FText[FPos].unicode();
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
                break;
            ++FPos;
        }
    }

    // Matches a prefix only. In "truex" it accepts "true", and the x is refused by whoever expects
    // a comma, a bracket or the end of the text.
    bool Literal(QStringView word)
    {
        if (FText.mid(FPos).startsWith(word)) {
            FPos += word.size();
            return true;
        }
        return false;
    }

    // The root has depth 0 and the limit itself is still allowed, so 513 arrays inside one another
    // pass and 514 fail. The first character alone selects the branch, so no branch has to be
    // undone and tried again.
    bool ReadValue(TJSONValue& v, int depth)
    {
        if (FPos >= FText.size() || depth > MaxDepth)
            return false;
        const char16_t c = FText[FPos].unicode();
        if (c == u'{')
            return ReadObject(v, depth);
        if (c == u'[')
            return ReadArray(v, depth);
        if (c == u'"') {
            if constexpr (Build) {
                QString s;
                if (!ReadString(s))
                    return false;
                v = TJSONValue::String(s);
                return true;
            } else {
                bool escaped = false;
                return SkipString(escaped);
            }
        }
        if (c == u't' || c == u'f' || c == u'n') {
            if (Literal(u"true")) {
                if constexpr (Build)
                    v = TJSONValue::Boolean(true);
                return true;
            }
            if (Literal(u"false")) {
                if constexpr (Build)
                    v = TJSONValue::Boolean(false);
                return true;
            }
            if (Literal(u"null")) {
                if constexpr (Build)
                    v = TJSONValue();
                return true;
            }
            return false;
        }
        // Every other character lands here, so stray ones such as ] or a letter fail for want of a
        // digit.
        return ReadNumber(v);
    }

    // Demands at least one digit, which is what refuses "1.", "1e" and a lone minus sign.
    bool Digits()
    {
        const qsizetype start = FPos;
        while (FPos < FText.size() && FText[FPos] >= u'0' && FText[FPos] <= u'9')
            ++FPos;
        return FPos > start;
    }

    bool ReadNumber(TJSONValue& v)
    {
        const qsizetype start = FPos;
        if (FPos < FText.size() && FText[FPos] == u'-')
            ++FPos;
        // A leading zero stands alone. In "012" the number ends after the 0, and the caller then
        // refuses the 1.
        if (FPos < FText.size() && FText[FPos] == u'0')
            ++FPos;
        else if (!Digits())
            return false;
        if (FPos < FText.size() && FText[FPos] == u'.') {
            ++FPos;
            if (!Digits())
                return false;
        }
        if (FPos < FText.size() && (FText[FPos] == u'e' || FText[FPos] == u'E')) {
            ++FPos;
            if (FPos < FText.size() && (FText[FPos] == u'+' || FText[FPos] == u'-'))
                ++FPos;
            if (!Digits())
                return false;
        }
        // The text is kept without working out a value, so a number too large for a double, such
        // as 1e999, still reads and is written back unchanged.
        if constexpr (Build)
            v = TJSONValue::NumberText(FText.mid(start, FPos - start).toString());
        return true;
    }

    bool Hex4(char16_t& u)
    {
        // Checked once for all four digits, so the loop can read without a bounds test.
        if (FPos + 4 > FText.size())
            return false;
        u = 0;
        for (int i = 0; i < 4; ++i) {
            const char16_t c = FText[FPos++].unicode();
            int d;
            if (c >= u'0' && c <= u'9')
                d = c - u'0';
            else if (c >= u'a' && c <= u'f')
                d = c - u'a' + 10;
            else if (c >= u'A' && c <= u'F')
                d = c - u'A' + 10;
            else
                return false;
            // For "00E9" u goes through 0, 0, 14 and 14 * 16 + 9 = 233.
            u = char16_t(u * 16 + d);
        }
        return true;
    }

    // Past the string at the current position, checked as ReadString checks
    // it; escaped tells whether it holds any escape.
    bool SkipString(bool& escaped)
    {
        // escaped is only set and not cleared, so callers start it as false.
        ++FPos;   // opening quote
        while (FPos < FText.size()) {
            const char16_t c = FText[FPos++].unicode();
            if (c == u'"')
                return true;
            // Raw control characters are refused, as JSON wants them escaped. Running out of text
            // before the closing quote fails too.
            if (c < 32)
                return false;
            if (c != u'\\')
                continue;
            escaped = true;
            if (FPos >= FText.size())
                return false;
            // The character after a backslash is consumed here, so an escaped quote does not end
            // the string.
            switch (FText[FPos++].unicode()) {
            case u'"': case u'\\': case u'/': case u'b': case u'f': case u'n': case u'r': case u't':
                break;
            case u'u': {
                char16_t u;
                if (!Hex4(u))
                    return false;
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }

    // Appends to s what the string holds, decoded. SkipString has checked the whole string by the
    // time anything is copied, so a faulty string leaves s unchanged.
    bool ReadString(QString& s)
    {
        // The text up to the closing quote is the most the string can hold:
        // one allocation, where growing it run by run cost most of a
        // document's reading.
        {
            const qsizetype open = FPos;
            bool escaped = false;
            if (!SkipString(escaped))
                return false;
            // The index of the closing quote. For "ab" at position 0, SkipString stops at 4, end
            // is 3, and the two characters from position 1 are copied.
            const qsizetype end = FPos - 1;
            FPos = open + 1;
            if (!escaped) {
                s.append(FText.constData() + FPos, end - FPos);
                FPos = end + 1;
                return true;
            }
            s.reserve(s.size() + end - FPos);
        }
        while (FPos < FText.size()) {
            const qsizetype start = FPos;
            // Collects a run of plain characters so that they are appended in one piece.
            while (FPos < FText.size()) {
                const char16_t p = FText[FPos].unicode();
                if (p == u'"' || p == u'\\' || p < 32)
                    break;
                ++FPos;
            }
            if (FPos > start)
                s.append(FText.constData() + start, FPos - start);
            if (FPos >= FText.size())
                return false;
            const char16_t c = FText[FPos++].unicode();
            if (c == u'"')
                return true;
            if (c < 32)
                return false;
            if (FPos >= FText.size())
                return false;
            // With quotes and control characters ruled out above, c can only be the backslash, and
            // this is the character it escapes.
            const char16_t e = FText[FPos++].unicode();
            switch (e) {
            case u'"': s += u'"'; break;
            case u'\\': s += u'\\'; break;
            case u'/': s += u'/'; break;
            case u'b': s += u'\b'; break;
            case u'f': s += u'\f'; break;
            case u'n': s += u'\n'; break;
            case u'r': s += u'\r'; break;
            case u't': s += u'\t'; break;
            case u'u': {
                char16_t u;
                if (!Hex4(u))
                    return false;
                s += QChar(u);   // surrogate halves come as two escapes and stay UTF-16
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }

    bool ReadArray(TJSONValue& v, int depth)
    {
        ++FPos;
        if constexpr (Build)
            v = TJSONValue::Array();
        SkipBlanks();
        // The empty array is settled before the loop, which requires a value each time round. That
        // is why [1,] fails: after the comma, ReadValue finds the bracket.
        if (FPos < FText.size() && FText[FPos] == u']') {
            ++FPos;
            return true;
        }
        for (;;) {
            SkipBlanks();
            TJSONValue element;
            if (!ReadValue(element, depth + 1))
                return false;
            if constexpr (Build)
                v.Append(std::move(element));
            SkipBlanks();
            if (FPos >= FText.size())
                return false;
            const QChar c = FText[FPos++];
            if (c == u']')
                return true;
            if (c != u',')
                return false;
        }
    }

    // Follows the same pattern as ReadArray, with a quoted name and a colon before each value.
    // Repeated names are not a fault; all are kept in text order.
    bool ReadObject(TJSONValue& v, int depth)
    {
        ++FPos;
        if constexpr (Build)
            v = TJSONValue::Object();
        SkipBlanks();
        if (FPos < FText.size() && FText[FPos] == u'}') {
            ++FPos;
            return true;
        }
        for (;;) {
            SkipBlanks();
            if (FPos >= FText.size() || FText[FPos] != u'"')
                return false;
            QString name;
            // The checking form still walks the name, so a bad escape in it is refused just as
            // when building.
            if constexpr (Build) {
                if (!ReadString(name))
                    return false;
            } else {
                bool escaped = false;
                if (!SkipString(escaped))
                    return false;
            }
            SkipBlanks();
            if (FPos >= FText.size() || FText[FPos] != u':')
                return false;
            ++FPos;
            SkipBlanks();
            TJSONValue member;
            if (!ReadValue(member, depth + 1))
                return false;
            if constexpr (Build)
                v.Add(name, std::move(member));
            SkipBlanks();
            if (FPos >= FText.size())
                return false;
            const QChar c = FText[FPos++];
            if (c == u'}')
                return true;
            if (c != u',')
                return false;
        }
    }

    QStringView FText;
    qsizetype FPos = 0;
};

} // namespace

// The result can be read back by Parse as long as the texts given to NumberText were valid
// numbers.
QString TJSONValue::ToString() const
{
    QString out;
    Write(out, *this);
    return out;
}

// On failure the partly built tree is dropped with v, and the caller gets nullopt. The text null
// succeeds and gives a value of kind jkNull.
std::optional<TJSONValue> TJSONValue::Parse(QStringView text)
{
    TJSONValue v;
    TReader<true> reader(text);
    if (!reader.ReadDocument(v))
        return std::nullopt;
    return v;
}

// Answers whether Parse would succeed. The value passed in is only there to fit the signature and
// stays null.
bool TJSONValue::Parses(QStringView text)
{
    TJSONValue none;
    return TReader<false>(text).ReadDocument(none);
}

qsizetype TJSONValue::ParsedLength(QStringView text, int depth)
{
    return TReader<false>(text).ValueLength(depth);
}

bool TJSONValue::ParseMembers(QStringView text, std::vector<TJSONMemberText>& members)
{
    if (TReader<false>(text).ReadMembers(members))
        return true;
    // A fault can show up after some members were collected, so they are removed; a caller sees
    // either all members or none.
    members.clear();
    return false;
}
