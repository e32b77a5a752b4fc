/*
 * A pull scanner for UTF-8 XML that hands out start tags, end tags and texts one by one and throws
 * EXmlScanGaveUp at input it does not read. Fill puts blocks of the device into one buffer. A scan
 * function takes a construct from its first byte and returns the byte after it, or nullptr when
 * the buffer ends inside it; its caller then fills and scans it again. Open elements and declared
 * prefixes are kept on stacks. Attributes and text are only located while scanning and decoded on
 * request, so they must be taken before the next call of Next.
 */
#include "Zel.Data.XmlSheetScanner.h"

#include <QtCore/QIODevice>

#include <cstring>
#include <string_view>

using namespace Qt::StringLiterals;

namespace {

// QXmlStreamReader reads its device in blocks of this size; reading the
// same blocks makes a damaged entry fail at the same bytes for both.
constexpr qsizetype Block = 8192;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// ASCII letters and the underscore only; the colon is left out because ScanName treats it
// separately.
bool IsNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

bool IsXmlChar(char32_t c)
{
    // Surrogates, FFFE and FFFF lie outside these ranges, and so does everything below a blank
    // except tab, LF and CR.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

const char* SkipSpace(const char* p, const char* end)
{
    while (p < end && IsSpace(*p))
        ++p;
    return p;
}

bool StartsWith(const char* p, const char* end, std::string_view s)
{
    return end - p >= qsizetype(s.size()) && std::memcmp(p, s.data(), s.size()) == 0;
}

const char* Find(const char* p, const char* end, std::string_view s)
{
    const void* hit = memmem(p, size_t(end - p), s.data(), s.size());
    return static_cast<const char*>(hit);
}

// A name from p: its end (the first byte after it), nullptr when the buffer
// ends inside it. A colon is taken once, between two name parts; what this
// scanner does not read (other bytes beyond ASCII) gives up.
const char* ScanName(const char* p, const char* end, qsizetype* colon)
{
    if (p == end)
        return nullptr;
    if (!IsNameStart(*p))
        throw EXmlScanGaveUp();
    *colon = -1;
    const char* q = p + 1;
    for (;; ++q) {
        // A name that reaches the end of the buffer may go on in the next block, so it is not
        // accepted yet even if it looks complete.
        if (q == end)
            return nullptr;
        if (IsNameChar(*q))
            continue;
        if (*q != ':')
            break;
        if (*colon >= 0)
            throw EXmlScanGaveUp();
        // The byte after the colon decides whether a second name part follows, so it has to be in
        // the buffer.
        if (q + 1 == end)
            return nullptr;
        if (!IsNameStart(q[1]))
            throw EXmlScanGaveUp();
        *colon = q - p;
    }
    // A byte beyond ASCII could carry the name on, so ending it here might cut it.
    if (static_cast<unsigned char>(*q) >= 0x80)
        throw EXmlScanGaveUp();
    return q;
}

// The reference at p ('&') within [p, end): its character, and the byte
// after its ';'. Anything but the five predefined entities and character
// references to XML characters gives up (no DTD declares others).
const char* ScanReference(const char* p, const char* end, char32_t* out)
{
    // The callers pass the end of the whole text or value, so a missing ';' is an error and not a
    // reason to read more.
    const char* semi = static_cast<const char*>(std::memchr(p, ';', size_t(end - p)));
    if (!semi)
        throw EXmlScanGaveUp();
    const std::string_view name(p + 1, size_t(semi - p - 1));
    if (name == "lt")
        *out = '<';
    else if (name == "gt")
        *out = '>';
    else if (name == "amp")
        *out = '&';
    else if (name == "apos")
        *out = '\'';
    else if (name == "quot")
        *out = '"';
    else if (name.size() >= 2 && name[0] == '#') {
        // Only a small x marks hexadecimal: "#x41" gives 4, then 4 * 16 + 1 = 65, the letter A.
        const bool hex = name[1] == 'x';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        if (digits.empty())
            throw EXmlScanGaveUp();
        char32_t v = 0;
        for (const char c : digits) {
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                throw EXmlScanGaveUp();
            v = v * (hex ? 16 : 10) + char32_t(d);
            // Tested after each digit, so v cannot overflow its 32 bits however many digits
            // follow.
            if (v > 0x10FFFF)
                throw EXmlScanGaveUp();
        }
        if (!IsXmlChar(v))
            throw EXmlScanGaveUp();
        *out = v;
    } else {
        throw EXmlScanGaveUp();
    }
    return semi + 1;
}

void PutChar(std::u16string& out, char32_t c)
{
    if (c < 0x10000) {
        out += char16_t(c);
    } else {
        // U+1F600 leaves 0xF600 here, which gives the pair D83D and DE00.
        c -= 0x10000;
        out += char16_t(0xD800 + (c >> 10));
        out += char16_t(0xDC00 + (c & 0x3FF));
    }
}

// One UTF-8 character at p (the bytes were checked when they were read).
const char* DecodeUtf8(const char* p, char32_t* out)
{
    const auto b = static_cast<unsigned char>(*p);
    if (b < 0x80) {
        *out = b;
        return p + 1;
    }
    // n is the number of bytes after the lead, and the mask keeps the lead's own bits. For C3 A9 n
    // is 1, c starts as 3, and 3 * 64 + 0x29 = 0xE9.
    const int n = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    char32_t c = b & (0x3F >> n);
    for (int i = 1; i <= n; ++i)
        c = (c << 6) | (static_cast<unsigned char>(p[i]) & 0x3F);
    *out = c;
    return p + n + 1;
}

// A text, a CDATA section or an attribute value decoded: line ends as one
// LF (in an attribute every white space as a space), references resolved.
void Decode(const char* p, const char* end, bool references, bool attribute, std::u16string& out)
{
    while (p < end) {
        char32_t c;
        if (*p == '&' && references) {
            p = ScanReference(p, end, &c);
            // A referenced character is passed on as it is: in an attribute a literal line end
            // becomes a blank, but one written as a character reference stays a line end.
            PutChar(out, c);
            continue;
        }
        if (*p == '\r') {
            ++p;
            if (p < end && *p == '\n')
                ++p;
            out += attribute ? u' ' : u'\n';
            continue;
        }
        if (attribute && (*p == '\t' || *p == '\n')) {
            ++p;
            out += u' ';
            continue;
        }
        p = DecodeUtf8(p, &c);
        PutChar(out, c);
    }
}

} // namespace

TXmlSheetScanner::TXmlSheetScanner(QIODevice& Device) : FDevice(Device)
{
    FBuf.resize(4 * Block);
}

void TXmlSheetScanner::GiveUp()
{
    throw EXmlScanGaveUp();
}

// Adds data behind the unread bytes and returns false when nothing more came. The unread bytes
// move to the front first and the buffer may be reallocated, so a pointer or offset taken before
// the call is void and must be derived again from Begin().
bool TXmlSheetScanner::Fill()
{
    if (FEof)
        return false;
    if (FPos > 0) {
        std::memmove(FBuf.data(), FBuf.data() + FPos, size_t(FEnd - FPos));
        FEnd -= FPos;
        FPos = 0;
    }
    // A construct longer than the buffer doubles what is read, so that
    // scanning it again from its start stays linear in its length.
    const qsizetype blocks = qMax<qsizetype>(1, FEnd / Block);
    // With 40000 bytes still unread, 40000 / 8192 gives 4 more blocks; below 16384 unread bytes it
    // is one.
    if (qsizetype(FBuf.size()) < FEnd + blocks * Block)
        FBuf.resize(size_t(FEnd + blocks * Block));
    bool any = false;
    for (qsizetype i = 0; i < blocks; ++i) {
        const qint64 n = FDevice.read(FBuf.data() + FEnd, Block);
        if (n < 0)
            GiveUp();
        // The end is remembered, but blocks read earlier in this loop still make the call succeed;
        // the next call then returns false.
        if (n == 0) {
            FEof = true;
            // a character cut by the end of the document
            if (FUtf8Pending)
                GiveUp();
            break;
        }
        // Checked before FEnd takes the block in, so the scan functions see only valid UTF-8 and
        // DecodeUtf8 needs no checks of its own.
        CheckBlock(FBuf.data() + FEnd, qsizetype(n));
        FEnd += qsizetype(n);
        any = true;
    }
    return any;
}

// UTF-8 and XML characters of one block, as QXmlStreamReader's decoder
// takes the block before any of its tokens: an undecodable block gives up
// before the bytes ahead of the fault are scanned; a control character, a
// noncharacter FFFE or FFFF (which QXmlStreamReader refuses where it meets
// them) give up there too, earlier than needed, which costs nothing.
void TXmlSheetScanner::CheckBlock(const char* data, qsizetype n)
{
    // The FUtf8 members carry an unfinished character from one block to the next, as a block may
    // end between its bytes.
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const auto* end = p + n;
    while (p < end) {
        if (FUtf8Pending == 0) {
            // eight ASCII bytes without controls at a time
            while (end - p >= 8) {
                quint64 w;
                std::memcpy(&w, p, 8);
                constexpr quint64 high = 0x8080808080808080ULL;
                // Adding 0x60 sets the top bit of a byte from 0x20 up: 'A' gives 0xA1, while LF
                // gives 0x6A and ends the fast loop. A carry into the next byte needs a byte of
                // 0xA0 or more, which the second test refuses anyway. After the break one
                // character is taken singly and the fast loop is tried again.
                if (((w | (w + 0x6060606060606060ULL)) & high) != high || (w & high) != 0)
                    break;
                p += 8;
            }
            if (p == end)
                break;
            const unsigned char b = *p++;
            if (b < 0x80) {
                if (b < 0x20 && b != '\t' && b != '\n' && b != '\r')
                    GiveUp();
                continue;
            }
            // 80 to BF cannot start a character, C0 and C1 would start overlong forms, and leads
            // above F4 lie beyond 10FFFF.
            if (b < 0xC2 || b > 0xF4)
                GiveUp();
            FUtf8Pending = b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
            FUtf8Lead = b;
            FUtf8Seen = 1;
            FUtf8Bytes[0] = b;
            continue;
        }
        const unsigned char b = *p++;
        if ((b & 0xC0) != 0x80)
            GiveUp();
        // The second byte shows the remaining errors: overlong forms after E0 and F0, surrogates
        // after ED, values above 10FFFF after F4.
        if (FUtf8Seen == 1
            && ((FUtf8Lead == 0xE0 && b < 0xA0) || (FUtf8Lead == 0xED && b > 0x9F) || (FUtf8Lead == 0xF0 && b < 0x90)
                || (FUtf8Lead == 0xF4 && b > 0x8F)))
            GiveUp();
        FUtf8Bytes[FUtf8Seen++] = b;
        // EF BF BE and EF BF BF are the encodings of FFFE and FFFF.
        if (--FUtf8Pending == 0 && FUtf8Lead == 0xEF && FUtf8Bytes[1] == 0xBF && (b == 0xBE || b == 0xBF))
            GiveUp();
    }
}

void TXmlSheetScanner::ReadProlog()
{
    // Six bytes settle both tests below: three for a byte order mark, or five for the start of the
    // declaration and one for the white space after it.
    while (FEnd - FPos < 6 && Fill()) {
    }
    if (StartsWith(Begin(), End(), "\xEF\xBB\xBF"))
        FPos += 3;
    // A mark has used up three of the bytes, so the window is filled up again.
    while (FEnd - FPos < 6 && Fill()) {
    }
    // The white space after the name tells the declaration from another instruction such as
    // xml-stylesheet.
    if (StartsWith(Begin(), End(), "<?xml") && FEnd - FPos > 5 && IsSpace(Begin()[5])) {
        // version="1.0", encoding UTF-8, standalone yes or no, in that order
        for (;;) {
            // The declaration is scanned again from its start after each Fill, since the bytes may
            // have moved.
            const char* p = Begin() + 5;
            const char* end = End();
            const char* const names[] = {"version", "encoding", "standalone"};
            // The lowest index still allowed. After version it is 1, so standalone may follow
            // directly; after standalone it is 3, so encoding with index 1 gives up.
            int next = 0;
            bool more = false;
            for (;;) {
                const char* s = p;
                p = SkipSpace(p, end);
                if (end - p < 2) {
                    more = true;
                    break;
                }
                if (p[0] == '?' && p[1] == '>') {
                    if (next == 0)
                        GiveUp();
                    p += 2;
                    break;
                }
                // No white space was skipped, so this entry touches the one before it.
                if (p == s)
                    GiveUp();
                qsizetype colon;
                const char* n = ScanName(p, end, &colon);
                if (!n) {
                    more = true;
                    break;
                }
                const std::string_view name(p, size_t(n - p));
                int index = 0;
                while (index < 3 && name != names[index])
                    ++index;
                // version first, then the others in their order
                if (index == 3 || index < next || (next == 0 && index != 0))
                    GiveUp();
                next = index;
                p = SkipSpace(n, end);
                if (p == end) {
                    more = true;
                    break;
                }
                if (*p != '=')
                    GiveUp();
                p = SkipSpace(p + 1, end);
                if (p == end) {
                    more = true;
                    break;
                }
                if (*p != '"' && *p != '\'')
                    GiveUp();
                const char* close = static_cast<const char*>(std::memchr(p + 1, *p, size_t(end - p - 1)));
                if (!close) {
                    more = true;
                    break;
                }
                const QByteArray value(p + 1, close - p - 1);
                if ((next == 0 && value != "1.0") || (next == 1 && value.toLower() != "utf-8")
                    || (next == 2 && value != "yes" && value != "no"))
                    GiveUp();
                ++next;
                p = close + 1;
            }
            if (!more) {
                FPos = p - FBuf.data();
                break;
            }
            if (!Fill())
                GiveUp();
        }
    }
    // white space, comments and processing instructions up to the root
    for (;;) {
        const char* p = SkipSpace(Begin(), End());
        FPos = p - FBuf.data();
        const char* end = End();
        // Four bytes are enough to recognize a comment, and the shortest possible root element has
        // four as well, so a shorter rest at the end of the input cannot hold a root.
        if (end - p < 4) {
            if (!Fill())
                GiveUp();
            continue;
        }
        if (*p != '<')
            GiveUp();
        const char* next;
        if (p[1] == '?')
            next = ScanPI(p, end);
        else if (StartsWith(p, end, "<!--"))
            next = ScanComment(p, end);
        else if (IsNameStart(p[1]))
            return;
        else
            GiveUp();   // a DTD, or no element
        if (!next) {
            if (!Fill())
                GiveUp();
            continue;
        }
        FPos = next - FBuf.data();
    }
}

void TXmlSheetScanner::ReadAfterRoot()
{
    for (;;) {
        const char* p = SkipSpace(Begin(), End());
        FPos = p - FBuf.data();
        const char* end = End();
        if (p == end) {
            // Here the end of the input is the regular way out; inside a comment or an
            // instruction, further down, it gives up.
            if (!Fill())
                return;
            continue;
        }
        const char* next = nullptr;
        if (*p != '<')
            GiveUp();
        if (end - p >= 4) {
            if (p[1] == '?')
                next = ScanPI(p, end);
            else if (StartsWith(p, end, "<!--"))
                next = ScanComment(p, end);
            else
                GiveUp();
        }
        if (!next) {
            if (!Fill())
                GiveUp();
            continue;
        }
        FPos = next - FBuf.data();
    }
}

const char* TXmlSheetScanner::ScanComment(const char* p, const char* end) const
{
    // "--" only as the comment's end
    const char* dashes = Find(p + 4, end, "--");
    // The byte after the two dashes has to be in the buffer before they can be judged.
    if (!dashes || end - dashes < 3)
        return nullptr;
    if (dashes[2] != '>')
        GiveUp();
    return dashes + 3;
}

const char* TXmlSheetScanner::ScanPI(const char* p, const char* end) const
{
    qsizetype colon;
    const char* n = ScanName(p + 2, end, &colon);
    if (!n)
        return nullptr;
    // A target with a colon gives up, and so does xml in upper or lower case, which is reserved
    // for the declaration at the very start.
    if (colon >= 0 || (n - p - 2 == 3 && QByteArray(p + 2, 3).toLower() == "xml"))
        GiveUp();
    if (end - n < 2)
        return nullptr;
    if (n[0] == '?' && n[1] == '>')
        return n + 2;
    if (!IsSpace(*n))
        GiveUp();
    const char* close = Find(n, end, "?>");
    return close ? close + 2 : nullptr;
}

const char* TXmlSheetScanner::ScanText(const char* p, const char* end)
{
    // Text inside the root has to be followed by a tag, so without a '<' the buffer merely ends
    // too early.
    const char* lt = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)));
    if (!lt)
        return nullptr;
    bool plain = true;
    for (const char* q = p; q < lt; ++q) {
        switch (*q) {
        case '&': {
            char32_t c;
            // The reference is checked here and its character dropped, as AppendText decodes the
            // text later; the 1 makes up for the loop's ++q.
            q = ScanReference(q, lt, &c) - 1;
            plain = false;
            break;
        }
        case '\r':
            plain = false;
            break;
        case ']':
            if (lt - q >= 3 && q[1] == ']' && q[2] == '>')
                GiveUp();
            break;
        default:
            break;
        }
    }
    // The pointer leads into the buffer and holds until the next Fill. Plain means that there is
    // no reference to resolve and no line end to change.
    FTextBegin = p;
    FTextSize = lt - p;
    FTextCData = false;
    FTextPlain = plain;
    return lt;
}

const char* TXmlSheetScanner::ScanCData(const char* p, const char* end)
{
    // The opening of the section is nine bytes long, and the caller has already matched it.
    const char* begin = p + 9;
    const char* close = Find(begin, end, "]]>");
    if (!close)
        return nullptr;
    FTextBegin = begin;
    FTextSize = close - begin;
    FTextCData = true;
    // An '&' is an ordinary character here, so only a CR calls for decoding.
    FTextPlain = !std::memchr(begin, '\r', size_t(close - begin));
    return close + 3;
}

const char* TXmlSheetScanner::ScanEndTag(const char* p, const char* end)
{
    qsizetype colon;
    const char* n = ScanName(p + 2, end, &colon);
    if (!n)
        return nullptr;
    const char* q = SkipSpace(n, end);
    if (q == end)
        return nullptr;
    if (*q != '>')
        GiveUp();
    // The whole name with its prefix must equal that of the innermost open element. The stack is
    // not popped here but by Next, once the tag is accepted.
    const std::string& open = FStack.back();
    if (std::string_view(p + 2, size_t(n - p - 2)) != open)
        GiveUp();
    return q + 1;
}

const char* TXmlSheetScanner::ScanStartTag(const char* p, const char* end)
{
    // A tag cut by the end of the buffer is scanned again from its '<', so the attributes of the
    // earlier try are dropped. The stacks do not change before the tag is whole and OpenElement is
    // called.
    FAttributes.clear();
    qsizetype nameColon, colon;
    const char* q = ScanName(p + 1, end, &nameColon);
    if (!q)
        return nullptr;
    const qsizetype nameSize = q - p - 1;
    for (;;) {
        const char* s = q;
        q = SkipSpace(q, end);
        if (q == end)
            return nullptr;
        if (*q == '>') {
            OpenElement(p, nameSize, nameColon);
            return q + 1;
        }
        if (*q == '/') {
            if (q + 1 == end)
                return nullptr;
            if (q[1] != '>')
                GiveUp();
            OpenElement(p, nameSize, nameColon);
            // An empty element yields two tokens: this call gives the start, and the next call of
            // Next returns the end without reading on.
            FPendingEnd = true;
            return q + 2;
        }
        // White space must separate an attribute from the name or value before it.
        if (q == s)
            GiveUp();
        TAttribute a;
        a.Name = q - FBuf.data();
        q = ScanName(q, end, &colon);
        if (!q)
            return nullptr;
        a.NameSize = q - FBuf.data() - a.Name;
        a.Colon = colon;
        q = SkipSpace(q, end);
        if (q == end)
            return nullptr;
        if (*q != '=')
            GiveUp();
        q = SkipSpace(q + 1, end);
        if (q == end)
            return nullptr;
        if (*q != '"' && *q != '\'')
            GiveUp();
        const char* close = static_cast<const char*>(std::memchr(q + 1, *q, size_t(end - q - 1)));
        if (!close)
            return nullptr;
        // The value is checked now and decoded only when asked for. Plain is cleared when a
        // reference has to be resolved or a tab, LF or CR turned into a blank.
        for (const char* v = q + 1; v < close; ++v) {
            switch (*v) {
            case '<':
                GiveUp();
            case '&': {
                char32_t c;
                v = ScanReference(v, close, &c) - 1;
                a.Plain = false;
                break;
            }
            case '\t': case '\n': case '\r':
                a.Plain = false;
                break;
            default:
                break;
            }
        }
        a.Value = q + 1 - FBuf.data();
        a.ValueSize = close - q - 1;
        FAttributes.push_back(a);
        q = close + 1;
    }
}

bool TXmlSheetScanner::Declared(std::string_view prefix) const
{
    for (auto it = FNamespaces.rbegin(); it != FNamespaces.rend(); ++it)
        if (it->Prefix == prefix)
            return true;
    return false;
}

// The start tag at tag is whole: its namespace declarations and prefixes
// checked, its name pushed.
void TXmlSheetScanner::OpenElement(const char* tag, qsizetype nameSize, qsizetype nameColon)
{
    const char* const base = FBuf.data();
    // Most tags have no prefix and no declaration: only a repeated
    // attribute can be wrong in them.
    bool plain = nameColon < 0;
    // The bare name xmlns is a declaration although it has no colon, so it is tested on its own.
    for (const TAttribute& a : FAttributes)
        plain = plain && a.Colon < 0 && !(a.NameSize == 5 && std::memcmp(base + a.Name, "xmlns", 5) == 0);
    if (plain) {
        for (size_t i = 1; i < FAttributes.size(); ++i)
            for (size_t j = 0; j < i; ++j)
                if (FAttributes[i].NameSize == FAttributes[j].NameSize
                    && std::memcmp(base + FAttributes[i].Name, base + FAttributes[j].Name, size_t(FAttributes[i].NameSize)) == 0)
                    GiveUp();
        // The tag's bytes may be gone from the buffer when its end tag comes, so the stack holds a
        // copy of the name.
        FStack.emplace_back(tag + 1, size_t(nameSize));
        FName.assign(tag + 1, size_t(nameSize));
        FLocal = 0;
        return;
    }
    // The depth the element will have once it is pushed. Next compares it with the size of the
    // stack before popping, and so drops the declarations made in this very tag.
    const int depth = int(FStack.size()) + 1;
    const auto nameOf = [&](const TAttribute& a) { return std::string_view(base + a.Name, size_t(a.NameSize)); };
    const auto checkUri = [&](const TAttribute& a) {
        const std::string_view uri(base + a.Value, size_t(a.ValueSize));
        // A value that is not plain would have to be decoded before it could be compared, so it
        // gives up as well.
        if (!a.Plain || uri == "http://www.w3.org/XML/1998/namespace" || uri == "http://www.w3.org/2000/xmlns/")
            GiveUp();
    };
    // Declarations are taken in first, because the element's name or an earlier attribute may use
    // a prefix that is declared later in the same tag.
    for (const TAttribute& a : FAttributes) {
        const std::string_view name = nameOf(a);
        if (name == "xmlns") {
            checkUri(a);
        } else if (name.substr(0, 6) == "xmlns:") {
            const std::string_view prefix = name.substr(6);
            checkUri(a);
            // The default namespace may be set to an empty value, a prefix may not.
            if (prefix == "xml" || prefix == "xmlns" || a.ValueSize == 0)
                GiveUp();
            FNamespaces.push_back({std::string(prefix), depth});
        }
    }
    const std::string_view name(tag + 1, size_t(nameSize));
    const size_t colon = name.find(':');
    if (colon != std::string_view::npos) {
        const std::string_view prefix = name.substr(0, colon);
        // On an element even the xml prefix gives up, while the attributes below may carry it
        // undeclared.
        if (prefix == "xml" || prefix == "xmlns" || !Declared(prefix))
            GiveUp();
    }
    for (size_t i = 0; i < FAttributes.size(); ++i) {
        const std::string_view a = nameOf(FAttributes[i]);
        const size_t c = a.find(':');
        const bool declaration = a == "xmlns" || a.substr(0, 6) == "xmlns:";
        if (c != std::string_view::npos && !declaration) {
            const std::string_view prefix = a.substr(0, c);
            if (prefix != "xml" && !Declared(prefix))
                GiveUp();
        }
        for (size_t j = 0; j < i; ++j) {
            const std::string_view b = nameOf(FAttributes[j]);
            if (a == b)
                GiveUp();
            // two prefixes may name one namespace
            const size_t d = b.find(':');
            // Prefixes are stored without their URIs, so a:id next to b:id gives up even when the
            // two namespaces differ.
            if (c != std::string_view::npos && d != std::string_view::npos && !declaration
                && b.substr(0, 6) != "xmlns:" && a.substr(c) == b.substr(d))
                GiveUp();
        }
    }
    FStack.emplace_back(name);
    FName.assign(name);
    // For x:row the colon is at 1 and the local name starts at 2.
    FLocal = colon == std::string_view::npos ? 0 : qsizetype(colon) + 1;
}

TXmlSheetScanner::TToken TXmlSheetScanner::Next()
{
    if (FAtEnd)
        return tkEndDocument;
    FAttributes.clear();
    // Written and implied ends both pass through here. The name moves to FName, so NameIs answers
    // for the element just closed, and the depth is taken before the pop so that it matches the
    // one stored by OpenElement.
    const auto close = [&] {
        FName.swap(FStack.back());
        const size_t colon = FName.find(':');
        FLocal = colon == std::string::npos ? 0 : qsizetype(colon) + 1;
        const int depth = int(FStack.size());
        while (!FNamespaces.empty() && FNamespaces.back().Depth == depth)
            FNamespaces.pop_back();
        FStack.pop_back();
        FRootClosed = FStack.empty();
        return tkEndElement;
    };
    // Tested before FRootClosed and before any scanning, so that the end of an empty element
    // directly follows its start.
    if (FPendingEnd) {
        FPendingEnd = false;
        return close();
    }
    if (!FStarted) {
        ReadProlog();
        FStarted = true;
    } else if (FRootClosed) {
        ReadAfterRoot();
        FAtEnd = true;
        return tkEndDocument;
    }
    for (;;) {
        // Taken anew in every round, as Fill may have moved the bytes.
        const char* p = Begin();
        const char* end = End();
        const char* next = nullptr;
        bool skipped = false;
        TToken token = tkText;
        if (p == end) {
            // the document ends inside its root
        } else if (*p != '<') {
            next = ScanText(p, end);
        } else if (end - p >= 2) {
            if (p[1] == '/') {
                next = ScanEndTag(p, end);
                token = tkEndElement;
            } else if (p[1] == '?') {
                next = ScanPI(p, end);
                skipped = true;
            } else if (p[1] == '!') {
                // With fewer than nine bytes the opening of a CDATA section may still be
                // incomplete; next then stays null and more is read.
                if (StartsWith(p, end, "<!--")) {
                    next = ScanComment(p, end);
                    skipped = true;
                } else if (StartsWith(p, end, "<![CDATA[")) {
                    next = ScanCData(p, end);
                } else if (end - p >= 9) {
                    GiveUp();   // a declaration inside the root
                }
            } else {
                next = ScanStartTag(p, end);
                token = tkStartElement;
            }
        }
        if (!next) {
            // The input cannot end properly inside the root, so a Fill without data gives up.
            if (!Fill())
                GiveUp();
            continue;
        }
        FPos = next - FBuf.data();
        // A comment or instruction gives no token but does split a text, so a caller may get two
        // tkText in a row.
        if (skipped)
            continue;
        if (token == tkEndElement)
            return close();
        return token;
    }
}

bool TXmlSheetScanner::NameIs(QLatin1StringView Name) const
{
    // Compares the part after the prefix in exact case; the namespace behind the prefix plays no
    // part.
    const qsizetype n = qsizetype(FName.size()) - FLocal;
    return n == Name.size() && std::memcmp(FName.data() + FLocal, Name.data(), size_t(n)) == 0;
}

QStringView TXmlSheetScanner::Attribute(QLatin1StringView QualifiedName)
{
    // namespace declarations are no attributes
    if (QualifiedName == "xmlns"_L1 || QualifiedName.startsWith("xmlns:"_L1))
        return {};
    // A missing attribute gives a null view, while one with an empty value gives a view of length
    // 0 that is not null.
    const char* const base = FBuf.data();
    for (size_t i = 0; i < FAttributes.size(); ++i) {
        const TAttribute& a = FAttributes[i];
        if (a.NameSize != QualifiedName.size() || std::memcmp(base + a.Name, QualifiedName.data(), size_t(a.NameSize)))
            continue;
        // There is one buffer for each attribute position, kept from tag to tag so that its memory
        // is used again.
        if (FValues.size() <= i)
            FValues.resize(i + 1);
        std::u16string& value = FValues[i];
        const char* v = base + a.Value;
        const char* end = v + a.ValueSize;
        if (a.Plain) {
            // mostly ASCII: widened as it is checked
            value.resize(size_t(a.ValueSize));
            qsizetype n = 0;
            for (; n < a.ValueSize && static_cast<unsigned char>(v[n]) < 0x80; ++n)
                value[size_t(n)] = char16_t(v[n]);
            if (n == a.ValueSize)
                return QStringView(value.data(), n);
        }
        // A value that is not plain, or in which a byte beyond ASCII was met, is decoded from its
        // first byte again.
        value.clear();
        Decode(v, end, true, true, value);
        return QStringView(value.data(), qsizetype(value.size()));
    }
    return {};
}

void TXmlSheetScanner::AppendText(QString& out) const
{
    // QString::fromUtf8 drops a byte order mark at the start, which is a
    // character of the text here
    if (FTextPlain && !StartsWith(FTextBegin, FTextBegin + FTextSize, "\xEF\xBB\xBF")) {
        if (out.isEmpty())
            out = QString::fromUtf8(FTextBegin, FTextSize);
        else
            out += QString::fromUtf8(FTextBegin, FTextSize);
        return;
    }
    // References, a CR or a leading byte order mark need the full decoder; in a CDATA section
    // references stay as written.
    std::u16string text;
    Decode(FTextBegin, FTextBegin + FTextSize, !FTextCData, false, text);
    out.append(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size()));
}

QString TXmlSheetScanner::ReadElementText()
{
    QString text;
    // Stands for the element whose start token was just returned, so the call belongs right after
    // tkStartElement. Texts of nested elements are joined in document order, two children holding
    // "a" and "b" giving "ab", and the element's end token is consumed.
    int depth = 1;
    for (;;) {
        switch (Next()) {
        case tkText:
            AppendText(text);
            break;
        case tkStartElement:
            ++depth;
            break;
        case tkEndElement:
            if (--depth == 0)
                return text;
            break;
        case tkEndDocument:
            return text;
        }
    }
}

void TXmlSheetScanner::SkipCurrentElement()
{
    // Begins where ReadElementText does and stops behind the matching end tag. The skipped part
    // still goes through Next, so an error in it gives up as elsewhere.
    int depth = 1;
    while (depth > 0) {
        switch (Next()) {
        case tkStartElement:
            ++depth;
            break;
        case tkEndElement:
            --depth;
            break;
        case tkEndDocument:
            return;
        default:
            break;
        }
    }
}
