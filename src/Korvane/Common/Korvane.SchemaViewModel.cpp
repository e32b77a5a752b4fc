#include "Korvane.SchemaViewModel.h"

#include "Korvane.MetadataList.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.SQLGen.h"
#include "Zel.SQLite3.SafePoint.h"
#include "Zel.System.Async.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.UI.Progress.h"

#include <QtCore/QFileInfo>
#include <QtCore/QElapsedTimer>
#include <QtCore/QStringList>
#include <QtCore/QTimer>

using namespace Qt::StringLiterals;

ZEL_REGISTER_CLASS(TKorvaneSchemaViewModel)

namespace {

const QString kSeparator = QString(60, u'-');

QString Q(const QString& name)
{
    return QuoteIdentifier(name);
}

// An object name as shown: main's objects without their schema.
QString N(const QString& name)
{
    return QuoteQualifiedName(RemoveMainSchema(name));
}

void ReportProgress(const QString& text, int position = 0, int count = 0)
{
    Progress()->DoProgress(LoadResString(text), position, count);
}

template<class List, class Name>
QString JoinQuoted(const List& list, Name&& name, const QString& separator)
{
    QStringList parts;
    for (const auto* item : list)
        parts.append(Q(name(item)));
    return parts.join(separator);
}

QString JoinQuoted(const QStringList& names, const QString& separator)
{
    QStringList parts;
    for (const QString& name : names)
        parts.append(Q(name));
    return parts.join(separator);
}

// A line of one column constraint: its name when it has one, then the words.
QString ConstraintLine(const QString& constraintName, const QString& text)
{
    return u"            "_s + (constraintName.isEmpty() ? QString() : Q(constraintName) + u": "_s) + text;
}

QString OnConflict(const QString& clause)
{
    return clause.isEmpty() ? QString() : u" ON CONFLICT "_s + clause;
}

void AddColumns(QStringList& lines, const TZelObjectList<TBaseFieldInfo>& fields, bool withConstraints)
{
    lines.append(u"    Fields: "_s + QString::number(fields.Count()));
    for (const TBaseFieldInfo* field : fields) {
        lines.append(u"        "_s + Q(field->FieldName()) + u": "_s + field->FullSQLType());
        const auto* column = qobject_cast<const TSQLiteFieldInfo*>(field);
        if (!withConstraints || !column)
            continue;
        if (column->Unique())
            lines.append(ConstraintLine(column->UniqueConstraintName(),
                                        u"UNIQUE"_s + OnConflict(column->UniqueConflictClause())));
        if (column->NotNull())
            lines.append(ConstraintLine(column->NotNullConstraintName(),
                                        u"NOT NULL"_s + OnConflict(column->NotNullConflictClause())));
        if (!column->DefaultValue().isEmpty())
            lines.append(ConstraintLine(column->DefaultConstraintName(), u"DEFAULT "_s + QuotedStr(column->DefaultValue())));
        if (!column->CollateValue().isEmpty())
            lines.append(ConstraintLine(column->CollateConstraintName(), u"COLLATE "_s + QuotedStr(column->CollateValue())));
    }
}

void AddTriggers(QStringList& lines, const TZelObjectListBase& triggers)
{
    lines.append(u"    Triggers: "_s + QString::number(triggers.Count()));
    for (const QObject* item : triggers)
        lines.append(u"        "_s + Q(static_cast<const TBaseTriggerInfo*>(item)->TriggerName()));
}

QString ForeignKeyText(const TSQLiteForeignKeyInfo* key)
{
    QString text = Q(key->ConstraintName()) + u" ("_s + JoinQuoted(key->ChildKey()->Lines(), u", "_s) + u") REFERENCES "_s
        + QuoteQualifiedName(key->ParentTableName());
    if (key->ParentKey()->Count() > 0)
        text += u'(' + JoinQuoted(key->ParentKey()->Lines(), u", "_s) + u')';
    if (!key->OnDeleteAction().isEmpty())
        text += u" ON DELETE "_s + key->OnDeleteAction();
    if (!key->OnUpdateAction().isEmpty())
        text += u" ON UPDATE "_s + key->OnUpdateAction();
    if (!key->MatchIdentifier().isEmpty())
        text += u" MATCH "_s + key->MatchIdentifier();
    if (!key->Deferrable().isEmpty()) {
        text += u' ' + key->Deferrable();
        if (!key->Initially().isEmpty())
            text += u' ' + key->Initially();
    }
    return text.trimmed();
}

void AddTable(QStringList& lines, const TSQLiteTableInfo* table)
{
    const QString name = N(table->TableName());
    lines.append(u"Table "_s + name);
    AddColumns(lines, *table->Fields(), true);
    lines.append(u"    Indexes: "_s + QString::number(table->Indexes()->Count()));
    for (const TBaseIndexInfo* index : *table->Indexes()) {
        lines.append(u"        "_s + Q(index->IndexName()) + ((index->Options() & ixUnique) ? u" UNIQUE"_s : QString()));
        for (const TBaseIndexFieldInfo* column : *index->IndexFields()) {
            const auto* sqliteColumn = qobject_cast<const TSQLiteIndexFieldInfo*>(column);
            const QString collation = sqliteColumn ? sqliteColumn->Collate() : QString();
            lines.append(u"            "_s + Q(column->FieldName()) + u' '
                         + (collation.isEmpty() ? QString() : u" COLLATE "_s + collation));
        }
    }
    AddTriggers(lines, *table->Triggers());
    lines.append(u"    Table constraints: "_s);
    lines.append(u"        Primary Key: "_s + table->PrimaryKeyConstraintName());
    lines.append(u"            Fields: "_s
                 + JoinQuoted(*table->PrimaryKeyColumns(),
                              [](const TSQLitePrimaryKeyFieldInfo* c) { return c->FieldName(); }, u";"_s));
    lines.append(u"            On Conflict: "_s + table->PrimaryKeyConflictClause());
    lines.append(u"        Foreign Keys: "_s + QString::number(table->ForeignKeys()->Count()));
    for (const TSQLiteForeignKeyInfo* key : *table->ForeignKeys())
        lines.append(u"          "_s + ForeignKeyText(key));
    lines.append(u"        Unique constraints: "_s + QString::number(table->UniqueConstraints()->Count()));
    for (const TSQLiteUniqueConstraintInfo* unique : *table->UniqueConstraints())
        lines.append(u"            "_s + Q(unique->ConstraintName()) + u" Fields: "_s
                     + JoinQuoted(*unique->Fields(), [](const TSQLiteIndexFieldInfo* c) { return c->FieldName(); }, u";"_s)
                     + OnConflict(unique->ConflictClause()));
    lines.append(u"        Check constraints: "_s + QString::number(table->CheckConstraints()->Count()));
    for (const TSQLiteCheckConstraintInfo* check : *table->CheckConstraints())
        lines.append(u"            "_s + Q(check->ConstraintName()) + u" Expression: "_s + QuotedStr(check->Expression()));
    lines.append(u"Table "_s + name + u" end"_s);
}

void AddView(QStringList& lines, const TSQLiteViewInfo* view)
{
    const QString name = N(view->ViewName());
    lines.append(u"View  "_s + name);
    AddColumns(lines, *view->Fields(), false);
    AddTriggers(lines, *view->Triggers());
    lines.append(u"View  "_s + name + u" end"_s);
}

void AddVirtualTable(QStringList& lines, const TSQLiteVirtualTableInfo* table)
{
    const QString name = N(table->TableName());
    lines.append(u"Virtual Table "_s + name);
    lines.append(u"    Module Name: "_s + QuoteQualifiedName(table->ModuleName()));
    AddColumns(lines, *table->Fields(), false);
    lines.append(u"Virtual Table "_s + name + u" end"_s);
}

qint64 FileSize(const QString& fileName)
{
    const QFileInfo info(fileName);
    return info.exists() ? info.size() : 0;
}

int WholeNumberOr0(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

} // namespace

TSchemaReportWriter::TSchemaReportWriter(const TDLSQLiteMetadata* Metadata) : FMetadata(Metadata)
{
    ReportProgress(u"Refreshing schema"_s);
    TDLSQLiteDatabase* db = Metadata ? Metadata->Database() : nullptr;
    if (!db) {
        FMetadata = nullptr;
        return;
    }
    // The tables counted and written are the user's: the engine's own
    // tables are not, shadow tables are, as in the DDL text.
    for (const TBaseTableInfo* table : *Metadata->Tables())
        if (!table->IsSystemTable())
            FTables.append(static_cast<const TSQLiteTableInfo*>(table));
    QStringList lines;
    lines.append(u"Database: "_s + Q(db->AliasName()));
    lines.append(db->GetDatabaseReadOnly(u"main"_s) ? u"    Connection: read-only"_s : u"    Connection: read-write"_s);
    lines.append(u"    File name: "_s + db->FileName());
    lines.append(u"    File size: "_s + QString::number(FileSize(db->FileName())) + u" bytes"_s);
    lines.append(u"    Page size: "_s + QString::number(WholeNumberOr0(db->QueryFirstValue(u"PRAGMA page_size"_s))));
    lines.append(u"    Encoding: "_s + db->QueryFirstValue(u"PRAGMA encoding"_s));
    lines.append(u"    Auto vacuum: "_s + QString::number(WholeNumberOr0(db->QueryFirstValue(u"PRAGMA auto_vacuum"_s))));
    FHadModel = true;
    FViewCount = Metadata->Views()->Count();
    FVirtualCount = Metadata->VirtualTables()->Count();
    lines.append(u"    Tables: "_s + QString::number(FTables.size()));
    lines.append(u"    Views: "_s + QString::number(Metadata->Views()->Count()));
    lines.append(u"    Virtual Tables: "_s + QString::number(Metadata->VirtualTables()->Count()));
    lines.append(kSeparator);
    Append(lines);
}

TSchemaReportWriter::~TSchemaReportWriter() = default;

bool TSchemaReportWriter::Stale() const
{
    if (!FHadModel || FDone)
        return false;
    if (!FMetadata || FMetadata->Views()->Count() != FViewCount
        || FMetadata->VirtualTables()->Count() != FVirtualCount)
        return true;
    for (qsizetype i = FNext; i < FTables.size(); ++i)
        if (!FTables.at(i))
            return true;
    return false;
}

void TSchemaReportWriter::Append(QStringList& lines)
{
    for (const QString& line : std::as_const(lines)) {
        FText += line;
        FText += u"\r\n";
    }
    lines.clear();
}

bool TSchemaReportWriter::Write(const std::function<bool()>& Enough)
{
    if (FDone)
        return true;
    if (!FMetadata) {
        FDone = true;
        ReportProgress(u"Finished refreshing schema"_s);
        return true;
    }
    QStringList lines;
    const int tableCount = int(FTables.size());
    const int viewCount = int(FViewCount);
    const int virtualCount = int(FVirtualCount);
    // One object per step, in the order of a report written at once: the
    // tables, the views, the virtual tables.
    while (FNext < tableCount + viewCount + virtualCount) {
        if (Enough && Enough())
            return false;
        const int i = FNext++;
        if (i < tableCount) {
            ReportProgress(u"Refreshing table schema"_s, i + 1, tableCount);
            AddTable(lines, FTables.at(i).data());
        } else if (i < tableCount + viewCount) {
            ReportProgress(u"Refreshing view schema"_s, i - tableCount + 1, viewCount);
            AddView(lines, static_cast<const TSQLiteViewInfo*>(FMetadata->Views()->Items(i - tableCount)));
        } else {
            const int v = i - tableCount - viewCount;
            ReportProgress(u"Refreshing virtual table schema"_s, v + 1, virtualCount);
            AddVirtualTable(lines, FMetadata->VirtualTables()->Items(v));
        }
        lines.append(kSeparator);
        Append(lines);
    }
    FDone = true;
    ReportProgress(u"Finished refreshing schema"_s);
    return true;
}

QString BuildSchemaReport(const TDLSQLiteMetadata* Metadata)
{
    TSchemaReportWriter writer(Metadata);
    writer.Write({});
    return writer.Text();
}

TKorvaneSchemaViewModel::TKorvaneSchemaViewModel(QObject* parent) : TViewModel(parent), FAsync(CreateAsync())
{
    SetTitle(LoadResString(u"Schema"_s));
}

TKorvaneSchemaViewModel::~TKorvaneSchemaViewModel()
{
    FWriter.reset();
    SetMetadataList(nullptr);
    FAsync.reset();
}

void TKorvaneSchemaViewModel::SetMetadataList(TMetadataList* Value)
{
    if (FMetadataList == Value)
        return;
    const auto observer = TZelCollectionNotifyEvent::Of<&TKorvaneSchemaViewModel::MetadataListChanged>(this);
    if (FMetadataList)
        FMetadataList->TZelObjectListBase::RemoveObserver(observer);
    FMetadataList = Value;
    if (FMetadataList)
        FMetadataList->TZelObjectListBase::AddObserver(observer);
}

void TKorvaneSchemaViewModel::MetadataListChanged(QObject*, QObject*, TZelCollectionNotification Action)
{
    // A rename reaches the list only as a change of the whole list. The
    // list changes as a whole at every open too: a report that already
    // names the current database's alias is not written again for it.
    if (Action != vnListModified || !FCurrentMetadata)
        return;
    const QString alias = FCurrentMetadata->AliasName();
    // Nor is one being written for it from the event loop (a large
    // schema's, after the refresh that ends the open) begun again.
    if (FWriter && FWriterModel == FCurrentMetadata.data() && FWriterAlias == alias)
        return;
    if (FWrittenModel != FCurrentMetadata.data() || FWrittenAlias != alias)
        RebuildLater();
}

void TKorvaneSchemaViewModel::SetCurrentMetadata(TDLSQLiteMetadata* Value)
{
    if (FCurrentMetadata == Value)
        return;
    FCurrentMetadata = Value;
    NotifyPropertyChanged(u"CurrentMetadata"_s);
    RebuildLater();
}

void TKorvaneSchemaViewModel::SetSchema(const QString& Value)
{
    SetPropertyValue(FSchema, Value, u"Schema"_s);
}

void TKorvaneSchemaViewModel::MetadataAfterRefresh(QObject*)
{
    // A large schema's objects are written from the event loop, a slice per
    // turn: written here, inside the refresh, they held the end of every
    // open of such a file (a fifth of a second for 10,000 tables) with
    // nothing else served meanwhile. The header is still written here: its
    // statements wait for a lock as the refresh's do (an open's, briefly),
    // and fail where the refresh would report it. A small report is whole
    // when the refresh returns.
    const TDLSQLiteMetadata* model = FCurrentMetadata;
    if (model
        && model->Tables()->Count() + model->Views()->Count() + model->VirtualTables()->Count()
            > kReportAtOnceObjects) {
        FRebuildWanted = false;
        FWriter.reset();   // a report begun before the refresh is superseded
        ++FGeneration;
        auto writer = std::make_unique<TSchemaReportWriter>(model);
        FWriterModel = model;
        FWriterAlias = model->AliasName();
        FWriter = std::move(writer);
        FAsync->DoLater(TThreadMethod(this, &TKorvaneSchemaViewModel::WriteSlice), toIfNotQueued);
        return;
    }
    Rebuild();
}

void TKorvaneSchemaViewModel::RebuildLater()
{
    // A rebuild already waiting serves this change too.
    FRebuildWanted = true;
    FAsync->DoLater(TThreadMethod(this, &TKorvaneSchemaViewModel::RebuildIfWanted), toIfNotQueued);
}

void TKorvaneSchemaViewModel::RebuildIfWanted()
{
    // A report written since the request (after a refresh, which comes at
    // the end of every open) already shows what it asked for: a large
    // schema's report is not written twice in a row.
    if (!FRebuildWanted)
        return;
    // A model inside its refresh (whose safe points and last steps serve
    // posted calls) has its objects half rebuilt: the report waits for the
    // refresh's end, which asks for it again.
    if (FCurrentMetadata && ModelRefreshing(FCurrentMetadata)) {
        QTimer::singleShot(kReportSliceMs, this, [this] { RebuildIfWanted(); });
        return;
    }
    FRebuildWanted = false;
    FWriter.reset();
    ++FGeneration;
    FWriterModel = FCurrentMetadata;
    FWriterAlias = FCurrentMetadata ? FCurrentMetadata->AliasName() : QString();
    FWriter = std::make_unique<TSchemaReportWriter>(FCurrentMetadata);
    // The header's statements are a turn of their own: the first slice
    // would make them a slice and a half.
    FAsync->DoLater(TThreadMethod(this, &TKorvaneSchemaViewModel::WriteSlice), toIfNotQueued);
}

void TKorvaneSchemaViewModel::WriteSlice()
{
    if (!FWriter)
        return;
    // The objects written from are the model's: gone or in the middle of a
    // refresh (whose safe points serve posted calls), they are not read. A
    // refresh ends with a report written at once, which ends this one;
    // another current model has a rebuild of its own waiting.
    if (FWriterModel != FCurrentMetadata.data()) {
        FWriter.reset();
        return;
    }
    if (FCurrentMetadata && ModelRefreshing(FCurrentMetadata)) {
        QTimer::singleShot(kReportSliceMs, this, [this] { WriteSlice(); });
        return;
    }
    if (FWriter->Stale()) {
        FWriter.reset();
        RebuildLater();
        return;
    }
    // The progress reports may serve events (an open's strip does), and
    // what they run may write a report at once or start another: the
    // writer is held here meanwhile, and a report begun since wins.
    std::unique_ptr<TSchemaReportWriter> writer = std::move(FWriter);
    const quint64 generation = FGeneration;
    QElapsedTimer slice;
    slice.start();
    // A report that fails leaves the text as it was (the writer goes with the exception).
    const bool done = writer->Write([&] { return slice.elapsed() >= kReportSliceMs; });
    if (generation != FGeneration)
        return;
    if (!done) {
        FWriter = std::move(writer);
        FAsync->DoLater(TThreadMethod(this, &TKorvaneSchemaViewModel::WriteSlice), toIfNotQueued);
        return;
    }
    SetSchema(writer->Text());
    FWrittenModel = FWriterModel;
    FWrittenAlias = FWriterAlias;
}

void TKorvaneSchemaViewModel::Rebuild()
{
    FRebuildWanted = false;
    FWriter.reset();   // superseded
    ++FGeneration;
    const TDLSQLiteMetadata* model = FCurrentMetadata;
    const QString alias = model ? model->AliasName() : QString();
    SetSchema(BuildSchemaReport(FCurrentMetadata));
    FWrittenModel = model;
    FWrittenAlias = alias;
}
