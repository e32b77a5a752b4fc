#pragma once
// The grid on which the user deletes rows (and copies and pastes them): the
// data grid with the operations the main window's commands call. The view
// panel recognises it as an input control. Main thread; owned by its parent.

#include "Zel.DBGrid.DX.h"

#include <QtCore/QStringList>

#include <functional>

class TDLMemDataSet;
class TDLSQLiteDatabase;

// Runs Work inside the savepoint Name on Connection (none: Work alone): the
// savepoint is released on success; on an error it is rolled back to when a
// transaction was open before, else the whole transaction is rolled back
// (OnError runs first), and the error is raised again.
void RunInSavepoint(TDLSQLiteDatabase* Connection, const QString& Name, const std::function<void()>& Work,
                    const std::function<void()>& OnError = {});

// Pairs clipboard fields with grid fields: on entry every clipboard field
// and every grid field that is not read-only; on return two lists of equal
// length (emptied: the paste is cancelled).
using TMapFieldsEvent = std::function<void(QObject* Sender, TDataSet* SourceDataSet, TDataSet* DestDataSet,
                                           QStringList& SourceFields, QStringList& DestFields, const QString& Prompt)>;

class TZelDBGrid : public TZelDBGridDX
{
    Q_OBJECT
    Q_PROPERTY(bool ImmediateEditor READ ImmediateEditor WRITE SetImmediateEditor)
    Q_PROPERTY(bool HandlesClipboardKeys READ HandlesClipboardKeys WRITE SetHandlesClipboardKeys)

public:
    explicit TZelDBGrid(QWidget* parent = nullptr);

    // The grid (its owner's key handler) takes Ctrl+C and Ctrl+V itself, so
    // the window's own copy and paste commands leave them alone.
    bool HandlesClipboardKeys() const { return FHandlesClipboardKeys; }
    void SetHandlesClipboardKeys(bool Value) { FHandlesClipboardKeys = Value; }

    // Relayout of every live grid (the display options changed).
    static void RelayoutAll() { TZelDBGridDX::RelayoutAll(); }

    // Deletes the selected rows (bookmarks still valid, in selection order),
    // or the current record when none is selected; only on a dataset that
    // can be modified. A failure midway keeps the rows deleted before it.
    void DeleteSelectedRows();
    // Copies the selected rows (all when all or none are selected) and
    // columns (with ExtraFieldNames appended) in every clipboard format,
    // and under ClipboardFormat as a marker when given.
    void CopySelection(const QString& ClipboardFormat = {}, const QStringList* ExtraFieldNames = nullptr);
    // Inserts the clipboard's rows (the first of "JSON DATASET", "CSV
    // BINARY QUOTED", "CSV BINARY", "CSV" and text), fields paired by name
    // (case ignored) or through OnMapFields, inside the savepoint
    // "korvane_paste_transaction". ClipboardFormat, when given, must be present.
    void PasteData(const QString& ClipboardFormat = {}, bool MapFields = false);
    TMapFieldsEvent OnMapFields;
    // Asks "Delete record?" or "Delete the %d selected records?" (Yes, No).
    void PromptDeleteSelectedRows();

private:
    bool FHandlesClipboardKeys = false;
};
