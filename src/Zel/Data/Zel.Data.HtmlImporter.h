#pragma once
// The importer for HTML pages: every table element is a table of the file,
// its tr rows and td/th cells the records and values, a first heading row
// the column names. Works on the page text with the HTML scanner, so badly
// formed pages import as far as their table markup goes.

#include "Zel.Data.DataImporter.h"

#include <QtCore/QList>
#include <QtCore/QStringList>

using TZelHtmlRow = QStringList;

class THtmlImporter : public TZelDataImporter
{
public:
    int GetCount() const override { return int(FRows.size()); }
    void AnalyzeTable() override;
    void LoadFromFile(const QString& FileName) override;
    void LoadFromStream(QIODevice& Stream) override;

    const QList<TZelHtmlRow>& Rows() const { return FRows; }
    const TZelHtmlRow& Headings() const { return FHeadings; }

protected:
    void ImportRecords(TDataSet* DataSet) override;

private:
    void Reset();
    void CollectTables();
    QString TableName(int Index) const;
    int CountOwnRows(int Index) const;
    void ReadRows(int Index);

    QString FText;
    // Per table in document order: the "<" of its tag, and behind its closing tag (1-based).
    QList<int> FStarts;
    QList<int> FEnds;
    bool FCollected = false;
    QList<TZelHtmlRow> FRows;
    TZelHtmlRow FHeadings;
};
