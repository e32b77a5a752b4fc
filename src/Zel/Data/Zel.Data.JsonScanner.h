#pragma once
// A JSON text checked whole and split into spans, so that a reader builds
// one row's tree at a time: a tree of the whole document costs many times
// the file's size. The root's elements (an array) or members (an object)
// are spans; so are the elements of every array member of a root object.
// Every span is checked by the tree's own parser, and the nesting limit of
// the tree holds counted from the document's root. Keeps a view of the text,
// which must outlive the scanner. One thread at a time.

#include "Zel.System.JSON.h"

#include <QtCore/QString>
#include <QtCore/QStringView>

#include <optional>
#include <vector>

struct TJsonSpan
{
    qsizetype Start = -1;
    qsizetype Length = 0;
};

struct TJsonMemberSpans
{
    QString Name;
    TJsonSpan Value;
    bool IsArray = false;
    // An array member's elements.
    std::vector<TJsonSpan> Elements;
};

class TJsonDocumentScanner
{
public:
    enum TRoot { jrNone, jrArray, jrObject, jrScalar };

    explicit TJsonDocumentScanner(QStringView Text) : FText(Text) {}

    // False, and Root jrNone, when the text is not one JSON value.
    bool Scan();

    TRoot Root() const { return FRoot; }
    TJsonSpan RootSpan() const { return FRootSpan; }
    // A root array's elements.
    const std::vector<TJsonSpan>& Elements() const { return FElements; }
    // A root object's members in document order; names may repeat.
    const std::vector<TJsonMemberSpans>& Members() const { return FMembers; }
    // The first member of exactly that name, or nullptr.
    const TJsonMemberSpans* FindMember(QStringView Name) const;

    // The tree of a span found by Scan (it parses).
    std::optional<TJSONValue> Parse(TJsonSpan Span) const;
    // The members of a span found by Scan without its tree
    // (TJSONValue::ParseMembers): false when it is no object.
    bool Members(TJsonSpan Span, std::vector<TJSONMemberText>& Members) const;

private:
    char16_t Peek() const { return FPos < FText.size() ? FText[FPos].unicode() : 0; }
    bool Take(char16_t c);
    void Blanks();
    TJsonSpan Value(int Depth);
    bool Array(std::vector<TJsonSpan>& Elements, int Depth);
    bool Object();

    QStringView FText;
    qsizetype FPos = 0;
    TRoot FRoot = jrNone;
    TJsonSpan FRootSpan;
    std::vector<TJsonSpan> FElements;
    std::vector<TJsonMemberSpans> FMembers;
};
