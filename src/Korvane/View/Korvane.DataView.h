#pragma once
// The Data tab's view: the navigator, "Refresh", the progress strip and the
// state label (shown only while it fits) above the grid, or the rows as text;
// JSONB cells shown as their JSON text while the setting asks for it. Across
// each refresh of its view model it keeps the grid's scroll position, put
// back a millisecond after the refresh so the grid has laid its rows out.
// Main thread; owned by the tab's container.

#include "Korvane.GridTabView.h"
#include "Zel.Button.h"

#include <memory>

class QTimer;
class TJsonbVerdictCache;
class TZelDBNavigator;

class TKorvaneDataView : public TKorvaneGridTabView
{
    Q_OBJECT
    Q_PROPERTY(bool ShowJsonbAsText READ ShowJsonbAsText WRITE SetShowJsonbAsText)
    Q_PROPERTY(bool FormatJsonbText READ FormatJsonbText WRITE SetFormatJsonbText)
    Q_PROPERTY(TZelButton* RefreshButton READ RefreshButton)

public:
    explicit TKorvaneDataView(QWidget* parent = nullptr);
    ~TKorvaneDataView() override;

    bool ShowJsonbAsText() const { return FShowJsonbAsText; }
    void SetShowJsonbAsText(bool Value);
    bool FormatJsonbText() const { return FFormatJsonbText; }
    void SetFormatJsonbText(bool Value);
    TZelButton* RefreshButton() const { return FRefreshButton; }
    TZelDBNavigator* Navigator() const { return FNavigator; }
    int SavedScrollPosition() const { return FSavedScroll; }

    Q_INVOKABLE void RefreshBegins(QObject* Sender);
    Q_INVOKABLE void RefreshEnds(QObject* Sender);
    Q_INVOKABLE void RestoreScrollLater(QObject* Sender);
    // The state label stays only while it fits beside the left controls.
    void FitStateLabel();

protected:
    void ApplyShowResults() override;
    void DataStateChanged() override;
    void LoadEnded() override { FitStateLabel(); }
    void resizeEvent(QResizeEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void LayoutControls();
    void UxGuideChanged(QObject* Sender, const QString& PropertyName);
    void BlobDisplayText(TField* Field, bool NeedText, QString& Text, bool& Handled);
    void NavigatorClick(QObject* Sender, int Index, bool& Handled);

    QWidget* FGridResultsPanel;
    QWidget* FTopPanel;
    TZelDBNavigator* FNavigator;
    TZelButton* FRefreshButton;
    QWidget* FProgressGap;
    std::unique_ptr<TJsonbVerdictCache> FVerdicts;
    QTimer* FRestoreTimer = nullptr;
    int FSavedScroll = -1;
    bool FShowJsonbAsText = false;
    bool FFormatJsonbText = false;
};
