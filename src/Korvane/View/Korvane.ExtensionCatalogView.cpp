/*
 * Shows a window that lists the catalogue's extensions with the details of the current one, and
 * hands back the file and entry point the user settles on. The catalogue owns the entries; the
 * in-memory dataset holds their texts in sorted order, with each entry's catalogue position in a
 * hidden Index field that leads from a row back to its entry. FillGrid rebuilds those rows after
 * the first load, a change of sorting and a refresh. Moving between rows runs RowChanged through
 * AfterScroll, which brings the details and buttons up to date. BrowseExtensionCatalogue wraps all
 * this in one modal call.
 */
#include "Korvane.ExtensionCatalogView.h"

#include "Korvane.DataPopup.Intf.h"
#include "Korvane.ExtensionCatalog.h"
#include "Korvane.GridTools.Vcl.h"
#include "Korvane.OpenExportedFile.h"
#include "Zel.Button.h"
#include "Zel.DBGrid.h"
#include "Zel.Data.DB.h"
#include "Zel.Data.MemDataSet.h"
#include "Zel.GroupBox.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.Memo.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Services.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.OpenDialog.Intf.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QUrl>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>

#include <algorithm>
#include <numeric>

using namespace Qt::StringLiterals;

namespace {

// The runner is created at first use and never deleted, so it can be used at any point of start-up
// or shutdown. It starts empty, which makes btnLocateClick run the real dialog.
TCatalogFileDialogRunner& FileDialogRunner()
{
    static auto* runner = new TCatalogFileDialogRunner();
    return *runner;
}

// Name is the key that FieldByName looks up and stays untranslated; only Title goes through the
// resource strings.
template<class F>
TField* AddColumn(TDataSet* DataSet, const QString& Name, int Size, const QString& Title)
{
    TField* field = DataSet->AddField(std::make_unique<F>(), Name, Size);
    field->SetDisplayLabel(LoadResString(Title));
    return field;
}

TZelGroupBox* MakeBox(QWidget* Parent, const QString& Name, const QString& Title)
{
    auto* box = new TZelGroupBox(Parent);
    box->setObjectName(Name);
    box->setTitle(u" "_s + LoadResString(Title) + u" "_s);
    box->setFocusPolicy(Qt::NoFocus);
    // Its own layout replaces the one the group box starts with.
    delete box->layout();
    // A layout constructed with a widget installs itself there, provided the widget has none yet,
    // so the old one has to be gone by now.
    new QVBoxLayout(box);
    return box;
}

TZelButton* MakeButton(QWidget* Parent, const QString& Name, const QString& Caption)
{
    auto* button = new TZelButton(Parent);
    button->setObjectName(Name);
    button->SetAutoWidth(true);
    button->SetCaption(LoadResString(Caption));
    button->setFixedHeight(UxGuide()->GetCommandButtonHeight());
    return button;
}

// The hourglass while a refresh blocks, put back however it ends.
struct TWaitCursor
{
    // Override cursors form a stack, so each push needs exactly one pop. Copying is ruled out
    // because a copy would pop a second time.
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

} // namespace

void SetCatalogFileDialogRunner(TCatalogFileDialogRunner Runner)
{
    FileDialogRunner() = std::move(Runner);
}

// Builds the window around an empty dataset; the list itself is read at the first showEvent. The
// steps at the end depend on their order, as the row handler uses the details and buttons and the
// height calculation uses the bottom panel.
TfrmExtensionCatalog::TfrmExtensionCatalog(QWidget* parent)
    : TViewForm(parent), FCatalog(std::make_unique<TExtensionCatalog>()),
      FDataSet(std::make_unique<TDLMemDataSet>())
{
    setObjectName(u"frmExtensionCatalog"_s);
    setWindowTitle(LoadResString(u"Available extensions"_s));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);
    const auto ux = UxGuide();
    setFont(ux->GetMainFont());
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    FDataSet->setObjectName(u"CatalogDataSet"_s);
    AddColumn<TWideStringField>(FDataSet.get(), u"Name"_s, 60, u"Name"_s);
    AddColumn<TWideStringField>(FDataSet.get(), u"Summary"_s, 300, u"What it does"_s);
    AddColumn<TWideStringField>(FDataSet.get(), u"License"_s, 60, u"Licence"_s);
    AddColumn<TWideStringField>(FDataSet.get(), u"Platforms"_s, 30, u"Builds"_s);
    // Holds the entry's position in the catalogue, which differs from the row number once the grid
    // is sorted.
    AddColumn<TIntegerField>(FDataSet.get(), u"Index"_s, 0, u"Index"_s)->SetVisible(false);
    FDataSet->Open();
    FDataSource = new TDataSource(this);
    FDataSource->setObjectName(u"CatalogDataSource"_s);
    FDataSource->SetDataSet(FDataSet.get());

    auto* main = new QVBoxLayout(this);
    const int mh = ux->GetSpacingDialogBoxMarginHorz(), mv = ux->GetSpacingDialogBoxMarginVert();
    // The bottom margin is zero because the button panel brings its own vertical margins, set in
    // ApplyLayout.
    main->setContentsMargins(mh, mv, mh, 0);
    main->setSpacing(ux->GetSpacingRelatedControlsVert());

    FCatalogBox = MakeBox(this, u"gbCatalog"_s, u"Extensions"_s);
    FGrid = new TZelDBGrid(FCatalogBox);
    FGrid->setObjectName(u"grdCatalog"_s);
    SetUpResultListGrid(FGrid);
    FGrid->StretchColumn = 1;
    FGrid->ShowCellHints = true;
    FGrid->SetCellSelect(false);
    FGrid->SetDataSource(FDataSource);
    // The rows are put in the sorted order here; the in-memory rows have no query to sort.
    FGrid->OnSortingChanged = [this](TZelDBGridDX*) {
        // The position is read before FillGrid closes the dataset, so the same entry stays current
        // in its new place. Minus one stands for no current entry.
        const TCatalogEntry* current = SelectedEntry();
        FillGrid(current ? FDataSet->FieldByName(u"Index"_s)->AsInteger() : -1);
    };
    FGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The service is looked up at each click; without it, or without a menu, nothing opens.
        if (const auto popup = FindService<IKorvaneDataPopup>())
            if (QMenu* menu = popup->GetPopupMenu())
                menu->popup(FGrid->mapToGlobal(at));
    });
    FCatalogBox->layout()->addWidget(FGrid);
    main->addWidget(FCatalogBox, 1);

    FDetailsBox = MakeBox(this, u"gbDetails"_s, u"Details"_s);
    FDetails = new TZelMemo(FDetailsBox);
    FDetails->setObjectName(u"memDetails"_s);
    FDetails->setReadOnly(true);
    FDetails->SetWordWrap(true);
    FDetails->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FDetailsBox->layout()->addWidget(FDetails);
    main->addWidget(FDetailsBox);

    FBottomPanel = new QWidget(this);
    FBottomPanel->setObjectName(u"pnlBottom"_s);
    auto* bottom = new QHBoxLayout(FBottomPanel);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(ux->GetSpacingRelatedControlsHorz());
    FDownloadButton = MakeButton(FBottomPanel, u"btnDownload"_s, u"Download Page..."_s);
    FLocateButton = MakeButton(FBottomPanel, u"btnLocate"_s, u"Locate..."_s);
    FLocateButton->setDefault(true);
    FRefreshButton = MakeButton(FBottomPanel, u"btnRefresh"_s, u"Refresh List"_s);
    FCloseButton = MakeButton(FBottomPanel, u"btnClose"_s, u"Close"_s);
    FCloseButton->SetModalResult(mrCancel);
    FCloseButton->SetCancel(true);
    bottom->addStretch(1);
    for (TZelButton* button : {FDownloadButton, FLocateButton, FRefreshButton, FCloseButton})
        bottom->addWidget(button);
    main->addWidget(FBottomPanel);

    connect(FDownloadButton, &QPushButton::clicked, this, &TfrmExtensionCatalog::btnDownloadClick);
    connect(FLocateButton, &QPushButton::clicked, this, &TfrmExtensionCatalog::btnLocateClick);
    connect(FRefreshButton, &QPushButton::clicked, this, &TfrmExtensionCatalog::btnRefreshClick);
    // Inside the modal loop the button's modal result ends the window.
    connect(FCloseButton, &QPushButton::clicked, this, [this] {
        if (!InModalLoop())
            close();
    });
    // Escape closes the window even where a control would take the key for itself.
    FGrid->View()->installEventFilter(this);
    FDetails->installEventFilter(this);

    // Set only now that the details and buttons exist, since RowChanged uses them. The dataset is
    // still empty, so UpdateButtons starts with both entry buttons disabled.
    FDataSet->AfterScroll = [this](TDataSet*) { RowChanged(); };
    UpdateButtons();

    // This has to come before the sizing below, because PreferredClientHeight reads the bottom
    // panel's height, which is fixed here.
    ApplyLayout();
    // A saved placement, restored when the window shows, stands over this size.
    resize(120 * ux->GetHorzBaseUnits(), 34 * ux->GetVertBaseUnits());
    resize(width(), PreferredClientHeight(12));
    PersistPlacementAs(u"ExtensionCatalog"_s);
}

// The dataset is a member and is destroyed before the base class deletes the child grid and data
// source. The grid therefore lets go of it first, and the handlers that call into this form are
// cleared.
TfrmExtensionCatalog::~TfrmExtensionCatalog()
{
    FDataSet->AfterScroll = nullptr;
    FGrid->OnSortingChanged = nullptr;
    FGrid->SetDataSource(nullptr);
}

// Leads from the current row to its catalogue entry, or gives null when there is no row. The
// pointer goes into the catalogue, so callers use it within one command and don't store it.
const TCatalogEntry* TfrmExtensionCatalog::SelectedEntry() const
{
    if (!FDataSet->Active() || FDataSet->IsEmpty())
        return nullptr;
    const int index = FDataSet->FieldByName(u"Index"_s)->AsInteger();
    // A refresh can change the number of entries before the rows are filled again. With six
    // entries left, a row still holding position 8 gives null instead of reading past the end.
    if (index < 0 || index >= FCatalog->Count())
        return nullptr;
    return &FCatalog->GetItems(index);
}

// Wide enough for the four buttons side by side, with one spacing counted per button, and high
// enough for the parts added up for five grid rows.
QSize TfrmExtensionCatalog::GetMinimumClientSize() const
{
    int width = 2 * UxGuide()->GetSpacingDialogBoxMarginHorz();
    for (const TZelButton* button : {FDownloadButton, FLocateButton, FRefreshButton, FCloseButton})
        width += button->sizeHint().width() + FBottomPanel->layout()->spacing();
    return {width, PreferredClientHeight(5)};
}

// Adds up the window from top to bottom: margin, the grid box's frame, the grid header, the rows,
// the details box at the nine-unit minimum that ApplyLayout keeps, and the button panel. The
// panel's height must already be fixed.
int TfrmExtensionCatalog::PreferredClientHeight(int Rows) const
{
    const auto ux = UxGuide();
    const auto* main = static_cast<const QBoxLayout*>(layout());
    // What the box around the grid and the grid's own header take.
    const int boxChrome = FCatalogBox->sizeHint().height() - FGrid->sizeHint().height();
    const int header = FGrid->View()->horizontalHeader()->sizeHint().height();
    return main->contentsMargins().top() + boxChrome + header + Rows * ux->GetTextBoxHeight() + main->spacing()
           + 9 * ux->GetVertBaseUnits() + main->spacing()
           + FBottomPanel->height();
}

// Runs at construction, on show and at each resize, because the details height follows the
// window's: a height of 600 gives 240, unless nine vertical base units are more.
void TfrmExtensionCatalog::ApplyLayout()
{
    const auto ux = UxGuide();
    const int v = ux->GetSpacingSmallestSpaceBetweenControlsVert();
    FBottomPanel->setFixedHeight(ux->GetCommandButtonHeight() + 2 * v);
    FBottomPanel->layout()->setContentsMargins(0, v, 0, v);
    // Two fifths of the window: an entry's details run to a dozen lines,
    // which a quarter of it would hide behind a scroll bar.
    FDetailsBox->setFixedHeight(std::max(height() * 2 / 5, 9 * ux->GetVertBaseUnits()));
}

void TfrmExtensionCatalog::showEvent(QShowEvent* event)
{
    TViewForm::showEvent(event);
    ApplyLayout();
    // Only the first show reads the catalogue; showing the window again keeps the rows and the
    // current one.
    if (FLoaded)
        return;
    FLoaded = true;
    // The message stays in the details as long as the catalogue has no entries, because RowChanged
    // leaves the text alone when no row is current.
    if (!FCatalog->Load())
        FDetails->setPlainText(LoadResString(u"The extension list could not be read."_s));
    FillGrid();
}

void TfrmExtensionCatalog::resizeEvent(QResizeEvent* event)
{
    TViewForm::resizeEvent(event);
    ApplyLayout();
}

bool TfrmExtensionCatalog::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(Event);
        // Escape with a modifier goes on to the control. Clicking the Close button, instead of
        // closing directly, takes the same way out in and outside the modal loop; returning true
        // keeps the key from the control.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            FCloseButton->click();
            return true;
        }
    }
    return TViewForm::eventFilter(Watched, Event);
}

// Returns every catalogue position once, in display order; the catalogue itself is not rearranged.
// With the names b, a, B at positions 0, 1, 2, ascending order gives 1, 0, 2 and descending 0, 2,
// 1, as equal names keep their catalogue order.
std::vector<int> TfrmExtensionCatalog::SortedPositions() const
{
    std::vector<int> order(std::size_t(FCatalog->Count()));
    std::iota(order.begin(), order.end(), 0);
    const auto& sort = FGrid->SortItems();
    if (sort.empty())
        return order;
    // A field not named here gives an empty text for every entry, so it counts as a tie and the
    // next sort column decides.
    const auto text = [this](int position, const QString& field) {
        const TCatalogEntry& e = FCatalog->GetItems(position);
        if (field == u"Name"_s)
            return e.Name();
        if (field == u"Summary"_s)
            return e.Summary();
        if (field == u"License"_s)
            return e.License();
        if (field == u"Platforms"_s)
            return e.PlatformText();
        return QString();
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        for (const auto& item : sort) {
            // The first sort column that differs decides; later ones only break ties.
            const int c = text(a, item.FieldName).compare(text(b, item.FieldName), Qt::CaseInsensitive);
            if (c != 0)
                return item.Descending ? c > 0 : c < 0;
        }
        // Full ties must answer false, since the sort requires a strict ordering.
        return false;
    });
    return order;
}

// Rebuilds all rows in the grid's sort order. Keep is a catalogue position, not a row number; when
// no entry has it, the first row becomes current.
void TfrmExtensionCatalog::FillGrid(int Keep)
{
    // Filling moves the current row at each Append, and RowChanged would then read rows whose
    // Index is not set yet.
    FDataSet->AfterScroll = nullptr;
    {
        TControlsDisabled disabled(FDataSet.get());
        FDataSet->Close();
        FDataSet->Open();
        // Zero means not found, as record numbers count from 1. With the order 2, 0, 1 and Keep 0,
        // the second row added matches and keepRow becomes 2.
        int keepRow = 0;
        for (const int position : SortedPositions()) {
            const TCatalogEntry& e = FCatalog->GetItems(position);
            FDataSet->Append();
            FDataSet->FieldByName(u"Name"_s)->SetAsString(e.Name());
            FDataSet->FieldByName(u"Summary"_s)->SetAsString(e.Summary());
            FDataSet->FieldByName(u"License"_s)->SetAsString(e.License());
            FDataSet->FieldByName(u"Platforms"_s)->SetAsString(e.PlatformText());
            FDataSet->FieldByName(u"Index"_s)->SetAsInteger(position);
            FDataSet->Post();
            if (position == Keep)
                keepRow = FDataSet->RecNo();
        }
        if (keepRow > 0)
            FDataSet->SetRecNo(keepRow);
        else
            FDataSet->First();
    }
    FDataSet->AfterScroll = [this](TDataSet*) { RowChanged(); };
    // The moves above went unreported, so the details and buttons are brought up to date by hand.
    RowChanged();
}

// Without a current entry the details keep their text, such as the load error, while the buttons
// are still updated.
void TfrmExtensionCatalog::RowChanged()
{
    if (const TCatalogEntry* entry = SelectedEntry())
        ShowDetails(*entry);
    UpdateButtons();
}

// Builds the text line by line and leaves out what the entry doesn't state, so no label stands
// without a value. The empty strings become blank lines between the parts.
void TfrmExtensionCatalog::ShowDetails(const TCatalogEntry& Entry)
{
    QStringList lines{Entry.Summary(), QString()};
    if (!Entry.Publisher().isEmpty())
        lines << LoadResString(u"Published by %s"_s, {Entry.Publisher()});
    if (!Entry.License().isEmpty())
        lines << LoadResString(u"Licence: %s"_s, {Entry.License()});
    if (!Entry.LicenseNote().isEmpty())
        lines << Entry.LicenseNote();
    if (!Entry.FileName().isEmpty())
        lines << LoadResString(u"Look for: %s"_s, {Entry.FileName()});
    if (!Entry.RunsHere())
        lines << QString()
              << LoadResString(u"There is no %s build of this extension. Korvane can only load extensions of its "
                               u"own architecture."_s,
                               {ThisPlatformText()});
    if (!Entry.Notes().isEmpty())
        lines << QString() << Entry.Notes();
    if (!FCatalog->Updated().isEmpty())
        lines << QString() << LoadResString(u"List updated %s"_s, {FCatalog->Updated()});
    FDetails->setPlainText(lines.join(u'\n'));
}

// Locate needs only a current row, even for an entry with no build for this platform; the download
// button also needs a page to open.
void TfrmExtensionCatalog::UpdateButtons()
{
    const TCatalogEntry* entry = SelectedEntry();
    FDownloadButton->setEnabled(entry && !entry->PageToOpen().isEmpty());
    FLocateButton->setEnabled(entry != nullptr);
}

void TfrmExtensionCatalog::btnDownloadClick()
{
    const TCatalogEntry* entry = SelectedEntry();
    if (!entry)
        return;
    // The catalogue comes from outside: only a web page goes to the browser.
    const QString page = entry->PageToOpen();
    // Strict parsing makes a malformed address invalid, where Qt's default mode would try to
    // correct it.
    if (IsWebAddress(page))
        OpenDesktopUrl(QUrl(page, QUrl::StrictMode));
}

// Lets the user point to the extension's file on disk and ends the window with it. Nothing is
// loaded here; the path and the entry point are only kept for the caller.
void TfrmExtensionCatalog::btnLocateClick()
{
    const TCatalogEntry* entry = SelectedEntry();
    if (!entry)
        return;
    const IOpenDialogRef dialog = GetService<IOpenDialog>();
    dialog->SetIsSaveDialog(false);
    dialog->SetTitle(LoadResString(u"Look for: %s"_s, {entry->FileName()}));
    dialog->SetFileName(entry->FileName());
    dialog->SetDefaultExt(u"so"_s);
    dialog->SetFilter(LoadResString(u"SQLite extensions"_s) + u" (*.so)|*.so|"_s + LoadResString(u"All files"_s)
                      + u" (*.*)|*.*"_s);
    dialog->SetOptions(dialog->GetOptions() | ofPathMustExist | ofFileMustExist);
    if (const auto values = KeyValueSettings())
        dialog->SetInitialDir(values->GetValues(u"LastExtensionDirectory"_s));
    // A runner that has been set stands in for the dialog and gets it fully prepared, so it can
    // read the options and set the file name.
    const bool chosen = FileDialogRunner() ? FileDialogRunner()(*dialog) : dialog->Execute();
    // A cancelled dialog leaves the window open with its earlier result untouched.
    if (!chosen || dialog->GetFileName().isEmpty())
        return;
    // Both results are stored before the modal result ends the loop, because the caller reads them
    // on mrOk.
    FSelectedFileName = dialog->GetFileName();
    FSelectedEntryPoint = entry->EntryPoint();
    SetModalResult(mrOk);
}

void TfrmExtensionCatalog::btnRefreshClick()
{
    if (FRefreshURL.isEmpty())
        return;
    QString error;
    bool refreshed = false;
    {
        // The inner block ends the hourglass before either message box appears.
        TWaitCursor wait;
        refreshed = FCatalog->Refresh(FRefreshURL, error);
    }
    if (refreshed) {
        // No position is handed on, because after a refresh the old one may belong to another
        // entry. When the refresh fails, the rows are not refilled.
        FillGrid();
        MessageDlg(LoadResString(u"The extension list is up to date (%s)."_s, {FCatalog->Updated()}), mtInformation,
                   {mbOK});
    } else {
        MessageDlg(error, mtWarning, {mbOK});
    }
}

// Runs the window modally over the active one. FileName and EntryPoint are written only when a
// file was chosen, so on false the caller's values are unchanged.
bool BrowseExtensionCatalogue(const QString& Url, QString& FileName, QString& EntryPoint)
{
    TfrmExtensionCatalog form(QApplication::activeWindow());
    form.setWindowFlag(Qt::Dialog);
    form.SetPosition(poOwnerFormCenter);
    form.SetRefreshURL(Url);
    if (form.ShowModal() != mrOk)
        return false;
    FileName = form.SelectedFileName();
    EntryPoint = form.SelectedEntryPoint();
    return true;
}
