/*
 * Turns objects into a JSON tree and fills objects from one by walking their published properties
 * through Qt's metaobject system. ObjectToJSON and JSONToObject are the two entries; both give way
 * to an object that implements IJSONObjectSerializer, and otherwise handle list items first and
 * the properties after them. ValueKindOf picks the JSON form for both directions, so a new kind
 * has to be handled in WriteProperty and in ReadProperty alike. Nested objects and list items come
 * back through the same two entries. The registered text and number types are shared by all calls
 * and must be in place before a property of such a type is handled.
 */
#include "Zel.System.JSON.Serialization.h"

#include "Zel.System.Classes.h"
#include "Zel.System.JSON.Serializer.h"
#include "Zel.System.ObjectList.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Rtti.h"

#include <QtCore/QMetaEnum>
#include <QtCore/QMetaProperty>

using namespace Qt::StringLiterals;

namespace {

// The JSON form of a property rather than its exact type: many Qt types fall into one kind.
// vkUnsupported makes both directions raise.
enum TValueKind { vkInteger, vkInt64, vkFloat, vkString, vkChar, vkBoolean, vkEnumeration, vkSet,
                  vkObject, vkUnsupported };

// Written once, at unit initialisation, before any object is serialised.
QList<QMetaType>& TextTypes()
{
    // Made on first use and not destroyed, so static initialisers of other units can register
    // types in any order and the list still exists while the program shuts down.
    static auto* types = new QList<QMetaType>;
    return *types;
}

QList<QMetaType>& NumberTypes()
{
    // On the heap for the same reason as the list in TextTypes.
    static auto* types = new QList<QMetaType>;
    return *types;
}

// Enumerations and QObject pointers are recognised by their flags before the switch, because their
// type ids are not among the built-in ones listed there and would end in the default branch. In
// that branch a type registered as both number and text counts as a number.
TValueKind ValueKindOf(const QMetaProperty& p)
{
    if (p.isEnumType())
        return p.isFlagType() ? vkSet : vkEnumeration;
    const QMetaType t = p.metaType();
    if (t.flags() & QMetaType::PointerToQObject)
        return vkObject;
    switch (t.id()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::SChar: case QMetaType::UChar: case QMetaType::Long: case QMetaType::ULong:
        return vkInteger;
    case QMetaType::LongLong: case QMetaType::ULongLong:
        return vkInt64;
    case QMetaType::Double: case QMetaType::Float:
        return vkFloat;
    case QMetaType::QString:
        return vkString;
    case QMetaType::QChar: case QMetaType::Char: case QMetaType::Char16:
        return vkChar;
    case QMetaType::Bool:
        return vkBoolean;
    default:
        if (NumberTypes().contains(t))
            return vkInt64;
        return TextTypes().contains(t) ? vkString : vkUnsupported;
    }
}

// For a QPoint property Pos of a class TFoo the text ends in "TFoo.Pos :tkRecord".
[[noreturn]] void RaiseUnsupported(const QObject* obj, const QMetaProperty& p)
{
    throw Exception(LoadResString(u"TSerializer: Unsupported property type: "_s) + ClassName(obj) + u'.'
                    + QString::fromLatin1(p.name()) + u" :"_s + TypeKindName(p));
}

// Converts the number's stored text directly, not by way of a double, so 9007199254740993 comes
// back exactly. 1.5 and 1e3 are valid JSON numbers but not whole-number texts, and raise
// EConvertError; a value of another kind raises EInvalidCast.
std::int64_t WholeNumber(const TJSONValue& v)
{
    if (v.Kind() != TJSONValue::jkNumber)
        throw EInvalidCast();
    bool ok = false;
    const std::int64_t n = v.RawText().toLongLong(&ok);
    if (!ok)
        throw EConvertError(LoadResString(u"'%s' is not a valid integer value"_s, {v.RawText()}));
    return n;
}

// Passes over a read-only property without an error. The number and boolean branches of
// ReadProperty check the JSON kind before they call this, so a wrong kind raises there even when
// the property cannot be written.
void Store(QObject* obj, const QMetaProperty& p, const QVariant& value)
{
    if (!p.isWritable())
        return;
    QVariant v = value;
    // Registered types depend on this conversion: they arrive as a QString or qlonglong and become
    // their own type here.
    if (v.metaType() != p.metaType() && !v.convert(p.metaType()))
        throw EInvalidCast();
    p.write(obj, v);
}

// Adds nothing for an object that is not a list. ObjectToJSON calls this before it writes the
// properties, which is what puts "Items" first. IObjectList is asked first, so an object that is
// also a TStringList writes its items as objects.
void WriteList(const QObject* obj, TJSONValue& content)
{
    TJSONValue items = TJSONValue::Array();
    if (auto* list = Supports<IObjectList>(obj)) {
        for (qsizetype i = 0; i < list->GetCount(); ++i)
            items.Append(ObjectToJSON(list->GetItem(i)));
    } else if (auto* text = qobject_cast<const TStringList*>(obj)) {
        for (const QString& line : text->Lines())
            items.Append(TJSONValue::String(line));
    } else {
        return;
    }
    content.Add(u"Items"_s, std::move(items));
}

void WriteProperty(const QObject* obj, const QMetaProperty& p, TJSONValue& content)
{
    const QString name = QString::fromLatin1(p.name());
    switch (ValueKindOf(p)) {
    case vkInteger:
    case vkInt64:
        content.Add(name, TJSONValue::Number(std::int64_t(p.read(obj).toLongLong())));
        break;
    case vkFloat:
        content.Add(name, TJSONValue::Number(p.read(obj).toDouble()));
        break;
    // Registered text types come here too and rely on their conversion to QString.
    case vkString:
        content.Add(name, TJSONValue::String(p.read(obj).toString()));
        break;
    case vkChar:
        content.Add(name, TJSONValue::String(QString()));
        break;
    case vkBoolean:
        content.Add(name, TJSONValue::Boolean(p.read(obj).toBool()));
        break;
    case vkEnumeration: {
        const QMetaEnum e = p.enumerator();
        content.Add(name, TJSONValue::String(QString::fromLatin1(e.valueToKey(p.read(obj).toInt()))));
        break;
    }
    case vkSet:
        content.Add(name, TJSONValue::String(SetToText(p.enumerator(), p.read(obj).toInt())));
        break;
    case vkObject: {
        // Only failures inside the nested object are absorbed. An unsupported property of obj
        // itself, or a failure in one of its list items, still ends the writing of obj.
        TJSONValue nested;
        try {
            nested = ObjectToJSON(qvariant_cast<QObject*>(p.read(obj)));
        } catch (...) {
            nested = TJSONValue();   // a nested object that cannot be written becomes null
        }
        content.Add(name, std::move(nested));
        break;
    }
    case vkUnsupported:
        RaiseUnsupported(obj, p);
    }
}

// The property's type decides what is expected, not the kind of the JSON value, so a mismatch
// raises instead of changing the property's meaning.
void ReadProperty(QObject* obj, const QMetaProperty& p, const TJSONValue& v)
{
    switch (ValueKindOf(p)) {
    case vkInteger:
    case vkInt64:
        Store(obj, p, QVariant(qlonglong(WholeNumber(v))));
        break;
    case vkFloat: {
        if (v.Kind() != TJSONValue::jkNumber)
            throw EInvalidCast();
        Store(obj, p, QVariant(v.RawText().toDouble()));
        break;
    }
    // Text() takes any scalar, so the number 12 fills a string property with "12" without an
    // error.
    case vkString:
        Store(obj, p, QVariant(v.Text()));
        break;
    case vkChar:
        break;
    case vkBoolean:
        if (v.Kind() != TJSONValue::jkBoolean)
            throw EInvalidCast();
        Store(obj, p, QVariant(v.AsBoolean()));
        break;
    case vkEnumeration: {
        const QString text = v.Text();
        bool ok = false;
        const int value = p.enumerator().keyToValue(text.toLatin1().constData(), &ok);
        // Raised before the test for a writable property, so an unknown name is reported for a
        // read-only one as well.
        if (!ok)
            throw EPropertyConvertError(LoadResString(u"Invalid property element: "_s) + text);
        if (p.isWritable())
            p.write(obj, QVariant(value));
        break;
    }
    case vkSet: {
        const int value = TextToSet(p.enumerator(), v.Text());
        if (p.isWritable())
            p.write(obj, QVariant(value));
        break;
    }
    case vkObject: {
        if (!v.IsObject())
            throw EInvalidCast();
        // only the object the property holds is filled; none is made for it
        if (QObject* nested = qvariant_cast<QObject*>(p.read(obj)))
            JSONToObject(&v, nested);
        break;
    }
    case vkUnsupported:
        RaiseUnsupported(obj, p);
    }
}

// The classes that accept content written under another class name. "Type" must still be present
// for them; only its comparison is waived.
bool ToleratesOtherType(const QObject* obj)
{
    const QString name = ClassName(obj);
    return name == u"TDLTypeMappingsExt"_s || name == u"TDLTypeMappingExt"_s
        || name == u"TExtensionListExt"_s;
}

// Replaces the whole list. Clearing comes before the search for "Items", so content without that
// member leaves the list empty instead of unchanged. An object that is no list is left alone.
void ReadList(QObject* obj, const TJSONValue& content)
{
    auto* list = Supports<IObjectList>(obj);
    auto* text = list ? nullptr : qobject_cast<TStringList*>(obj);
    if (!list && !text)
        return;
    if (text) {
        // the lines arrive as one change
        text->BeginUpdate();
        // The destructor pairs BeginUpdate with EndUpdate on every way out, including the early
        // return and an exception halfway through the lines.
        struct TEnd { TStringList* l; ~TEnd() { l->EndUpdate(); } } end {text};
        text->Clear();
        const TJSONValue* items = content.Find(u"Items");
        if (!items)
            return;
        if (!items->IsArray())
            throw EInvalidCast();
        for (qsizetype i = 0; i < items->Count(); ++i)
            text->Add(items->At(i).Text());
        return;
    }
    list->Clear();
    const TJSONValue* items = content.Find(u"Items");
    if (!items)
        return;
    if (!items->IsArray())
        throw EInvalidCast();
    for (qsizetype i = 0; i < items->Count(); ++i) {
        const TJSONValue& element = items->At(i);
        if (!element.IsObject())
            throw EInvalidCast();
        // The pointer keeps ownership until Add has accepted the item, so a refused item is
        // deleted at the end of the round, as is one whose Add throws.
        std::unique_ptr<QObject> item = JSONToObject(element);
        // a list that refuses an item (a duplicate) leaves it with us
        if (list->Add(item.get()) >= 0)
            item.release();
    }
}

} // namespace

// Serves the error text of RaiseUnsupported. Types not listed are told apart only as pointer or
// not, so a QPoint property gives "tkRecord".
QString TypeKindName(const QMetaProperty& p)
{
    const QMetaType t = p.metaType();
    switch (t.id()) {
    case QMetaType::QVariant: return u"tkVariant"_s;
    case QMetaType::QStringList: case QMetaType::QByteArray: case QMetaType::QVariantList:
        return u"tkDynArray"_s;
    case QMetaType::VoidStar: return u"tkPointer"_s;
    case QMetaType::UnknownType: return u"tkUnknown"_s;
    default:
        break;
    }
    if (t.flags() & QMetaType::IsPointer)
        return u"tkPointer"_s;
    return u"tkRecord"_s;
}

bool IsJSONTextType(QMetaType type)
{
    return TextTypes().contains(type);
}

// Registering a type twice has no further effect.
void RegisterJSONTextType(QMetaType type)
{
    if (!TextTypes().contains(type))
        TextTypes().append(type);
}

// With members A=1, B=2 and AB=3, the value 3 gives "A,B": AB fails the single-bit test because 3
// & 2 is 2. Bits without a member are dropped, and 0 gives an empty text.
QString SetToText(const QMetaEnum& e, int value)
{
    QStringList names;
    for (int i = 0; i < e.keyCount(); ++i) {
        const int k = e.value(i);
        // single-bit members only: combined aliases would name members twice
        if (k != 0 && (k & (k - 1)) == 0 && (value & k) == k)
            names.append(QString::fromLatin1(e.key(i)));
    }
    return names.join(u',');
}

// "[A, B]" with A=1 and B=2 loses its brackets, splits into "A" and " B", and gives 1 | 2 = 3.
// Empty parts are skipped, so "" and "[]" both give 0. Combined members are accepted here although
// SetToText does not write them.
int TextToSet(const QMetaEnum& e, QString text)
{
    text = text.trimmed();
    if (text.startsWith(u'['))
        text.remove(0, 1);
    if (text.endsWith(u']'))
        text.chop(1);
    int value = 0;
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        if (name.isEmpty())
            continue;
        bool ok = false;
        const int k = e.keyToValue(name.toLatin1().constData(), &ok);
        if (!ok)
            throw EPropertyConvertError(LoadResString(u"Invalid property element: "_s) + name);
        value |= k;
    }
    return value;
}


TJSONValue ObjectToJSON(const QObject* Obj)
{
    TJSONValue result = TJSONValue::Object();
    if (!Obj)
        return result;
    // Written for self-serializing objects as well, since JSONToObject checks "Type" before it
    // hands over the content.
    result.Add(u"Type"_s, TJSONValue::String(ClassName(Obj)));
    if (auto* self = Supports<IJSONObjectSerializer>(Obj)) {
        result.Add(u"Value"_s, self->ToJSON());
        return result;
    }
    TJSONValue content = TJSONValue::Object();
    WriteList(Obj, content);
    for (const QMetaProperty& p : PublishedProperties(Obj->metaObject()))
        WriteProperty(Obj, p, content);
    result.Add(u"Value"_s, std::move(content));
    return result;
}

// The checks on "Type" and "Value" all come before the first change, so a mismatch leaves Obj as
// it was. Json that is an array or a plain value has no members and is reported as lacking "Type".
void JSONToObject(const TJSONValue* Json, QObject* Obj)
{
    if (!Json)
        return;
    const TJSONValue* type = Json->Find(u"Type");
    if (!type)
        throw Exception(LoadResString(u"Field [Type] not found in JSONToObject"_s));
    if (type->Text().compare(ClassName(Obj), Qt::CaseInsensitive) != 0 && !ToleratesOtherType(Obj))
        throw Exception(LoadResString(u"Class type mismatch in JSONToObject"_s));
    const TJSONValue* content = Json->Find(u"Value");
    if (!content)
        throw Exception(LoadResString(u"Field [Value] not found in JSONToObject"_s));
    if (!content->IsObject())
        throw EInvalidCast();
    if (auto* self = Supports<IJSONObjectSerializer>(Obj)) {
        self->FromJSON(*content);
        return;
    }
    ReadList(Obj, *content);
    // Driven by the object's properties: members that match none are ignored, and a property
    // without a member keeps its value. Member names must match exactly, unlike the class name
    // above.
    for (const QMetaProperty& p : PublishedProperties(Obj->metaObject()))
        if (const TJSONValue* member = content->Find(QString::fromLatin1(p.name())))
            ReadProperty(Obj, p, *member);
}

TClass JSONObjectClass(const TJSONValue& Json)
{
    const TJSONValue* type = Json.Find(u"Type");
    if (!type)
        throw Exception(LoadResString(u"JSONToObject: missing \"Type\" property"_s));
    const QString name = type->Text();
    TClass cls = GetClass(name);
    if (!cls)
        throw Exception(LoadResString(u"JSONToObject: unregistered class \"%s\""_s, {name}));
    return cls;
}

// If filling fails, the unique_ptr destroys the half-filled object and the error goes on to the
// caller.
std::unique_ptr<QObject> JSONToObject(const TJSONValue& Json)
{
    std::unique_ptr<QObject> obj = CreateInstance(JSONObjectClass(Json));
    JSONToObject(&Json, obj.get());
    return obj;
}

QString ObjectToJSONString(const QObject* Obj)
{
    return ObjectToJSON(Obj).ToString();
}

// The text null parses and therefore raises, while a broken text such as {"Type": leaves Obj
// untouched without an error.
void JSONStringToObject(const QString& Text, QObject* Obj)
{
    if (Text.isEmpty())
        return;
    const std::optional<TJSONValue> json = TJSONValue::Parse(Text);
    if (!json)
        return;
    if (!json->IsObject())
        throw EInvalidCast();
    JSONToObject(&*json, Obj);
}

// Properties of such a type are then handled as vkInt64, through qlonglong in both directions.
void RegisterJSONNumberType(QMetaType type)
{
    if (!NumberTypes().contains(type))
        NumberTypes().append(type);
}
