#pragma once
// The XML data packet: DATAPACKET (Version "2.0") with METADATA/FIELDS (one
// FIELD per written column: fieldtype, attrname, fieldname when it differs,
// WIDTH for strings, SUBTYPE, encoding "base64" when the column's values had
// to be encoded) and ROWDATA (one ROW per record, a value per attribute, no
// attribute for NULL). UTF-8 with its byte-order mark, no indentation.
// Values are kept per column until EndExport, which decides whether a
// column holds characters XML cannot carry and writes the document. One
// thread, the caller's.

#include "Zel.Data.DataSetExporter.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>
#include <vector>

class TDLDataSet;
class TField;

class TXMLExporter : public TDataSetExporter
{
protected:
    void BeginExport(QIODevice& Stream) override;
    void WriteHeader(QIODevice& Stream) override;
    void WriteRecord(QIODevice& Stream, qint64 RecordIndex) override;
    void EndExport(QIODevice& Stream) override;

private:
    struct TColumn
    {
        QString AttrName;   // empty: the column has no FIELD
        QString FieldName;
        QString FieldType, SubType;
        int Width = -1;     // -1: no WIDTH
        bool Base64 = false;
        // The values, one per record, kept end to end in one text: a value
        // ends where Ends says (~end for NULL, which holds nothing). A string
        // per value would cost several times the document's size.
        QString Text;
        std::vector<qint64> Ends;
        void Add(QStringView Value) { Text += Value; Ends.push_back(Text.size()); }
        void AddNull() { Ends.push_back(~Text.size()); }
        bool IsNull(std::size_t Row) const { return Ends[Row] < 0; }
        QStringView Value(std::size_t Row) const
        {
            const qint64 start = Row == 0 ? 0 : End(Row - 1);
            return QStringView(Text).sliced(start, End(Row) - start);
        }
        qint64 End(std::size_t Row) const { return Ends[Row] < 0 ? ~Ends[Row] : Ends[Row]; }
    };
    QString ValueOf(TField* Field);

    std::vector<TColumn> FColumns;
    std::vector<TField*> FFields;
    TDLDataSet* FDLDataSet = nullptr;
    qint64 FRows = 0;
    bool FStarted = false;
};

// A field name as an attribute name: every character other than A-Z, a-z and
// 0-9 becomes "_", a leading "_" keeps it from starting with a digit or being
// empty, and digits 1, 2, ... make it differ from the names in Taken.
QString XmlAttributeName(const QString& FieldName, const QStringList& Taken);

void ExportDataSetToXML(TDataSet* DataSet, const QString& FileName, bool IncludeBlobs);
