/*
 * Carries out copying, pasting and deleting of rows on the grid's dataset. Copying turns the
 * selection into bookmarks and field names and passes them to the clipboard writer. Pasting loads
 * the clipboard into an in-memory dataset, pairs its fields with the grid's and inserts row by row
 * inside a savepoint, so that on a database connection a failure undoes the whole paste. Deleting
 * goes through the selected bookmarks one at a time, without a savepoint. Each operation returns
 * quietly when there is no active dataset.
 */
#include "Zel.DBGrid.h"

#include "Zel.ClipData.h"
#include "Zel.ClipTools.h"
#include "Zel.Data.DelimitedDetect.h"
#include "Zel.Data.ImportFromJSON.h"
#include "Zel.Data.MemDataSet.h"
#include "Zel.Data.TextToMemData.h"
#include "Zel.DataSet.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Json.h"
#include "Zel.SQLite3.SQLDataSet.h"
#include "Zel.System.Encoding.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.TextEncoding.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.Tools.Vcl.h"

#include <QtCore/QBuffer>
#include <QtGui/QGuiApplication>

#include <memory>

using namespace Qt::StringLiterals;

// Name goes into the SQL text as it is, so it must be a plain identifier.
void RunInSavepoint(TDLSQLiteDatabase* Connection, const QString& Name, const std::function<void()>& Work,
                    const std::function<void()>& OnError)
{
    // Has to be read before the savepoint is set: in SQLite a savepoint outside a transaction
    // opens one, and the answer would then be true in both cases.
    const bool wasInTransaction = Connection && Connection->InTransaction();
    if (Connection)
        Connection->Execute(u"savepoint "_s + Name);
    try {
        Work();
    } catch (...) {
        // OnError must not raise, as its exception would leave here before the rollback.
        if (OnError)
            OnError();
        // Asked again because SQLite can end a transaction by itself on some errors; the savepoint
        // is then gone and there is nothing left to roll back.
        if (Connection && Connection->InTransaction()) {
            if (wasInTransaction)
                Connection->Execute(u"rollback to savepoint "_s + Name);
            else
                Connection->Rollback();
        }
        throw;
    }
    // Releasing a savepoint that opened the transaction commits it. Inside an outer transaction
    // the changes stay pending until that one ends.
    if (Connection)
        Connection->Execute(u"release savepoint "_s + Name);
}

TZelDBGrid::TZelDBGrid(QWidget* parent) : TZelDBGridDX(parent) {}

void TZelDBGrid::CopySelection(const QString& ClipboardFormat, const QStringList* ExtraFieldNames)
{
    TDLDataSet* ds = DLDataSet();
    if (!ds || !ds->Active())
        return;
    TBookmarkArray bookmarks;
    const std::vector<TBookmark> selected = SelectedBookmarks();
    // An empty bookmark list stands for all rows, so both no selection and a full one leave it
    // empty. With 5 records, 2 selected rows pass 2 bookmarks, while 5 selected rows pass none.
    if (int(selected.size()) != ds->RecordCount())
        bookmarks = TBookmarkArray(selected.begin(), selected.end());
    QStringList fields = SelectedColumnFields();
    if (ExtraFieldNames && !ExtraFieldNames->isEmpty()) {
        // An empty field list stands for all columns. It must be written out before extra names
        // are added, or the copy would shrink to the extra fields alone.
        if (fields.isEmpty())
            for (int i = 0; i < ds->Fields().Count(); ++i)
                fields << ds->Fields()[i]->FieldName();
        for (const QString& name : *ExtraFieldNames)
            if (!fields.contains(name, Qt::CaseInsensitive))
                fields << name;
    }
    CopyRowsToClipboard(ds, bookmarks, fields, ClipboardFormat);
}

namespace {

// The bytes of the first format the clipboard holds, in paste order.
bool ReadPasteBytes(QByteArray& bytes, bool& json)
{
    // A format that is present but holds no bytes is passed over for the next one. json tells
    // PasteData which loader to use.
    for (const QString& format : {u"JSON DATASET"_s, u"CSV BINARY QUOTED"_s, u"CSV BINARY"_s, u"CSV"_s,
                                  u"text/plain"_s})
        if (GetClipboardBytes(format, bytes) && !bytes.isEmpty()) {
            json = format == u"JSON DATASET"_s;
            return true;
        }
    return false;
}

bool IsTextType(TFieldType t)
{
    return t == ftString || t == ftMemo || t == ftWideString || t == ftWideMemo;
}

bool IsDateTimeType(TFieldType t)
{
    return t == ftDate || t == ftTime || t == ftDateTime;
}

} // namespace

void TZelDBGrid::PasteData(const QString& ClipboardFormat, bool MapFields)
{
    TDLDataSet* ds = DLDataSet();
    if (!ds || !ds->Active())
        return;
    // The given format only decides whether to paste at all. The data still comes from the first
    // usable format in ReadPasteBytes.
    if (!ClipboardFormat.isEmpty() && !ClipboardHasFormat(ClipboardFormat))
        return;
    QByteArray bytes;
    bool json = false;
    if (!ReadPasteBytes(bytes, json))
        return;
    // A dataset of another class has no connection here; RunInSavepoint then runs the inserts
    // alone, and rows posted before a failure are not rolled back.
    auto* sql = qobject_cast<TDLSQLDataSet*>(ds);
    TDLSQLiteDatabase* connection = sql ? sql->Database() : nullptr;

    TWaitCursor wait;
    const std::unique_ptr<TEncoding> encoding = DetectBytesEncoding(bytes.constData(), bytes.size());
    TDLMemDataSet source;
    // The buffer reads from bytes without owning it, so bytes must stay unchanged while the stream
    // is in use.
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    if (json) {
        LoadDataSetFromJsonStream(&source, stream, [connection](const QString& text) {
            return connection ? TextToJsonb(connection, text) : QByteArray();
        });
    } else {
        // Both detectors read from the stream, hence the seek back to the start after each. The
        // delimiter comes first because the search for the decimal separator needs it.
        const QChar delimiter = DetectDelimiter(&stream, encoding.get());
        stream.seek(0);
        const QChar decimal = DetectDecimalSeparator(&stream, encoding.get(), delimiter, true);
        stream.seek(0);
        LoadMemDataFromText(&source, &stream, encoding.get(), delimiter, decimal);
    }
    if (!source.Active())
        source.Open();

    QStringList sourceNames, destNames;
    for (int i = 0; i < source.Fields().Count(); ++i)
        sourceNames << source.Fields()[i]->FieldName();
    for (int i = 0; i < ds->Fields().Count(); ++i)
        if (!ds->Fields()[i]->ReadOnly())
            destNames << ds->Fields()[i]->FieldName();
    if (MapFields) {
        // The handler edits both name lists in place; entries at the same index form a pair.
        if (OnMapFields)
            OnMapFields(this, &source, ds, sourceNames, destNames,
                        u"Please review the field mapping for the Paste operation:"_s);
    } else {
        // Keeps the clipboard's spelling on both sides: source ID, Name, Note against id, name
        // gives ID, Name. Clipboard fields without a partner are left out.
        QStringList paired;
        for (const QString& name : sourceNames)
            for (const QString& dest : destNames)
                if (name.compare(dest, Qt::CaseInsensitive) == 0) {
                    paired << name;
                    break;
                }
        sourceNames = paired;
        destNames = paired;
    }
    // Lists of unequal length are cut to the shorter one, so 3 and 2 names give 2 pairs. Zero
    // means that nothing matched or the mapping was emptied, and nothing is inserted.
    const qsizetype pairs = std::min(sourceNames.size(), destNames.size());
    if (pairs == 0)
        return;

    // Inserts name only the paired fields; the dataset's own setting comes back afterwards.
    const bool insertNulls = sql && sql->InsertNulls();
    const bool refreshAfterPost = sql && sql->RefreshAfterPost();
    // Runs on success and on failure alike, as both settings belong to the dataset and would
    // otherwise outlast the paste.
    auto restore = [&] {
        if (sql) {
            sql->SetInsertNulls(insertNulls);
            sql->SetRefreshAfterPost(refreshAfterPost);
        }
    };
    // After a rollback the dataset is read again, so no undone row stays on screen.
    auto refresh = [ds] {
        try {
            ds->Refresh();
        } catch (const Exception&) {
            // the paste's own error is the one to report
        }
    };
    try {
        RunInSavepoint(
            connection, u"korvane_paste_transaction"_s,
            [&] {
                try {
                    if (sql) {
                        sql->SetInsertNulls(true);
                        sql->SetRefreshAfterPost(false);
                    }
                    // Declared inside the try block, so it is destroyed before the handler below
                    // cancels the insert.
                    TControlsDisabled disabled(ds);
                    for (source.First(); !source.Eof(); source.Next()) {
                        ds->Insert();
                        for (qsizetype i = 0; i < pairs; ++i) {
                            TField* from = source.FieldByName(sourceNames[i]);
                            TField* to = ds->FieldByName(destNames[i]);
                            // The collected names exclude read-only fields, but the mapping
                            // handler can change the list.
                            if (to->ReadOnly())
                                continue;
                            if (from->IsNull())
                                to->Clear();
                            else if (IsTextType(from->DataType()) && IsDateTimeType(to->DataType()))
                                to->SetAsString(from->AsString());   // an unreadable date raises
                            else
                                to->SetAsVariant(from->AsVariant());
                        }
                        ds->Post();
                    }
                } catch (...) {
                    // A row that failed halfway is still being inserted; it is dropped before
                    // RunInSavepoint rolls back the rows already posted.
                    if (ds->State() == dsInsert)
                        ds->Cancel();
                    restore();
                    throw;
                }
                restore();
            });
    } catch (...) {
        // Comes after RunInSavepoint has finished its rollback, so the reread sees the restored
        // rows.
        refresh();
        throw;
    }
    ds->Refresh();
}

void TZelDBGrid::DeleteSelectedRows()
{
    TDLDataSet* ds = DLDataSet();
    if (!ds || !ds->Active() || !ds->CanModify())
        return;
    // Taken before the first delete, so the loop works on a fixed list even if the selection
    // changes with the rows.
    const std::vector<TBookmark> rows = SelectedBookmarks();
    {
        TControlsDisabled disabled(ds);
        if (rows.empty()) {
            if (!ds->IsEmpty())
                ds->Delete();
        } else {
            // Each bookmark is tested just before use, since a row may have gone since it was
            // selected; such rows are skipped.
            for (const TBookmark& b : rows)
                if (ds->BookmarkValid(b) && ds->TryGotoBookmark(b))
                    ds->Delete();
        }
    }
    // Not reached when a delete raises, so the selection is left uncleared in that case.
    ClearSelection();
}

void TZelDBGrid::PromptDeleteSelectedRows()
{
    TDLDataSet* ds = DLDataSet();
    if (!ds || !ds->Active() || !ds->CanModify() || ds->IsEmpty())
        return;
    // With 0 or 1 rows selected the singular question is asked, 0 meaning the current record; 3
    // rows give "Delete the 3 selected records?".
    const int n = int(SelectedBookmarks().size());
    const QString question = n > 1 ? u"Delete the %1 selected records?"_s.arg(n) : u"Delete record?"_s;
    if (MessageDlg(question, mtConfirmation, TMsgDlgButtons{mbYes, mbNo}) == mrYes)
        DeleteSelectedRows();
}
