#pragma once
// The settings every dataset writer shares: the dataset, which records
// (record numbers or bookmarks, in output order), which columns, where
// lossy renderings are reported and who hears of progress. The writers
// themselves derive from TDataSetExporter. One thread, the caller's.

#include "Zel.Data.DbTypes.h"

#include <QtCore/QList>
#include <QtCore/QStringList>

#include <functional>

class TBaseDataSetExporter;
class TDataSet;

using TExportProgressEvent = std::function<void(TBaseDataSetExporter* Sender, qint64 Count)>;

class TBaseDataSetExporter
{
public:
    TBaseDataSetExporter() = default;
    virtual ~TBaseDataSetExporter() = default;
    TBaseDataSetExporter(const TBaseDataSetExporter&) = delete;
    TBaseDataSetExporter& operator=(const TBaseDataSetExporter&) = delete;

    // Not owned; without one an export writes nothing.
    TDataSet* DataSet() const { return FDataSet; }
    void SetDataSet(TDataSet* value) { FDataSet = value; }
    // 1-based record numbers; they win over Bookmarks when both are set.
    const QList<int>& RecordNumbers() const { return FRecordNumbers; }
    void SetRecordNumbers(const QList<int>& value) { FRecordNumbers = value; }
    // Empty: the visible data fields, filled in by the export.
    const QStringList& FieldNames() const { return FFieldNames; }
    void SetFieldNames(const QStringList& value) { FFieldNames = value; }
    const TBookmarkArray& Bookmarks() const { return FBookmarks; }
    void SetBookmarks(const TBookmarkArray& value) { FBookmarks = value; }
    // Not owned, may be nullptr: writers append warnings about lossy values.
    QStringList* ErrorLog() const { return FErrorLog; }
    void SetErrorLog(QStringList* value) { FErrorLog = value; }

    TExportProgressEvent OnProgress;

protected:
    QStringList FFieldNames;

private:
    TDataSet* FDataSet = nullptr;
    QList<int> FRecordNumbers;
    TBookmarkArray FBookmarks;
    QStringList* FErrorLog = nullptr;
};
