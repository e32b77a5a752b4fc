/*
 * Hands stream and encoding to the character buffer and releases it.
 */
#include "Zel.Data.TextParser.h"

TTextParser::TTextParser(QIODevice* Stream, const TEncoding* Encoding) : FBuffer(Stream, Encoding) {}

TTextParser::~TTextParser() = default;
