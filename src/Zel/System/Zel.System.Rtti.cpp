/*
 * Walks the published properties that Qt's meta-object lists for a class, and builds cloning,
 * copying and comparing on that walk. CloneObject creates an instance of the same class and hands
 * it to CopyObjectProperties. SameObjects and ListChangedProperties ask the comparer found for
 * each property's type; the default one sorts properties by PropertyKind and goes back to
 * SameObjects for object values, so a comparison follows nested objects. Errors on a property are
 * rethrown with class and property name, the original kept inside. Comparers must be registered
 * before the comparisons that need them.
 */
#include "Zel.System.Rtti.h"

#include "Zel.System.Cloneable.h"
#include "Zel.System.Collections.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"

#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Created on first use, so a unit registering a comparer while the program starts finds the list
// whatever the order of start-up.
std::vector<TPropertyComparerRef>& Comparers()
{
    static auto* comparers = new std::vector<TPropertyComparerRef>();   // lives for the whole run
    return *comparers;
}

bool ReadWrite(const QMetaProperty& p)
{
    return p.isReadable() && p.isWritable();
}

QObject* ObjectValue(const QMetaProperty& p, const QObject* obj)
{
    return qvariant_cast<QObject*>(p.read(obj));
}

// The property of that name as the object's class declares it.
QMetaProperty PropertyOf(const QObject* obj, const QString& name)
{
    return FindPublishedProperty(obj->metaObject(), name);
}

bool SameValues(const QVariant& a, const QVariant& b)
{
    // Nulls are settled first: two nulls are equal, a null and a value are not, and == sees only
    // non-null values.
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    return a == b;
}

// Comparison of one property with the error wrapped as the tools report it.
bool SamePropertyOf(const QObject* A, const QObject* B, const QMetaProperty& prop)
{
    const QString name = QString::fromLatin1(prop.name());
    try {
        return GetComparer(prop.metaType())->SameProperty(A, B, name);
    } catch (...) {
        throw Exception(LoadResString(u"Can not compare property "_s) + ClassName(A) + u'.' + name, std::current_exception());
    }
}

} // namespace

QList<QMetaProperty> PublishedProperties(TClass cls)
{
    QList<QMetaProperty> props;
    if (!cls)
        return props;
    // Property indexes run from the base class down, so starting at QObject's count leaves out
    // objectName.
    for (int i = QObject::staticMetaObject.propertyCount(); i < cls->propertyCount(); ++i)
        props.append(cls->property(i));
    return props;
}

QMetaProperty FindPublishedProperty(TClass cls, const QString& name)
{
    if (!cls)
        return {};
    const int i = cls->indexOfProperty(name.toLatin1().constData());
    // indexOfProperty gives -1 for an unknown name and an index below QObject's count for
    // objectName; this one test turns both down.
    if (i < QObject::staticMetaObject.propertyCount())
        return {};
    return cls->property(i);
}

TPropertyKind PropertyKind(const QMetaProperty& prop)
{
    const QMetaType t = prop.metaType();
    if (!t.isValid())
        return pkUnsupported;
    // Must come before the IsPointer test, because a QObject pointer carries that flag too and
    // would end up unsupported.
    if (t.flags() & QMetaType::PointerToQObject)
        return pkObject;
    if (t.flags() & QMetaType::IsPointer)
        return pkUnsupported;
    if (prop.isEnumType() || t.id() == QMetaType::QVariant || t.isEqualityComparable())
        return pkValue;
    return pkUnsupported;
}

QMetaType GetPropertyTypeInfo(const QObject* Obj, const QString& PropertyName)
{
    if (!Obj)
        return {};
    const QMetaProperty p = PropertyOf(Obj, PropertyName);
    return p.isValid() ? p.metaType() : QMetaType();
}

bool TPropertyComparer::SameProperty(const QObject* Source, const QObject* Target, const QString& PropertyName)
{
    // Equal only when both are null.
    if (!Source || !Target)
        return Source == Target;
    const QMetaProperty prop = PropertyOf(Source, PropertyName);
    if (!prop.isValid())
        throw Exception(LoadResString(u"Property %s does not exist in class %s"_s, {PropertyName, ClassName(Source)}));
    // The default comparison counts a property that cannot be both read and written as equal, so a
    // read-only one does not show as a change.
    if (!ReadWrite(prop))
        return true;
    const QMetaProperty targetProp = PropertyOf(Target, PropertyName);
    // A missing property raises an error on the source but is merely a difference on the target.
    if (!targetProp.isValid() || targetProp.metaType() != prop.metaType())
        return false;
    switch (PropertyKind(prop)) {
    case pkValue:
        return SameValues(prop.read(Source), targetProp.read(Target));
    case pkObject:
        return SameObjects(ObjectValue(prop, Source), ObjectValue(targetProp, Target));
    case pkUnsupported:
        break;
    }
    throw Exception(LoadResString(u"Unsupported property type"_s));
}

TPropertyComparerRef GetComparer(QMetaType typeInfo)
{
    for (TPropertyComparerRef c : Comparers())
        if (c->GetTypeInfo() == typeInfo)
            return c;
    return ComparerClass<TPropertyComparer>();
}

void RegisterComparer(TPropertyComparerRef comparer)
{
    // Descriptors are compared by address, which works because ComparerClass returns the same
    // static one for a class each time.
    if (GetComparer(comparer->GetTypeInfo()) != ComparerClass<TPropertyComparer>())
        throw Exception(LoadResString(u"Property comparer already registered"_s));
    Comparers().push_back(comparer);
}

std::unique_ptr<QObject> CreateInstance(TClass AClass)
{
    if (AClass) {
        // The registered creator wins; only without one are the meta-object's constructors tried,
        // in their order, and the first usable one is taken.
        if (const TClassInfo* info = GetClassInfo(AClass); info && info->Create)
            return std::unique_ptr<QObject>(info->Create());
        for (int i = 0; i < AClass->constructorCount(); ++i) {
            const QMetaMethod ctor = AClass->constructor(i);
            if (ctor.parameterCount() == 0)
                return std::unique_ptr<QObject>(AClass->newInstance());
            if (ctor.parameterCount() == 1 && ctor.parameterMetaType(0) == QMetaType::fromType<QObject*>())
                return std::unique_ptr<QObject>(AClass->newInstance(Q_ARG(QObject*, nullptr)));
        }
    }
    throw Exception(LoadResString(u"Constructor not found for class "_s) + ClassName(AClass));
}

std::unique_ptr<QObject> CloneObject(const QObject* Obj)
{
    if (!Obj)
        return nullptr;
    std::unique_ptr<QObject> copy;
    const auto* list = qobject_cast<const TZelObjectListBase*>(Obj);
    if (list && Obj->metaObject() == &TZelObjectListBase::staticMetaObject)
        copy.reset(list->NewEmptyList());   // a typed list shares the base's meta-object
    else
        copy = CreateInstance(Obj->metaObject());
    if (copy->metaObject() != Obj->metaObject())
        throw Exception(LoadResString(u"Error creating class: expected %s actual %s"_s, {ClassName(Obj), ClassName(copy.get())}));
    CopyObjectProperties(Obj, copy.get());
    return copy;
}

void CopyObjectProperties(const QObject* Source, QObject* Dest)
{
    if (!Source || !Dest || !Dest->metaObject()->inherits(Source->metaObject()))
        throw Exception(LoadResString(u"Cannot copy %s to %s"_s, {ClassName(Source), ClassName(Dest)}));
    // The walk uses Source's class, so properties that only a derived Dest has are not written by
    // it. A failure stops it with the earlier properties already written.
    for (const QMetaProperty& prop : PublishedProperties(Source->metaObject())) {
        if (!ReadWrite(prop))
            continue;
        const QString name = QString::fromLatin1(prop.name());
        try {
            if (PropertyKind(prop) == pkUnsupported)
                throw Exception(LoadResString(u"Unsupported property type: "_s) + name);
            // A refused value shows only as false from write; thrown here, the error is caught
            // just below and gets the property's name.
            if (!prop.write(Dest, prop.read(Source)))
                throw EConvertError(LoadResString(u"Invalid property value"_s));
        } catch (...) {
            throw Exception(LoadResString(u"Can not copy property "_s) + ClassName(Source) + u'.' + name, std::current_exception());
        }
    }
    // Runs after the loop, so CopyProperties finds the published values already set.
    if (auto* copier = Supports<ICopyProperties>(Dest))
        copier->CopyProperties(Source);
}

bool SameObjects(const QObject* A, const QObject* B)
{
    if (A == B)
        return true;
    if (!A || !B || A->metaObject() != B->metaObject())
        return false;
    for (const QMetaProperty& prop : PublishedProperties(A->metaObject()))
        if (!SamePropertyOf(A, B, prop))
            return false;
    if (const auto* listA = qobject_cast<const TZelObjectListBase*>(A)) {
        // The cast holds because the meta-objects were found equal above.
        const auto* listB = static_cast<const TZelObjectListBase*>(B);
        if (listA->Count() != listB->Count())
            return false;
        for (qsizetype i = 0; i < listA->Count(); ++i)
            if (!SameObjects(listA->Items(i), listB->Items(i)))
                return false;
        return true;
    }
    if (const auto* textA = qobject_cast<const TStringList*>(A)) {
        const auto* textB = static_cast<const TStringList*>(B);
        return textA->Count() == textB->Count() && textA->Text() == textB->Text();
    }
    return true;
}

void ListChangedProperties(const QObject* A, const QObject* B, QStringList& Names)
{
    if (A == B || !A || !B)
        return;
    if (A->metaObject() != B->metaObject()) {
        Names.append(u"ClassType"_s);
        return;
    }
    // Only published properties are looked at: two lists whose items alone differ add no name,
    // though SameObjects returns false for them.
    for (const QMetaProperty& prop : PublishedProperties(A->metaObject()))
        if (!SamePropertyOf(A, B, prop))
            Names.append(QString::fromLatin1(prop.name()));
}
