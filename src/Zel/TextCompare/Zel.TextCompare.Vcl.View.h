#pragma once
// The side-by-side diff control and its parts: the palette every colour of
// it comes from (derived from a background and a text colour, so it fits any
// light or dark look), the flat scroll bar it scrolls with, and the view
// itself: a caption per side, per side a gutter with line numbers, a change
// marker strip and the text with row colours and highlighted inline spans, a
// divider repeating the row colours, and an overview map of every difference
// with the visible part framed. Main thread; owned by its parent.

#include "Zel.TextCompare.h"
#include "Zel.UI.ColorTools.h"

#include <QtWidgets/QWidget>

#include <array>
#include <functional>
#include <vector>

class QTimer;

enum TDiffThemeMode { dtmAuto, dtmLight, dtmDark };
enum TDiffSide { dsLeft, dsRight };

// Start is 1-based in the tab-expanded line.
struct TWrapSeg
{
    int Start = 1;
    int Len = 0;
};

struct TDiffPalette
{
    TColor Back = clWhite;
    TColor Text = clBlack;
    TColor Gutter = clWhite;
    TColor GutterText = clBlack;
    TColor GutterActive = clBlack;
    TColor Header = clWhite;
    TColor HeaderText = clBlack;
    TColor Divider = clBlack;
    TColor Filler = clWhite;
    TColor DeleteBack = clWhite;
    TColor DeleteInline = clWhite;
    TColor InsertBack = clWhite;
    TColor InsertInline = clWhite;
    TColor ModifyBack = clWhite;
    TColor ModifyInline = clWhite;
    TColor InlineText = clBlack;
    TColor CurrentRow = clBlack;
    TColor MapBack = clWhite;
    TColor MapViewport = clBlack;
    TColor ScrollBack = clWhite;
    TColor ScrollThumb = clBlack;
    TColor ScrollThumbHot = clBlack;
    TColor ScrollArrow = clBlack;

    static TDiffPalette From(TColor ABack, TColor AText);
    static TDiffPalette Light();
    static TDiffPalette Dark();
    TColor ColorOf(TDiffLineKind Kind) const;
    TColor InlineColorOf(TDiffLineKind Kind) const;
    friend bool operator==(const TDiffPalette&, const TDiffPalette&) = default;
};

// (R x 299 + G x 587 + B x 114) div 1000 of the RGB value (system colours
// resolved first), 0 .. 255.
int ColorBrightness(TColor Color);
// Per channel (c1 x (100 - Percent) + c2 x Percent) div 100.
TColor MixColors(TColor Color1, TColor Color2, int Percent);

class TDiffScrollBar : public QWidget
{
    Q_OBJECT

public:
    enum TPart { spNone, spLineUp, spLineDown, spThumb, spPageUp, spPageDown };

    explicit TDiffScrollBar(QWidget* parent = nullptr);
    ~TDiffScrollBar() override;

    Qt::Orientation Kind() const { return FKind; }
    void SetKind(Qt::Orientation Value);
    int Min() const { return FMin; }
    void SetMin(int Value);
    int Max() const { return FMax; }
    void SetMax(int Value);
    // A negative page size is stored as 0.
    int PageSize() const { return FPageSize; }
    void SetPageSize(int Value);
    // Clamped to Min .. LargestPosition; a change repaints and fires OnChange.
    int Position() const { return FPosition; }
    void SetPosition(int Value);
    int SmallChange() const { return FSmallChange; }
    void SetSmallChange(int Value) { FSmallChange = Value; }
    int LargeChange() const { return FLargeChange; }
    void SetLargeChange(int Value) { FLargeChange = Value; }
    // Stores and repaints only when one of the four differs.
    void SetColors(TColor ABack, TColor AThumb, TColor AThumbHot, TColor AArrow);
    std::function<void(QObject* Sender)> OnChange;

    // The geometry along the bar's axis.
    int ArrowSize() const;
    int TrackLength() const;
    int LargestPosition() const;
    int ThumbSize() const;
    int ThumbOffset() const;
    QRect PartRect(TPart Part) const;
    TPart HitTest(const QPoint& Pos) const;
    TPart HotPart() const { return FHot; }
    TPart PressedPart() const { return FPressed; }
    // The repeat timer (for tests: its interval and state).
    const QTimer* Repeater() const { return FRepeater; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int Length() const;
    int Along(const QPoint& Pos) const;
    void Step(TPart Part);
    void RepeatTick();
    void Reclamp();

    Qt::Orientation FKind = Qt::Vertical;
    int FMin = 0;
    int FMax = 0;
    int FPosition = 0;
    int FPageSize = 0;
    int FSmallChange = 1;
    int FLargeChange = 1;
    TColor FBack;
    TColor FThumb;
    TColor FThumbHot;
    TColor FArrow;
    TPart FHot = spNone;
    TPart FPressed = spNone;
    int FDragStart = 0;
    int FDragPos = 0;
    QPoint FPointer;          // where the pressed pointer last was
    QTimer* FRepeater = nullptr;
};

class TTextDiffView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString LeftCaption READ LeftCaption WRITE SetLeftCaption)
    Q_PROPERTY(QString RightCaption READ RightCaption WRITE SetRightCaption)
    Q_PROPERTY(bool ShowHeaders READ ShowHeaders WRITE SetShowHeaders)
    Q_PROPERTY(int TabSize READ TabSize WRITE SetTabSize)
    Q_PROPERTY(bool WordWrap READ WordWrap WRITE SetWordWrap)

public:
    explicit TTextDiffView(QWidget* parent = nullptr);
    ~TTextDiffView() override;

    QString LeftCaption() const { return FLeftCaption; }
    void SetLeftCaption(const QString& Value);
    QString RightCaption() const { return FRightCaption; }
    void SetRightCaption(const QString& Value);
    bool ShowHeaders() const { return FShowHeaders; }
    void SetShowHeaders(bool Value);
    // Clamped to 1 .. 32.
    int TabSize() const { return FTabSize; }
    void SetTabSize(int Value);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool Value);

    TTextComparison& Comparison() { return *FComparison; }
    const TTextComparison& Comparison() const { return *FComparison; }
    int FocusedRow() const { return FFocusedRow; }
    void SetFocusedRow(int Value);
    // The side of the last click in the text.
    TDiffSide ActiveSide() const { return FActiveSide; }
    // The first visible row: the vertical bar's position.
    int TopRow() const;
    void SetTopRow(int Value);
    int VisibleRows() const;
    const TDiffPalette& Palette() const { return FPalette; }
    void SetPalette(const TDiffPalette& Value);
    TDiffThemeMode ThemeMode() const { return FThemeMode; }
    void SetThemeMode(TDiffThemeMode Value);
    bool UseStyleColors() const { return FUseStyleColors; }
    void SetUseStyleColors(bool Value);
    TDiffScrollBar* VertScrollBar() const { return FScrollV; }
    TDiffScrollBar* HorzScrollBar() const { return FScrollH; }

    // Runs the comparison (hourglass shown) and keeps the focused line.
    void Recompare();
    // UTF-8 files; the captions become the file names. A file that cannot be
    // read raises, the captions unchanged.
    void LoadFromFiles(const QString& LeftFile, const QString& RightFile);
    void SetTexts(const QString& LeftText, const QString& RightText);
    void SwapSides();
    void GoToFirstDifference();
    void GoToLastDifference();
    void GoToNextDifference();
    void GoToPreviousDifference();
    bool CanGoToFirstDifference() const;
    bool CanGoToNextDifference() const;
    bool CanGoToPreviousDifference() const;
    // 1-based number of the block holding the focused row, 0 when none.
    int CurrentDifference() const;
    void MakeRowVisible(int Row);
    void RefreshTheme();

    // Metrics and layout, for tests and the panel.
    int LineHeight() const { return FLineHeight; }
    int CharWidth() const { return FCharWidth; }
    int HeaderHeight() const { return FHeaderHeight; }
    int GutterWidth() const { return FGutterWidth; }
    int MaxLineChars() const { return FMaxLineChars; }
    QRect BodyRect() const { return FBodyRect; }
    QRect MapRect() const { return FMapRect; }
    QRect PaneRect(TDiffSide Side) const { return FPanes[Side][0]; }
    QRect TextRect(TDiffSide Side) const { return FPanes[Side][3]; }
    // Visual lines of a row (1 unless wrapping).
    int RowLines(int Row) const;
    int WrapCols() const;
    // The line after tab expansion, with the column of each stored position
    // (1-based; one entry more for the position after the last character).
    static QString ExpandTabs(const QString& Line, int TabSize, std::vector<int>* Map = nullptr);
    static std::vector<TWrapSeg> WrapSegments(const QString& Expanded, int Width);

    // Fired after every Recompare and every change of the focused row.
    std::function<void(QObject* Sender)> OnStateChange;
    // Fired when the focused row changes (before OnStateChange).
    std::function<void(QObject* Sender)> OnFocusedRowChange;
    // Runs before the view's own key handling; a handler that sets Handled
    // keeps the key from the view.
    std::function<void(QKeyEvent* Event, bool& Handled)> OnKeyDown;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

private:
    void Measure();
    void LayoutControls();
    void UpdateScrollRanges();
    void RefreshWrapCounts();
    void RecomputeMaxLine();
    int RowHeight(int Row) const;
    int LastTopRow() const;
    void FireStateChange();
    void SetFocusedRowQuietly(int Value);
    void FocusDifference(int Row);
    void PaintSide(class QPainter& P, TDiffSide Side);
    void PaintLine(QPainter& P, const QString& Line, const std::vector<TTextSpan>& Spans,
                   TDiffLineKind Kind, const QRect& TextRect, int Top, int Lines);
    void PaintDivider(QPainter& P);
    void PaintMap(QPainter& P);
    void ScrollHorz(int Pixels);

    TTextComparison* FComparison = nullptr;
    TDiffScrollBar* FScrollV = nullptr;
    TDiffScrollBar* FScrollH = nullptr;
    TDiffPalette FPalette;
    TDiffThemeMode FThemeMode = dtmAuto;
    bool FUseStyleColors = true;
    QString FLeftCaption;
    QString FRightCaption;
    bool FShowHeaders = true;
    int FTabSize = 4;
    int FFocusedRow = -1;
    TDiffSide FActiveSide = dsLeft;
    int FLineHeight = 0;
    int FCharWidth = 0;
    int FHeaderHeight = 0;
    int FGutterWidth = 0;
    int FMaxLineChars = 0;
    bool FWordWrap = false;
    std::vector<int> FRowLines;
    int FWrapCols = -1;
    QRect FBodyRect;
    QRect FMapRect;
    QRect FHeaderRect;
    QRect FDividerRect;
    // Per side: the pane, its gutter, its marker strip and its text area.
    std::array<std::array<QRect, 4>, 2> FPanes;
    bool FUpdating = false;
    bool FMeasured = false;
};
