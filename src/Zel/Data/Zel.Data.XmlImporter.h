#pragma once
// The importer for XML files, by the document's root element: a data
// packet (DATAPACKET, as the XML export writes it) declares its columns and
// is loaded whole by the data packet reader; a cache table (CACHE) is a grid
// of LINE elements holding CELL elements, the first LINE naming the
// columns; in any other document the root's child elements are the rows,
// grouped by name into tables, their attributes and child elements the
// values. No external entity is resolved; entity expansion stays within the
// stream reader's limit. One thread, the caller's.

#include "Zel.Data.DataImporter.h"

#include <QtCore/QStringList>

#include <memory>
#include <vector>

class TXmlImporter : public TZelDataImporter
{
public:
    TXmlImporter();
    ~TXmlImporter() override;

    int GetCount() const override;
    void AnalyzeTable() override;
    void LoadFromFile(const QString& FileName) override;
    void LoadFromStream(QIODevice& Stream) override;

    bool IsDataPacket() const { return FIsDataPacket; }
    // A node of the loaded document (in the unit).
    struct TNode;

protected:
    void ImportRecords(TDataSet* DataSet) override;

private:
    void Reset();
    void Load(QIODevice& Device);
    void ReadPacketColumns(const TNode& Packet);
    void ReadCacheTable(const TNode& Cache);
    void FindRowElements(const TNode& Root);
    // The row's value for a field or column name; false when it has none.
    bool RowValue(const TNode& Row, const QString& Name, QString& Value) const;

    std::unique_ptr<TNode> FDocument;
    QString FFileName;
    std::vector<const TNode*> FRows;
    bool FIsDataPacket = false;
    bool FIsCache = false;
    int FDataPacketRows = 0;
    QStringList FCacheNames;
};
