/*
 * Classifies Qt properties into binding kinds, reads and writes their values across those kinds,
 * and keeps the registry of converters. FindPropertyConverter picks a converter for a pair of
 * properties, and that converter's UpdateProperty then does the copy. The fallback converter
 * compares object references, or else values in which enumerations and sets appear as member
 * names. The ordinal functions serve converters that need numbers instead. Interface types must be
 * registered before BindKind can report them as such.
 */
#include "Zel.Binding.Converters.h"

#include "Zel.Binding.Exceptions.h"
#include "Zel.System.JSON.Serialization.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Rtti.h"

#include <QtCore/QMetaEnum>
#include <QtCore/QSet>

using namespace Qt::StringLiterals;

namespace {

struct TConverterRegistry
{
    QList<TPropertyConverterRef> Converters;
    QSet<int> InterfaceTypes;
};

TConverterRegistry& Registry()
{
    // Built on the first call, so units may register during their initialisation in whatever order
    // they run.
    static auto* const registry = [] {
        auto* r = new TConverterRegistry;   // lives for the whole run
        // The fallback must be the first entry, because searches run backwards and must meet it
        // last.
        r->Converters.append(ZEL_PROPERTY_CONVERTER(TPropertyConverter));
        return r;
    }();
    return *registry;
}

// The type as declared: an enumeration or set by its own name, not Qt's wrapper.
QString TypeName(const QMetaProperty& p)
{
    if (p.isEnumType()) {
        const QMetaEnum e = p.enumerator();
        return QString::fromLatin1(e.scope()) + u"::"_s + QString::fromLatin1(e.name());
    }
    return QString::fromLatin1(p.typeName());
}

// Decides what counts as bkInteger. Long and 64-bit types are left out, so BindKind gives them
// bkOther and the ordinal converters do not take them.
bool IsIntegerType(int id)
{
    switch (id) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::SChar: case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool IsNumberType(int id)
{
    switch (id) {
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::LongLong: case QMetaType::ULongLong:
        return true;
    default:
        return IsIntegerType(id);
    }
}

bool IsFloatType(int id)
{
    return id == QMetaType::Double || id == QMetaType::Float;
}

bool IsTextValue(const QVariant& v)
{
    return v.metaType().id() == QMetaType::QString;
}

[[noreturn]] void RaiseNotAValue(const QString& text, const QMetaProperty& p)
{
    throw EConvertError(LoadResString(u"'%s' is not a valid value of %s"_s, {text, TypeName(p)}));
}

// Text is matched against member names without regard to case, and digits in text are not taken as
// an ordinal. Other values must convert to a number that is exactly a member's value.
int EnumerationMember(const QMetaProperty& p, const QVariant& value)
{
    const QMetaEnum e = p.enumerator();
    if (IsTextValue(value)) {
        const QString name = value.toString();
        for (int i = 0; i < e.keyCount(); ++i)
            if (name.compare(QLatin1StringView(e.key(i)), Qt::CaseInsensitive) == 0)
                return e.value(i);
        throw EPropertyConvertError(LoadResString(u"Invalid property element: "_s) + name);
    }
    bool ok = false;
    const qlonglong n = value.toLongLong(&ok);
    // The comparison with int(n) catches values beyond 32 bits: 4294967297 would be cut to 1 and
    // could pass as the member with value 1.
    if (!ok || !e.valueToKey(int(n)) || n != int(n))
        RaiseNotAValue(value.toString(), p);
    return int(n);
}

bool BooleanMember(const QMetaProperty& p, const QVariant& value)
{
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool();
    if (IsTextValue(value)) {
        const QString text = value.toString();
        if (text.compare(u"True"_s, Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(u"False"_s, Qt::CaseInsensitive) == 0)
            return false;
        throw EPropertyConvertError(LoadResString(u"Invalid property element: "_s) + text);
    }
    bool ok = false;
    const qlonglong n = value.toLongLong(&ok);
    if (!ok || (n != 0 && n != 1))
        RaiseNotAValue(value.toString(), p);
    return n == 1;
}

int SetMembers(const QMetaProperty& p, qint64 bits)
{
    const QMetaEnum e = p.enumerator();
    qint64 all = 0;
    // Gathers the bits that the set's members cover: members 1, 2 and 4 give 7, so bits 5 pass and
    // bits 8 raise. Going through quint32 keeps a member that uses bit 31 from also setting the
    // upper 32 bits.
    for (int i = 0; i < e.keyCount(); ++i)
        all |= quint32(e.value(i));
    if ((bits & ~all) != 0)
        RaiseNotAValue(QString::number(bits), p);
    return int(bits);
}

void Write(QObject* obj, const QMetaProperty& p, QVariant value)
{
    if (value.metaType() != p.metaType() && !value.convert(p.metaType()))
        throw EConvertError(LoadResString(u"Could not convert variant of type (%s) into type (%s)"_s,
                                          {QString::fromLatin1(value.typeName()), TypeName(p)}));
    p.write(obj, value);
}

} // namespace

TBindKind BindKind(const QMetaProperty& Prop)
{
    // Sets are tested first because Qt also reports a flag type as an enumeration type.
    if (Prop.isFlagType())
        return bkSet;
    if (Prop.isEnumType())
        return bkEnumeration;
    const QMetaType t = Prop.metaType();
    if (t.id() == QMetaType::Bool)
        return bkEnumeration;
    if (IsIntegerType(t.id()))
        return bkInteger;
    if (t.id() == QMetaType::QString)
        return bkString;
    if (t.flags() & QMetaType::PointerToQObject)
        return bkObject;
    if (Registry().InterfaceTypes.contains(t.id()))
        return bkInterface;
    return bkOther;
}

TClass DeclaredClass(const QMetaProperty& Prop)
{
    return BindKind(Prop) == bkObject ? Prop.metaType().metaObject() : nullptr;
}

void RegisterInterfaceReferenceType(QMetaType Type)
{
    Registry().InterfaceTypes.insert(Type.id());
}

// Members travel as names, so two different enumerations are matched by member name and not by
// number. A value without a name reads as empty text, since valueToKey returns null for it.
QVariant GetBindingValue(const QObject* Obj, const QMetaProperty& Prop)
{
    const QVariant v = Prop.read(Obj);
    if (Prop.isFlagType())
        return SetToText(Prop.enumerator(), v.toInt());
    if (Prop.isEnumType())
        return QString::fromLatin1(Prop.enumerator().valueToKey(v.toInt()));
    if (Prop.metaType().id() == QMetaType::Bool)
        return v.toBool() ? u"True"_s : u"False"_s;
    return v;
}

// The property's own kind is tested before the value's type, so members and booleans get their
// strict checks. What no branch claims is left to QVariant's conversion in Write.
void SetBindingValue(QObject* Obj, const QMetaProperty& Prop, const QVariant& Value)
{
    const int id = Prop.metaType().id();
    if (Prop.isFlagType()) {
        if (IsTextValue(Value))
            Prop.write(Obj, TextToSet(Prop.enumerator(), Value.toString()));
        else
            SetOrdinalValue(Obj, Prop, Value.toLongLong());
        return;
    }
    if (Prop.isEnumType()) {
        Prop.write(Obj, EnumerationMember(Prop, Value));
        return;
    }
    if (id == QMetaType::Bool) {
        Prop.write(Obj, BooleanMember(Prop, Value));
        return;
    }
    // Text is parsed here so that bad input raises a message naming the text. Surrounding blanks
    // are accepted: " 42 " gives 42.
    if (IsTextValue(Value) && IsNumberType(id)) {
        bool ok = false;
        const qlonglong n = Value.toString().trimmed().toLongLong(&ok);   // QString reads in the C locale
        if (!ok)
            throw EConvertError(LoadResString(u"'%s' is not a valid integer value"_s, {Value.toString()}));
        Write(Obj, Prop, n);
        return;
    }
    if (IsTextValue(Value) && IsFloatType(id)) {
        bool ok = false;
        const double d = Value.toString().trimmed().toDouble(&ok);
        if (!ok)
            throw EConvertError(LoadResString(u"'%s' is not a valid floating point value"_s, {Value.toString()}));
        Write(Obj, Prop, d);
        return;
    }
    if (id == QMetaType::QString && IsFloatType(Value.metaType().id())) {
        // Seventeen significant digits are enough to read the same double back; 0.1 becomes
        // "0.10000000000000001".
        Prop.write(Obj, QString::number(Value.toDouble(), 'g', 17));
        return;
    }
    Write(Obj, Prop, Value);
}

bool SameBindingValue(const QVariant& A, const QVariant& B)
{
    // QVariant's own comparison can find an int 1 equal to a qlonglong 1; this check makes values
    // of different types count as different.
    if (A.metaType() != B.metaType())
        return false;
    return A == B;   // texts compare exactly
}

QObject* GetObjectValue(const QObject* Obj, const QMetaProperty& Prop)
{
    return qvariant_cast<QObject*>(Prop.read(Obj));
}

void SetObjectValue(QObject* Obj, const QMetaProperty& Prop, QObject* Value)
{
    // the variant must carry the property's own pointer type
    QVariant v = QVariant::fromValue(Value);
    if (!v.convert(Prop.metaType()))
        v = QVariant(Prop.metaType());   // an object of another class: the write sees none
    Prop.write(Obj, v);
}

// The 64-bit result holds an unsigned int without wrapping: 4294967295 stays positive.
qint64 GetOrdinalValue(const QObject* Obj, const QMetaProperty& Prop)
{
    const QVariant v = Prop.read(Obj);
    if (Prop.metaType().id() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    if (Prop.isEnumType() || Prop.isFlagType())
        return v.toInt();
    return v.toLongLong();
}

// The value is wrapped as a number, so the member functions take their numeric branch and never
// look up a name.
void SetOrdinalValue(QObject* Obj, const QMetaProperty& Prop, qint64 Value)
{
    if (Prop.isFlagType())
        Prop.write(Obj, SetMembers(Prop, Value));
    else if (Prop.isEnumType())
        Prop.write(Obj, EnumerationMember(Prop, QVariant(qlonglong(Value))));
    else if (Prop.metaType().id() == QMetaType::Bool)
        Prop.write(Obj, BooleanMember(Prop, QVariant(qlonglong(Value))));
    else
        Write(Obj, Prop, QVariant(qlonglong(Value)));
}

void TPropertyConverter::RaiseUnhandledConversion(const QMetaProperty& SourceProperty, const QMetaProperty& TargetProperty)
{
    throw EBindingException(LoadResString(u"Unhandled conversion from %s to %s"_s,
                                          {TypeName(SourceProperty), TypeName(TargetProperty)}));
}

void TPropertyConverter::UpdateProperty(QObject* Source, const QMetaProperty& SourceProperty, QObject* Target,
                                        const QMetaProperty& TargetProperty)
{
    const bool sourceObject = BindKind(SourceProperty) == bkObject;
    const bool targetObject = BindKind(TargetProperty) == bkObject;
    // An object and a plain value have no common form, so a mixed pair is refused before anything
    // is read.
    if (sourceObject != targetObject)
        RaiseUnhandledConversion(SourceProperty, TargetProperty);
    if (targetObject) {
        QObject* value = GetObjectValue(Source, SourceProperty);
        QObject* current = GetObjectValue(Target, TargetProperty);
        // Different pointers alone do not cause a write; SameObjects must also deny that the two
        // match.
        if (value != current && !SameObjects(value, current))
            SetObjectValue(Target, TargetProperty, value);
        return;
    }
    const QVariant value = GetBindingValue(Source, SourceProperty);
    if (!SameBindingValue(value, GetBindingValue(Target, TargetProperty)))
        SetBindingValue(Target, TargetProperty, value);
}

// Only the pointer is stored, so the class record must outlive later searches, as the static one
// in PropertyConverterClass does. Registering a class twice adds a second entry.
void RegisterPropertyConverter(TPropertyConverterRef ConverterClass)
{
    Registry().Converters.append(ConverterClass);
}

TPropertyConverterRef FindPropertyConverter(const QMetaProperty& SourceProperty, const QMetaProperty& TargetProperty)
{
    const QList<TPropertyConverterRef>& list = Registry().Converters;
    // The fallback at index 0 accepts every pair, so the search finds a converter there at the
    // latest.
    for (qsizetype i = list.size() - 1; i >= 0; --i)
        if (list[i]->Handles(SourceProperty, TargetProperty))
            return list[i];
    return list.first();
}

QList<TPropertyConverterRef> RegisteredPropertyConverters()
{
    // The caller gets its own list value, which later registrations do not change.
    return Registry().Converters;
}
