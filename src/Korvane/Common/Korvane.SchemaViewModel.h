#pragma once
// The schema report: a plain-text description of one open database (its
// connection facts, its object counts and one section per table, view and
// virtual table) written from the database's schema model, and the view
// model of the schema tab, which holds the report of the current database
// and writes it again when the current database changes (once, later, for a
// burst of changes) or when a schema model was refreshed (at once, or for a
// large schema later, in slices from the event loop).
// Main thread.

#include "Zel.SQLite3.Metadata.h"
#include "Zel.System.Collections.Common.h"
#include "Zel.UI.ViewModel.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

#include <memory>

class IAsync;
class TMetadataList;

// Every line ends in CR LF. Empty for no model or a model without a
// connection; a failing PRAGMA of the connection passes its error on.
QString BuildSchemaReport(const TDLSQLiteMetadata* Metadata);

// The same report written a few objects at a time, with the same progress
// reports in the same order: the header at construction, then Write until
// it answers true. The model's objects must not change between two calls.
class TSchemaReportWriter
{
public:
    explicit TSchemaReportWriter(const TDLSQLiteMetadata* Metadata);
    ~TSchemaReportWriter();
    TSchemaReportWriter(const TSchemaReportWriter&) = delete;
    TSchemaReportWriter& operator=(const TSchemaReportWriter&) = delete;

    // Writes objects until the report is whole (true) or Enough, asked
    // before each object, answers true (false). An empty Enough writes all.
    bool Write(const std::function<bool()>& Enough);
    // The report so far; whole once Write answered true.
    const QString& Text() const { return FText; }
    // The model or an object not written yet went, or its lists changed
    // length, since the writer started: what it would write is no longer
    // the model's report.
    bool Stale() const;

private:
    void Append(QStringList& Lines);

    QPointer<const TDLSQLiteMetadata> FMetadata;
    bool FHadModel = false;
    QList<QPointer<const TSQLiteTableInfo>> FTables;
    qsizetype FViewCount = 0, FVirtualCount = 0;
    int FNext = 0;
    bool FDone = false;
    QString FText;
};

// The longest a slice of a report written from the event loop runs.
inline constexpr int kReportSliceMs = 20;
// A refreshed model of more objects (tables, views, virtual tables) has
// its report written from the event loop; one of this many or fewer, at once.
inline constexpr qsizetype kReportAtOnceObjects = 500;

class TKorvaneSchemaViewModel : public TViewModel
{
    Q_OBJECT
    Q_PROPERTY(TDLSQLiteMetadata* CurrentMetadata READ CurrentMetadata WRITE SetCurrentMetadata)
    Q_PROPERTY(QString Schema READ Schema WRITE SetSchema)

public:
    Q_INVOKABLE explicit TKorvaneSchemaViewModel(QObject* parent = nullptr);
    ~TKorvaneSchemaViewModel() override;

    // Not owned; a model that goes is no longer current.
    TDLSQLiteMetadata* CurrentMetadata() const { return FCurrentMetadata; }
    // Another model: the report is written again once the calls queued
    // before have run, and once for several changes in a row.
    void SetCurrentMetadata(TDLSQLiteMetadata* Value);
    const QString& Schema() const { return FSchema; }
    void SetSchema(const QString& Value);

    // Writes the report again, whichever model was refreshed: at once, or
    // later in slices when the current model holds more than
    // kReportAtOnceObjects objects.
    Q_INVOKABLE void MetadataAfterRefresh(QObject* Sender);
    // The open databases, not owned: a change of the list as a whole (a
    // database renamed, opened or closed) writes the report again later,
    // so that its header follows the current database's alias.
    void SetMetadataList(TMetadataList* Value);

private:
    void Rebuild();
    void RebuildLater();
    void RebuildIfWanted();
    void WriteSlice();
    void MetadataListChanged(QObject* Sender, QObject* Item, TZelCollectionNotification Action);

    QString FSchema;
    QPointer<TDLSQLiteMetadata> FCurrentMetadata;
    QPointer<TMetadataList> FMetadataList;
    std::shared_ptr<IAsync> FAsync;
    // A later rebuild was asked for and no report was written since.
    bool FRebuildWanted = false;
    // The report written from the event loop, a slice per turn, and its model.
    std::unique_ptr<TSchemaReportWriter> FWriter;
    const TDLSQLiteMetadata* FWriterModel = nullptr;   // compared only
    QString FWriterAlias;
    // The model and alias of the report shown (compared only).
    const TDLSQLiteMetadata* FWrittenModel = nullptr;
    QString FWrittenAlias;
    // Counts the reports begun: a slice that served events finds out
    // whether a newer one began meanwhile.
    quint64 FGeneration = 0;
};
