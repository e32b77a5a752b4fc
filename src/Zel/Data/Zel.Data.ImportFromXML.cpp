/*
 * Streams a DATAPACKET document into a dataset in one forward pass. TPacketLoader gathers the
 * FIELD descriptions into FColumns; Prepare then creates fields if the dataset had none, opens it
 * and pairs each column with a target field; ReadRows appends and posts one record per row
 * element. The columns have to be known before Prepare runs, since it builds FTargets once,
 * parallel to FColumns. A reader error ends the element loops just as an end tag does, and becomes
 * an exception when Run calls Check.
 */
#include "Zel.Data.ImportFromXML.h"

#include "Zel.Data.DB.h"
#include "Zel.Data.DataImporter.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QFile>
#include <QtCore/QXmlStreamReader>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kMaxFieldSize = 8000;   // the engine binding's longest string field

// One FIELD of the packet. AttrName is the attribute that carries the value in a row element,
// FieldName the dataset field it is meant for. Width 0 stands for no usable length.
struct TPacketColumn
{
    QString FieldType, SubType, AttrName, FieldName;
    int Width = 0;
    bool Base64 = false;
};

bool Is(QStringView text, std::initializer_list<QStringView> names)
{
    for (const QStringView n : names)
        if (text.compare(n, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Chooses the type of a field that Prepare creates; nullopt makes Prepare throw. Loading values
// does not use it: SetValue goes by the type of the actual field.
std::optional<TFieldType> PacketFieldType(const TPacketColumn& c)
{
    if (Is(c.FieldType, {u"string", u"char"}))
        return c.Width > 0 ? ftWideString : ftWideMemo;
    if (Is(c.FieldType, {u"r4", u"r8", u"float", u"fixed", u"number"}))
        return Is(c.SubType, {u"Money"}) ? ftCurrency : ftFloat;
    if (Is(c.FieldType, {u"i1", u"byte", u"i2", u"i4", u"ui1", u"ui2", u"int"}))
        return ftInteger;
    // ui4 reaches 4294967295, beyond a signed 32-bit integer, so it goes with the 64-bit types.
    if (Is(c.FieldType, {u"ui4", u"i8", u"ui8"}))
        return ftLargeint;
    if (Is(c.FieldType, {u"time"}))
        return ftTime;
    if (Is(c.FieldType, {u"date"}))
        return ftDate;
    if (Is(c.FieldType, {u"dateTime"}))
        return ftDateTime;
    if (Is(c.FieldType, {u"boolean"}))
        return ftBoolean;
    if (Is(c.FieldType, {u"bin.hex", u"bin.base64"})) {
        if (Is(c.SubType, {u"Text"}))
            return ftWideMemo;
        if (Is(c.SubType, {u"Graphics"}))
            return ftGraphic;
        if (Is(c.SubType, {u"TypedBinary"}))
            return ftBlob;
        return std::nullopt;
    }
    if (Is(c.FieldType, {u"uuid"}))
        return ftGuid;
    return std::nullopt;
}

QByteArray DecodeBase64(QStringView text)
{
    QByteArray plain = text.toLatin1();
    plain.replace('\r', QByteArray()).replace('\n', QByteArray());
    return QByteArray::fromBase64(plain);
}

class TPacketLoader
{
public:
    TPacketLoader(TDataSet* dataSet, QIODevice* device) : FDataSet(dataSet), FXml(device) {}

    void Run()
    {
        // A document that cannot be read and one with another root both end up here: Check throws
        // for the first, the second returns with the dataset untouched.
        if (!FXml.readNextStartElement() || FXml.name() != u"DATAPACKET") {
            Check();
            return;
        }
        FHadFields = FDataSet->FieldCount() > 0;
        while (FXml.readNextStartElement()) {
            if (FXml.name() == u"METADATA")
                ReadMetadata();
            else if (FXml.name() == u"ROWDATA")
                ReadRows();
            else
                FXml.skipCurrentElement();
        }
        // Checked before Prepare, so a malformed packet without ROWDATA fails before the dataset
        // is closed or changed. Prepare does nothing here if ReadRows already ran it; for a packet
        // without rows it still creates the fields and opens the dataset.
        Check();
        Prepare();
        FDataSet->First();
    }

private:
    void Check()
    {
        if (FXml.hasError())
            throw Exception(FXml.errorString());
    }

    void ReadMetadata()
    {
        while (FXml.readNextStartElement()) {
            if (FXml.name() != u"FIELDS") {
                FXml.skipCurrentElement();
                continue;
            }
            while (FXml.readNextStartElement()) {
                const QXmlStreamAttributes a = FXml.attributes();
                TPacketColumn c;
                c.FieldType = a.value(u"fieldtype"_s).toString();
                c.SubType = a.value(u"SUBTYPE"_s).toString();
                bool ok = false;
                const int width = a.value(u"WIDTH"_s).toInt(&ok);
                // WIDTH="50" gives 50 and a wide string; "9000", a negative number or no WIDTH
                // gives 0, which turns a string column into a wide memo.
                c.Width = ok && width >= 0 && width <= kMaxFieldSize ? width : 0;
                c.AttrName = a.value(u"attrname"_s).toString();
                c.Base64 = a.value(u"encoding"_s).compare(u"base64", Qt::CaseInsensitive) == 0;
                c.FieldName = a.hasAttribute(u"fieldname"_s) ? a.value(u"fieldname"_s).toString() : c.AttrName;
                FColumns.push_back(std::move(c));
                FXml.skipCurrentElement();
            }
        }
    }

    // Fields, the table hook, opening and the matching, once before the first row.
    void Prepare()
    {
        if (FPrepared)
            return;
        FPrepared = true;
        if (!FHadFields) {
            // The dataset is closed and its old definitions dropped before fields are added. An
            // unsupported type throws midway, leaving it closed with the fields added so far.
            FDataSet->Close();
            FDataSet->FieldDefs().Clear();
            FDataSet->ClearFields();
            for (const TPacketColumn& c : FColumns) {
                const auto type = PacketFieldType(c);
                const TFieldClass fieldClass = type ? DefaultFieldClass(*type) : nullptr;
                if (!fieldClass)
                    throw Exception(LoadResString(u"Unsupported data type "_s) + c.FieldType);
                FDataSet->AddField(fieldClass(), c.FieldName, c.Width, fkData);
            }
        }
        // The hook runs once the fields exist and before the dataset is opened.
        CallCreateTable(FDataSet);
        FDataSet->Open();
        // One matching name switches the whole packet to matching by name. With columns ID, Name
        // and fields ID, Title, ID matches and Name gets no target, although a second field
        // exists. With no match at all, the third column goes to Fields()[2], and columns past the
        // last field get none.
        bool byName = false;
        for (const TPacketColumn& c : FColumns)
            if (FDataSet->FindField(c.FieldName))
                byName = true;
        for (std::size_t i = 0; i < FColumns.size(); ++i) {
            TField* field = nullptr;
            if (byName)
                field = FDataSet->FindField(FColumns[i].FieldName);
            else if (int(i) < FDataSet->FieldCount())
                field = FDataSet->Fields()[int(i)];
            // A null entry keeps the indexes in step with FColumns and makes ReadRows pass over
            // the column, here also for calculated or read-only fields.
            FTargets.push_back(field && field->FieldKind() == fkData && !field->ReadOnly() ? field : nullptr);
        }
    }

    void ReadRows()
    {
        Prepare();
        while (FXml.readNextStartElement()) {
            const QXmlStreamAttributes a = FXml.attributes();
            FDataSet->Append();
            for (std::size_t i = 0; i < FColumns.size(); ++i)
                if (TField* field = FTargets[i]) {
                    if (!a.hasAttribute(FColumns[i].AttrName))
                        field->Clear();
                    else
                        SetValue(field, FColumns[i], a.value(FColumns[i].AttrName));
                }
            FDataSet->Post();
            // Moves past the row's end tag, ignoring child elements. Without it the next
            // readNextStartElement would meet that end tag, return false and stop after one row.
            FXml.skipCurrentElement();
        }
    }

    static void SetValue(TField* field, const TPacketColumn& column, QStringView value)
    {
        // The dataset field's type decides the conversion, not the packet's: a boolean column
        // loaded into a string field stores its text as written. Field types not listed keep what
        // Append gave them.
        switch (field->DataType()) {
        case ftString: case ftMemo: case ftWideString: case ftWideMemo:
            field->SetAsString(column.Base64 ? QString::fromUtf8(DecodeBase64(value)) : value.toString());
            break;
        case ftInteger: case ftFloat: case ftCurrency: case ftLargeint: case ftGuid:
        case ftDate: case ftTime: case ftDateTime:
            field->SetAsString(value.toString());
            break;
        case ftBoolean:
            // An empty attribute leaves the field as Append left it; other text outside the
            // accepted words gives False.
            if (!value.isEmpty())
                field->SetAsBoolean(Is(value, {u"True", u"T", u"Yes"}) || value == u"1");
            break;
        case ftBlob: case ftGraphic:
            field->SetAsBytes(DecodeBase64(value));
            break;
        default:
            break;
        }
    }

    TDataSet* FDataSet;
    QXmlStreamReader FXml;
    std::vector<TPacketColumn> FColumns;
    std::vector<TField*> FTargets;
    bool FHadFields = false;
    bool FPrepared = false;
};

} // namespace

void LoadDataSetFromXmlDataPacket(TDataSet* DataSet, const QString& FileName)
{
    QFile file(FileName);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(file.errorString());
    LoadDataSetFromXmlDataPacketStream(DataSet, file);
}

void LoadDataSetFromXmlDataPacketStream(TDataSet* DataSet, QIODevice& Stream)
{
    // Lives until the function returns or throws, so it covers the whole load.
    TControlsDisabled disabled(DataSet);
    TPacketLoader(DataSet, &Stream).Run();
}
