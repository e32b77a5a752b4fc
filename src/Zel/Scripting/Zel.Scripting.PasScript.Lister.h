#pragma once
// The text listing of a compiled program: for each procedure its name, its
// locals and its instructions with their positions, the statements marked
// with their line and column. For people reading the byte code; the text is
// not meant to be parsed.

#include <QtCore/QString>

struct TPsProgram;

QString PsDisassemble(const TPsProgram& Program);
