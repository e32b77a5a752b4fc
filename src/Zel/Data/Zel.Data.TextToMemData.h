#pragma once
// Delimited text with a header row into a memory dataset (the grid's paste
// of text): the fields are detected with their types, every record is
// loaded, and the dataset ends on its first record. A failing record stops
// the load with "Line %d: %s"; the pending append is cancelled first. One
// thread, the caller's.

#include <QtCore/QChar>

class QIODevice;
class TDLMemDataSet;
class TEncoding;

void LoadMemDataFromText(TDLMemDataSet* DataSet, QIODevice* Stream, const TEncoding* Encoding, QChar Delimiter,
    QChar DecimalSeparator);
