/*
 * Fills a dataset from a JSON document with a "columns" and a "rows" member, or one record from
 * one JSON object. The two dataset loaders share PrepareDataSet, which creates missing fields and
 * opens the dataset, and then append and post one record per row. Rows arrive either as parsed
 * trees or as member texts cut from the document. TTreeValue and TMemberValue give both the same
 * interface, so FillRecord and SetFieldFromJson convert them by the same rules. A number or
 * boolean of the wrong kind throws, while binary data that cannot be read clears its field.
 */
#include "Zel.Data.ImportFromJSON.h"

#include "Zel.Data.Blobs.h"
#include "Zel.Data.DB.h"

#include "Zel.Data.BinaryTools.h"
#include "Zel.Data.DataImporter.h"
#include "Zel.Data.DateTime.h"
#include "Zel.Data.JsonScanner.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.JSON.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QIODevice>
#include <QtCore/QStringList>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

bool IsOneOf(const QString& name, std::initializer_list<QStringView> names)
{
    for (const QStringView n : names)
        if (name.compare(n, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

std::unique_ptr<TField> DefaultField(TFieldType type)
{
    const TFieldClass fieldClass = DefaultFieldClass(type);
    return fieldClass ? fieldClass() : nullptr;
}

} // namespace

// Chooses a field class from a type name, ignoring letter case. Size matters only for text: 0
// gives a memo, so a text column whose size JsonColumnSize rejects becomes one as well. The
// whole-number names share the 64-bit field. An unknown name answers nullptr, which the caller has
// to handle.
std::unique_ptr<TField> CreateFieldByTypeName(const QString& TypeName, int Size)
{
    if (IsOneOf(TypeName, {u"String", u"WideString", u"Memo", u"WideMemo", u"FixedChar", u"FixedWideChar", u"text"}))
        return Size != 0 ? DefaultField(ftWideString) : std::make_unique<TDLWideMemoField>();
    if (IsOneOf(TypeName, {u"Currency"}))
        return DefaultField(ftCurrency);
    if (IsOneOf(TypeName, {u"Float", u"Single"}))
        return DefaultField(ftFloat);
    if (IsOneOf(TypeName,
            {u"Integer", u"Smallint", u"Word", u"AutoInc", u"LongWord", u"ShortInt", u"Byte", u"Largeint", u"Int64"}))
        return DefaultField(ftLargeint);
    if (IsOneOf(TypeName, {u"Time"}))
        return DefaultField(ftTime);
    if (IsOneOf(TypeName, {u"Date"}))
        return DefaultField(ftDate);
    if (IsOneOf(TypeName, {u"DateTime"}))
        return DefaultField(ftDateTime);
    if (IsOneOf(TypeName, {u"Boolean"}))
        return DefaultField(ftBoolean);
    if (IsOneOf(TypeName, {u"Blob"}))
        return std::make_unique<TDLBlobField>();
    if (IsOneOf(TypeName, {u"Graphic"}))
        return std::make_unique<TDLGraphicField>();
    if (IsOneOf(TypeName, {u"GUID"}))
        return DefaultField(ftGuid);
    return nullptr;
}

// ---------------------------------------------------------------- reader

namespace {

constexpr int kMaxFieldSize = 8000;   // the engine binding's longest string field

// The two forms a value comes in, read alike by the field setters below: a
// value of a tree, and a member's value as its text, parsed only as far as
// its field needs (a row of a large document never becomes a tree).
class TTreeValue
{
public:
    explicit TTreeValue(const TJSONValue& Value) : FValue(Value) {}
    TJSONValue::TKind Kind() const { return FValue.Kind(); }
    bool IsObject() const { return FValue.IsObject(); }
    bool IsArray() const { return FValue.IsArray(); }
    bool AsBoolean() const { return FValue.AsBoolean(); }
    // A number's digits as written.
    QStringView NumberText() const { return FValue.RawText(); }
    QString Text() const { return FValue.Text(); }
    QString ToString() const { return FValue.ToString(); }

private:
    // A reference, so the adapter must not outlive the value it wraps.
    const TJSONValue& FValue;
};

class TMemberValue
{
public:
    explicit TMemberValue(const TJSONMemberText& Member) : FMember(Member) {}
    TJSONValue::TKind Kind() const { return FMember.Kind; }
    bool IsObject() const { return FMember.Kind == TJSONValue::jkObject; }
    bool IsArray() const { return FMember.Kind == TJSONValue::jkArray; }
    // The first letter is enough: a boolean's text is either true or false.
    bool AsBoolean() const { return FMember.Value.startsWith(u't'); }
    QStringView NumberText() const { return FMember.Value; }
    QString Text() const
    {
        switch (FMember.Kind) {
        case TJSONValue::jkString: {
            // Cuts off the quotes: the five characters of "abc" give abc. Only a string with a
            // backslash has escapes to resolve and pays for a parse.
            const QStringView inside = FMember.Value.mid(1, FMember.Value.size() - 2);
            if (!inside.contains(u'\\'))
                return inside.toString();
            return Tree().RawText();
        }
        case TJSONValue::jkNumber:
            return FMember.Value.toString();
        case TJSONValue::jkBoolean:
            return AsBoolean() ? u"true"_s : u"false"_s;
        case TJSONValue::jkNull:
            return u"null"_s;
        // Objects and arrays have no plain text here; SetFieldFromJson asks ToString for them when
        // the field holds text.
        default:
            return {};
        }
    }
    QString ToString() const { return Tree().ToString(); }

private:
    TJSONValue Tree() const
    {
        std::optional<TJSONValue> tree = TJSONValue::Parse(FMember.Value);
        Q_ASSERT_X(tree, "Zel.Data.ImportFromJSON", "a member's value parses as it did with its row");
        return tree ? std::move(*tree) : TJSONValue();
    }

    const TJSONMemberText& FMember;
};

TTreeValue ValueOf(const TJSONValue& Value)
{
    return TTreeValue(Value);
}

TMemberValue ValueOf(const TJSONMemberText& Member)
{
    return TMemberValue(Member);
}

template <class V>
double NumberOf(const V& Value)
{
    if (Value.Kind() != TJSONValue::jkNumber)
        throw EInvalidCast();
    // strtod gives the infinities for 9e999 and -9e999, as they were written.
    const QStringView digits = Value.NumberText();
    char shortText[64];
    // Up to 63 characters fit with the terminating zero and need no allocation; longer numbers
    // take the byte array below.
    if (digits.size() < qsizetype(sizeof shortText)) {
        for (qsizetype i = 0; i < digits.size(); ++i)
            shortText[i] = char(digits[i].unicode());   // a JSON number is ASCII
        shortText[digits.size()] = 0;
        return std::strtod(shortText, nullptr);
    }
    const QByteArray text = digits.toLatin1();
    return std::strtod(text.constData(), nullptr);
}

template <class V>
qint64 WholeNumberOf(const V& Value, qint64 Low, qint64 High)
{
    if (Value.Kind() != TJSONValue::jkNumber)
        throw EInvalidCast();
    bool ok = false;
    // Tried on the digits first because a double cannot hold every whole number above 2^53. Forms
    // like 1e3 or 5.0 fail here and go through the double: 1e3 gives 1000, while 1.5 and the
    // infinities throw EConvertError.
    qint64 n = Value.NumberText().toLongLong(&ok);
    if (!ok) {
        const double d = NumberOf(Value);
        if (d != std::trunc(d) || !std::isfinite(d))
            throw EConvertError(
                LoadResString(u"'%s' is not a valid integer value"_s, {Value.NumberText().toString()}));
        // 2^63 itself is a double but not a qint64, so the upper bound is excluded and the lower
        // one, -2^63, allowed; converting a value outside would be undefined.
        if (d < -9.2233720368547758e18 || d >= 9.2233720368547758e18)
            throw EIntOverflow();
        n = qint64(d);
    }
    if (n < Low || n > High)
        throw EIntOverflow();
    return n;
}

// A number rounded to four decimal places, halves to even, on the decimal
// text itself: 0.00015 is a half there, though not as a double.
template <class V>
double CurrencyOf(const V& Value)
{
    if (Value.Kind() != TJSONValue::jkNumber)
        throw EInvalidCast();
    QByteArray text = Value.NumberText().toLatin1();
    // At most one of the two letters occurs in a number, and indexOf gives -1 for the other, so
    // the larger result is the exponent's place.
    const qsizetype e = std::max(text.indexOf('e'), text.indexOf('E'));
    // Adding 4 to the exponent multiplies by 10000 without a rounding step in binary: 1.5e-3
    // becomes 1.5e1.
    if (e < 0)
        text += "e4";
    else
        text = text.left(e + 1) + QByteArray::number(text.mid(e + 1).toLongLong() + 4);
    // 0.00015 arrives as 0.00015e4, which is exactly 1.5, rounds to the even 2 and gives 0.0002.
    return RoundHalfEven(std::strtod(text.constData(), nullptr)) / 10000.0;
}

QByteArray TextBytes(const QString& Text, const TZelJsonDocumentToBytes& Converter)
{
    QByteArray bytes;
    if (Converter)
        bytes = Converter(Text);
    // An empty answer from the converter falls back to the text in UTF-8, as does a missing
    // converter.
    if (bytes.isEmpty())
        bytes = Text.toUtf8();
    return bytes;
}

// Tries the forms in a fixed order: an empty string gives empty bytes, then Base64 is tried, then
// the string as a JSON document. Other kinds of value are written out as JSON. False means no
// bytes could be obtained, on which SetFieldFromJson clears the field; the empty string answers
// true and so stores an empty value.
template <class V>
bool ValueToBytes(const V& Value, const TZelJsonDocumentToBytes& Converter, QByteArray& Bytes)
{
    QString text;
    if (Value.Kind() == TJSONValue::jkString) {
        const QString s = Value.Text();
        if (s.isEmpty()) {
            Bytes.clear();
            return true;
        }
        if (MimeBase64ToBytes(s, Bytes))
            return true;
        const auto parsed = TJSONValue::Parse(s);
        if (!parsed)
            return false;
        text = parsed->ToString();
    } else
        text = Value.ToString();
    Bytes = TextBytes(text, Converter);
    return !Bytes.isEmpty();
}

} // namespace

int JsonColumnSize(const TJSONValue& Value)
{
    bool ok = false;
    const qlonglong size = Value.RawText().toLongLong(&ok);
    // 0 stands for a size that cannot be used: 8000 is kept, while 8001, -1, 2.5 and a size given
    // as a string become 0, which turns a text column into a memo.
    return ok && Value.Kind() == TJSONValue::jkNumber && size >= 0 && size <= kMaxFieldSize ? int(size) : 0;
}

bool JsonValueToBytes(const TJSONValue& Value, const TZelJsonDocumentToBytes& Converter, QByteArray& Bytes)
{
    return ValueToBytes(TTreeValue(Value), Converter, Bytes);
}

namespace {

const TJSONValue* FindMemberAnyCase(const TJSONValue& Row, const QString& Name)
{
    for (qsizetype i = 0; i < Row.MemberCount(); ++i)
        if (Row.Member(i).Name.compare(Name, Qt::CaseInsensitive) == 0)
            return &Row.Member(i).Value;
    return nullptr;
}

const TJSONMemberText* FindMember(const std::vector<TJSONMemberText>& Row, const QString& Name, TJsonMemberMatch Match)
{
    // The whole row is searched for the exact name first: for field Id, a member Id wins over an
    // earlier id. Among equal matches the first one counts.
    for (const TJSONMemberText& m : Row)
        if (m.Name == Name)
            return &m;
    if (Match == jmExactThenAnyCase)
        for (const TJSONMemberText& m : Row)
            if (m.Name.compare(Name, Qt::CaseInsensitive) == 0)
                return &m;
    return nullptr;
}

// A field from a value that is neither missing nor null.
template <class V>
void SetFieldFromJson(TField* field, const V& value, const TZelJsonDocumentToBytes& Converter)
{
    switch (field->DataType()) {
    case ftString: case ftMemo: case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftWideMemo:
        // A nested object or array is stored in a text field as its JSON text.
        field->SetAsString(value.IsObject() || value.IsArray() ? value.ToString() : value.Text());
        break;
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLongWord: case ftShortint: case ftByte:
        field->SetAsInteger(int(WholeNumberOf(value, std::numeric_limits<qint32>::min(),
            std::numeric_limits<qint32>::max())));
        break;
    case ftLargeint:
        field->SetAsLargeInt(WholeNumberOf(value, std::numeric_limits<qint64>::min(),
            std::numeric_limits<qint64>::max()));
        break;
    case ftBoolean:
        if (value.Kind() != TJSONValue::jkBoolean)
            throw EInvalidCast();
        field->SetAsBoolean(value.AsBoolean());
        break;
    case ftFloat: case ftSingle:
        field->SetAsFloat(NumberOf(value));
        break;
    case ftCurrency:
        field->SetAsFloat(CurrencyOf(value));
        break;
    case ftDate: case ftTime: case ftDateTime:
        field->SetAsString(value.Text());
        break;
    case ftBlob: case ftGraphic: {
        QByteArray bytes;
        if (ValueToBytes(value, Converter, bytes))
            field->SetAsBytes(bytes);
        else
            field->Clear();
        break;
    }
    case ftGuid:
        field->SetAsString(value.Text());
        break;
    // Fields of other types keep whatever the record already holds.
    default:
        break;
    }
}

// Each writable data field from the value Find gives it: a pointer that is
// null for a missing member.
template <class Find>
void FillRecord(TDataSet* DataSet, const TZelJsonDocumentToBytes& Converter, Find&& FindValue)
{
    for (int i = 0; i < DataSet->FieldCount(); ++i) {
        TField* field = DataSet->Fields()[i];
        if (field->FieldKind() != fkData || field->ReadOnly())
            continue;
        const auto* found = FindValue(field->FieldName());
        // A missing member and a null are treated alike: the field is cleared, not left at an
        // earlier value.
        if (!found || ValueOf(*found).Kind() == TJSONValue::jkNull) {
            field->Clear();
            continue;
        }
        // The overload of ValueOf picks the adapter from what found points to, a tree value or a
        // member text.
        SetFieldFromJson(field, ValueOf(*found), Converter);
    }
}

} // namespace

// Only sets fields; the dataset must already be in an editing state, as AppendRow arranges with
// Append, and posting is the caller's task.
void LoadRecordFromJsonObject(
    TDataSet* DataSet, const TJSONValue& Row, const TZelJsonDocumentToBytes& Converter, TJsonMemberMatch Match)
{
    FillRecord(DataSet, Converter, [&](const QString& name) {
        const TJSONValue* value = Row.Find(name);
        if (!value && Match == jmExactThenAnyCase)
            value = FindMemberAnyCase(Row, name);
        return value;
    });
}

void LoadRecordFromJsonMembers(TDataSet* DataSet, const std::vector<TJSONMemberText>& Row,
    const TZelJsonDocumentToBytes& Converter, TJsonMemberMatch Match)
{
    FillRecord(DataSet, Converter, [&](const QString& name) { return FindMember(Row, name, Match); });
}

namespace {

// Fields from "columns", only for a dataset without any; then the table
// hook and the opening.
void PrepareDataSet(TDataSet* DataSet, const TJSONValue* Columns)
{
    // A dataset that has its own fields keeps them and "columns" is ignored; its rows are then
    // matched by field name alone.
    if (DataSet->FieldCount() == 0 && Columns && Columns->IsArray()) {
        DataSet->Close();
        DataSet->FieldDefs().Clear();
        DataSet->ClearFields();
        for (qsizetype i = 0; i < Columns->Count(); ++i) {
            const TJSONValue& column = Columns->At(i);
            const TJSONValue* name = column.IsObject() ? column.Find(u"name") : nullptr;
            const TJSONValue* type = column.IsObject() ? column.Find(u"type") : nullptr;
            const TJSONValue* size = column.IsObject() ? column.Find(u"size") : nullptr;
            // An entry without all three members adds no field, and no error is raised.
            if (!name || !type || !size)
                continue;
            const int fieldSize = JsonColumnSize(*size);
            std::unique_ptr<TField> field = CreateFieldByTypeName(type->Text(), fieldSize);
            if (!field)
                throw Exception(LoadResString(u"Unsupported data type "_s) + type->Text());
            DataSet->AddField(std::move(field), name->Text(), fieldSize, fkData);
        }
    }
    CallCreateTable(DataSet);
    DataSet->Open();
}

void AppendRow(TDataSet* DataSet, const TJSONValue& Row, const TZelJsonDocumentToBytes& Converter)
{
    // Checked before Append, so a row that is not an object does not start a record.
    if (!Row.IsObject())
        throw EInvalidCast();
    DataSet->Append();
    LoadRecordFromJsonObject(DataSet, Row, Converter);
    DataSet->Post();
}

void AppendRow(TDataSet* DataSet, const std::vector<TJSONMemberText>& Row, const TZelJsonDocumentToBytes& Converter)
{
    DataSet->Append();
    LoadRecordFromJsonMembers(DataSet, Row, Converter);
    DataSet->Post();
}

} // namespace

void LoadDataSetFromJsonObject(TDataSet* DataSet, const TJSONValue& Document, const TZelJsonDocumentToBytes& Converter)
{
    // Runs before the rows are looked at, so a document without rows still leaves the dataset
    // open.
    PrepareDataSet(DataSet, Document.Find(u"columns"));
    const TJSONValue* rows = Document.Find(u"rows");
    if (!rows || !rows->IsArray())
        return;
    for (qsizetype i = 0; i < rows->Count(); ++i)
        AppendRow(DataSet, rows->At(i), Converter);
    DataSet->First();
}

void LoadDataSetFromJsonStream(TDataSet* DataSet, QIODevice& Stream, const TZelJsonDocumentToBytes& Converter)
{
    Stream.seek(0);
    const QString text = QString::fromUtf8(Stream.readAll());
    // The member values handed out below are views into the scanned text, not copies, so text and
    // scanner have to live until the last row is posted.
    TJsonDocumentScanner scanner(text);
    if (!scanner.Scan() || scanner.Root() != TJsonDocumentScanner::jrObject)
        throw Exception(LoadResString(u"The file does not contain a JSON object"_s));
    const TJsonMemberSpans* columns = scanner.FindMember(u"columns");
    // Only this part becomes a tree; declared must live until PrepareDataSet is done, which gets a
    // pointer to it.
    const std::optional<TJSONValue> declared = columns ? scanner.Parse(columns->Value) : std::nullopt;
    PrepareDataSet(DataSet, declared ? &*declared : nullptr);
    const TJsonMemberSpans* rows = scanner.FindMember(u"rows");
    if (!rows || rows->Elements.empty())
        return;
    std::vector<TJSONMemberText> members;
    for (const TJsonSpan& span : rows->Elements) {
        // An element that cannot be split into members raises the same exception as a non-object
        // row in the tree form; the rows before it are already posted.
        if (!scanner.Members(span, members))
            throw EInvalidCast();
        AppendRow(DataSet, members, Converter);
    }
    DataSet->First();
}
