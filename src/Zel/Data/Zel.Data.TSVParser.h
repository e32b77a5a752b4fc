#pragma once
// The TSV row parser: values separated by TAB whatever Delimiter holds, no
// quoting, no NULL values, the character 0 an ordinary character. LF ends a
// row (a blank LF-only line is skipped), CR ends the value in progress, so
// a blank CR LF line gives one empty value.

#include "Zel.Data.TextParser.h"
#include "Zel.System.FastStringBuilder.h"

class TTSVParser : public TTextParser
{
public:
    TTSVParser(QIODevice* Stream, const TEncoding* Encoding);

    TVariantArray ReadValues() override;

private:
    TFastStringBuilder FValue;
};
