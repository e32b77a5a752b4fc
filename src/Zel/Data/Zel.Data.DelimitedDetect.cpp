/*
 * Guesses the layout of delimited text by parsing a sample and judging the rows that come back.
 * The stream functions hand their sample to TSampleParser and score or test its rows; the file
 * functions go through WithFile, which opens the file and passes it on to the stream function. A
 * call that samples reads on from where the stream stands, so a caller with several questions
 * about one stream must move it back between them. The delimiter is wanted first, since the other
 * two guesses take it as an argument, and the decimal guess also takes the answer about field
 * names.
 */
#include "Zel.Data.DelimitedDetect.h"

#include "Zel.Data.CSVParser.h"
#include "Zel.Data.DateTime.h"
#include "Zel.Data.TSVParser.h"
#include "Zel.Data.Tools.h"
#include "Zel.System.TextEncoding.h"
#include "Zel.System.Unicode.Tools.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>

#include <algorithm>
#include <climits>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kDelimiterSampleSize = 200000;
constexpr qint64 kSampleSize = 1000000;
constexpr int kMaxRows = 256;
constexpr int kUtf8CodePage = 65001;

// Candidates tried only when they occur in the text, in this order.
constexpr char16_t kRareDelimiters[] = u"!#$%&()*+-./:<=>?@[\\]{|}~";

// A parser over an in-memory copy of the sample.
class TSampleParser
{
public:
    // QBuffer takes new data only while it is closed, so setData comes before open. FBuffer is
    // declared ahead of FParser, so the parser, which was given its address, is destroyed first.
    TSampleParser(const QByteArray& sample, const TEncoding* encoding, QChar delimiter)
    {
        FBuffer.setData(sample);
        FBuffer.open(QIODevice::ReadOnly);
        if (delimiter == u'\t') {
            FParser = std::make_unique<TTSVParser>(&FBuffer, encoding);
        } else {
            FParser = std::make_unique<TCSVParser>(&FBuffer, encoding);
            FParser->SetDelimiter(delimiter);
        }
    }
    // A row; an error while reading gives false, like the end.
    bool Read(TVariantArray& row)
    {
        try {
            row = FParser->ReadValues();
        } catch (...) {
            // An empty row is the end mark for the loops, so a failed read must clear whatever the
            // row held before.
            row.clear();
        }
        return !row.isEmpty();
    }

private:
    QBuffer FBuffer;
    std::unique_ptr<TTextParser> FParser;
};

// Blank lines must not count as rows of one value: among rows of 5 values a single one would set
// the minimum to 1, below 5 / 2 = 2, and fail the right delimiter.
bool IsBlankRow(const TVariantArray& row)
{
    return row.size() == 1 && TrimBlanks(row[0].toString()).isEmpty();
}

// The smallest number of values in a row, or 0 when the candidate fails:
// rows that vary too much (fewest below half the most), or no row counted.
int TrialScore(const QByteArray& sample, const TEncoding* encoding, QChar delimiter)
{
    TSampleParser parser(sample, encoding, delimiter);
    int minimum = INT_MAX;
    int maximum = 0;
    int previous = -1;
    TVariantArray row;
    for (int i = 0; i < kMaxRows && parser.Read(row); ++i) {
        if (IsBlankRow(row))
            continue;
        // The last row is never counted: the sample may end inside it.
        if (previous >= 0) {
            minimum = std::min(minimum, previous);
            maximum = std::max(maximum, previous);
        }
        // Held back until the next row that is not blank has been read; a sample with a single
        // such row therefore scores 0.
        previous = int(row.size());
    }
    // The halving rounds down: rows of 3 and 7 values pass with score 3, since 3 is not below 7 /
    // 2 = 3, while rows of 3 and 8 fail, since 3 is below 4.
    if (maximum == 0 || minimum < maximum / 2)
        return 0;
    return minimum;
}

QString DecodedForSearch(const QByteArray& sample, const TEncoding* encoding)
{
    if (sample.size() == kDelimiterSampleSize && encoding->CodePage() == kUtf8CodePage) {
        // Decode only whole lines, so that no multi-byte character is cut.
        qsizetype end = sample.size() - 1;
        while (end >= 0 && sample[end] != '\r' && sample[end] != '\n')
            --end;
        // Without a line break end is -1 and just the first byte is decoded, so rare delimiters
        // further on are not tried.
        return encoding->GetString(QByteArrayView(sample.constData(), end >= 0 ? end + 1 : 1));
    }
    return encoding->GetString(sample);
}

// A file routine: the answer for a file that cannot be read is fallback.
template <class T, class F>
T WithFile(const QString& fileName, const TEncoding* encoding, T fallback, F&& detect)
{
    if (!encoding)
        return fallback;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return fallback;
    return detect(&file);
}

} // namespace

QChar DetectDelimiter(QIODevice* Stream, const TEncoding* Encoding)
{
    try {
        if (!Encoding || !Stream)
            return QChar(0);
        const QByteArray sample = Stream->read(kDelimiterSampleSize);
        if (sample.isEmpty())
            return QChar(0);
        const QString text = DecodedForSearch(sample, Encoding);
        QString candidates = u",;\t"_s;
        // The view ends before the literal's closing 0; a loop over the array itself would test
        // for character 0 as well.
        for (const char16_t c : std::u16string_view(kRareDelimiters))
            if (text.contains(QChar(c)))
                candidates += QChar(c);
        QChar best(0);
        int bestScore = 0;
        for (const QChar candidate : std::as_const(candidates)) {
            const int score = TrialScore(sample, Encoding, candidate);
            // A tie keeps the earlier candidate: lines of one plain word each score 1 with the
            // comma, and no later candidate that also scores 1 replaces it.
            if (score > bestScore) {
                best = candidate;
                bestScore = score;
            }
        }
        return best;
    } catch (...) {
        return QChar(0);
    }
}

QChar DetectFileDelimiter(const QString& FileName, const TEncoding* Encoding)
{
    return WithFile(FileName, Encoding, QChar(0), [&](QIODevice* s) { return DetectDelimiter(s, Encoding); });
}

bool DetectHasFieldNames(QIODevice* Stream, const TEncoding* Encoding, QChar Delimiter)
{
    if (Delimiter != u'\t' && Delimiter != u',' && Delimiter != u';')
        return false;
    if (!Encoding || !Stream)
        return false;
    try {
        // Decimal "." and thousands ",": the delimiters examined here are never ".".
        const TFormatSettings numbers;
        TSampleParser parser(Stream->read(kSampleSize), Encoding, Delimiter);
        TVariantArray row;
        // The result is not tested: without a row the loop below finds nothing to refuse and the
        // answer is true.
        parser.Read(row);
        for (const QVariant& value : std::as_const(row)) {
            const QString text = TrimBlanks(value.toString());
            qint64 integer = 0;
            double number = 0;
            // One value that reads as a number or date, or merely starts with a digit, marks the
            // row as data: "id,name" answers true, "id,2nd" false.
            if (TryStrToIntGrouped(text, integer, numbers) || TryStrToFloatGrouped(text, number, numbers)
                || TextToDateTime(text, ntJulianDay).has_value()
                || (!text.isEmpty() && text[0] >= u'0' && text[0] <= u'9'))
                return false;
        }
        return true;
    } catch (...) {
        return true;
    }
}

bool DetectFileHasFieldNames(const QString& FileName, const TEncoding* Encoding, QChar Delimiter)
{
    return WithFile(
        FileName, Encoding, false, [&](QIODevice* s) { return DetectHasFieldNames(s, Encoding, Delimiter); });
}

QChar DetectDecimalSeparator(QIODevice* Stream, const TEncoding* Encoding, QChar Delimiter, bool HasFieldNames)
{
    // Answered before the stream is touched, so its position does not move in this case.
    if (Delimiter == u',')
        return u'.';
    int commaDecimal = 0;
    int dotDecimal = 0;
    try {
        if (Encoding && Stream) {
            const TFormatSettings commaSettings{u',', u'.'};
            const TFormatSettings dotSettings{u'.', u','};
            TSampleParser parser(Stream->read(kSampleSize), Encoding, Delimiter);
            TVariantArray row;
            // The names are read off before the count starts, so they use up none of the 256 rows.
            if (HasFieldNames)
                parser.Read(row);
            double number = 0;
            for (int i = 0; i < kMaxRows && parser.Read(row); ++i) {
                if (IsBlankRow(row))
                    continue;
                for (const QVariant& value : std::as_const(row)) {
                    const QString text = TrimBlanks(value.toString());
                    const qsizetype dot = text.indexOf(u'.');
                    const qsizetype comma = text.indexOf(u',');
                    // With at most one of the signs present, that sign is tried as the decimal
                    // one: "1,5" counts for the comma, "1.5" for the dot, and "15" for neither.
                    if (dot < 0 || comma < 0) {
                        if (comma >= 0 && TryStrToFloatGrouped(text, number, commaSettings))
                            ++commaDecimal;
                        else if (dot >= 0 && TryStrToFloatGrouped(text, number, dotSettings))
                            ++dotDecimal;
                    } else if (dot < comma) {
                        // With both present the later one is the decimal sign: "1.234,5" has its
                        // dot at 1 and its comma at 5.
                        if (TryStrToFloatGrouped(text, number, commaSettings))
                            ++commaDecimal;
                    } else if (TryStrToFloatGrouped(text, number, dotSettings)) {
                        ++dotDecimal;
                    }
                }
            }
        }
    } catch (...) {
    }
    // After an error the counts gathered up to then decide.
    return dotDecimal > commaDecimal ? u'.' : u',';
}

QChar DetectFileDecimalSeparator(
    const QString& FileName, const TEncoding* Encoding, QChar Delimiter, bool HasFieldNames)
{
    // The file has to open even when the delimiter is ",": a missing one answers character 0, not
    // ".".
    return WithFile(FileName, Encoding, QChar(0),
        [&](QIODevice* s) { return DetectDecimalSeparator(s, Encoding, Delimiter, HasFieldNames); });
}
