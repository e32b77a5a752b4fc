#pragma once
// The one exception class of engine failures and of what a connection reports
// about itself, and the texts its message is built from: the program's wording
// of every result code, the one-line excerpt at the error position and the
// shortened statement. Plain functions, re-entrant, any thread.

#include "Zel.System.Exceptions.h"

#include <QtCore/QString>

class ESQLiteException : public ECustomException
{
public:
    using ECustomException::ECustomException;

    // 1-based character position of the failing token in the statement; 0 when unknown.
    int ErrorOffset() const { return FErrorOffset; }
    void SetErrorOffset(int value) { FErrorOffset = value; }
    int ErrorLength() const { return FErrorLength; }
    void SetErrorLength(int value) { FErrorLength = value; }

private:
    int FErrorOffset = 0;
    int FErrorLength = 0;
};

// 0, 100 and 101.
constexpr bool IsSQLiteSuccess(int code) { return code == 0 || code == 100 || code == 101; }

QString ResultCodeText(int code);
// 1-based position of the character that starts at byte byteCount of text's
// UTF-8 form; 0 when the offset falls outside it.
int ByteOffsetToCharPos(const QString& text, int byteCount);
int TokenLengthAt(const QString& text, int pos);
// "Error at line %d, column %d of the statement:" and the excerpt.
QString ErrorPositionText(const QString& text, int pos);
// The first five lines of sql, trimmed, "..." appended when lines were dropped.
QString LimitSQLLines(const QString& sql);
