#include "Zel.Data.JsonScanner.h"

namespace {

// The tree's own limit: a value nested deeper than this does not parse.
constexpr int kMaxDepth = 512;

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

} // namespace

bool TJsonDocumentScanner::Take(char16_t c)
{
    if (Peek() != c)
        return false;
    ++FPos;
    return true;
}

void TJsonDocumentScanner::Blanks()
{
    while (FPos < FText.size() && IsBlank(FText[FPos].unicode()))
        ++FPos;
}

bool TJsonDocumentScanner::SkipString()
{
    ++FPos;   // the opening quote
    while (FPos < FText.size()) {
        const char16_t c = FText[FPos++].unicode();
        if (c == u'\\')
            ++FPos;
        else if (c == u'"')
            return true;
    }
    return false;
}

// The span of one value starting at the current position, nested Depth
// levels below the root; the parser checks its inside. Start -1 when it
// cannot end or nests deeper than the tree allows.
TJsonSpan TJsonDocumentScanner::Value(int Depth)
{
    const qsizetype start = FPos;
    const char16_t first = Peek();
    if (first == u'"') {
        if (!SkipString())
            return {};
    } else if (first == u'{' || first == u'[') {
        int level = 0;
        while (FPos < FText.size()) {
            const char16_t c = FText[FPos].unicode();
            if (c == u'"') {
                if (!SkipString())
                    return {};
                continue;
            }
            ++FPos;
            if (c == u'{' || c == u'[') {
                const int depth = Depth + level++;
                if (depth > kMaxDepth)
                    return {};
                if (depth == kMaxDepth) {
                    // Only an empty container may stand at the last level.
                    qsizetype next = FPos;
                    while (next < FText.size() && IsBlank(FText[next].unicode()))
                        ++next;
                    if (next == FText.size() || (FText[next] != u'}' && FText[next] != u']'))
                        return {};
                }
            } else if (c == u'}' || c == u']') {
                if (--level == 0)
                    break;
            }
        }
        if (level != 0)
            return {};
    } else {
        while (FPos < FText.size()) {
            const char16_t c = FText[FPos].unicode();
            if (c == u',' || c == u'}' || c == u']' || c == u':' || IsBlank(c))
                break;
            ++FPos;
        }
    }
    if (FPos == start)
        return {};
    return {start, FPos - start};
}

bool TJsonDocumentScanner::Checked(TJsonSpan Span) const
{
    return Span.Start >= 0 && Parse(Span).has_value();
}

// The elements of the array at the current position, each at Depth.
bool TJsonDocumentScanner::Array(std::vector<TJsonSpan>& Elements, int Depth)
{
    ++FPos;   // [
    Blanks();
    if (Take(u']'))
        return true;
    for (;;) {
        const TJsonSpan span = Value(Depth);
        if (!Checked(span))
            return false;
        Elements.push_back(span);
        Blanks();
        if (Take(u','))
            Blanks();
        else
            return Take(u']');
    }
}

bool TJsonDocumentScanner::Object()
{
    ++FPos;   // {
    Blanks();
    if (Take(u'}'))
        return true;
    for (;;) {
        if (Peek() != u'"')
            return false;
        const TJsonSpan nameSpan = Value(1);
        const auto name = Parse(nameSpan);
        if (!name)
            return false;
        Blanks();
        if (!Take(u':'))
            return false;
        Blanks();
        TJsonMemberSpans member;
        member.Name = name->RawText();
        const qsizetype start = FPos;
        if (Peek() == u'[') {
            member.IsArray = true;
            if (!Array(member.Elements, 2))
                return false;
            member.Value = {start, FPos - start};
        } else {
            member.Value = Value(1);
            if (!Checked(member.Value))
                return false;
        }
        FMembers.push_back(std::move(member));
        Blanks();
        if (Take(u','))
            Blanks();
        else
            return Take(u'}');
    }
}

bool TJsonDocumentScanner::Scan()
{
    FPos = 0;
    FRoot = jrNone;
    FElements.clear();
    FMembers.clear();
    Blanks();
    const qsizetype start = FPos;
    TRoot root = jrScalar;
    bool ok = false;
    if (Peek() == u'[') {
        root = jrArray;
        ok = Array(FElements, 1);
    } else if (Peek() == u'{') {
        root = jrObject;
        ok = Object();
    } else {
        ok = Checked(Value(0));
    }
    const qsizetype end = FPos;
    Blanks();
    if (!ok || FPos != FText.size()) {
        FElements.clear();
        FMembers.clear();
        return false;
    }
    FRoot = root;
    FRootSpan = {start, end - start};
    return true;
}

const TJsonMemberSpans* TJsonDocumentScanner::FindMember(QStringView Name) const
{
    for (const TJsonMemberSpans& member : FMembers)
        if (member.Name == Name)
            return &member;
    return nullptr;
}

std::optional<TJSONValue> TJsonDocumentScanner::Parse(TJsonSpan Span) const
{
    if (Span.Start < 0)
        return std::nullopt;
    return TJSONValue::Parse(FText.mid(Span.Start, Span.Length));
}
