#pragma once
// Workbooks read back by each format's own reader (Debian's python3-openpyxl,
// python3-odf and python3-xlrd), for the spreadsheet writers' tests: the
// sheet name, every cell's kind, value, number format, fill, font colour and
// wrapping, and the pictures of the drawing part.

#include <QtCore/QJsonObject>
#include <QtCore/QString>

namespace ZelTest {

// The system's interpreter, where Debian's python3-* readers are installed
// (a python3 earlier on the PATH may lack them).
QString DebianPython();

// {"sheet", "rows": [[cell]], "pictures": [...]}; a cell is {"k": empty|text|
// number|bool|date|time|datetime, "v", "fmt" (number format code, "" for
// general), "fill" and "font" (RRGGBB or ""), "wrap"}; a picture {"name",
// "row", "col", "height" and "width" in points, "md5" of the bytes stored,
// "stored": the stored file's extension}. Extension: xlsx, ods or xls.
QJsonObject ReadBack(const QString& Extension, const QString& File);

} // namespace ZelTest
