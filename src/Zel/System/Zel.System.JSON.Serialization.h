#pragma once
// Objects to JSON and back, driven by their published properties. Every
// object is {"Type": class name, "Value": content}; the content of a list
// starts with "Items" (nested objects, or strings for a TStringList), then one
// member per published property in declaration order. A nil object is {}.
// List items are recreated by class name from the class registry.
// No state of its own: one object is written or filled by one thread at a time.

#include "Zel.System.Exceptions.h"
#include "Zel.System.JSON.h"

#include <QtCore/QMetaProperty>
#include <QtCore/QMetaType>
#include <QtCore/QMetaEnum>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <memory>

// A text that names no member of an enumeration or set:
// "Invalid property element: <name>".
class EPropertyConvertError : public EConvertError
{
public:
    using EConvertError::EConvertError;
};

// Declares a type of published property that is written and read as a JSON
// string (a text type of its own, such as an identifier); the type must
// convert to and from QString through QMetaType. At unit initialisation.
void RegisterJSONTextType(QMetaType type);
bool IsJSONTextType(QMetaType type);
// The same for a type written as a whole number (it must convert to and
// from qlonglong through QMetaType), such as a colour.
void RegisterJSONNumberType(QMetaType type);
// The kind of a property type the serializer cannot write, named as the
// platform's type information spells it ("tkRecord", "tkPointer" ...).
QString TypeKindName(const QMetaProperty& p);
// A set's members as the file writes them: single-bit member names joined
// by ","; and back, brackets and blanks accepted (EPropertyConvertError for
// an unknown name). The property bindings use the same forms.
QString SetToText(const QMetaEnum& e, int value);
int TextToSet(const QMetaEnum& e, QString text);

TJSONValue ObjectToJSON(const QObject* Obj);
// Fills Obj from Json; nothing when Json is nullptr. Errors reach the caller
// and what was set before them stays set.
void JSONToObject(const TJSONValue* Json, QObject* Obj);
inline void JSONToObject(const TJSONValue& Json, QObject* Obj)
{
    JSONToObject(&Json, Obj);
}
// The registered class that Json's "Type" names: "JSONToObject: missing
// \"Type\" property" or "JSONToObject: unregistered class \"X\"" otherwise.
const QMetaObject* JSONObjectClass(const TJSONValue& Json);
// A new object of the registered class that "Type" names, filled from Json.
std::unique_ptr<QObject> JSONToObject(const TJSONValue& Json);

QString ObjectToJSONString(const QObject* Obj);
// Nothing for an empty text or one that does not parse; EInvalidCast when it
// parses to something other than an object.
void JSONStringToObject(const QString& Text, QObject* Obj);
