#pragma once
// The data grid the product puts on its document tabs: the grid with copy,
// paste and delete, plus the cell editors (an ellipsis button in the
// focused record's cells that have one, and the editor chosen by field
// type and content), the foreign keys of the one table a result shows (a
// column that is a key's single child column picks its value from the
// parent table), and grid-wide alignment. It changes no data itself: each
// editor writes into the current record's field and leaves posting to the
// grid and dataset. Main thread; owned by its parent.

#include "Korvane.MetadataList.h"
#include "Zel.DBGrid.h"
#include "Zel.UI.Grid.Options.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <memory>
#include <vector>

class TField;

// One foreign key of the shown table. ParentTable is qualified with the
// child's schema, the schema the engine looks the parent up in.
struct TForeignKeyData
{
    QStringList ChildColumns;
    QString ParentTable;
    QStringList ParentColumns;
};

class TSQLiteDBGrid : public TZelDBGrid
{
    Q_OBJECT
    Q_PROPERTY(bool ShowEditButtons READ ShowEditButtons WRITE SetShowEditButtons)
    Q_PROPERTY(ZelUIGridOptions::TZelHorzAlignment HorzAlignment READ HorzAlignment WRITE SetHorzAlignment)
    Q_PROPERTY(ZelUIGridOptions::TZelVertAlignment VertAlignment READ VertAlignment WRITE SetVertAlignment)
    Q_PROPERTY(TMetadataList* MetadataList READ MetadataList WRITE SetMetadataList)

public:
    explicit TSQLiteDBGrid(QWidget* parent = nullptr);
    ~TSQLiteDBGrid() override;

    bool ShowEditButtons() const { return FShowEditButtons; }
    void SetShowEditButtons(bool Value);
    TZelHorzAlignment HorzAlignment() const { return FHorzAlignment; }
    void SetHorzAlignment(TZelHorzAlignment Value);
    TZelVertAlignment VertAlignment() const { return FVertAlignment; }
    void SetVertAlignment(TZelVertAlignment Value);
    TMetadataList* MetadataList() const { return FMetadataList; }
    void SetMetadataList(TMetadataList* Value) { FMetadataList = Value; }

    // Opens the editor for the field of the current record: the selector
    // for a foreign-key column, else by type and content (text or JSON,
    // number, image, JSON or hex for a BLOB, image for a graphic); other
    // types have none. A read-only grid opens them read-only and picks no key.
    void EditFieldValue(TField* Field);
    // The record editor on the current record of the grid's dataset; a
    // record viewer for a read-only grid.
    void EditRecord();
    // The field's column is the single child column of a key of the shown
    // table whose parent column is known.
    bool IsForeignKeyField(TField* Field);
    // The selector once per matching key; the chosen value is written.
    void SelectForeignKeyValue(TField* Field);
    // Reads the shown table's keys from the schema models of the field's
    // connection; without a metadata list nothing is read (tried again at
    // the next test).
    void LoadForeignKeys(TField* Field);
    const std::vector<TForeignKeyData>& ForeignKeys() const { return FForeignKeys; }
    bool ForeignKeysInitialized() const { return FForeignKeysInitialized; }
    // On a dataset that can be modified: an edit-button type, a number
    // editor or a foreign key.
    bool HasEditButton(TField* Field);
    // A foreign key or a number editor.
    bool HasCellEditor(TField* Field);
    // The button's click: EditFieldValue of the selected field, unless the
    // filter row has the focus.
    void EditButtonClick();

    // TZelDBGridDX
    void RefreshColumns() override;
    bool CellHasEditButton(TField* Field) override;
    void CellEditButtonClicked(TField* Field) override;
    Qt::Alignment CellAlignment(TField* Field, Qt::Alignment Default) const override;

private:
    // The source column of the field in its table (empty for an expression).
    static QString ColumnOfField(TField* Field);
    void SetupView();

    bool FShowEditButtons = false;
    std::vector<TForeignKeyData> FForeignKeys;
    bool FForeignKeysInitialized = false;
    QPointer<TMetadataList> FMetadataList;   // not owned; a list that goes is none
    TZelVertAlignment FVertAlignment = taVDefault;
    TZelHorzAlignment FHorzAlignment = taDefault;
};
