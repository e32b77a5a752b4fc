#pragma once
// The base form of every window: its placement remembered per key in the
// settings' Placements (88 hexadecimal characters, Zel.UI.BinaryTools),
// restored when it opens; a minimum client size; keeping it inside its
// monitor's work area; a resize band along the left, right and bottom edges
// that resizes the form even where children cover the edge; composited
// drawing while it opens; size limits renewed on "BaseUnits". Monitors are
// QScreens; sizes are client sizes, the frame added where the rule counts
// the outer size. Main thread; owned by its creator.

#include "Zel.UI.BinaryTools.h"

#include <QtCore/QPointer>
#include <QtCore/QSize>
#include <QtWidgets/QWidget>

class QScreen;

enum TFormPosition { poDesigned, poDefaultPosOnly, poOwnerFormCenter };

class TZelForm : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool PersistPlacement READ PersistPlacement WRITE SetPersistPlacement)
    Q_PROPERTY(QString PlacementKey READ PlacementKey WRITE SetPlacementKey)
    Q_PROPERTY(bool PlacementApplied READ PlacementApplied)
    Q_PROPERTY(QSize MinimumClientSize READ GetMinimumClientSize WRITE SetMinimumClientSize)

public:
    explicit TZelForm(QWidget* parent = nullptr);
    ~TZelForm() override;

    void PersistPlacementAs(const QString& Key);
    bool PersistPlacement() const { return FPersistPlacement; }
    void SetPersistPlacement(bool Value);
    // The key, else the form's name; a form named "ViewForm" (any case) has none.
    QString PlacementKey() const;
    void SetPlacementKey(const QString& Value);
    bool PlacementApplied() const { return FPlacementApplied; }
    virtual QSize GetMinimumClientSize() const { return FMinimumClientSize; }
    void SetMinimumClientSize(const QSize& Value);
    // 4 pixels at 96 dpi, more above.
    virtual int GetResizeBandWidth() const;
    TFormPosition Position() const { return FPosition; }
    void SetPosition(TFormPosition Value) { FPosition = Value; }

    void SavePlacement();
    void UpdateSizeConstraints();
    void InstallResizeBand();
    void RemoveResizeBand();
    // Which edges of the band hold the point (global coordinates); the top
    // only for a form without border.
    Qt::Edges InResizeBand(const QPoint& GlobalPos) const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Whether the band covers the top edge too (a form without border).
    virtual bool BandOnAllEdges() const { return false; }

private:
    void CheckPlacement();
    void RestorePlacement();
    void UxGuideChanged(QObject* Sender, const QString& PropertyName);

    QSize FMinimumClientSize;
    bool FPersistPlacement = false;
    QString FPlacementKey;
    bool FRestored = false;
    QString FPlacementValue;
    bool FPlacementApplied = false;
    TFormPosition FPosition = poDefaultPosOnly;
    QPointer<QWindow> FBandWindow;
    bool FBandCursor = false;
};

// Saved placement as a separate object, for forms that are not TZelForms.
class TFormPlacement
{
public:
    TFormPlacement(QWidget* AForm, const QString& AKey) : FForm(AForm), FKey(AKey) {}
    // Reads the text once; applies it (a non-sizeable form keeps its size).
    void Restore();
    void Save();
    bool Applied() const { return FApplied; }

private:
    QPointer<QWidget> FForm;
    QString FKey;
    QString FValue;
    bool FApplied = false;
    bool FRead = false;
};

// 88 characters of the window's placement.
QString WindowPlacementText(const QWidget* Form);
// Decodes and applies a placement text (see the rules in the source); an
// undecodable text, or one whose normal rectangle has no area, does nothing.
void ApplyWindowPlacement(QWidget* Form, const QString& Text, bool KeepSize);
void ApplyMinimumClientSize(QWidget* Form, const QSize& Size);
void FitToWorkArea(QWidget* Form);
QRect FormWorkArea(const QWidget* Form);
// The normal-position rectangle of the placement saved under Key; empty
// when there is none or it does not decode.
QRect SavedNormalRect(const QString& Key);
// The screen with the largest intersection, else the nearest; nullptr
// without screens.
QScreen* MonitorFromRect(const QRect& Rect);
// MulDiv(4, max(dpi, 96), 96).
int ResizeBandWidthFor(int Dpi);
bool IsSizeable(const QWidget* Form);

// Size arithmetic of dialogs built in code (margins as the alignment keeps them).
struct TControlSizeHelper
{
    static int OuterWidth(const QWidget* Control);
    static int OuterHeight(const QWidget* Control);
    static int WidthOverhead(const QWidget* Control, const QWidget* Inner);
    static int HeightOverhead(const QWidget* Control, const QWidget* Inner);
    // left margin + Indent + width of Text + width of "R" + Extra + right margin.
    static int CaptionControlWidth(const QWidget* Control, const QFontMetrics& Metrics, const QString& Text,
                                   int Indent, int Extra);
};
