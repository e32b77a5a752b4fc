#pragma once
// A JSON document that keeps the order of object members as they were added
// or read, with its parser and its text writer. The settings file and the
// object texts must list "Type" before "Value" and properties in declaration
// order, which a sorted map cannot keep. Numbers keep the text they were
// read from, so a reader can tell a whole number from a fraction.
// A value is a plain copyable tree; one thread at a time.

#include <QtCore/QString>
#include <QtCore/QStringView>

#include <cstdint>
#include <optional>
#include <vector>

struct TJSONMember;
struct TJSONMemberText;

class TJSONValue
{
public:
    enum TKind { jkNull, jkBoolean, jkNumber, jkString, jkArray, jkObject };

    TJSONValue() = default;   // null
    static TJSONValue Boolean(bool value);
    static TJSONValue Number(std::int64_t value);
    // 17 significant digits, "." as decimal separator.
    static TJSONValue Number(double value);
    // The text must be a JSON number; it is kept as given.
    static TJSONValue NumberText(const QString& text);
    static TJSONValue String(const QString& value);
    static TJSONValue Array();
    static TJSONValue Object();

    TKind Kind() const { return FKind; }
    bool IsNull() const { return FKind == jkNull; }
    bool IsObject() const { return FKind == jkObject; }
    bool IsArray() const { return FKind == jkArray; }

    bool AsBoolean() const { return FBoolean; }
    // The text of a string, or the text of a number as written.
    const QString& RawText() const { return FText; }
    // The text as a reader of any kind sees it: a string's text, a number's
    // digits, "true"/"false", "null"; empty for arrays and objects.
    QString Text() const;

    // Arrays.
    qsizetype Count() const { return qsizetype(FElements.size()); }
    const TJSONValue& At(qsizetype index) const { return FElements.at(std::size_t(index)); }
    TJSONValue& At(qsizetype index) { return FElements.at(std::size_t(index)); }
    void Append(TJSONValue value);

    // Objects: members in order of addition; names may repeat.
    qsizetype MemberCount() const;
    const TJSONMember& Member(qsizetype index) const;
    void Add(const QString& name, TJSONValue value);
    // The first member of exactly that name (letter case counts), or nullptr.
    const TJSONValue* Find(QStringView name) const;
    TJSONValue* Find(QStringView name);

    // Without white space between tokens; inside strings \" \\ \/ \b \t \n
    // \f \r, and every other character below 32 or above 127 as \u with
    // four upper-case hexadecimal digits of its UTF-16 code unit. The text
    // is pure ASCII.
    QString ToString() const;

    // Strict JSON (RFC 8259) with white space around tokens; nothing after
    // the value but white space. Empty when the text does not parse.
    static std::optional<TJSONValue> Parse(QStringView text);
    // Parse(text).has_value(), without building the tree.
    static bool Parses(QStringView text);
    // The length of the one value at the start of text (no blanks before
    // it), checked as Parse checks a value nested depth levels below the
    // root of a document, whose nesting limit counts from that root; -1
    // when it does not parse.
    static qsizetype ParsedLength(QStringView text, int depth);
    // The members of a text that is one object, in order, without building
    // the tree: a row read field by field needs the tree of no value it
    // does not read. False, and no members, where Parse would fail or the
    // value is no object. The views point into text (or a member's
    // DecodedName), which must outlive them.
    static bool ParseMembers(QStringView text, std::vector<TJSONMemberText>& members);

private:
    TKind FKind = jkNull;
    bool FBoolean = false;
    QString FText;
    std::vector<TJSONValue> FElements;
    std::vector<TJSONMember> FMembers;
};

struct TJSONMember
{
    QString Name;
    TJSONValue Value;
};

struct TJSONMemberText
{
    // The decoded name: a view of the text itself unless the name holds an
    // escape, then of DecodedName.
    QStringView Name;
    // The value's text as written, for Parse; Kind is what it parses to.
    QStringView Value;
    TJSONValue::TKind Kind = TJSONValue::jkNull;
    QString DecodedName;
};
