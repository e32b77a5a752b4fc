#pragma once
// Object tools over published properties: create an instance of a class
// known only at run time, clone an object, copy one object's published state
// onto another, compare two objects deeply and list the properties in which
// they differ. Published properties are the Q_PROPERTY entries of a class and
// its ancestors in QMetaObject order (ancestors first); QObject's own
// objectName is not one of them. Per-type comparison is specialised by
// registering a comparer class.
// The tools keep no state of their own; the comparer registry is written at
// unit initialisation only.

#include "Zel.System.Classes.h"

#include <QtCore/QList>
#include <QtCore/QMetaProperty>
#include <QtCore/QMetaType>
#include <QtCore/QObject>
#include <QtCore/QStringList>

#include <memory>

// --- published properties ------------------------------------------------------

enum TPropertyKind {
    pkValue,         // compared and copied as values: numbers, texts, booleans,
                     // enumerations (Q_ENUM), sets (Q_FLAG), variants, any
                     // registered type with operator==
    pkObject,        // a pointer to a QObject descendant
    pkUnsupported,   // anything else (raw pointers, types without operator==)
};

QList<QMetaProperty> PublishedProperties(TClass cls);
// The published property of that name (letter case counts); invalid when none.
QMetaProperty FindPublishedProperty(TClass cls, const QString& name);
TPropertyKind PropertyKind(const QMetaProperty& prop);
// The type of the object's published property of that name; invalid when its
// class has none.
QMetaType GetPropertyTypeInfo(const QObject* Obj, const QString& PropertyName);

// --- comparers -----------------------------------------------------------------

// A comparer class: no object is made; its two class operations are static
// functions that descendants hide with their own:
//   class TNamePropertyComparer : public TPropertyComparer {
//   public:
//       static QMetaType GetTypeInfo() { return QMetaType::fromType<TName>(); }
//       static bool SameProperty(const QObject* s, const QObject* t, const QString& name);
//   };
//   RegisterComparer<TNamePropertyComparer>();   // at the unit's initialisation
// A type that needs its own comparison must be its own C++ type: a typedef
// shares its meta-type with the original.
class TPropertyComparer
{
public:
    // The property type handled; invalid (nil) in the base.
    static QMetaType GetTypeInfo() { return QMetaType(); }
    // The default comparison.
    static bool SameProperty(const QObject* Source, const QObject* Target, const QString& PropertyName);
};

struct TPropertyComparerClass
{
    QMetaType (*GetTypeInfo)();
    bool (*SameProperty)(const QObject*, const QObject*, const QString&);
};
using TPropertyComparerRef = const TPropertyComparerClass*;

// The one descriptor of a comparer class, its identity.
template<class C>
TPropertyComparerRef ComparerClass()
{
    static const TPropertyComparerClass cls {&C::GetTypeInfo, &C::SameProperty};
    return &cls;
}

// The first registered comparer whose GetTypeInfo is exactly typeInfo;
// TPropertyComparer when none is.
TPropertyComparerRef GetComparer(QMetaType typeInfo);
// Raises "Property comparer already registered" when the type already has a
// comparer other than TPropertyComparer.
void RegisterComparer(TPropertyComparerRef comparer);
template<class C>
void RegisterComparer()
{
    RegisterComparer(ComparerClass<C>());
}

// --- object tools --------------------------------------------------------------

// A new instance: the class's registered constructor (the owner form with no
// owner, else the parameterless one), else an invokable constructor of its
// meta-object taking nothing or a QObject owner. Raises "Constructor not found
// for class " + the class name when there is none.
std::unique_ptr<QObject> CreateInstance(TClass AClass);
template<class T>
std::unique_ptr<T> CreateInstance()
{
    return std::unique_ptr<T>(static_cast<T*>(CreateInstance(&T::staticMetaObject).release()));
}

// A new object of Obj's class with Obj's published state (nullptr for nullptr).
std::unique_ptr<QObject> CloneObject(const QObject* Obj);
template<class T>
std::unique_ptr<T> CloneObject(const T* Obj)
{
    return std::unique_ptr<T>(static_cast<T*>(CloneObject(static_cast<const QObject*>(Obj)).release()));
}

// Copies every published property that can be read and written, then calls
// ICopyProperties::CopyProperties when Dest implements it. Dest's class must
// be Source's or derive from it ("Cannot copy %s to %s"); an error on a
// property becomes "Can not copy property C.P" with the error as inner error.
// An object property gets Source's reference: its setter decides whether it
// copies the content or keeps the reference.
void CopyObjectProperties(const QObject* Source, QObject* Dest);

// Deep equality of published state, of list items by position, of text lists
// by their text.
bool SameObjects(const QObject* A, const QObject* B);

// Appends the names of the published properties in which A and B differ;
// "ClassType" alone when their classes differ; nothing when they are the
// same reference or either is nil.
void ListChangedProperties(const QObject* A, const QObject* B, QStringList& Names);
