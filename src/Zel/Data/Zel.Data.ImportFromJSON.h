#pragma once
// Reading datasets from JSON documents: the field factory by type name that
// every file importer shares, and the converter that turns a JSON text into
// the bytes a BLOB field receives.

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>
#include <memory>

class TField;

// JSON text to the bytes a BLOB field receives (the grid paste and the
// import dialog convert through the open database); empty: none given, the
// UTF-8 bytes of the text are stored.
using TZelJsonDocumentToBytes = std::function<QByteArray(const QString& JsonText)>;

// A new field not yet bound to a dataset for a type name (letter case
// ignored): the text types become wide strings, or wide memos for size 0;
// every integer type a large integer; Currency, Float/Single, Date, Time,
// DateTime, Boolean, Blob, Graphic and GUID their own classes. nullptr for
// any other name.
std::unique_ptr<TField> CreateFieldByTypeName(const QString& TypeName, int Size);
