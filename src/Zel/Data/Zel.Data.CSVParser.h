#pragma once
// The CSV row parser. Values are separated by the delimiter and may be
// enclosed in double quotes (a doubled quote inside stands for one; line
// breaks inside quotes belong to the value). An empty unquoted value is
// NULL, an empty quoted one the empty string. LF, CR LF and a CR at the end
// end a row; a lone CR inside a line ends only the value. A double quote
// inside an unquoted value refuses the row ("CSV parser error: unexpected
// double-quote character."); the next call reads on. A quote still open at
// the end of the text refuses the row too, naming the line (counted by LF)
// where the value began. The character 0 is
// data, except a run of zeros that reaches the end of the stream, which
// ends the text (clipboard blocks may be padded with zeros).

#include "Zel.Data.TextParser.h"
#include "Zel.System.FastStringBuilder.h"

class TCSVParser : public TTextParser
{
public:
    using TTextParser::TTextParser;

    TVariantArray ReadValues() override;

private:
    // The next character; false at the end of the text.
    bool NextChar(QChar& c)
    {
        if (FPendingZeros == 0 && !FHasPushBack) {
            if (!FBuffer.GetChar(c))
                return false;
            if (c.unicode() != 0)
                return true;
        }
        return NextCharAfterZero(c);
    }
    // A zero just read (c), or characters read ahead while looking past zeros.
    bool NextCharAfterZero(QChar& c);

    TFastStringBuilder FValue;
    TVariantArray FRow;
    // The line being read and the one the open quoted value began on.
    qint64 FLine = 1;
    qint64 FQuoteLine = 0;
    // Zeros read ahead that turned out to be data, and the character after them.
    qint64 FPendingZeros = 0;
    bool FHasPushBack = false;
    QChar FPushBack;
};
