/*
 * Turns rows of typed cells into an OpenDocument spreadsheet, written as a zip archive. The
 * constructor opens the archive, BeginSheet starts content.xml and leaves its table element open,
 * each WriteRow appends to that element, and Finish closes it, adds the pictures and the manifest
 * and commits the file. The calls must come in that order, because FXml exists only between
 * BeginSheet and Finish. Cells refer to styles by name, so the names WriteStyles defines and those
 * WriteCell asks for both come from CellStyleName. Picture bytes wait in FSpool while FPictures
 * remembers where each one lies.
 */
#include "Zel.Data.SpreadsheetOds.h"

#include "Zel.System.Exceptions.h"
#include "Zel.System.FileTools.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Zip.h"

#include <QtCore/QDate>
#include <QtCore/QXmlStreamWriter>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Element and attribute names are written below with their prefix already in the string, so a
// prefix used in content.xml must be declared here or the document is not valid namespaced XML.
constexpr QStringView kNamespaces[][2] = {
    {u"office", u"urn:oasis:names:tc:opendocument:xmlns:office:1.0"},
    {u"style", u"urn:oasis:names:tc:opendocument:xmlns:style:1.0"},
    {u"text", u"urn:oasis:names:tc:opendocument:xmlns:text:1.0"},
    {u"table", u"urn:oasis:names:tc:opendocument:xmlns:table:1.0"},
    {u"draw", u"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"},
    {u"fo", u"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"},
    {u"xlink", u"http://www.w3.org/1999/xlink"},
    {u"number", u"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"},
    {u"svg", u"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"},
};

// The data styles a cell kind asks for; empty for the general one.
QString DataStyleName(TSheetCellKind kind, int decimals)
{
    // A number with any decimals at all gets the two-place style: 3 decimals also yield N2. This
    // limits only what is shown, since WriteCell stores the value in full.
    switch (kind) {
    case ckNumber: return decimals == 0 ? u"N0"_s : u"N2"_s;
    case ckCurrency: return u"NC"_s;
    case ckDate: return u"ND"_s;
    case ckTime: return u"NT"_s;
    case ckDateTime: return u"NDT"_s;
    default: return {};
    }
}

// The kinds WriteCell can ask a style for, once it has mapped pictures, empty cells and booleans
// to ckText. A kind missing here would leave its cells pointing at an undefined style.
constexpr TSheetCellKind kStyledKinds[] = {ckText, ckNumber, ckCurrency, ckDate, ckTime, ckDateTime};

// Joins the look's number and the data style, G standing in where there is none: a header text is
// ce0G, a grey number with 2 decimals ce2N2.
QString CellStyleName(TSheetRowStyle style, TSheetCellKind kind, int decimals)
{
    const QString data = DataStyleName(kind, decimals);
    return u"ce"_s + QString::number(int(style)) + (data.isEmpty() ? u"G"_s : data);
}

QString Points(double value)
{
    // QString::number ignores the locale, so the decimal separator is a point as XML lengths need:
    // 18 gives 18.00pt.
    return QString::number(value, 'f', 2) + u"pt"_s;
}

QString MediaType(TImageFormat format)
{
    // The default builds the type from the file extension, so a format whose media type is spelled
    // differently needs a case of its own.
    switch (format) {
    case ifJPG: return u"image/jpeg"_s;
    case ifTIFF: return u"image/tiff"_s;
    case ifICO: return u"image/x-icon"_s;
    default: return u"image/"_s + ImageFormatExtension(format);
    }
}

// Days since 30 December 1899 as a date and a time of day, to the millisecond.
QDateTime SerialToDateTime(double serial)
{
    // Rounding down, not toward zero, keeps the time of day positive before the base date: -0.25
    // is day -1 plus 0.75, thus 29 December 1899 18:00.
    const double day = std::floor(serial);
    const qint64 ms = std::llround((serial - day) * 86400000.0);
    return QDateTime(QDate(1899, 12, 30).addDays(qint64(day)), QTime(0, 0)).addMSecs(ms);
}

// XML 1.0 carries no other control character.
bool XmlCarries(char16_t c)
{
    // The test sees single UTF-16 units, so both halves of a surrogate pair pass and characters
    // beyond U+FFFF survive; U+FFFE and U+FFFF do not.
    return c >= 0x20 ? c <= 0xFFFD : (c == u'\t' || c == u'\n' || c == u'\r');
}

} // namespace

TOdsWriter::TOdsWriter(const QString& FileName)
    : TSpreadsheetWriter(FileName)
{
    FZip = std::make_unique<TZipWriter>(FFile.TempName());
    // the first entry, stored, is how a reader tells the kind of document
    FZip->WriteEntry(u"mimetype"_s, "application/vnd.oasis.opendocument.spreadsheet", false);
}

// Defined here because the header only forward-declares the zip and XML writers, and unique_ptr
// needs the complete types to delete them. FXml is declared after FZip and so is destroyed first,
// before the owner of the device it writes to.
TOdsWriter::~TOdsWriter() = default;

void TOdsWriter::CheckXml()
{
    // The stream writer keeps its error state once a write fails, so one check after a batch of
    // writes, such as a whole row, is enough.
    if (FXml->hasError())
        Fail(FXml->device()->errorString());
}

void TOdsWriter::BeginSheet(const QString& Name, int Columns)
{
    // content.xml stays the archive's open entry from here until Finish, which is why WritePicture
    // spools image bytes instead of adding them to the zip at once.
    FXml = std::make_unique<QXmlStreamWriter>(&FZip->BeginEntry(u"content.xml"_s));
    QXmlStreamWriter& x = *FXml;
    x.writeStartDocument();
    x.writeStartElement(u"office:document-content"_s);
    for (const auto& ns : kNamespaces)
        x.writeAttribute(u"xmlns:"_s + ns[0].toString(), ns[1].toString());
    x.writeAttribute(u"office:version"_s, u"1.2"_s);
    // The format wants the automatic styles ahead of the body.
    WriteStyles();
    x.writeStartElement(u"office:body"_s);
    x.writeStartElement(u"office:spreadsheet"_s);
    x.writeStartElement(u"table:table"_s);
    x.writeAttribute(u"table:name"_s, MendSheetName(Name));
    // An empty element still accepts attributes until the next element or text is written, so the
    // repeat count lands on this column. One column needs no count, as 1 is the default.
    x.writeEmptyElement(u"table:table-column"_s);
    if (Columns > 1)
        x.writeAttribute(u"table:number-columns-repeated"_s, QString::number(Columns));
    CheckXml();
}

void TOdsWriter::WriteStyles()
{
    QXmlStreamWriter& x = *FXml;
    x.writeStartElement(u"office:automatic-styles"_s);
    // The long form pads with zeros and gives the year four digits, which keeps dates in the
    // yyyy-mm-dd shape.
    const auto part = [&](const QString& element, const QString& style = {}) {
        x.writeEmptyElement(element);
        if (!style.isEmpty())
            x.writeAttribute(u"number:style"_s, style);
    };
    const auto text = [&](const QString& value) { x.writeTextElement(u"number:text"_s, value); };
    // At least one integer digit is asked for, so 0.5 shows as 0.50 and not .50. The names passed
    // in must match those of DataStyleName.
    const auto number = [&](const QString& element, const QString& name, int decimals, bool grouping) {
        x.writeStartElement(element);
        x.writeAttribute(u"style:name"_s, name);
        x.writeEmptyElement(u"number:number"_s);
        x.writeAttribute(u"number:decimal-places"_s, QString::number(decimals));
        x.writeAttribute(u"number:min-integer-digits"_s, u"1"_s);
        if (grouping)
            x.writeAttribute(u"number:grouping"_s, u"true"_s);
        x.writeEndElement();
    };
    number(u"number:number-style"_s, u"N0"_s, 0, false);
    number(u"number:number-style"_s, u"N2"_s, 2, false);
    // No currency symbol is part of this style; it differs from N2 by its grouping, so 1234.5
    // shows as 1,234.50 where the comma is the separator.
    number(u"number:currency-style"_s, u"NC"_s, 2, true);
    const auto date = [&] {
        part(u"number:year"_s, u"long"_s);
        text(u"-"_s);
        part(u"number:month"_s, u"long"_s);
        text(u"-"_s);
        part(u"number:day"_s, u"long"_s);
    };
    const auto time = [&] {
        part(u"number:hours"_s, u"long"_s);
        text(u":"_s);
        part(u"number:minutes"_s, u"long"_s);
        text(u":"_s);
        part(u"number:seconds"_s, u"long"_s);
    };
    x.writeStartElement(u"number:date-style"_s);
    x.writeAttribute(u"style:name"_s, u"ND"_s);
    date();
    x.writeEndElement();
    x.writeStartElement(u"number:time-style"_s);
    x.writeAttribute(u"style:name"_s, u"NT"_s);
    time();
    x.writeEndElement();
    x.writeStartElement(u"number:date-style"_s);
    x.writeAttribute(u"style:name"_s, u"NDT"_s);
    date();
    text(u" "_s);
    time();
    x.writeEndElement();

    // Three looks times seven formats (six kinds, numbers counted twice) make 21 cell styles.
    for (const TSheetRowStyle style : {rsHeader, rsPlain, rsGrey})
        for (const TSheetCellKind kind : kStyledKinds)
            for (const int decimals : {0, 2}) {
                // Only numbers look at the decimals; for another kind the second pass would define
                // the same style name again.
                if (decimals == 2 && kind != ckNumber)
                    continue;
                x.writeStartElement(u"style:style"_s);
                x.writeAttribute(u"style:name"_s, CellStyleName(style, kind, decimals));
                x.writeAttribute(u"style:family"_s, u"table-cell"_s);
                const QString data = DataStyleName(kind, decimals);
                if (!data.isEmpty())
                    x.writeAttribute(u"style:data-style-name"_s, data);
                // The fill and wrap attributes that follow belong to this element, so they must be
                // written before the text properties begin.
                x.writeEmptyElement(u"style:table-cell-properties"_s);
                if (style == rsHeader)
                    x.writeAttribute(u"fo:background-color"_s, u"#606060"_s);
                else
                    x.writeAttribute(u"fo:wrap-option"_s, u"wrap"_s);
                if (style == rsGrey)
                    x.writeAttribute(u"fo:background-color"_s, u"#e0e0e0"_s);
                if (style == rsHeader) {
                    x.writeEmptyElement(u"style:text-properties"_s);
                    x.writeAttribute(u"fo:color"_s, u"#ffffff"_s);
                }
                x.writeEndElement();
            }
    // The style WriteRow gives to rows with a picture. It sets a minimum height, so a row may
    // still grow beyond it.
    x.writeStartElement(u"style:style"_s);
    x.writeAttribute(u"style:name"_s, u"roP"_s);
    x.writeAttribute(u"style:family"_s, u"table-row"_s);
    x.writeEmptyElement(u"style:table-row-properties"_s);
    x.writeAttribute(u"style:min-row-height"_s, Points(kPictureRowHeight));
    x.writeEndElement();
    x.writeEndElement();   // automatic-styles
}

void TOdsWriter::WriteRow(qint64 /*Row*/, TSheetRowStyle Style, const std::vector<TSheetCell>& Cells)
{
    // The row number is not written: a row's place in the sheet is its place in the file, so a
    // skipped row would move up all those after it.
    QXmlStreamWriter& x = *FXml;
    x.writeStartElement(u"table:table-row"_s);
    // The row's attribute has to precede its first cell, hence this look ahead. Stopping at the
    // first picture keeps the attribute from being written twice, which XML forbids.
    for (const TSheetCell& cell : Cells)
        if (cell.Kind == ckPicture) {
            x.writeAttribute(u"table:style-name"_s, u"roP"_s);
            break;
        }
    for (const TSheetCell& cell : Cells)
        WriteCell(Style, cell);
    x.writeEndElement();
    CheckXml();
}

void TOdsWriter::WriteCell(TSheetRowStyle Style, const TSheetCell& Cell)
{
    QXmlStreamWriter& x = *FXml;
    // Only the style name uses this reduced kind; the switch below goes by Cell.Kind, so a boolean
    // wears the general style yet is stored as a boolean.
    const TSheetCellKind kind = Cell.Kind == ckPicture || Cell.Kind == ckEmpty || Cell.Kind == ckBoolean ? ckText
                                                                                                          : Cell.Kind;
    x.writeStartElement(u"table:table-cell"_s);
    // Empty cells get a style too, so the fill of a header or grey row has no gaps.
    x.writeAttribute(u"table:style-name"_s, CellStyleName(Style, kind, Cell.Decimals));
    switch (Cell.Kind) {
    case ckEmpty:
        break;
    case ckText:
    case ckPicture:
        // The value type must be written before the frame and the paragraphs, which are child
        // elements. A ckPicture cell must carry a non-null Picture, as it is dereferenced
        // unchecked.
        x.writeAttribute(u"office:value-type"_s, u"string"_s);
        if (Cell.Kind == ckPicture)
            WritePicture(*Cell.Picture);
        WriteText(Cell.Text);
        break;
    case ckNumber:
    case ckCurrency:
        x.writeAttribute(u"office:value-type"_s, Cell.Kind == ckNumber ? u"float"_s : u"currency"_s);
        // 17 significant digits bring back the same double on reading; Decimals does not round the
        // stored value.
        x.writeAttribute(u"office:value"_s, QString::number(Cell.Value, 'g', 17));
        break;
    case ckBoolean:
        x.writeAttribute(u"office:value-type"_s, u"boolean"_s);
        x.writeAttribute(u"office:boolean-value"_s, Cell.Value != 0 ? u"true"_s : u"false"_s);
        break;
    case ckDate:
    case ckDateTime: {
        // 45000.5 is written as 2023-03-15 for ckDate and as 2023-03-15T12:00:00 for ckDateTime.
        const QDateTime value = SerialToDateTime(Cell.Value);
        x.writeAttribute(u"office:value-type"_s, u"date"_s);
        x.writeAttribute(u"office:date-value"_s, Cell.Kind == ckDate ? value.date().toString(Qt::ISODate)
                                                                     : value.toString(u"yyyy-MM-ddTHH:mm:ss"_s));
        break;
    }
    case ckTime: {
        // Whole days are dropped and the time of day becomes a duration: 2.25 gives PT06H00M00S.
        // The quotes in the pattern keep letters such as H from being read as fields.
        const QTime value = SerialToDateTime(Cell.Value - std::floor(Cell.Value)).time();
        x.writeAttribute(u"office:value-type"_s, u"time"_s);
        x.writeAttribute(u"office:time-value"_s, value.toString(u"'PT'HH'H'mm'M'ss'S'"_s));
        break;
    }
    }
    x.writeEndElement();
}

// One paragraph per line; tabs and the blanks a reader would collapse
// (at a paragraph's ends, after another blank) as the format spells them.
void TOdsWriter::WriteText(QStringView Text)
{
    // Empty text still yields one empty paragraph. For "a", two blanks and "b", the first blank is
    // written as a character and the second as a text:s element.
    QXmlStreamWriter& x = *FXml;
    x.writeStartElement(u"text:p"_s);
    QString run;
    // True only right after an ordinary character of the same paragraph, the one place where a
    // reader keeps a plain blank.
    bool afterCharacter = false;
    // Pending characters must go out before any element is written, or text and elements would
    // change order.
    const auto flush = [&] {
        if (!run.isEmpty())
            x.writeCharacters(run);
        run.clear();
    };
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const char16_t c = Text[i].unicode();
        if (c == u'\n' || c == u'\r') {
            // CR LF counts as one line break, not two.
            if (c == u'\r' && i + 1 < Text.size() && Text[i + 1] == u'\n')
                ++i;
            flush();
            x.writeEndElement();
            x.writeStartElement(u"text:p"_s);
            afterCharacter = false;
        } else if (c == u'\t') {
            flush();
            x.writeEmptyElement(u"text:tab"_s);
            afterCharacter = false;
        } else if (c == u' ') {
            qsizetype n = 1;
            while (i + n < Text.size() && Text[i + n] == u' ')
                ++n;
            // Blanks at the end of a line are all spelled as elements, since even the first would
            // be lost there.
            const bool atEnd = i + n == Text.size() || Text[i + n] == u'\n' || Text[i + n] == u'\r';
            qsizetype spelled = n;
            if (afterCharacter && !atEnd) {
                run += u' ';
                --spelled;
            }
            if (spelled > 0) {
                flush();
                x.writeEmptyElement(u"text:s"_s);
                if (spelled > 1)
                    x.writeAttribute(u"text:c"_s, QString::number(spelled));
            }
            // The loop's own increment steps over the last blank of the run.
            i += n - 1;
            afterCharacter = false;
        } else {
            // A refused unit becomes the replacement character, so the XML stays well-formed and
            // the loss is visible.
            run += XmlCarries(c) ? QChar(c) : QChar(u'\uFFFD');
            afterCharacter = true;
        }
    }
    flush();
    x.writeEndElement();
}

void TOdsWriter::WritePicture(const TSheetPicture& Picture)
{
    // The spool is opened at the first picture, so a sheet without pictures creates no temporary
    // file.
    if (!FSpool.isOpen() && !FSpool.open())
        Fail(FSpool.errorString());
    TStoredPicture stored;
    // This path serves as zip entry, link target and manifest path alike, so picture names must
    // differ within a workbook.
    stored.Name = u"Pictures/"_s + Picture.Name;
    stored.MediaType = MediaType(Picture.Format);
    // Until Finish the spool is only appended to, so its position is where these bytes will begin.
    stored.Offset = FSpool.pos();
    stored.Size = Picture.Bytes.size();
    WriteAllBytes(FSpool, Picture.Bytes);
    FPictures.append(stored);

    QXmlStreamWriter& x = *FXml;
    x.writeStartElement(u"draw:frame"_s);
    x.writeAttribute(u"draw:name"_s, Picture.Name);
    // The picture is already in the list, so the first gets index 0 and later ones lie above it.
    x.writeAttribute(u"draw:z-index"_s, QString::number(FPictures.size() - 1));
    x.writeAttribute(u"svg:width"_s, Points(Picture.Width));
    x.writeAttribute(u"svg:height"_s, Points(Picture.Height));
    x.writeAttribute(u"svg:x"_s, u"0pt"_s);
    x.writeAttribute(u"svg:y"_s, u"0pt"_s);
    x.writeEmptyElement(u"draw:image"_s);
    x.writeAttribute(u"xlink:href"_s, stored.Name);
    x.writeAttribute(u"xlink:type"_s, u"simple"_s);
    x.writeAttribute(u"xlink:show"_s, u"embed"_s);
    x.writeAttribute(u"xlink:actuate"_s, u"onLoad"_s);
    x.writeEndElement();
}

void TOdsWriter::Finish()
{
    QXmlStreamWriter& x = *FXml;
    x.writeEndElement();   // table
    x.writeEndElement();   // spreadsheet
    x.writeEndElement();   // body
    // Ending the document also closes the root element, which has no writeEndElement of its own
    // here.
    x.writeEndDocument();
    CheckXml();
    // The XML writer lets go of the content entry before the archive moves on to others.
    FXml.reset();

    if (!FPictures.isEmpty()) {
        FSpool.seek(0);
        for (const TStoredPicture& picture : std::as_const(FPictures)) {
            FSpool.seek(picture.Offset);
            // One picture at a time is held in memory. A short read raises an error, so no
            // truncated image reaches the archive.
            const QByteArray bytes = FSpool.read(picture.Size);
            if (bytes.size() != picture.Size)
                Fail(FSpool.errorString());
            // pictures are compressed already
            FZip->WriteEntry(picture.Name, bytes, false);
        }
    }

    QByteArray manifest;
    QXmlStreamWriter m(&manifest);
    m.writeStartDocument();
    m.writeStartElement(u"manifest:manifest"_s);
    m.writeAttribute(u"xmlns:manifest"_s, u"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"_s);
    m.writeAttribute(u"manifest:version"_s, u"1.2"_s);
    // Leaves its element open for attributes, which lets the version be added to the root entry
    // right after the call.
    const auto entry = [&](const QString& path, const QString& type) {
        m.writeEmptyElement(u"manifest:file-entry"_s);
        m.writeAttribute(u"manifest:full-path"_s, path);
        m.writeAttribute(u"manifest:media-type"_s, type);
    };
    entry(u"/"_s, u"application/vnd.oasis.opendocument.spreadsheet"_s);
    m.writeAttribute(u"manifest:version"_s, u"1.2"_s);
    entry(u"content.xml"_s, u"text/xml"_s);
    for (const TStoredPicture& picture : std::as_const(FPictures))
        entry(picture.Name, picture.MediaType);
    m.writeEndDocument();
    FZip->WriteEntry(u"META-INF/manifest.xml"_s, manifest);
    // The archive must be complete before Commit moves it to the target; an exception earlier in
    // Finish never gets that far.
    FZip->Close();
    FFile.Commit();
}
