#pragma once
// Component streaming: a component's text stream is the object serializer's
// JSON text ({"Type": class, "Value": published properties}) as UTF-8
// bytes. Reading makes only classes registered here for streaming, never
// any other class a text names, so clipboard text from another program
// cannot make the program create arbitrary objects. One thread at a time.

#include <QtCore/QByteArray>
#include <QtCore/QObject>

#include <functional>
#include <memory>

class QIODevice;

// At unit initialisation: Cls becomes readable by name.
void RegisterStreamableClass(const QMetaObject* Class, std::function<QObject*()> Create);
template <class Cls>
void RegisterStreamableClass()
{
    RegisterStreamableClass(&Cls::staticMetaObject, [] { return static_cast<QObject*>(new Cls); });
}
// The registered streamable class of a name (letter case ignored), or nullptr.
const QMetaObject* FindStreamableClass(const QString& Name);

void ComponentToText(const QObject* Component, QIODevice& Output);
// Fills Component from the text; EInvalidCast for a text that is no object
// stream, the serializer's errors for a mismatch.
void TextToComponent(QIODevice& Input, QObject* Component);
// A new component of the streamable class the text names; "Class X not
// found" for a class not registered for streaming.
std::unique_ptr<QObject> TextToComponent(QIODevice& Input);

QByteArray ComponentToBytes(const QObject* Component);
// nullptr for no bytes.
std::unique_ptr<QObject> BytesToComponent(const QByteArray& Bytes);
void BytesToComponent(const QByteArray& Bytes, QObject* Component);
