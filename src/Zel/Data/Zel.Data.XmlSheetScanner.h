#pragma once
// A forward scanner over the bytes of a worksheet's XML (and of the shared
// strings), read from a device in blocks so that memory stays flat: the
// tokens a sheet reader asks of QXmlStreamReader, at a fraction of its cost.
// It reads UTF-8 documents without a DTD, names of ASCII letters, digits,
// '.', '-', '_' and one ':' (prefixes of any name, checked against their
// declarations), both quotes, entities and character references, CDATA,
// comments and processing instructions. Whatever it does not read, or finds
// not well-formed, makes it throw EXmlScanGaveUp before it hands over the
// token concerned (an undecodable block before any token of that block, as
// QXmlStreamReader decodes): the caller then reads the part again with
// QXmlStreamReader, which gives the document's own result and error. Texts
// are as QXmlStreamReader gives them: line ends normalised, attribute
// whitespace turned to spaces, xml:space not applied (a reader keeps every
// character and trims where it means to). One thread, the caller's.

#include <QtCore/QString>
#include <QtCore/QStringView>

#include <string>
#include <vector>

class QIODevice;

struct EXmlScanGaveUp
{
};

class TXmlSheetScanner
{
public:
    enum TToken { tkStartElement, tkEndElement, tkText, tkEndDocument };

    // Reads Device from its current position; the device outlives the scanner.
    explicit TXmlSheetScanner(QIODevice& Device);

    // True once the document's end was read.
    bool AtEnd() const { return FAtEnd; }
    // Comments, processing instructions and the prolog are passed over; an
    // empty-element tag gives a start and an end.
    TToken Next();
    // The local name of the element that just started or ended.
    bool NameIs(QLatin1StringView Name) const;
    // The value of the attribute of exactly that qualified name on the
    // element that just started (empty when it has none); valid until Next.
    QStringView Attribute(QLatin1StringView QualifiedName);
    // After a start: the text of the element and of all its descendants, the
    // element read to its end (QXmlStreamReader::IncludeChildElements).
    QString ReadElementText();
    // After a start: reads to the element's end.
    void SkipCurrentElement();

private:
    struct TAttribute
    {
        qsizetype Name = 0, NameSize = 0, Value = 0, ValueSize = 0;
        qsizetype Colon = -1;   // in the name
        bool Plain = true;   // the value needs no decoding
    };
    struct TNamespace
    {
        std::string Prefix;
        int Depth = 0;
    };

    [[noreturn]] static void GiveUp();
    bool Fill();
    void CheckBlock(const char* p, qsizetype n);
    const char* Begin() const { return FBuf.data() + FPos; }
    const char* End() const { return FBuf.data() + FEnd; }
    void ReadProlog();
    void ReadAfterRoot();
    // Each answers the position after its construct, or nullptr when the
    // buffer ends inside it.
    const char* ScanStartTag(const char* p, const char* end);
    const char* ScanEndTag(const char* p, const char* end);
    const char* ScanComment(const char* p, const char* end) const;
    const char* ScanPI(const char* p, const char* end) const;
    const char* ScanText(const char* p, const char* end);
    const char* ScanCData(const char* p, const char* end);
    void OpenElement(const char* tag, qsizetype nameSize, qsizetype colon);
    bool Declared(std::string_view prefix) const;
    void AppendText(QString& out) const;

    QIODevice& FDevice;
    std::vector<char> FBuf;
    qsizetype FPos = 0, FEnd = 0;
    bool FEof = false;
    bool FStarted = false, FRootClosed = false, FAtEnd = false;
    bool FPendingEnd = false;
    // The partial UTF-8 sequence a block ended in: bytes still to come.
    int FUtf8Pending = 0;
    unsigned char FUtf8Lead = 0;
    int FUtf8Seen = 0;
    unsigned char FUtf8Bytes[4] = {};

    // The open elements' qualified names; the current token's name.
    std::vector<std::string> FStack;
    std::string FName;
    qsizetype FLocal = 0;
    std::vector<TNamespace> FNamespaces;
    // The start tag's attributes, in the buffer until the next token.
    std::vector<TAttribute> FAttributes;
    std::vector<std::u16string> FValues;
    // The text token: its bytes and whether it was a CDATA section.
    const char* FTextBegin = nullptr;
    qsizetype FTextSize = 0;
    bool FTextCData = false, FTextPlain = true;
};
