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
