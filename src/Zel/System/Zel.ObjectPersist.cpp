/*
 * Turns objects into JSON bytes and back, with a list of registered classes deciding what may be
 * created. Writing goes through ComponentToBytes. Reading either fills an object the caller
 * supplies, in which case the list is not consulted, or looks up the text's "Type" in the list,
 * creates that class and fills it. A class must therefore be registered before a stream naming it
 * is read into a new object.
 */
#include "Zel.ObjectPersist.h"

#include "Zel.System.Exceptions.h"
#include "Zel.System.JSON.Serialization.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QBuffer>
#include <QtCore/QIODevice>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct TStreamableClass
{
    const QMetaObject* Class;
    std::function<QObject*()> Create;
};

std::vector<TStreamableClass>& Streamables()
{
    // Made on first use, so registration does not depend on the order in which units initialise,
    // and never deleted, so the list outlives static destruction.
    static auto* list = new std::vector<TStreamableClass>;
    return *list;
}

const TStreamableClass* FindEntry(const QString& Name)
{
    for (const TStreamableClass& entry : Streamables())
        if (Name.compare(QLatin1StringView(entry.Class->className()), Qt::CaseInsensitive) == 0)
            return &entry;
    return nullptr;
}

TJSONValue ParseStream(const QByteArray& Bytes)
{
    auto json = TJSONValue::Parse(QString::fromUtf8(Bytes));
    if (!json || !json->IsObject())
        throw EInvalidCast();
    return std::move(*json);
}

} // namespace

void RegisterStreamableClass(const QMetaObject* Class, std::function<QObject*()> Create)
{
    // The first registration of a name wins; a later one, even if it differs only in letter case,
    // is ignored.
    if (!FindEntry(QLatin1StringView(Class->className())))
        Streamables().push_back({Class, std::move(Create)});
}

const QMetaObject* FindStreamableClass(const QString& Name)
{
    const TStreamableClass* entry = FindEntry(Name);
    return entry ? entry->Class : nullptr;
}

void ComponentToText(const QObject* Component, QIODevice& Output)
{
    Output.write(ComponentToBytes(Component));
}

void TextToComponent(QIODevice& Input, QObject* Component)
{
    BytesToComponent(Input.readAll(), Component);
}

std::unique_ptr<QObject> TextToComponent(QIODevice& Input)
{
    const QByteArray bytes = Input.readAll();
    const TJSONValue json = ParseStream(bytes);
    // A text without "Type" gives an empty name, which matches no class and ends in the same
    // exception as an unknown one.
    const TJSONValue* type = json.Find(u"Type");
    const QString name = type ? type->Text() : QString();
    const TStreamableClass* entry = FindEntry(name);
    if (!entry)
        throw Exception(LoadResString(u"Class %s not found"_s, {name}));
    // The new object is owned before it is filled, so it is freed if JSONToObject throws.
    std::unique_ptr<QObject> component(entry->Create());
    JSONToObject(json, component.get());
    return component;
}

QByteArray ComponentToBytes(const QObject* Component)
{
    return ObjectToJSONString(Component).toUtf8();
}

std::unique_ptr<QObject> BytesToComponent(const QByteArray& Bytes)
{
    if (Bytes.isEmpty())
        return nullptr;
    QBuffer buffer;
    buffer.setData(Bytes);
    buffer.open(QIODevice::ReadOnly);
    return TextToComponent(buffer);
}

void BytesToComponent(const QByteArray& Bytes, QObject* Component)
{
    // No bytes means nothing to apply: Component keeps its present property values and no
    // exception is raised.
    if (Bytes.isEmpty())
        return;
    JSONToObject(ParseStream(Bytes), Component);
}
