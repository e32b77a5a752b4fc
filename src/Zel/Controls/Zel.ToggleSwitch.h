#pragma once
// The toggle switch: a checkable button drawn as a pill-shaped track with a
// round thumb, sized from its font (height = text height, width = 9/5 of
// it), blue when on; no state text inside. The caption sits on the side
// that Alignment names. Main thread; owned by its parent.

#include "Zel.System.Classes.h"
#include "Zel.UI.ColorTools.h"

#include <QtWidgets/QAbstractButton>

enum TZelCaptionAlignment { caLeftJustify, caRightJustify, caCenter };

class TZelToggleSwitch : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(bool Checked READ isChecked WRITE setChecked)

public:
    explicit TZelToggleSwitch(QWidget* parent = nullptr);

    // (h x 9 / 5 rounded, h) for h the font's text height.
    static QSize SwitchSize(const QFont& Font);
    // In a grid cell: the smaller of the text height and the cell height.
    static QSize CellSwitchSize(const QFont& Font, int CellHeight);
    // Content offsets + switch width (+ text gap + caption width when there
    // is a caption); a centred switch raises ERangeError.
    int NaturalWidth() const;

    // caLeftJustify: caption left of the switch; caRightJustify (default):
    // right of it; caCenter: the switch alone, centred.
    TZelCaptionAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TZelCaptionAlignment Value);
    // Tristate: the thumb stands in the middle.
    bool Undetermined() const { return FUndetermined; }
    void SetUndetermined(bool Value);

    // The track's and thumb's colours for a state (the painter's colours).
    static TColor TrackColor(bool On, bool Enabled);
    static TColor ThumbColor(bool Enabled);
    // Thumb margin and diameter for a track height.
    static int ThumbMargin(int TrackHeight);

    QSize sizeHint() const override;

    // Every click of the user (not a change made by code).
    TNotifyEvent OnClick;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect TrackRect() const;

    TZelCaptionAlignment FAlignment = caRightJustify;
    bool FUndetermined = false;
};

// A blend of A at Percent % and B at the rest, each product rounded, each
// channel capped at 255.
TColor BlendPercent(TColor A, TColor B, int Percent);
