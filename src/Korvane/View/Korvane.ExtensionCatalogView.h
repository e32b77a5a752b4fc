#pragma once
// The "Available extensions" window: the extension catalogue as a grid (one
// row per library: name, what it does, licence, builds) over a details pane
// for the selected row. Download Page... opens the library's page in the
// browser, Refresh List fetches the catalogue again from its address, and
// Locate... asks for the downloaded library file, which ends the window with
// that file and the catalogue's entry point for the load dialog. Rows carry
// their position in the catalogue, so a grid sorted by a column still shows
// and hands on the entry of the row selected. The database lifecycle's
// catalogue question opens it modally (installed by the database dialogs).
// Main thread.

#include "Zel.UI.ViewForm.Vcl.h"

#include <functional>
#include <memory>
#include <vector>

class IOpenDialog;
class TCatalogEntry;
class TDataSource;
class TDLMemDataSet;
class TExtensionCatalog;
class TZelButton;
class TZelDBGrid;
class TZelGroupBox;
class TZelMemo;

class TfrmExtensionCatalog : public TViewForm
{
    Q_OBJECT

public:
    explicit TfrmExtensionCatalog(QWidget* parent = nullptr);
    ~TfrmExtensionCatalog() override;

    // The catalogue's address for Refresh List; empty: the button does nothing.
    const QString& RefreshURL() const { return FRefreshURL; }
    void SetRefreshURL(const QString& Value) { FRefreshURL = Value; }
    // The located file and the entry's entry point, once the window ended with OK.
    const QString& SelectedFileName() const { return FSelectedFileName; }
    const QString& SelectedEntryPoint() const { return FSelectedEntryPoint; }

    // The entry of the current row; null with no rows or an index outside the catalogue.
    const TCatalogEntry* SelectedEntry() const;
    // Client width for the four buttons; height for five rows.
    QSize GetMinimumClientSize() const override;
    // The client height that shows Rows rows of the grid.
    int PreferredClientHeight(int Rows) const;

    void btnDownloadClick();
    void btnLocateClick();
    void btnRefreshClick();

    const TExtensionCatalog& Catalog() const { return *FCatalog; }
    TZelDBGrid* Grid() const { return FGrid; }
    TDLMemDataSet* DataSet() const { return FDataSet.get(); }
    TZelMemo* Details() const { return FDetails; }
    TZelButton* DownloadButton() const { return FDownloadButton; }
    TZelButton* LocateButton() const { return FLocateButton; }
    TZelButton* RefreshButton() const { return FRefreshButton; }
    TZelButton* CloseButton() const { return FCloseButton; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void ApplyLayout();
    // The rows anew from the catalogue, in the grid's sort order; the row
    // of the entry at position Keep becomes current, else the first.
    void FillGrid(int Keep = -1);
    void RowChanged();
    void ShowDetails(const TCatalogEntry& Entry);
    void UpdateButtons();
    // The catalogue's positions in the order of the grid's sort columns.
    std::vector<int> SortedPositions() const;

    std::unique_ptr<TExtensionCatalog> FCatalog;
    std::unique_ptr<TDLMemDataSet> FDataSet;
    TDataSource* FDataSource = nullptr;
    TZelGroupBox* FCatalogBox = nullptr;
    TZelDBGrid* FGrid = nullptr;
    TZelGroupBox* FDetailsBox = nullptr;
    TZelMemo* FDetails = nullptr;
    QWidget* FBottomPanel = nullptr;
    TZelButton* FDownloadButton = nullptr;
    TZelButton* FLocateButton = nullptr;
    TZelButton* FRefreshButton = nullptr;
    TZelButton* FCloseButton = nullptr;
    QString FRefreshURL;
    QString FSelectedFileName;
    QString FSelectedEntryPoint;
    bool FLoaded = false;
};

// Runs the Locate... file dialog, set up with its title, proposed name,
// filter and folder; true when a file was chosen (the dialog's FileName).
// The default executes the dialog; a test answers it instead. nullptr
// restores the default.
using TCatalogFileDialogRunner = std::function<bool(IOpenDialog& Dialog)>;
void SetCatalogFileDialogRunner(TCatalogFileDialogRunner Runner);

// The window over the catalogue at Url, modal, centred on the main window;
// true with the located file and its entry point, false when it was closed.
bool BrowseExtensionCatalogue(const QString& Url, QString& FileName, QString& EntryPoint);
