/*
 * Edits a list of objects as rows of a grid, with a button column, keys and a popup menu.
 * AddPropertyEditor builds the widgets and joins them to a TListPropertyHelper, whose dataset
 * presents the list; binding a source opens the dataset at once or when the grid first shows.
 * Buttons and menu entries end in the helper's click methods, as do keys such as Enter.
 * UpdateButtons fits the buttons to selection and clipboard, and the menu copies their state as it
 * opens. MeasureUnbuiltList predicts the same layout's size and has to change along with it.
 */
#include "Zel.ObjectEditor.Vcl.ObjectListProp.Generic.h"

#include "Zel.Binding.Properties.h"
#include "Zel.Button.h"
#include "Zel.ClipTools.h"
#include "Zel.Controls.h"
#include "Zel.Data.DB.h"
#include "Zel.ObjectDataSet.Generic.h"
#include "Zel.ObjectEditor.PickListProp.h"
#include "Zel.ObjectEditor.Vcl.AutoSize.h"
#include "Zel.ObjectEditor.Vcl.PropertyHelper.h"
#include "Zel.Panel.h"
#include "Zel.System.Collections.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.Rtti.h"
#include "Zel.System.ThreadTimer.h"
#include "Zel.UI.Settings.Intf.h"
#include "Zel.UI.Tools.Vcl.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QScopedValueRollback>
#include <QtCore/QSet>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QMenu>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace {

constexpr const char* kUnit = "Zel.ObjectEditor.Vcl.ObjectListProp.Generic";
// The interval of the timer that runs UpdateButtons, which catches selection changes that no
// scroll reports.
constexpr int kButtonsInterval = 100;
constexpr int kDropDownRows = 20;

// A refused check box is taken back: the cell shows the stored value again
// and there is nothing to report.
void PostCheckBoxValue(TDataSet* DataSet)
{
    // Outside an edit there is nothing to post, so a null dataset or one that is only browsing is
    // left as it is.
    if (!DataSet || (DataSet->State() != dsEdit && DataSet->State() != dsInsert))
        return;
    try {
        DataSet->Post();
    } catch (const Exception&) {
        DataSet->Cancel();
    }
}

QObject* SettingsObject()
{
    // Null when the settings object is no QObject or there is none; AddPropertyEditor then leaves
    // out the binding.
    return dynamic_cast<QObject*>(UISettings().get());
}

// Margins of a command button in the button column.
void ListButtonRule(QObject* Target)
{
    auto* button = static_cast<QWidget*>(Target);
    // Only the height is set, since a button aligned to the top takes its width from the column.
    button->resize(button->width(), UxGuide()->GetCommandButtonHeight());
    SetControlMargins(button, UxGuide()->GetSpacingUnrelatedControlsHorz(), 0, 0,
                      UxGuide()->GetSpacingBetweenButtonsVert());
}

// The button column is as wide as its widest caption needs (at least a
// command button's width) and the spacing before it.
int ButtonColumnWidth(const QFont& Font, const QStringList& Captions)
{
    // With a spacing of 10, a command button width of 75 and a widest caption of 80, the button
    // needs max(75, 80 + 20) = 100 and the column 110. With no captions the command button width
    // decides.
    const int spacing = UxGuide()->GetSpacingUnrelatedControlsHorz();
    int width = UxGuide()->GetCommandButtonWidth();
    for (const QString& caption : Captions)
        width = std::max(width, TextAdvance(Font, caption) + 2 * spacing);
    return spacing + width;
}

void ButtonPanelRule(QObject* Target)
{
    auto* panel = static_cast<QWidget*>(Target);
    QStringList captions;
    // Hidden buttons are found as well, so the column does not change width with the Sortable or
    // AllowCopyPaste attributes. MeasureUnbuiltList therefore measures the captions of hidden
    // buttons too.
    for (TZelButton* button : panel->findChildren<TZelButton*>(QString(), Qt::FindDirectChildrenOnly))
        captions.append(button->text());
    panel->resize(ButtonColumnWidth(panel->font(), captions), panel->height());
}

// The list's buttons, top to bottom; the first four always show.
struct TButtonSpec
{
    // One row of the button table. Name goes into the widget's object name, an empty Description
    // means that no hint is set, and Click is the helper method that the button runs.
    const char* Name;
    QString Caption;
    QString Description;
    void (TListPropertyHelper::*Click)();
};

// The order is a contract: SetButtons assigns the buttons by position, and MeasureUnbuiltList
// counts on the optional pairs coming after the first four. The array is never freed, so it stays
// usable until the program ends.
const std::array<TButtonSpec, 8>& ButtonSpecs()
{
    static const auto* specs = new std::array<TButtonSpec, 8> {{
        {"Add", u"Add"_s, u"Add a row at the end."_s, &TListPropertyHelper::AddClick},
        {"Insert", u"Insert"_s, u"Add a row above the current one."_s, &TListPropertyHelper::InsertClick},
        {"Delete", u"Delete"_s, {}, &TListPropertyHelper::DeleteClick},
        {"Modify", u"Modify"_s, {}, &TListPropertyHelper::ModifyClick},
        {"MoveUp", u"Move Up"_s, {}, &TListPropertyHelper::MoveUpClick},
        {"MoveDown", u"Move Down"_s, {}, &TListPropertyHelper::MoveDownClick},
        {"Copy", u"Copy"_s, {}, &TListPropertyHelper::CopyClick},
        {"Paste", u"Paste"_s, {}, &TListPropertyHelper::PasteClick},
    }};
    return *specs;
}

// What the editor will make in Panel, measured as AutoSize measures it: the
// grid (no aligned children, no margins) and the button column (hidden for
// a read-only list), as wide as its rule makes it and as high as its shown
// buttons with their margins.
void MeasureUnbuiltList(TProperty* Property, QWidget* Panel, std::vector<TUnbuiltPart>& Parts)
{
    // The parts are listed in the order grid, button column. A read-only list still reports its
    // column, with no size, because the panel is made and then hidden.
    Parts.push_back({alClient, 0, 0});
    if (ZelPropertyEditors::IsReadOnly(Property)) {
        Parts.push_back({alRight, 0, 0});
        return;
    }
    // Laying text out for eight captions at every measure would cost more
    // than the measures: the width is kept for the last font and metrics.
    struct TWidthCache
    {
        QFont Font;
        // The -1 matches no real spacing or width, so the first measure fills the cache.
        int Spacing = -1;
        int ButtonWidth = -1;
        int Width = 0;
    };
    static auto* cache = new TWidthCache();
    const auto ux = UxGuide();
    const int spacing = ux->GetSpacingUnrelatedControlsHorz();
    const int buttonWidth = ux->GetCommandButtonWidth();
    if (cache->Spacing != spacing || cache->ButtonWidth != buttonWidth || cache->Font != Panel->font()
        || cache->Font.resolveMask() != Panel->font().resolveMask()) {
        QStringList captions;
        for (const TButtonSpec& spec : ButtonSpecs())
            captions.append(spec.Caption);
        *cache = {Panel->font(), spacing, buttonWidth, ButtonColumnWidth(Panel->font(), captions)};
    }
    // These tests have to agree with the visibility set in AddPropertyEditor. A list that is only
    // sortable counts 4 + 2 = 6 buttons, one that also allows copy and paste counts 8, each with
    // the gap below it.
    int shown = 4;
    if (Property && Property->IsTrue(ZelAttributeKeys::Sortable))
        shown += 2;
    if (Property && Property->IsTrue(ZelAttributeKeys::AllowCopyPaste))
        shown += 2;
    Parts.push_back({alRight, cache->Width,
                     shown * (ux->GetCommandButtonHeight() + ux->GetSpacingBetweenButtonsVert())});
}

// The item class's view model with an entry for every published property
// when the class is not declared (as the dataset describes it).
std::unique_ptr<TObjectViewModel> ItemViewModel(TClass ItemClass, const IObjectEditorContextPtr& Context)
{
    std::unique_ptr<TObjectViewModel> viewModel = ObjectEditor()->CreateViewModel(ItemClass, Context);
    // A class with declared entries is left as declared, and a null view model is returned as it
    // is. release() hands each new entry over to the collection.
    if (viewModel && viewModel->Properties().IsEmpty())
        for (const QMetaProperty& p : PublishedProperties(ItemClass))
            viewModel->Properties().Add(TObjectEditor::CreatePropertyFor(p).release());
    return viewModel;
}

} // namespace

// Tells the helper of every field change of the dataset's active record.
class TListFieldLink : public TDataLink
{
public:
    // The link does not own the helper; the helper owns the link and so outlives it.
    explicit TListFieldLink(TListPropertyHelper* Helper) : FHelper(Helper) {}

protected:
    void DataEvent(TDataEvent Event, const TDataEventInfo& Info) override
    {
        // Events other than a field change, and changes that name no field, are dropped here.
        if (Event == deFieldChange && Info.Field)
            FHelper->FieldChange(Info.Field);
    }

private:
    TListPropertyHelper* FHelper;
};

// --- the grid ----------------------------------------------------------------------

TZelListGrid::TZelListGrid(QWidget* parent) : TZelDBGrid(parent) {}

TZelListGrid::~TZelListGrid()
{
    // AddPropertyEditor binds a setting to the grid, and the settings can outlive it, so the
    // binding must go with the grid.
    PropertyBinding().RemoveBindingsForObject(this);
}

void TZelListGrid::SetViewModel(std::unique_ptr<TObjectViewModel> Value)
{
    // Takes ownership and destroys the model held before. BindSource sets it before the dataset
    // opens, so SetupColumn can find the entries when columns are made; a null model only means
    // columns without entry settings.
    FViewModel = std::move(Value);
}

TBaseObjectDataSet* TZelListGrid::ObjectDataSet() const
{
    return qobject_cast<TBaseObjectDataSet*>(DLDataSet());
}

TIndexArray TZelListGrid::GetSelectedIndexes() const
{
    // Returns zero-based row indexes in ascending order, which the move methods and UpdateButtons
    // rely on when they read first() and last(). It is empty for a closed or empty dataset.
    TIndexArray result;
    TDLDataSet* ds = DLDataSet();
    if (!ds || !ds->Active())
        return result;
    const std::vector<TBookmark> selected = SelectedBookmarks();
    if (!selected.empty()) {
        const QSet<TBookmark> wanted(selected.begin(), selected.end());
        const int count = ds->RecordCount();
        // Walking the records and not the bookmarks gives the ascending order and leaves out
        // bookmarks whose record is gone. Record numbers start at 1, so record 3 gives index 2.
        for (int recNo = 1; recNo <= count; ++recNo)
            if (wanted.contains(ds->GetBookmarkForRecNo(recNo)))
                result.append(recNo - 1);
    }
    // With nothing selected the current row counts as the selection, so the buttons work on it
    // without an explicit choice.
    if (result.isEmpty() && !ds->IsEmpty() && ds->RecNo() >= 1)
        result.append(ds->RecNo() - 1);
    return result;
}

void TZelListGrid::SelectIndexes(const TIndexArray& Indexes)
{
    // The old selection goes first, as rows are added to what is selected.
    ClearSelection();
    for (const int index : Indexes)
        SelectRow(index, true);
    HighlightSelectedRows();
}

void TZelListGrid::SetupColumn(int Column, TField* Field, TGridColumnEditor& Editor)
{
    // The base class sets up the column first, and what follows overrides it. A Boolean gets its
    // check box even if the view model has no entry for the field.
    TZelDBGrid::SetupColumn(Column, Field, Editor);
    if (Field->DataType() == ftBoolean) {
        Editor.Kind = TGridColumnEditor::ekCheckBox;
        Editor.OnCheckChange = [this] { CheckBoxChange(); };
    }
    TProperty* entry = FViewModel ? FViewModel->GetPropertyByName(Field->FieldName()) : nullptr;
    if (!entry)
        return;
    if (auto* pick = qobject_cast<TPickListProperty*>(entry)) {
        Editor.Kind = TGridColumnEditor::ekComboBox;
        // An enumeration takes only its names, however it is declared.
        Editor.FixedList = pick->EditorType() != plDropDown;
        Editor.DropDownRows = kDropDownRows;
        Editor.Items = pick->Items()->Lines();
        if (pick->OnGetItems)
            Editor.OnPopup = [this, name = Field->FieldName()](QComboBox* combo) { ComboPopup(combo, name); };
    }
    Editor.ReadOnly = ZelPropertyEditors::IsReadOnly(entry);
}

void TZelListGrid::CheckBoxChange()
{
    // Posts as soon as the box is clicked, without waiting for the user to leave the row.
    PostCheckBoxValue(DataSet());
}

void TZelListGrid::ComboPopup(QComboBox* Combo, const QString& FieldName)
{
    TBaseObjectDataSet* ds = ObjectDataSet();
    TProperty* entry = FViewModel ? FViewModel->GetPropertyByName(FieldName) : nullptr;
    if (!ds || !entry || !entry->OnGetItems)
        return;
    // The handler receives the items now in the combo and may change them; the combo is then
    // refilled from the result.
    QStringList items;
    for (int i = 0; i < Combo->count(); ++i)
        items << Combo->itemText(i);
    // A row being edited hands its unposted values through a copy.
    std::unique_ptr<QObject> pending;
    QObject* source = ds->Current();
    // In browse state the current object is already up to date. The copy is held by pending until
    // the function ends, so the handler must not keep the pointer.
    if (ds->State() == dsEdit || ds->State() == dsInsert) {
        pending = ds->ActiveRecordToObject();
        source = pending.get();
    }
    entry->OnGetItems(nullptr, source, items);
    Combo->clear();
    Combo->addItems(items);
}

// --- the popup entries ----------------------------------------------------------

TListClipboardBarButton::TListClipboardBarButton(TListPropertyHelper* Helper, TZelButton* Button, QObject* parent)
    : TBarItem(parent), FHelper(Helper), FButton(Button)
{
}

// --- the helper -------------------------------------------------------------------

TListPropertyHelper::TListPropertyHelper(QObject* Owner)
    : TPropertyEditorHelper(Owner), FDataSource(new TDataSource(this)),
      FObjectDataSet(new TDLObjectDataSet<QObject>(this)), FFieldLink(std::make_unique<TListFieldLink>(this)),
      FButtonsTimer(new TThreadTimer(this))
{
    // The dataset is attached to the source before the field link is, and the callbacks come after
    // the members they use.
    FDataSource->SetDataSet(FObjectDataSet);
    FFieldLink->SetDataSource(FDataSource);
    FObjectDataSet->AfterScroll = [this](TDataSet* ds) { AfterScroll(ds); };
    FButtonsTimer->SetInterval(kButtonsInterval);
    FButtonsTimer->SetOnTimer(TNotifyEvent::Of<&TListPropertyHelper::Tick>(this));
    FButtonsTimer->SetEnabled(true);
    // The helper is the connection's context, so clipboard changes stop reaching it once it is
    // destroyed.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { ClipboardChanged(); });
}

TListPropertyHelper::~TListPropertyHelper()
{
    // The timer and the scroll callback are switched off first, so closing the dataset below
    // cannot call back into a helper being torn down. The source is released here because a
    // virtual UnbindSource called from the base destructor would no longer reach this class.
    FButtonsTimer->SetEnabled(false);
    FObjectDataSet->AfterScroll = nullptr;
    SetSource(nullptr);
    qDeleteAll(FPopupItems);
    FPopupItems.clear();
    if (FGrid)
        FGrid->SetDataSource(nullptr);
    FFieldLink.reset();
}

void TListPropertyHelper::SetGrid(TZelListGrid* Value)
{
    FGrid = Value;
    if (!Value)
        return;
    // The grid belongs to the container and may be destroyed before the helper. Methods that use
    // it test FGrid for null, and the timer has nothing to update without it.
    connect(Value, &QObject::destroyed, this, [this] {
        FGrid = nullptr;
        FButtonsTimer->SetEnabled(false);
    });
    // The filter is what sees the first Show event, on which a delayed opening depends.
    Value->installEventFilter(this);
}

void TListPropertyHelper::SetClipboardFormat(const QString& Value)
{
    FClipboardFormat = Value;
    // The cached flag depends on the format, so it is worked out again at once. An empty format
    // means no copy and paste.
    ClipboardChanged();
}

void TListPropertyHelper::SetButtons(const QList<TZelButton*>& Buttons)
{
    // Positions follow ButtonSpecs. value() gives null for a missing position, but UpdateButtons
    // tests only the Add button before using the others, so pass the full set or none.
    FAddButton = Buttons.value(0);
    FInsertButton = Buttons.value(1);
    FDeleteButton = Buttons.value(2);
    FModifyButton = Buttons.value(3);
    FMoveUpButton = Buttons.value(4);
    FMoveDownButton = Buttons.value(5);
    FCopyButton = Buttons.value(6);
    FPasteButton = Buttons.value(7);
}

void TListPropertyHelper::BindSource()
{
    if (!Source())
        return;
    // The property is read as a plain QObject pointer and cast to the common list base. If it is
    // null or of another class, the dataset gets no list and stays closed.
    auto* list = qobject_cast<TZelObjectListBase*>(
        Source()->property(PropertyName().toLatin1().constData()).value<QObject*>());
    FObjectDataSet->SetItems(list);
    // ItemClass is asked for after SetItems, so that the model describes the items of the list
    // just set.
    if (FGrid && list)
        FGrid->SetViewModel(ItemViewModel(FObjectDataSet->ItemClass(), FContext));
    ApplyColumnAttributes(FObjectDataSet, FContext);
    // A grid not shown yet (on a page of a dialog not opened so far) loads
    // its rows when it first shows: reading and measuring the rows of every
    // list of a many-paged dialog that the user may never open is most of
    // what binding the dialog costs.
    if (list && FGrid && !FGrid->isVisible())
        FOpenPending = true;
    else if (list)
        FObjectDataSet->Open();
    UpdateButtons();
}

bool TListPropertyHelper::eventFilter(QObject* Watched, QEvent* Event)
{
    // The flag is cleared before the dataset opens, so a second Show event during the loading
    // cannot open it again. The event itself goes on to the base class.
    if (FOpenPending && Watched == FGrid && Event->type() == QEvent::Show) {
        FOpenPending = false;
        FObjectDataSet->Open();
        UpdateButtons();
    }
    return TPropertyEditorHelper::eventFilter(Watched, Event);
}

void TListPropertyHelper::UnbindSource()
{
    // Without this a grid shown later would open a dataset that no longer has a list. The dataset
    // is closed before its items are taken away.
    FOpenPending = false;
    FObjectDataSet->Close();
    FObjectDataSet->SetItems(nullptr);
}

void TListPropertyHelper::Tick(QObject*)
{
    UpdateButtons();
}

void TListPropertyHelper::AfterScroll(TDataSet*)
{
    // The buttons follow once the scroll is over.
    if (FScrollQueued)
        return;
    // A run of scrolls, as in a move of several rows, queues one update. The flag falls before
    // UpdateButtons runs, so a scroll it might cause is queued anew and not lost. The queued call
    // is dropped if the helper is destroyed first.
    FScrollQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        FScrollQueued = false;
        UpdateButtons();
    }, Qt::QueuedConnection);
}

void TListPropertyHelper::ClipboardChanged()
{
    // Kept as a flag because UpdateButtons runs at each timer tick and would otherwise ask the
    // system clipboard again and again.
    FClipboardHasFormat = !FClipboardFormat.isEmpty() && ClipboardHasFormat(FClipboardFormat);
}

void TListPropertyHelper::FieldChange(TField* Field)
{
    // An empty Boolean becomes true, since a check box for a list item has no third state here.
    // This comes before the FPasting test and so holds for pasted rows too.
    if (Field->DataType() == ftBoolean && Field->IsNull()) {
        Field->SetAsBoolean(true);   // reports its own change, which posts
        return;
    }
    TDataSet* ds = FObjectDataSet;
    // PasteClick holds FPasting while the grid fills in fields; posting at each field would store
    // rows that are only half filled.
    if ((ds->State() != dsEdit && ds->State() != dsInsert) || FPasting)
        return;
    // Booleans are written by the check box, whose refusals are not errors.
    if (Field->DataType() == ftBoolean)
        PostCheckBoxValue(ds);
    else
        ds->Post();
}

void TListPropertyHelper::UpdateButtons()
{
    if (!FGrid || !FAddButton)
        return;
    const bool active = FObjectDataSet->Active();
    const bool hasRecords = active && !FObjectDataSet->IsEmpty();
    // Being ascending, the selection is judged by its ends. Of five rows, {0, 3} cannot move up
    // because its first row is at the top, and {2, 4} cannot move down because 4 < 5 - 1 fails:
    // the block moves as a whole or not at all.
    const TIndexArray selection = FGrid->GetSelectedIndexes();
    FAddButton->setEnabled(true);
    FInsertButton->setEnabled(true);
    FDeleteButton->setEnabled(hasRecords);
    FModifyButton->setEnabled(hasRecords);
    FCopyButton->setEnabled(hasRecords);
    FMoveUpButton->setEnabled(!selection.isEmpty() && selection.first() > 0);
    FMoveDownButton->setEnabled(!selection.isEmpty() && selection.last() < FObjectDataSet->RecordCount() - 1);
    FPasteButton->setEnabled(!FClipboardFormat.isEmpty() && FClipboardHasFormat);
}

void TListPropertyHelper::AddOrInsert(bool Append)
{
    if (FReadOnly || !FObjectDataSet->Active())
        return;
    if (Append)
        FObjectDataSet->Append();
    else
        FObjectDataSet->Insert();
    // The new row is posted before it is edited, so that there is a real item in the list for
    // Current to return. If the dialog is not confirmed, or there is no item, the row is deleted
    // again.
    FObjectDataSet->Post();
    QObject* item = FObjectDataSet->Current();
    if (item && ObjectEditor()->EditObject(item, FContext))
        FObjectDataSet->ReloadItems();
    else
        FObjectDataSet->Delete();
}

void TListPropertyHelper::AddClick()
{
    AddOrInsert(true);
}

void TListPropertyHelper::InsertClick()
{
    AddOrInsert(false);
}

void TListPropertyHelper::DeleteClick()
{
    // Which rows go, and the question to the user, are the grid's business; this only keeps a
    // read-only list untouched.
    if (!FReadOnly && FGrid)
        FGrid->PromptDeleteSelectedRows();
}

void TListPropertyHelper::ModifyClick()
{
    if (!FObjectDataSet->Active() || FObjectDataSet->IsEmpty())
        return;
    // Done before Current is read, so that an edit still open in the grid is dealt with before the
    // dialog gets the item.
    FObjectDataSet->CheckBrowseMode();
    QObject* item = FObjectDataSet->Current();
    if (!item)
        return;
    // A read-only list shows its item read-only: no edit reaches it.
    IObjectEditorContextPtr context = FContext;
    bool restore = false;
    if (FReadOnly) {
        if (!context)
            context = std::make_shared<TObjectEditorContext>();
        // The context is shared with its other users, so the read-only mark is lent for the length
        // of the dialog. restore is true only if the mark was off before, and a context that was
        // already read-only stays so.
        restore = !context->GetReadOnly();
        context->SetReadOnly(true);
    }
    bool confirmed = false;
    try {
        // The mark has to come off on both ways out, so an exception restores it and is thrown on.
        confirmed = ObjectEditor()->EditObject(item, context);
    } catch (...) {
        if (restore)
            context->SetReadOnly(false);
        throw;
    }
    if (restore)
        context->SetReadOnly(false);
    if (confirmed)
        FObjectDataSet->ReloadItems();
}

void TListPropertyHelper::MoveUpClick()
{
    if (!FGrid || !FObjectDataSet->Active())
        return;
    TIndexArray indexes = FGrid->GetSelectedIndexes();
    {
        TControlsDisabled disabled(FObjectDataSet);
        // Rows move from the top down, so each one steps into the place its predecessor left.
        // Exchange counts from 1: indexes {2, 3} exchange records 3 and 2, then 4 and 3, and
        // become {1, 2}. If the first row is at the top, nothing moves.
        if (!indexes.isEmpty() && indexes.first() > 0)
            for (int& index : indexes) {
                FObjectDataSet->Exchange(index + 1, index);
                --index;
            }
    }
    // The indexes now hold the new places. The controls are enabled again by the end of the block
    // above, before the selection is put back; then the last moved row becomes current.
    FGrid->SelectIndexes(indexes);
    if (!indexes.isEmpty())
        FObjectDataSet->SetRecNo(indexes.last() + 1);
}

void TListPropertyHelper::MoveDownClick()
{
    if (!FGrid || !FObjectDataSet->Active())
        return;
    TIndexArray indexes = FGrid->GetSelectedIndexes();
    {
        TControlsDisabled disabled(FObjectDataSet);
        // The mirror of MoveUpClick, from the bottom up, as going downwards would carry the same
        // row along. Of five rows, indexes {1, 2} exchange records 3 and 4, then 2 and 3, and
        // become {2, 3}.
        if (!indexes.isEmpty() && indexes.last() < FObjectDataSet->RecordCount() - 1)
            for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
                FObjectDataSet->Exchange(*it + 1, *it + 2);
                ++*it;
            }
    }
    FGrid->SelectIndexes(indexes);
    if (!indexes.isEmpty())
        FObjectDataSet->SetRecNo(indexes.last() + 1);
}

void TListPropertyHelper::CopyClick()
{
    if (FClipboardFormat.isEmpty() || !FGrid)
        return;
    // Nested objects travel even when their columns are hidden.
    const QStringList objects = FObjectDataSet->GetObjectFieldNames();
    FGrid->CopySelection(FClipboardFormat, &objects);
    // Brings the flag up to date at once, so the next UpdateButtons already enables Paste.
    ClipboardChanged();
}

void TListPropertyHelper::PasteClick()
{
    if (FReadOnly || !FGrid)
        return;
    // Set back on each way out, including the early return below and an exception from the grid.
    const QScopedValueRollback pasting(FPasting, true);
    if (FClipboardFormat.isEmpty() || !ClipboardHasFormat(FClipboardFormat) || !FObjectDataSet->Active())
        return;
    // Each pasted row is inserted before the current record, which is then
    // the row just posted: the rows land at the current position in reverse
    // order and are turned round afterwards (also after a failure midway).
    TBaseObjectDataSet* ds = FObjectDataSet;
    // Taken before the paste, as the number of new rows is found later by subtraction. An empty
    // dataset starts at position 0.
    const int before = ds->RecordCount();
    const int at = ds->IsEmpty() ? 0 : std::max(0, ds->RecNo() - 1);
    const auto restoreOrder = [ds, before, at] {
        // A paste that failed may leave a row still being edited; records are not exchanged in
        // that state.
        if (!ds->Active() || ds->State() != dsBrowse)
            return;
        const int pasted = ds->RecordCount() - before;
        if (pasted <= 0)
            return;
        {
            TControlsDisabled disabled(ds);
            // Swaps from both ends to the middle. With 5 rows and record 3 current, at is 2; after
            // 3 pasted rows records 3 and 5 change places and 4 stays. The current record becomes
            // 3, the first pasted row.
            for (int i = 0; i < pasted / 2; ++i)
                ds->Exchange(at + 1 + i, at + pasted - i);
        }
        ds->SetRecNo(at + 1);
    };
    try {
        FGrid->PasteData(FClipboardFormat, false);
    } catch (...) {
        // Rows pasted before the failure stay, in their right order, and the error goes on to the
        // caller.
        restoreOrder();
        throw;
    }
    restoreOrder();
}

bool TListPropertyHelper::IsGridFocused() const
{
    QWidget* focus = QApplication::focusWidget();
    // The focus may be on a child of the view, such as a cell's editor, and that counts as the
    // grid too.
    return FGrid && focus && (focus == FGrid->View() || FGrid->View()->isAncestorOf(focus));
}

void TListPropertyHelper::KeyDown(QKeyEvent* Event)
{
    const int key = Event->key();
    // The keypad flag is masked out, so that Enter on the keypad counts as a key without
    // modifiers.
    const Qt::KeyboardModifiers mods = Event->modifiers() & ~Qt::KeypadModifier;
    TDataSet* ds = FObjectDataSet;
    const bool active = ds->Active();
    const bool editing = active && (ds->State() == dsEdit || ds->State() == dsInsert);
    const bool browsing = active && ds->State() == dsBrowse;
    // Marks the event as consumed before the action runs. Keys that reach no call of this are left
    // for the grid's own handling.
    auto handled = [Event](auto&& action) {
        Event->accept();
        action();
    };
    if (mods == Qt::NoModifier) {
        switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            handled([this] { ModifyClick(); });
            return;
        case Qt::Key_Escape:
            if (editing)
                handled([ds] { ds->Cancel(); });
            return;
        case Qt::Key_Down:
            // Down adds a row only where there is no next one: on record 5 of 5 it does, on 4 of 5
            // the grid just moves. For a closed dataset the key is taken, but AddOrInsert then
            // does nothing.
            if (!active || ds->IsEmpty() || (browsing && ds->RecNo() >= ds->RecordCount()))
                handled([this] { AddClick(); });
            return;
        case Qt::Key_Insert:
            handled([this] { InsertClick(); });
            return;
        case Qt::Key_Delete:
            if (browsing)
                handled([this] { DeleteClick(); });
            return;
        default:
            return;
        }
    }
    if (mods == Qt::ControlModifier && (key == Qt::Key_C || key == Qt::Key_V)) {
        TZelButton* button = key == Qt::Key_C ? FCopyButton : FPasteButton;
        // isHidden asks whether the button itself was hidden, as for a list without copy and
        // paste. isVisible would also be false while a parent is not shown.
        if (FReadOnly || !button || button->isHidden() || !browsing)
            return;
        handled([this, button, key] {
            // The enabled state may be as old as the last timer tick, so it is refreshed before it
            // decides.
            UpdateButtons();
            if (button->isEnabled())
                key == Qt::Key_C ? CopyClick() : PasteClick();
        });
    }
}

void TListPropertyHelper::BuildPopupMenu(TBarManager* BarManager)
{
    if (!FGrid)
        return;
    FPopupMenu = new QMenu(FGrid);
    FPopupMenu->setObjectName(u"pmList"_s + PropertyName());
    // The menu font reaches every QMenu of the program (the settings' menu
    // font follower), this one included.
    BarManager->BeginUpdate();
    const QList<TZelButton*> buttons {FAddButton, FInsertButton, FDeleteButton, FModifyButton,
                                      FMoveUpButton, FMoveDownButton, FCopyButton, FPasteButton};
    for (TZelButton* button : buttons) {
        // The separators make three groups: editing, moving, and the clipboard.
        if (button == FMoveUpButton || button == FCopyButton)
            FPopupMenu->addSeparator();
        auto* item = new TListClipboardBarButton(this, button, FPopupMenu);
        item->SetCaption(button->text());
        // An entry clicks its button, so there is one path for both, and click() does nothing on a
        // disabled button.
        connect(item, &QAction::triggered, button, &QPushButton::click);
        if (button == FDeleteButton)
            LoadBarItemImage(*BarManager, item, u"pngDeleteItem"_s);
        else if (button == FCopyButton)
            LoadBarItemImage(*BarManager, item, u"pngCopy"_s);
        else if (button == FPasteButton)
            LoadBarItemImage(*BarManager, item, u"pngPaste"_s);
        // A hidden Copy or Paste button gets no shortcut text, matching KeyDown, which ignores the
        // keys then.
        if (button == FCopyButton && !button->isHidden())
            item->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
        else if (button == FPasteButton && !button->isHidden())
            item->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
        // Shown in the menu only: the grid's key handler answers the keys
        // while the grid has the focus.
        item->setShortcutContext(Qt::WidgetShortcut);
        FPopupMenu->addAction(item);
        FPopupItems.append(item);
    }
    BarManager->EndUpdate();
    connect(FPopupMenu, &QMenu::aboutToShow, this, [this] { PopupMenuPopup(); });
    FGrid->View()->setContextMenuPolicy(Qt::CustomContextMenu);
    // The view reports the position in its viewport's coordinates, so the viewport does the
    // mapping to the screen.
    connect(FGrid->View(), &QWidget::customContextMenuRequested, FPopupMenu, [this](const QPoint& pos) {
        if (FGrid)
            FPopupMenu->popup(FGrid->View()->viewport()->mapToGlobal(pos));
    });
}

void TListPropertyHelper::PopupMenuPopup()
{
    // Refreshed first, because the entries below copy caption, enabled state and visibility from
    // the buttons.
    UpdateButtons();
    for (TListClipboardBarButton* item : FPopupItems) {
        TZelButton* button = item->Button();
        item->SetCaption(button ? button->text() : QString());
        item->setEnabled(button && button->isEnabled());
        item->setVisible(button && !button->isHidden());
    }
}

// --- the editor -------------------------------------------------------------------

QString RegisterListClipboardFormat(TClass SourceClass, const QString& PropertyName)
{
    // Composes the name only. A property declared as TZelObjectListBase* gives
    // "ZEL_LIST_TZelObjectListBase", so properties of the same declared list class share a format
    // and can exchange rows. If no such class is found, the name is made of the source class and
    // the property and is that property's own.
    const QMetaProperty prop = FindPublishedProperty(SourceClass, PropertyName);
    if (prop.isValid())
        if (const QMetaObject* declared = prop.metaType().metaObject())
            return u"ZEL_LIST_"_s + QString::fromLatin1(declared->className());
    return u"ZEL_LIST_"_s + ClassName(SourceClass) + u"."_s + PropertyName;
}

bool TVclObjectListPropertyEditor::HandlesProperty(const QMetaProperty& PropInfo, TProperty*)
{
    const QMetaObject* type = PropInfo.metaType().metaObject();
    // The flag is tested because enumerations and gadgets can have a meta object too, without
    // being pointers to a QObject.
    return type && (PropInfo.metaType().flags() & QMetaType::PointerToQObject)
           && type->inherits(&TZelObjectListBase::staticMetaObject);
}

void TVclObjectListPropertyEditor::AddPropertyEditor(TClass SourceClass, const QString& PropertyName,
                                                     TProperty* Property, QObject* Container,
                                                     TObjectEditorHelper* Helper)
{
    if (PropertyName.isEmpty())
        throw EAssertionFailed(u"The property name is empty"_s, kUnit);
    QWidget* container = ZelPropertyEditors::RequireWindowed(Container, kUnit);
    auto* helper = new TListPropertyHelper(Helper);

    auto* grid = new TZelListGrid(container);
    grid->setObjectName(u"grd"_s + PropertyName);
    SetControlAlign(grid, alClient);
    SetControlMargins(grid, 0, 0, 0, 0);
    grid->SetDataSource(helper->DataSource());
    if (QObject* settings = SettingsObject())
        PropertyBinding().Add(settings, u"ImmediateEditor"_s, grid, u"ImmediateEditor"_s);
    helper->SetGrid(grid);
    helper->SetContext(Helper->Context());
    grid->SetShowFilter(false);
    grid->SetShowNullValues(false);
    // A double click opens the item like the Modify button, for a read-only list as well, where
    // ModifyClick shows it read-only.
    connect(grid->View(), &QAbstractItemView::doubleClicked, helper, [helper] { helper->ModifyClick(); });
    grid->OnKeyDown = [helper](TZelDBGridDX*, QKeyEvent* event) { helper->KeyDown(event); };

    auto* panel = new TZelPanel(container);
    panel->setObjectName(u"pnl"_s + PropertyName + u"Buttons"_s);
    SetControlAlign(panel, alRight);
    QList<TZelButton*> buttons;
    for (const TButtonSpec& spec : ButtonSpecs()) {
        auto* button = new TZelButton(panel);
        button->setObjectName(u"btn"_s + PropertyName + QString::fromLatin1(spec.Name));
        button->SetCaption(spec.Caption);
        SetControlAlign(button, alTop);
        ZelPropertyEditors::StackTop(button);
        if (!spec.Description.isEmpty())
            SetHintParts(button, spec.Caption, spec.Description);
        connect(button, &QPushButton::clicked, helper, [helper, click = spec.Click] { (helper->*click)(); });
        Helper->Add(button, &ListButtonRule);
        buttons.append(button);
    }
    // Handed over before visibility is set, as the accessors used below return what SetButtons
    // stored.
    helper->SetButtons(buttons);
    Helper->Add(panel, &ButtonPanelRule);

    // A null Property counts as having neither attribute, which leaves the first four buttons.
    const bool sortable = Property && Property->IsTrue(ZelAttributeKeys::Sortable);
    helper->MoveUpButton()->setVisible(sortable);
    helper->MoveDownButton()->setVisible(sortable);
    const bool copyPaste = Property && Property->IsTrue(ZelAttributeKeys::AllowCopyPaste);
    helper->SetClipboardFormat(copyPaste ? RegisterListClipboardFormat(SourceClass, PropertyName) : QString());
    helper->CopyButton()->setVisible(copyPaste);
    helper->PasteButton()->setVisible(copyPaste);
    grid->SetHandlesClipboardKeys(copyPaste);

    helper->UpdateButtons();
    const bool readOnly = ZelPropertyEditors::IsReadOnly(Property);
    // A read-only list has neither button column nor popup menu. Otherwise the menu needs a bar
    // manager for its images, looked up in the top-level window; without one no menu is built.
    if (readOnly)
        panel->hide();
    else if (QWidget* form = container->window())
        if (auto* barManager = form->findChild<TBarManager*>())
            helper->BuildPopupMenu(barManager);
    helper->SetReadOnly(readOnly);
    grid->SetReadOnly(readOnly);
    // The name comes last, when the grid, context, buttons and read-only state that binding works
    // with are in place.
    helper->SetPropertyName(PropertyName);
}

namespace {
const TUnitRegistration unitReg("Zel.ObjectEditor.Vcl.ObjectListProp.Generic", uoRegistrations + 50, [] {
    TObjectEditor::RegisterPropertyEditor(PropertyEditorClass<TVclObjectListPropertyEditor>());
    // The measure is registered together with the grid's class, the first widget that
    // AddPropertyEditor makes in the container.
    RegisterUnbuiltMeasure(PropertyEditorClass<TVclObjectListPropertyEditor>(), &MeasureUnbuiltList,
                           &TZelListGrid::staticMetaObject);
});
} // namespace
