/*
 * Builds an XML data packet from a dataset, holding all values in memory until the end.
 * WriteHeader sets up one TColumn per field name, WriteRecord appends one value or NULL to each
 * written column, and EndExport encodes where needed and writes the whole document. The delay is
 * needed because the FIELD elements come before the rows yet must say whether a column is Base64,
 * which depends on every value in it.
 */
#include "Zel.Data.ExportToXML.h"

#include "Zel.Data.BinaryTools.h"
#include "Zel.DataSet.h"
#include "Zel.System.FileTools.h"

#include <QtCore/QIODevice>
#include <QtCore/QXmlStreamWriter>

using namespace Qt::StringLiterals;

namespace {

struct TXmlType
{
    QString FieldType, SubType;
    bool Width = false;
};

// Gives the packet's type names for a field type. No value means that the column is left out of
// the document: this happens to BLOB and graphic fields when includeBlobs is false, and to types
// the switch does not name.
std::optional<TXmlType> XmlTypeOf(TFieldType type, bool includeBlobs)
{
    switch (type) {
    case ftString: case ftWideString: return TXmlType{u"string"_s, {}, true};
    case ftInteger: return TXmlType{u"i4"_s, {}};
    case ftLargeint: return TXmlType{u"i8"_s, {}};
    case ftBoolean: return TXmlType{u"boolean"_s, {}};
    case ftFloat: return TXmlType{u"r8"_s, {}};
    case ftCurrency: return TXmlType{u"r8"_s, u"Money"_s};
    case ftDate: return TXmlType{u"date"_s, {}};
    case ftTime: return TXmlType{u"time"_s, {}};
    case ftDateTime: return TXmlType{u"dateTime"_s, {}};
    case ftMemo: case ftWideMemo: return TXmlType{u"bin.hex"_s, u"Text"_s};
    case ftBlob: if (includeBlobs) return TXmlType{u"bin.base64"_s, u"TypedBinary"_s}; break;
    case ftGraphic: if (includeBlobs) return TXmlType{u"bin.base64"_s, u"Graphics"_s}; break;
    case ftGuid: return TXmlType{u"uuid"_s, {}};
    default: break;
    }
    return std::nullopt;
}

// TAB, LF, CR and U+0020 to U+FFFD, per UTF-16 code unit.
bool XmlCarries(QStringView text)
{
    for (const QChar c : text) {
        // Surrogate halves lie below U+FFFD and pass, so characters beyond the basic plane do not
        // force an encoding; U+FFFE and U+FFFF do.
        const char16_t u = c.unicode();
        if (u < 0x20 ? (u != u'\t' && u != u'\n' && u != u'\r') : u > 0xFFFD)
            return false;
    }
    return true;
}

} // namespace

QString XmlAttributeName(const QString& FieldName, const QStringList& Taken)
{
    QString name = FieldName;
    for (QChar& c : name) {
        const char16_t u = c.unicode();
        if (!((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')))
            c = u'_';
    }
    // Other characters are already "_" here, so the digit test can meet 0 to 9 only: "1st" becomes
    // "_1st".
    if (name.isEmpty() || name.front().isDigit())
        name.prepend(u'_');
    if (!Taken.contains(name))
        return name;
    // The number is added to the base name each time, not to the last candidate: with "a_b" and
    // "a_b1" taken, "a b" becomes "a_b2". The loop ends because Taken is finite.
    for (int n = 1;; ++n) {
        const QString candidate = name + QString::number(n);
        if (!Taken.contains(candidate))
            return candidate;
    }
}

void TXMLExporter::BeginExport(QIODevice& /*Stream*/)
{
    FColumns.clear();
    FRows = 0;
    // Lets EndExport write a document; without it EndExport returns at once, so a second call
    // writes nothing.
    FStarted = true;
    FDLDataSet = dynamic_cast<TDLDataSet*>(DataSet());
}

void TXMLExporter::WriteHeader(QIODevice& /*Stream*/)
{
    FFields = FindExportFields(DataSet(), FieldNames());
    QStringList taken;
    for (int i = 0; i < FieldNames().size(); ++i) {
        TField* field = ExportField(DataSet(), FFields, FieldNames(), i);
        TColumn column;
        if (const auto type = XmlTypeOf(field->DataType(), IncludeBlobs())) {
            column.FieldName = field->FieldName();
            column.AttrName = XmlAttributeName(column.FieldName, taken);
            taken << column.AttrName;
            column.FieldType = type->FieldType;
            column.SubType = type->SubType;
            column.Width = type->Width ? field->Size() : -1;
        }
        // A column without a type is pushed as well, with an empty AttrName, so that FColumns and
        // FFields keep the same index for WriteRecord.
        FColumns.push_back(std::move(column));
    }
}

// Text of a value that is not NULL; WriteRecord handles NULL before calling. The two checks for
// suspicious values come before the switch, since what they report replaces the rendering by field
// type.
QString TXMLExporter::ValueOf(TField* Field)
{
    QByteArray bytes;
    if (FieldSuspiciousValueAsBytes(Field, bytes))
        return BytesToMimeBase64(bytes);
    QString text;
    if (FieldSuspiciousValueAsText(Field, text))
        return text;
    switch (Field->DataType()) {
    case ftMemo: case ftWideMemo:
        return MemoText(ExportBlobBytes(Field, FDLDataSet)).toString();
    case ftBlob: case ftGraphic:
        return BytesToMimeBase64(ExportBlobBytes(Field, FDLDataSet));
    case ftGuid:
        return GUIDFieldAsString(Field, false);
    default:
        return Field->AsString();
    }
}

void TXMLExporter::WriteRecord(QIODevice& /*Stream*/, qint64 /*RecordIndex*/)
{
    // Each written column gets exactly one entry per record, which EndExport relies on when it
    // reads by row number. The values "ab", NULL, "c" give the Text "abc" and the Ends 2, ~2 (-3)
    // and 3, so row 2 starts at 2 and holds "c".
    for (std::size_t i = 0; i < FColumns.size(); ++i) {
        TColumn& column = FColumns[i];
        if (column.AttrName.isEmpty())
            continue;
        TField* field = FFields[i];
        if (field->IsNull())
            column.AddNull();
        else
            column.Add(ValueOf(field));
    }
    ++FRows;
}

void TXMLExporter::EndExport(QIODevice& Stream)
{
    if (!FStarted)
        return;
    FStarted = false;
    for (TColumn& column : FColumns) {
        if (column.AttrName.isEmpty())
            continue;
        // One character that XML cannot carry switches the whole column, because the encoding
        // attribute stands on the FIELD and covers all its rows.
        if (!XmlCarries(column.Text))   // NULLs hold nothing
            column.Base64 = true;
        if (column.Base64) {
            // Encoding changes the length of the values, so text and ends are rebuilt together.
            // The old pair must stay untouched until the last row is read, as Value takes its
            // bounds from it.
            TColumn encoded;
            encoded.Ends.reserve(column.Ends.size());
            for (std::size_t row = 0; row < column.Ends.size(); ++row)
                if (column.IsNull(row))
                    encoded.AddNull();
                else
                    encoded.Add(BytesToMimeBase64(column.Value(row).toUtf8()));
            column.Text = std::move(encoded.Text);
            column.Ends = std::move(encoded.Ends);
        }
    }
    // The mark and the declaration are written as the format has them
    // (QXmlStreamWriter would spell the encoding "UTF-8").
    WriteAllBytes(Stream, "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>");
    QXmlStreamWriter xml(&Stream);
    xml.setAutoFormatting(false);
    xml.writeStartElement(u"DATAPACKET"_s);
    xml.writeAttribute(u"Version"_s, u"2.0"_s);
    xml.writeStartElement(u"METADATA"_s);
    xml.writeStartElement(u"FIELDS"_s);
    for (const TColumn& column : FColumns) {
        if (column.AttrName.isEmpty())
            continue;
        xml.writeStartElement(u"FIELD"_s);
        xml.writeAttribute(u"fieldtype"_s, column.FieldType);
        xml.writeAttribute(u"attrname"_s, column.AttrName);
        // The original name is kept when XmlAttributeName had to change it, so a reader can
        // restore it.
        if (column.FieldName != column.AttrName)
            xml.writeAttribute(u"fieldname"_s, column.FieldName);
        if (column.Width >= 0)
            xml.writeAttribute(u"WIDTH"_s, QString::number(column.Width));
        if (!column.SubType.isEmpty())
            xml.writeAttribute(u"SUBTYPE"_s, column.SubType);
        if (column.Base64)
            xml.writeAttribute(u"encoding"_s, u"base64"_s);
        xml.writeEndElement();
    }
    xml.writeEndElement();   // FIELDS
    xml.writeEndElement();   // METADATA
    xml.writeStartElement(u"ROWDATA"_s);
    for (qint64 row = 0; row < FRows; ++row) {
        xml.writeStartElement(u"ROW"_s);
        for (const TColumn& column : FColumns)
            if (!column.AttrName.isEmpty() && !column.IsNull(std::size_t(row)))
                xml.writeAttribute(column.AttrName, column.Value(std::size_t(row)).toString());
        xml.writeEndElement();
    }
    xml.writeEndElement();   // ROWDATA
    xml.writeEndElement();   // DATAPACKET
    // The writer remembers a failed write instead of throwing, so one check after the last element
    // covers the document.
    if (xml.hasError())
        ThrowWriteError(Stream);
    FColumns.clear();
    FFields.clear();
}

void ExportDataSetToXML(TDataSet* DataSet, const QString& FileName, bool IncludeBlobs)
{
    TXMLExporter exporter;
    exporter.SetDataSet(DataSet);
    exporter.SetIncludeBlobs(IncludeBlobs);
    exporter.Export(FileName);
}
