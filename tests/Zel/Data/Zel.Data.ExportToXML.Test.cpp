/*
 * Exports in-memory datasets to an XML data packet, checks the bytes, and reads packets back to
 * see that names, types, nulls and texts survive. Packets reach the reader as files: Export()
 * returns bytes, Write() puts them into the fixture's temporary directory, and
 * LoadDataSetFromXmlDataPacket fills a dataset from there. Hand-written packets cover matching of
 * columns, Boolean spellings and failures, the latter through ErrorOf().
 */
#include "Zel.Data.ExportToXML.h"

#include "Zel.Data.ImportFromXML.h"
#include "Zel.Data.MemDataSet.h"
#include "Zel.System.Exceptions.h"
#include "Zel.Test.Support.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class XmlPacketTest : public ::testing::Test
{
protected:
    QString Path(const QString& name) const { return dir.path() + u'/' + name; }
    QByteArray Export(TDataSet& ds, bool blobs = true)
    {
        TXMLExporter exporter;
        exporter.SetDataSet(&ds);
        exporter.SetIncludeBlobs(blobs);
        QByteArray bytes;
        exporter.Export(bytes);
        return bytes;
    }
    // The file closes when f goes out of scope, so its content is on disk before a reader opens
    // it. A failed ASSERT leaves this helper, not the calling test.
    void Write(const QString& name, const QByteArray& bytes)
    {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Returns the message of the exception that loading raised, or a fixed marker when none came,
    // so a test can compare either outcome as text. Exceptions outside the Exception family pass
    // through.
    QString ErrorOf(TDataSet& ds, const QByteArray& bytes)
    {
        Write(u"bad.xml"_s, bytes);
        try {
            LoadDataSetFromXmlDataPacket(&ds, Path(u"bad.xml"_s));
        } catch (const Exception& e) {
            return e.Message();
        }
        return u"<no error>"_s;
    }
    // Removed together with the fixture. GoogleTest builds a new fixture for each test, so file
    // names can repeat between tests.
    QTemporaryDir dir;
};

// Field names become valid, distinct attribute names: a-b turns into a_b, the real a_b then gets
// a_b1, and 1st gets a leading underscore. The original is kept in fieldname where the two differ,
// so m has none.
TEST_F(XmlPacketTest, DocumentShapeAttributeNamesAndValues)
{
    TDLMemDataSet ds;
    ds.FieldDefs().Add(u"a-b"_s, ftWideString, 10);
    ds.FieldDefs().Add(u"a_b"_s, ftInteger);
    ds.FieldDefs().Add(u"1st"_s, ftCurrency);
    ds.FieldDefs().Add(u"m"_s, ftWideMemo);
    ds.Open();
    ds.Append();
    // Tab, carriage return and line feed must be written as character references, because an XML
    // parser turns raw ones inside an attribute into blanks.
    ds.Fields()[0]->SetAsString(u"x>\"<&\t\r\n"_s);
    ds.Fields()[1]->SetAsInteger(3);
    ds.Fields()[2]->SetAsFloat(1.5);
    ds.Fields()[3]->SetAsString(u""_s);
    ds.Post();
    const QByteArray xml = Export(ds);
    EXPECT_EQ(xml,
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>"
        "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
        "<FIELD fieldtype=\"string\" attrname=\"a_b\" fieldname=\"a-b\" WIDTH=\"10\"/>"
        "<FIELD fieldtype=\"i4\" attrname=\"a_b1\" fieldname=\"a_b\"/>"
        "<FIELD fieldtype=\"r8\" attrname=\"_1st\" fieldname=\"1st\" SUBTYPE=\"Money\"/>"
        "<FIELD fieldtype=\"bin.hex\" attrname=\"m\" SUBTYPE=\"Text\"/>"
        "</FIELDS></METADATA><ROWDATA>"
        "<ROW a_b=\"x&gt;&quot;&lt;&amp;&#9;&#13;&#10;\" a_b1=\"3\" _1st=\"1.5\" m=\"\"/>"
        "</ROWDATA></DATAPACKET>");

    Write(u"p.xml"_s, xml);
    // Starts without field definitions, so the packet's METADATA has to create them. SUBTYPE
    // refines the type: r8 with Money comes back as ftCurrency, bin.hex with Text as ftWideMemo.
    TDLMemDataSet back;
    LoadDataSetFromXmlDataPacket(&back, Path(u"p.xml"_s));
    ASSERT_EQ(back.FieldCount(), 4);
    EXPECT_EQ(back.Fields()[0]->FieldName(), u"a-b"_s);
    EXPECT_EQ(back.Fields()[1]->FieldName(), u"a_b"_s);
    EXPECT_EQ(back.Fields()[2]->DataType(), ftCurrency);
    EXPECT_EQ(back.Fields()[3]->DataType(), ftWideMemo);
    back.First();
    EXPECT_EQ(back.Fields()[0]->AsString(), u"x>\"<&\t\r\n"_s);
    EXPECT_EQ(back.Fields()[1]->AsInteger(), 3);
    EXPECT_EQ(back.Fields()[2]->AsFloat(), 1.5);
    EXPECT_FALSE(back.Fields()[3]->IsNull()) << "an empty attribute is the empty string";
}

// The values wait end to end until the end of the export: NULLs and empty
// texts between others keep their rows, in plain and in Base64 columns.
TEST_F(XmlPacketTest, KeptValuesComeBackInTheirRows)
{
    TDLMemDataSet ds;
    ds.FieldDefs().Add(u"p"_s, ftWideString, 10);
    ds.FieldDefs().Add(u"e"_s, ftWideString, 10);
    ds.Open();
    const std::optional<QString> rows[][2] = {
        {u"a"_s, u"a"_s}, {std::nullopt, std::nullopt}, {QString(u""_s), QString(u""_s)}, {u"bc"_s, u"b\u0001"_s}};
    for (const auto& row : rows) {
        ds.Append();
        for (int i = 0; i < 2; ++i)
            if (row[i])
                ds.Fields()[i]->SetAsString(*row[i]);
        ds.Post();
    }
    const QByteArray xml = Export(ds);
    // A NULL has no attribute, while an empty text has an empty one, even in Base64. The control
    // character in the last row switches the whole column e, so the earlier "a" is written as
    // YQ==.
    EXPECT_TRUE(xml.contains("<ROWDATA><ROW p=\"a\" e=\"YQ==\"/><ROW/><ROW p=\"\" e=\"\"/><ROW p=\"bc\" e=\"YgE=\"/></ROWDATA>"))
        << xml.toStdString();
}

TEST_F(XmlPacketTest, ControlCharactersMakeTheColumnBase64AndNullsStayNull)
{
    TDLMemDataSet ds;
    ds.FieldDefs().Add(u"s"_s, ftWideString, 10);
    ds.FieldDefs().Add(u"b"_s, ftBlob);
    ds.FieldDefs().Add(u"d"_s, ftDateTime);
    ds.FieldDefs().Add(u"ok"_s, ftBoolean);
    ds.Open();
    ds.Append();
    ds.Fields()[0]->SetAsString(u"a\u0001\u00e9"_s);
    ds.Fields()[1]->SetAsBytes(QByteArray("\x00\x01", 2));
    ds.Fields()[2]->SetAsString(u"2020-01-02 03:04:05.006"_s);
    ds.Fields()[3]->SetAsBoolean(true);
    ds.Post();
    ds.Append();
    ds.Fields()[0]->SetAsString(u"plain"_s);
    ds.Post();
    const QByteArray xml = Export(ds);
    EXPECT_TRUE(xml.contains("<FIELD fieldtype=\"string\" attrname=\"s\" WIDTH=\"10\" encoding=\"base64\"/>"));
    // "plain" needs no encoding itself, but the encoding is declared once per column in the
    // header, so this row has to follow the first one.
    EXPECT_TRUE(xml.contains("s=\"cGxhaW4=\""));
    EXPECT_FALSE(Export(ds, false).contains("attrname=\"b\"")) << "no BLOB column without IncludeBlobs";
    Write(u"p.xml"_s, xml);
    TDLMemDataSet back;
    LoadDataSetFromXmlDataPacket(&back, Path(u"p.xml"_s));
    back.First();
    EXPECT_EQ(back.Fields()[0]->AsString(), u"a\u0001\u00e9"_s);
    EXPECT_EQ(back.Fields()[1]->AsBytes(), QByteArray("\x00\x01", 2));
    EXPECT_EQ(back.Fields()[2]->AsString(), u"2020-01-02 03:04:05.006"_s);
    EXPECT_TRUE(back.Fields()[3]->AsBoolean());
    back.Next();
    EXPECT_EQ(back.Fields()[0]->AsString(), u"plain"_s);
    EXPECT_TRUE(back.Fields()[1]->IsNull());
    EXPECT_TRUE(back.Fields()[3]->IsNull());
}

TEST_F(XmlPacketTest, ReaderMatchingBooleansAndFailures)
{
    TDLMemDataSet missing;
    LoadDataSetFromXmlDataPacket(&missing, Path(u"none.xml"_s));
    EXPECT_EQ(missing.FieldCount(), 0) << "a missing file does nothing";

    // Without METADATA an existing dataset takes the rows by position.
    TDLMemDataSet ds;
    ds.FieldDefs().Add(u"x"_s, ftBoolean);
    ds.FieldDefs().Add(u"y"_s, ftBoolean);
    ds.Open();
    // A ROW without attributes still counts as a record.
    Write(u"rows.xml"_s, "<DATAPACKET><ROWDATA><ROW/></ROWDATA></DATAPACKET>");
    LoadDataSetFromXmlDataPacket(&ds, Path(u"rows.xml"_s));
    EXPECT_EQ(ds.RecordCount(), 1);
    // q names its dataset field through fieldname, while p has none and stands for itself. With
    // METADATA present, columns are matched by name, so the value for p must not land in x.
    const QByteArray header = "<DATAPACKET><METADATA><FIELDS><FIELD fieldtype=\"boolean\" attrname=\"p\"/>"
                              "<FIELD fieldtype=\"boolean\" attrname=\"q\" fieldname=\"y\"/></FIELDS></METADATA><ROWDATA>";
    struct TCase
    {
        QByteArray Value;
        bool Expected;
    };
    // Letter case does not matter for "TRUE", and "01" is false although "1" is true: the text is
    // compared as a spelling, not read as a number.
    for (const TCase& c : {TCase{"yes", true}, TCase{"t", true}, TCase{"TRUE", true}, TCase{"1", true},
             TCase{"01", false}, TCase{"no", false}}) {
        TDLMemDataSet target;
        target.FieldDefs().Add(u"x"_s, ftBoolean);
        target.FieldDefs().Add(u"y"_s, ftBoolean);
        target.Open();
        Write(u"b.xml"_s, header + "<ROW p=\"1\" q=\"" + c.Value + "\"/></ROWDATA></DATAPACKET>");
        LoadDataSetFromXmlDataPacket(&target, Path(u"b.xml"_s));
        target.First();
        EXPECT_TRUE(target.Fields()[0]->IsNull()) << "matched by name: p names no field";
        EXPECT_EQ(target.Fields()[1]->AsBoolean(), c.Expected) << c.Value.constData();
    }

    // A dataset per packet keeps whatever a failed load leaves behind out of the next check.
    TDLMemDataSet a, b, d, e;
    EXPECT_EQ(ErrorOf(a, "<DATAPACKET><METADATA><FIELDS><FIELD fieldtype=\"decimal\" attrname=\"p\"/>"
                         "</FIELDS></METADATA></DATAPACKET>"),
        u"Unsupported data type decimal"_s);
    EXPECT_EQ(ErrorOf(b, "<DATAPACKET><METADATA><FIELDS><FIELD fieldtype=\"bin.hex\" SUBTYPE=\"x\" attrname=\"p\"/>"
                         "</FIELDS></METADATA></DATAPACKET>"),
        u"Unsupported data type bin.hex"_s);
    EXPECT_NE(ErrorOf(d, "<DATAPACKET><ROWDATA>"), u"<no error>"_s) << "not well-formed";
    EXPECT_NE(ErrorOf(e, "<DATAPACKET><METADATA><FIELDS><FIELD fieldtype=\"i4\" attrname=\"n\"/></FIELDS></METADATA>"
                         "<ROWDATA><ROW n=\"x\"/></ROWDATA></DATAPACKET>"),
        u"<no error>"_s) << "a letter in an integer column";
    TDLMemDataSet f;
    EXPECT_NE(ErrorOf(f, "<DATAPACKET><METADATA><FIELDS><FIELD fieldtype=\"date\" attrname=\"d\"/></FIELDS></METADATA>"
                         "<ROWDATA><ROW d=\"someday\"/></ROWDATA></DATAPACKET>"),
        u"<no error>"_s) << "a date that does not read";
}

TEST_F(XmlPacketTest, NoExternalEntityIsResolved)
{
    Write(u"secret.txt"_s, "SECRET");
    // The entity points at a file that exists and can be read, so if its text is absent from the
    // result, the cause is not a missing file.
    const QByteArray xml = "<?xml version=\"1.0\"?><!DOCTYPE DATAPACKET [<!ENTITY e SYSTEM \"file://"
        + Path(u"secret.txt"_s).toUtf8()
        + "\">]><DATAPACKET><METADATA><FIELDS><FIELD fieldtype=\"string\" WIDTH=\"20\" attrname=\"s\"/>"
          "</FIELDS></METADATA><ROWDATA><ROW s=\"&e;\"/></ROWDATA></DATAPACKET>";
    TDLMemDataSet ds;
    const QString error = ErrorOf(ds, xml);
    // Two outcomes are accepted: a row without the file's text, or a load that raises. A load that
    // gives no row and no error fails the test.
    if (ds.Active() && ds.RecordCount() > 0) {
        ds.First();
        EXPECT_FALSE(ds.Fields()[0]->AsString().contains(u"SECRET"_s));
    } else
        EXPECT_NE(error, u"<no error>"_s);
}

} // namespace
