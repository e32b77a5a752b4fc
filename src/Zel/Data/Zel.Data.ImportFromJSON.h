#pragma once
// Reading datasets from JSON documents: the field factory by type name that
// every file importer shares, and the converter that turns a JSON text into
// the bytes a BLOB field receives.

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <vector>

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

class QIODevice;
class TDataSet;
class TJSONValue;
struct TJSONMemberText;

// Reads the whole stream from its start as one JSON dataset document (UTF-8)
// and loads it: "The file does not contain a JSON object" for a text that
// does not parse or is no object.
void LoadDataSetFromJsonStream(TDataSet* DataSet, QIODevice& Stream, const TZelJsonDocumentToBytes& Converter = {});
// Only a dataset without fields gets fields from "columns" ("Unsupported
// data type " + name for a type that makes none; a size outside 0 to 8000
// is 0); then one record per element of "rows", each of which must be an
// object. A failure keeps the records posted before it.
void LoadDataSetFromJsonObject(TDataSet* DataSet, const TJSONValue& Document,
    const TZelJsonDocumentToBytes& Converter = {});
// How a field finds its member: the dataset document names members exactly;
// the file importer falls back to the first member whose name equals the
// field's without letter case, so rows that spell a name otherwise keep
// their values.
enum TJsonMemberMatch { jmExact, jmExactThenAnyCase };
// Fills the current record: each writable data field from its member,
// missing or null giving NULL. A number or boolean field given another kind
// raises EInvalidCast; a 32-bit field a number beyond 32 bits EIntOverflow.
void LoadRecordFromJsonObject(TDataSet* DataSet, const TJSONValue& Row, const TZelJsonDocumentToBytes& Converter = {},
    TJsonMemberMatch Match = jmExact);
// The same from a row's members (TJSONValue::ParseMembers): only the
// values of the fields are parsed.
void LoadRecordFromJsonMembers(TDataSet* DataSet, const std::vector<TJSONMemberText>& Row,
    const TZelJsonDocumentToBytes& Converter = {}, TJsonMemberMatch Match = jmExact);
// A column's "size": a whole JSON number from 0 to 8000, else 0.
int JsonColumnSize(const TJSONValue& Value);
// The bytes a BLOB field receives: "" none; well-formed Base64 its bytes;
// another string that parses as JSON, or any other value, its compact JSON
// text through the converter (the UTF-8 bytes when there is none or it gives
// none). False for a string that is neither, or for no bytes.
bool JsonValueToBytes(const TJSONValue& Value, const TZelJsonDocumentToBytes& Converter, QByteArray& Bytes);
