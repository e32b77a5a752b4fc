#pragma once
// Reading an XML data packet (as TXMLExporter writes it) into a dataset.
// No entity resolver is set, so no external entity is ever fetched. One
// thread, the caller's.

#include <QtCore/QString>

class QIODevice;
class TDataSet;

// Nothing when the file does not exist or its root is no DATAPACKET. A
// dataset without fields gets one per FIELD ("Unsupported data type " +
// fieldtype for one that makes none); rows match the dataset's fields by
// name when any FIELD names one of them, else by position. A file that is
// not well-formed, or a value its field cannot take, fails the load; the
// records posted before stay.
void LoadDataSetFromXmlDataPacket(TDataSet* DataSet, const QString& FileName);
// The same from the stream's current position (opened for reading).
void LoadDataSetFromXmlDataPacketStream(TDataSet* DataSet, QIODevice& Stream);
