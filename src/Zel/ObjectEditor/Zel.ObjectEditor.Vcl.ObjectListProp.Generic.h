#pragma once
// The editor of list properties (a TZelObjectListBase descendant): a grid
// over an object dataset of the list, one row per item and one column per
// published property of the item class, beside a column of command buttons
// (Add, Insert, Delete, Modify, Move Up, Move Down, Copy, Paste). Cells are
// written to their items at once; Add, Insert and Modify open the item in
// the object editor's own dialog. Rows travel between lists of the same
// declared type through the clipboard: the usual row formats plus a marker
// format named after that type, without which Paste is not offered.
// The buttons follow the rows through a 100 ms tick and a queued call after
// every scroll of the dataset. Main thread.

#include "Zel.DBGrid.h"
#include "Zel.ObjectEditor.Vcl.h"
#include "Zel.UI.DX.h"

#include <QtCore/QList>
#include <QtCore/QPointer>

#include <memory>

class QComboBox;
class QMenu;
class TBaseObjectDataSet;
class TDataSource;
class TListFieldLink;
class TListPropertyHelper;
class TObjectViewModel;
class TThreadTimer;
class TZelButton;
class TZelPanel;

// The 0-based row indexes of a selection.
using TIndexArray = QList<int>;

// The grid of a list property: the cell editor of each column follows the
// item class's view model (check boxes for Boolean fields, combo boxes for
// pick lists, read-only cells for read-only entries).
class TZelListGrid : public TZelDBGrid
{
    Q_OBJECT

public:
    explicit TZelListGrid(QWidget* parent = nullptr);
    ~TZelListGrid() override;

    TObjectViewModel* ViewModel() const { return FViewModel.get(); }
    void SetViewModel(std::unique_ptr<TObjectViewModel> Value);
    TBaseObjectDataSet* ObjectDataSet() const;

    // The selected rows in ascending order; without a selection the current
    // row alone (none for an empty list).
    TIndexArray GetSelectedIndexes() const;
    void SelectIndexes(const TIndexArray& Indexes);

    void SetupColumn(int Column, TField* Field, TGridColumnEditor& Editor) override;

private:
    // A check box's click posts the row at once; a refused post is dropped.
    void CheckBoxChange();
    // Refills the combo box of FieldName's pick list from its handler, with
    // the row as it stands (a pending edit included).
    void ComboPopup(QComboBox* Combo, const QString& FieldName);

    std::unique_ptr<TObjectViewModel> FViewModel;
};

// A popup entry of a list editor: remembers its button; its shortcut is
// shown, and the key acts only while the list's grid has the focus (the
// grid's key handler runs it), so Ctrl+C and Ctrl+V keep working elsewhere.
class TListClipboardBarButton : public TBarItem
{
    Q_OBJECT

public:
    TListClipboardBarButton(TListPropertyHelper* Helper, TZelButton* Button, QObject* parent);
    TListPropertyHelper* Helper() const { return FHelper; }
    TZelButton* Button() const { return FButton; }

private:
    TListPropertyHelper* FHelper;
    QPointer<TZelButton> FButton;
};

class TListPropertyHelper : public TPropertyEditorHelper
{
    Q_OBJECT

public:
    explicit TListPropertyHelper(QObject* Owner);
    ~TListPropertyHelper() override;

    TZelListGrid* Grid() const { return FGrid; }
    void SetGrid(TZelListGrid* Value);
    TBaseObjectDataSet* ObjectDataSet() const { return FObjectDataSet; }
    TDataSource* DataSource() const { return FDataSource; }
    const IObjectEditorContextPtr& Context() const { return FContext; }
    void SetContext(const IObjectEditorContextPtr& Value) { FContext = Value; }
    const QString& ClipboardFormat() const { return FClipboardFormat; }
    void SetClipboardFormat(const QString& Value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    bool Pasting() const { return FPasting; }
    QMenu* PopupMenu() const { return FPopupMenu; }
    const QList<TListClipboardBarButton*>& PopupItems() const { return FPopupItems; }

    TZelButton* AddButton() const { return FAddButton; }
    TZelButton* InsertButton() const { return FInsertButton; }
    TZelButton* DeleteButton() const { return FDeleteButton; }
    TZelButton* ModifyButton() const { return FModifyButton; }
    TZelButton* MoveUpButton() const { return FMoveUpButton; }
    TZelButton* MoveDownButton() const { return FMoveDownButton; }
    TZelButton* CopyButton() const { return FCopyButton; }
    TZelButton* PasteButton() const { return FPasteButton; }
    void SetButtons(const QList<TZelButton*>& Buttons);

    // The commands behind the buttons, the popup and the keys.
    void AddClick();
    void InsertClick();
    void DeleteClick();
    void ModifyClick();
    void MoveUpClick();
    void MoveDownClick();
    void CopyClick();
    void PasteClick();

    void UpdateButtons();
    // The grid's key handler: a handled key is accepted.
    void KeyDown(QKeyEvent* Event);
    // The popup on BarManager, one entry per button; made the grid's
    // context menu.
    void BuildPopupMenu(TBarManager* BarManager);
    void PopupMenuPopup();
    // The grid's view has the focus.
    bool IsGridFocused() const;
    // A row's field changed: a Boolean never stays null, and the row is
    // posted at once (not during a paste).
    void FieldChange(TField* Field);

protected:
    void BindSource() override;
    void UnbindSource() override;
    // The grid's first showing loads the rows of a list bound while it was hidden.
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void AddOrInsert(bool Append);
    void Tick(QObject* Sender);
    void AfterScroll(TDataSet* DataSet);
    void ClipboardChanged();

    QPointer<TZelListGrid> FGrid;
    TDataSource* FDataSource;
    TBaseObjectDataSet* FObjectDataSet;
    std::unique_ptr<TListFieldLink> FFieldLink;
    IObjectEditorContextPtr FContext;
    TZelButton* FAddButton = nullptr;
    TZelButton* FInsertButton = nullptr;
    TZelButton* FDeleteButton = nullptr;
    TZelButton* FModifyButton = nullptr;
    TZelButton* FMoveUpButton = nullptr;
    TZelButton* FMoveDownButton = nullptr;
    TZelButton* FCopyButton = nullptr;
    TZelButton* FPasteButton = nullptr;
    QString FClipboardFormat;
    // Whether the clipboard holds FClipboardFormat, renewed when the
    // clipboard changes (the tick does not ask the window system).
    bool FClipboardHasFormat = false;
    QMenu* FPopupMenu = nullptr;
    QList<TListClipboardBarButton*> FPopupItems;
    bool FPasting = false;
    bool FReadOnly = false;
    bool FScrollQueued = false;
    // Bound while the grid was not shown: the dataset opens when it shows.
    bool FOpenPending = false;
    TThreadTimer* FButtonsTimer;
};

// The name of the marker format of SourceClass's list property
// PropertyName: "ZEL_LIST_" + the property's declared class, or, when
// SourceClass publishes no object property of that name, "ZEL_LIST_" +
// SourceClass's name + "." + PropertyName.
QString RegisterListClipboardFormat(TClass SourceClass, const QString& PropertyName);

class TVclObjectListPropertyEditor : public TVclPropertyEditor
{
    Q_OBJECT

public:
    // The property's type is an object list class.
    static bool HandlesProperty(const QMetaProperty& PropInfo, TProperty* Property);
    static bool RequiresSeparators() { return true; }
    static int GetHeightUnits(TProperty*) { return 11; }
    static void AddPropertyEditor(TClass SourceClass, const QString& PropertyName, TProperty* Property,
                                  QObject* Container, TObjectEditorHelper* Helper);
};
