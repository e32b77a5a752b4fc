#pragma once
// The program's query builder control: the builder with a "main." switch
// under its metadata tree (ShowDatabasePrefix, kept as
// QueryBuilder.ShowDatabasePrefix), the column widths and pane sizes of the
// key/value settings (QueryBuilder.*), colours from the skin, and the hook
// that lets the host add items to every menu (OnPopupMenuCompleted). Its
// settings are read when it is made and written on changes, as the view
// polls, and when it goes. Main thread.

#include "Zel.QueryBuilder.Base.h"
#include "Zel.System.Classes.h"
#include "Zel.UI.Fonts.h"

#include <functional>

class TZelToggleSwitch;

class TZelQueryBuilder : public TQueryBuilderBase
{
    Q_OBJECT
    Q_PROPERTY(bool ShowDatabasePrefix READ ShowDatabasePrefix WRITE SetShowDatabasePrefix)
    Q_PROPERTY(QString DatabasePrefixCaption READ DatabasePrefixCaption WRITE SetDatabasePrefixCaption)
    Q_PROPERTY(QString DatabasePrefixHint READ DatabasePrefixHint WRITE SetDatabasePrefixHint)
    Q_PROPERTY(TFont* GridFont READ GridFontRef WRITE SetGridFontRef)
    Q_PROPERTY(TFont* TreeFont READ TreeFontRef WRITE SetTreeFontRef)
    Q_PROPERTY(TFont* TableFont READ TableFontRef WRITE SetTableFontRef)

public:
    using TPopupMenuCompleted = std::function<void(TZelQueryBuilder* Builder, QWidget* Pane, QWidget* Control, QMenu* Menu)>;

    explicit TZelQueryBuilder(QWidget* parent = nullptr);
    ~TZelQueryBuilder() override;

    bool ShowDatabasePrefix() const { return FShowDatabasePrefix; }
    void SetShowDatabasePrefix(bool Value);
    const QString& DatabasePrefixCaption() const { return FDatabasePrefixCaption; }
    void SetDatabasePrefixCaption(const QString& Value);
    const QString& DatabasePrefixHint() const { return FDatabasePrefixHint; }
    void SetDatabasePrefixHint(const QString& Value);
    TZelToggleSwitch* DatabasePrefixCheckBox() const { return FDatabasePrefixCheckBox; }

    TFont* GridFontRef() const { return FGridFont; }
    void SetGridFontRef(const TFont* Value);
    TFont* TreeFontRef() const { return FTreeFont; }
    void SetTreeFontRef(const TFont* Value);
    TFont* TableFontRef() const { return FTableFontRef; }
    void SetTableFontRef(const TFont* Value);

    // Raises "Syntax provider is not specified" or "Metadata provider is not specified" without them.
    void RefreshMetadata() override;
    void ResizeColumns();
    void SaveColumnWidths();
    void SaveSplitterPositions();
    void RestoreColumnsPaneHeight();
    // Keeps the columns pane between usable bounds of the page.
    void EnforceColumnsPaneBounds();
    void UpdateColors();

    TPopupMenuCompleted OnPopupMenuCompleted;
    TNotifyEvent OnShowDatabasePrefixChanged;

protected:
    void resizeEvent(QResizeEvent* Event) override;
    bool event(QEvent* Event) override;

private:
    void RestoreColumnWidths();
    void RestoreSplitterPositions();
    void CreateDatabasePrefixCheckBox();
    void UxGuideChanged(QObject* Sender, const QString& Name);

    bool FShowDatabasePrefix = false;
    QString FDatabasePrefixCaption;
    QString FDatabasePrefixHint;
    TZelToggleSwitch* FDatabasePrefixCheckBox = nullptr;
    int FLastSavedTreeWidth = 0;
    int FLastSavedColumnsPaneHeight = 0;
    int FForcedPaneHeight = 0;
    QString FLastSavedColumnWidths;
    bool FExpressionWidthRestored = false;
    bool FEnforcingPaneBounds = false;
    TFont* FGridFont;
    TFont* FTreeFont;
    TFont* FTableFontRef;
};
