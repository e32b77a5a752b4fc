/*
 * Checks TXmlSheetScanner against QXmlStreamReader as the reference: one template walks either of
 * them over a document and writes down what it is handed as a list of strings. For documents the
 * scanner reads itself the lists must be equal, whatever the size of the pieces its device gives
 * out. For the others it must raise EXmlScanGaveUp, even where the reference accepts the document.
 * Apart from a few values spelled out in the first test, the expected lists come from the
 * reference, so a new case needs little more than a document.
 */
#include "Zel.Data.XmlSheetScanner.h"

#include <gtest/gtest.h>

#include <QtCore/QIODevice>
#include <QtCore/QXmlStreamReader>

#include <algorithm>
#include <cstring>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Bytes handed over at most Piece at a time, so that every construct of a
// document is cut somewhere by the end of a read.
class TPieceDevice : public QIODevice
{
public:
    // piece has to be above zero, or no read would ever move on.
    TPieceDevice(QByteArray bytes, qint64 piece) : FBytes(std::move(bytes)), FPiece(piece)
    {
        // Without Unbuffered, QIODevice puts a buffer of its own between readData and the reader,
        // and the cuts would no longer be sure to fall where FPiece puts them.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // A sequential device cannot be sought and does not tell the length of the document
    // beforehand; a reader has to take the bytes as they come.
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // The smallest of what is asked for, one piece and what is left: ten bytes in pieces of 7
        // come as 7, then 3, then 0 for every further read.
        const qint64 n = std::min({maxSize, FPiece, FBytes.size() - FPos});
        std::memcpy(data, FBytes.constData() + FPos, size_t(n));
        FPos += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray FBytes;
    qint64 FPiece;
    qint64 FPos = 0;
};

// Gives QXmlStreamReader the methods Walk calls on the scanner, with the scanner's token values,
// so that the same template can walk both.
class TStreamTokens
{
public:
    explicit TStreamTokens(QIODevice& device) { FXml.setDevice(&device); }
    bool AtEnd() const { return FXml.atEnd(); }
    TXmlSheetScanner::TToken Next()
    {
        // The attributes belong to the current token. Kept over a readNext, they would answer for
        // the next element with the values of the last one.
        FAttributes.reset();
        switch (FXml.readNext()) {
        case QXmlStreamReader::StartElement: return TXmlSheetScanner::tkStartElement;
        case QXmlStreamReader::EndElement: return TXmlSheetScanner::tkEndElement;
        case QXmlStreamReader::EndDocument: return TXmlSheetScanner::tkEndDocument;
        // Comments, instructions, a DTD and an invalid token all count as text here, which Walk
        // passes over. An error is therefore not seen in the token but only through HasError.
        default: return TXmlSheetScanner::tkText;
        }
    }
    // name() is the part after the prefix, so x:row answers to row.
    bool NameIs(QLatin1StringView name) const { return FXml.name() == name; }
    QString Name() const { return FXml.name().toString(); }
    // The view points into data held for the current token, so it has to be used or copied before
    // the next call of Next.
    QStringView Attribute(QLatin1StringView name)
    {
        if (!FAttributes)
            FAttributes = FXml.attributes();
        // The lookup goes by the name as written, prefix included: r and x:r are two different
        // attributes.
        return FAttributes->value(name);
    }
    // Reads up to and including the end tag and takes in the text of children: 1, a comment, 2 and
    // an element with 3 give 123. In its default mode QXmlStreamReader would report an error at
    // the child.
    QString ReadElementText() { return FXml.readElementText(QXmlStreamReader::IncludeChildElements); }
    void SkipCurrentElement() { FXml.skipCurrentElement(); }
    bool HasError() const { return FXml.hasError(); }

private:
    QXmlStreamReader FXml;
    // Empty until an attribute of the current element is asked for, which is not the same as an
    // element that has no attributes.
    std::optional<QXmlStreamAttributes> FAttributes;
};

// What a sheet reader sees of a document: each element's start with the
// attributes it asks for, the text of v and t elements (read whole), the
// skipped content of f elements, each end; "gave up" or "error" last.
template <class Xml>
QStringList Walk(Xml& xml, const char* const names[], int count)
{
    // The fixed order makes the record independent of the order in the document. QXmlStreamReader
    // keeps namespace declarations out of its attributes, so asking for xmlns and xmlns:x shows
    // whether the scanner does so too.
    static const char* const attributes[] = {"r", "t", "s", "x:r", "xmlns", "xmlns:x", "xml:space"};
    QStringList seen;
    while (!xml.AtEnd()) {
        const auto token = xml.Next();
        int k = 0;
        while (k < count && !xml.NameIs(QLatin1StringView(names[k])))
            ++k;
        // Elements missing from the list are all recorded as "?", so their presence and nesting
        // are compared but not their names.
        const QString name = k < count ? QString::fromLatin1(names[k]) : u"?"_s;
        if (token == TXmlSheetScanner::tkEndElement) {
            seen << u"/"_s + name;
            continue;
        }
        if (token != TXmlSheetScanner::tkStartElement)
            continue;
        QString line = name;
        for (const char* a : attributes) {
            const QStringView v = xml.Attribute(QLatin1StringView(a));
            // An empty value leaves no trace, so the record does not tell it from a missing
            // attribute.
            if (!v.isEmpty())
                line += u' ' + QString::fromLatin1(a) + u"=["_s + v.toString() + u']';
        }
        seen << line;
        // The attributes are already recorded at this point, as reading the text moves past the
        // end tag. For the same reason no "/v" or "/t" follows: a cell A1 of type s with the value
        // 0 gives "c r=[A1] t=[s]", "v", "text [0]", "/c".
        if (name == u"v" || name == u"t")
            seen << u"text ["_s + xml.ReadElementText() + u']';
        else if (name == u"f")
            xml.SkipCurrentElement();
    }
    return seen;
}

const char* const Names[] = {"worksheet", "sheetData", "row", "c", "v", "is", "r", "t", "f", "rPh", "sst", "si", "a"};

QStringList ByScanner(const QByteArray& doc, qint64 piece)
{
    // Declared before the scanner, which reads from it, so that it is destroyed after it.
    TPieceDevice device(doc, piece);
    TXmlSheetScanner scanner(device);
    QStringList seen;
    try {
        seen = Walk(scanner, Names, int(std::size(Names)));
    } catch (const EXmlScanGaveUp&) {
        seen << u"gave up"_s;
    }
    return seen;
}

QStringList ByQXmlStreamReader(const QByteArray& doc)
{
    // One piece larger than the document hands it over in a single read, so the reference does not
    // depend on any cut; the 1 keeps the piece above zero for an empty document.
    TPieceDevice device(doc, doc.size() + 1);
    TStreamTokens xml(device);
    QStringList seen = Walk(xml, Names, int(std::size(Names)));
    // QXmlStreamReader does not throw. After an error its atEnd() is true, which ends the walk,
    // and the error has to be asked for afterwards.
    if (xml.HasError())
        seen << u"error"_s;
    return seen;
}

} // namespace

// Documents the scanner reads itself: the same tokens, attribute values and
// texts as QXmlStreamReader, whether the device hands over one byte, a few
// or all at a time.
TEST(XmlSheetScannerTest, ReadsWhatQXmlStreamReaderReads)
{
    // In the case with prefixes, r and x:r stand on the same row with the values 1 and 7, so a
    // scanner that dropped the prefix of an attribute would mix them up.
    const struct
    {
        const char* what;
        // Some literals are split after \xBF because a hex escape takes in every hex digit that
        // follows, and the a or b of the text would become part of it.
        QByteArray doc;
    } cases[] = {
        {"plain sheet",
            "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"3\"><v>2.5</v></c></row>"
            "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>h</t></is></c><c r=\"B2\"/></row></sheetData></worksheet>"},
        {"declaration, mark, prefixes and a foreign attribute",
            "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\r\n"
            "<x:worksheet xmlns:x=\"urn:main\" xmlns:q=\"urn:q\"><x:sheetData><x:row r=\"1\" q:dy=\"0.25\" xmlns:r=\"urn:r\" x:r=\"7\">"
            "<x:c r=\"A1\"><x:v>1</x:v></x:c></x:row></x:sheetData></x:worksheet>"},
        {"quotes, white space in tags, line ends",
            "<worksheet >\r\n<sheetData\t>\n<row r = '1'\r\n><c r='A1' t=\"str\"\n><v>a\r\nb\rc\nd</v></c>"
            "<c r=' A2\t' t='\tstr'><v> x </v></c></row></sheetData\n></worksheet\r\n>\n"},
        {"entities, references, CDATA",
            "<worksheet><sheetData><row><c r=\"&#65;&#x31;\" t=\"s&#116;r\"><v>&lt;&amp;&gt;&quot;&apos;&#233;&#x1F600;"
            "&#13;&#10;&#9;</v></c><c t=\"inlineStr\"><is><t><![CDATA[<b>&amp;</b>\r\n]]>tail</t></is></c>"
            "</row></sheetData></worksheet>"},
        {"attribute values normalised",
            "<worksheet><sheetData><row><c r=\"A\n1\" t=\"a&#10;b\r\nc\td&#9;\"><v>1</v></c></row></sheetData></worksheet>"},
        {"xml:space and rich runs",
            "<sst xmlns=\"urn:main\"><si><r><t xml:space=\"preserve\"> lead </t></r><r><rPh><t>no</t></rPh>"
            "<t>tail  </t></r></si><si><t/></si><si><t>a<a>b</a>c</t></si></sst>"},
        {"comments, instructions, formulas, children of v",
            "<!-- before --><?mso-application progid=\"x\"?><worksheet><!-- in --><sheetData><row><?pi data?>"
            "<c><f>SUM(A1:A2)&amp;\"]\"</f><v>1<!-- c -->2<a>3</a></v></c></row></sheetData></worksheet>"
            "<!-- after -->\n<?end?>  \n"},
        {"names with dots, dashes, underscores",
            "<worksheet><sheetData><row><c r=\"A1\" x.y-z_w=\"1\"><v>5</v><_a.b-c/></c></row></sheetData></worksheet>"},
        {"text beyond ASCII",
            "<worksheet><sheetData><row><c t=\"str\"><v>caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD</v>"
            "</c></row></sheetData></worksheet>"},
        {"byte order marks inside texts",
            "<worksheet><sheetData><row><c t=\"str\"><v>\xEF\xBB\xBF" "a<!-- c -->\xEF\xBB\xBF" "b</v></c></row></sheetData>"
            "</worksheet>"},
        {"a long text beyond the buffer",
            "<worksheet><sheetData><row><c t=\"str\"><v>" + QByteArray(100000, 'x') + "&amp;" + QByteArray(50000, 'y')
                + "</v></c></row></sheetData></worksheet>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList reference = ByQXmlStreamReader(c.doc);
        // Equal lists prove something only if the reference read the whole document, so an error
        // there stops the test.
        ASSERT_FALSE(reference.contains(u"error"_s)) << reference.join(u'\n').toStdString();
        // Pieces of one byte end a read after every byte, also inside a character of several
        // bytes, an entity or a tag; the last size gives the whole document at once.
        for (const qint64 piece : {qint64(1), qint64(7), qint64(8192), c.doc.size()})
            EXPECT_EQ(ByScanner(c.doc, piece), reference) << "pieces of " << piece;
    }
    // the values as a sheet reader must see them
    EXPECT_TRUE(ByQXmlStreamReader(cases[3].doc).contains(u"c r=[A1] t=[str]"_s));
    // The cases are picked by position, so one inserted above shifts these numbers. The carriage
    // return survives because it is written as a reference; a raw one before a line feed would be
    // folded into it.
    EXPECT_TRUE(ByQXmlStreamReader(cases[3].doc).contains(u"text [<&>\"'\u00e9\U0001F600\r\n\t]"_s));
    // In an attribute a raw line end or tab becomes one space, while characters given by reference
    // stay: "A", a line feed and "1" read as "A 1", but the &#10; between a and b remains a line
    // feed.
    EXPECT_TRUE(ByQXmlStreamReader(cases[4].doc).contains(u"c r=[A 1] t=[a\nb c d\t]"_s));
}

// What QXmlStreamReader refuses, and what the scanner does not read, makes
// it give up without handing over a token QXmlStreamReader would not give.
TEST(XmlSheetScannerTest, GivesUpBeforeWhatItDoesNotRead)
{
    // A complete row stands before the offending part, so the scanner meets it in the middle of a
    // sheet and not at the start.
    const QByteArray head = "<worksheet><sheetData><row><c><v>1</v></c></row>";
    const struct
    {
        const char* what;
        // "One attribute through two prefixes" binds a and b to the same namespace, so a:r and b:r
        // are one attribute despite their spelling. The bytes of the encoded surrogate have the
        // form of UTF-8, but stand for U+D800, which is no character.
        QByteArray doc;
        // True where QXmlStreamReader reads the document without an error. Giving up is thus no
        // verdict on a document: a DTD, another encoding, a name beyond ASCII and an element with
        // the xml prefix are all legal.
        bool wellFormed;
    } cases[] = {
        {"a DTD", "<!DOCTYPE worksheet [<!ENTITY e \"x\">]><worksheet><v>&e;</v></worksheet>", true},
        {"another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><worksheet><v>\xE9</v></worksheet>", true},
        {"a name beyond ASCII", head + "<row><d\xC3\xA9/></row></sheetData></worksheet>", true},
        {"the xml prefix on an element", head + "<xml:a/></sheetData></worksheet>", true},
        {"cut in the middle", head + "<row><c><v>2</v>", false},
        {"cut inside a tag", head + "<row r=\"2", false},
        {"cut inside a character", head + "<row><c t=\"str\"><v>\xC3", false},
        {"an undeclared prefix", head + "<x:row/></sheetData></worksheet>", false},
        {"an undeclared attribute prefix", head + "<row x:r=\"1\"/></sheetData></worksheet>", false},
        {"tags that do not match", head + "<row></rw></sheetData></worksheet>", false},
        {"a control character", head + "<row><c><v>\x01</v></c></row></sheetData></worksheet>", false},
        {"bytes that are not UTF-8", head + "<row><c><v>\xFF</v></c></row></sheetData></worksheet>", false},
        {"an encoded surrogate", head + "<row><c><v>\xED\xA0\x80</v></c></row></sheetData></worksheet>", false},
        {"an undeclared entity", head + "<row><c><v>&nbsp;</v></c></row></sheetData></worksheet>", false},
        {"a reference to no character", head + "<row><c><v>&#0;</v></c></row></sheetData></worksheet>", false},
        {"a bare ampersand", head + "<row><c><v>a & b</v></c></row></sheetData></worksheet>", false},
        {"]]> in text", head + "<row><c><v>a]]>b</v></c></row></sheetData></worksheet>", false},
        {"< in an attribute", head + "<row r=\"<\"/></sheetData></worksheet>", false},
        {"an attribute twice", head + "<row r=\"1\" r=\"2\"/></sheetData></worksheet>", false},
        {"one attribute through two prefixes",
            head + "<row xmlns:a=\"u\" xmlns:b=\"u\" a:r=\"1\" b:r=\"2\"/></sheetData></worksheet>", false},
        {"attributes without space", head + "<row r=\"1\"s=\"2\"/></sheetData></worksheet>", false},
        {"-- in a comment", head + "<!-- a -- b --></sheetData></worksheet>", false},
        {"a late declaration", head + "<?xml version=\"1.0\"?></sheetData></worksheet>", false},
        {"a second root", "<worksheet/><worksheet/>", false},
        {"text after the root", "<worksheet/>x", false},
        {"an unbound prefix declaration", "<worksheet xmlns:x=\"\"/>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList reference = ByQXmlStreamReader(c.doc);
        // Checks the case itself: the flag has to agree with the reference's own verdict.
        EXPECT_EQ(reference.contains(u"error"_s), !c.wellFormed) << reference.join(u'\n').toStdString();
        // All these documents are shorter than 8192 bytes, so the second size hands each over in
        // one read.
        for (const qint64 piece : {qint64(1), qint64(8192)}) {
            QStringList seen = ByScanner(c.doc, piece);
            // takeLast must not be called on an empty list, so the test stops here in that case.
            ASSERT_FALSE(seen.isEmpty());
            EXPECT_EQ(seen.takeLast(), u"gave up"_s) << "pieces of " << piece;
            // what it handed over QXmlStreamReader hands over too, in order
            EXPECT_LE(seen.size(), reference.size());
            EXPECT_EQ(seen, reference.mid(0, seen.size())) << "pieces of " << piece;
        }
    }
}
