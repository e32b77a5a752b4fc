#pragma once
// What every control of the program shares: the platform's alignment
// (Align, margins, padding, AutoSize) applied by one layout of our own,
// vertical centring beside another control, and the application's main
// form. Main thread.
//
// Alignment: a control with an Align other than alNone is laid out by its
// parent's TAlignLayout (made on first use): top, bottom, left and right
// controls, then the client one, each take their side of what remains
// inside the parent's padding; with AlignWithMargins a control keeps its
// margins around it. Within one kind the order is by position (top to
// bottom for top controls, nearest the edge first for the others), which is
// why code that stacks controls gives each a top of (n - 1) x 2000 first.

#include <QtCore/QMargins>
#include <QtWidgets/QLayout>

#include <vector>

class QWidget;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

TAlign ControlAlign(const QWidget* Control);
// Stores the alignment and lays the parent out again.
void SetControlAlign(QWidget* Control, TAlign Value);
bool AlignWithMargins(const QWidget* Control);
void SetAlignWithMargins(QWidget* Control, bool Value);
// The control's margins, 3 on each side until set.
QMargins ControlMargins(const QWidget* Control);
void SetControlMarginsValue(QWidget* Control, const QMargins& Value);
// The space a container keeps free inside its edges for aligned children.
QMargins ControlPadding(const QWidget* Container);
void SetControlPadding(QWidget* Container, const QMargins& Value);
// An AutoSize control is as large as its aligned content needs.
bool ControlAutoSize(const QWidget* Control);
void SetControlAutoSize(QWidget* Control, bool Value);
// Lays out the aligned children of Container now, or, while a
// TRealignBatch lives, when the batch ends.
void RealignControls(QWidget* Container);
// Lays out the aligned children of Container now, also inside a batch, and
// takes Container off the batch's list.
void RealignControlsNow(QWidget* Container);

// A bracket around building a tree of aligned controls whose every step
// would lay its parent out again. While one lives, RealignControls only
// notes its container; when the outermost ends, each noted container still
// alive and not laid out since by RealignControlsNow is laid out once, in
// the order first noted. Main thread.
class TRealignBatch
{
public:
    TRealignBatch();
    ~TRealignBatch();
    TRealignBatch(const TRealignBatch&) = delete;
    TRealignBatch& operator=(const TRealignBatch&) = delete;
};

// Sets Control's top to Other's top + (Other's height - Control's height)
// div 2; nothing when Other is nullptr.
void CenterVertically(QWidget* Control, const QWidget* Other);

// The application's main form: the first form the window factory made
// through the application; nullptr before it and after it is gone.
QWidget* ApplicationMainForm();
void SetApplicationMainForm(QWidget* Form);

// The active control of Control's form: the window's focus widget, which the
// window keeps while it is inactive and gives the keyboard focus when it is
// activated again. SetFormActiveControl makes Control that control (and the
// keyboard focus at once when its form is the active window).
QWidget* FormActiveControl(const QWidget* Control);
void SetFormActiveControl(QWidget* Control, Qt::FocusReason Reason = Qt::OtherFocusReason);

class TAlignLayout : public QLayout
{
    Q_OBJECT

public:
    explicit TAlignLayout(QWidget* parent);
    ~TAlignLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(FItems.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QLayoutItem*> FItems;
};
