/*
 * Walks a JSON text once with a cursor, FPos, and records where its parts lie instead of keeping
 * their trees. Scan skips blanks and hands the root to Array, Object or Value; these advance FPos
 * past what they accept and return failure otherwise. Parse and Members later turn a recorded span
 * back into content, so Scan has to come first.
 */
#include "Zel.Data.JsonScanner.h"

namespace {

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

} // namespace

// Peek gives 0 at the end of the text, so asking for a bracket, comma or colon there fails without
// reading past it.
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

// The span of one value starting at the current position, nested Depth
// levels below the root, checked by the tree's own reader with the limit of
// the whole text; Start -1 when it does not parse.
TJsonSpan TJsonDocumentScanner::Value(int Depth)
{
    const qsizetype length = TJSONValue::ParsedLength(FText.mid(FPos), Depth);
    if (length < 0)
        return {};
    const TJsonSpan span{FPos, length};
    FPos += length;
    return span;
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
        if (span.Start < 0)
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
        // A name that does not parse gives Start -1, which Parse answers with nullopt, so one test
        // covers both steps.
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
        // Array members are split here rather than read by Value, hence depth 2 for their
        // elements. In {"a":[1]} the member's Value is {5,3}, brackets included, and its one
        // element is {6,1}.
        if (Peek() == u'[') {
            member.IsArray = true;
            if (!Array(member.Elements, 2))
                return false;
            member.Value = {start, FPos - start};
        } else {
            member.Value = Value(1);
            if (member.Value.Start < 0)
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
        ok = Value(0).Start >= 0;
    }
    // Taken before the trailing blanks are skipped, so the root span of "  {} " is {2,2}. Anything
    // left after those blanks, as in "1 2", rejects the whole text.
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

bool TJsonDocumentScanner::Members(TJsonSpan Span, std::vector<TJSONMemberText>& Members) const
{
    if (Span.Start < 0) {
        // Emptied so that a caller reusing the vector does not see the previous row's members.
        Members.clear();
        return false;
    }
    return TJSONValue::ParseMembers(FText.mid(Span.Start, Span.Length), Members);
}
