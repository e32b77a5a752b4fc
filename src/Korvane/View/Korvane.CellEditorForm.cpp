/*
 * Builds the frame that the cell editor windows share and places it by hand, without Qt layouts.
 * The constructor sets up font, placement key and an empty button column; buttons, status panels
 * and a file drop target are added to it afterwards. Each resize calls the virtual Layout, where a
 * window can call LayoutFrame and hand the height it returns to EditArea for its own control.
 * ButtonColumnWidth and StatusBarHeight feed both of these, so frame and edit area agree on where
 * the column and the bar begin.
 */
#include "Korvane.CellEditorForm.h"

#include "Zel.Button.h"
#include "Zel.StatusBar.h"
#include "Zel.System.Classes.h"
#include "Zel.UI.DragDrop.h"
#include "Zel.UI.Fonts.Vcl.h"
#include "Zel.UI.Scaling.h"
#include "Zel.UI.Settings.Intf.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QLabel>

TCellEditorForm::TCellEditorForm(const QString& placementName, bool resizable, QWidget* parent)
    : TViewForm(parent)
{
    setObjectName(placementName);
    Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    if (resizable)
        flags |= Qt::WindowMaximizeButtonHint;
    setWindowFlags(flags);
    if (const auto settings = UISettings(); settings && settings->GetApplicationFont())
        setFont(FontToQFont(*settings->GetApplicationFont()));
    SetPlacementKey(placementName);
    SetPersistPlacement(true);
    FButtonColumn = new QWidget(this);
}

TZelButton* TCellEditorForm::AddButton(const QString& caption, const QString& name, const QString& hint,
                                       int modalResult)
{
    auto* b = new TZelButton(caption, FButtonColumn);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->SetModalResult(modalResult);
    b->SetCancel(modalResult == mrCancel);
    // Tab order is chained from the previous button, so it follows the order of the AddButton
    // calls, the same order in which LayoutFrame stacks them.
    if (!FButtons.isEmpty())
        setTabOrder(FButtons.last(), b);
    FButtons.append(b);
    return b;
}

TCellEditorForm::TTextButtons TCellEditorForm::AddTextButtons(int okModalResult)
{
    TTextButtons b;
    b.Load = AddButton(QStringLiteral("Load"), QStringLiteral("LoadButton"), QStringLiteral("Load text from file"));
    b.Save = AddButton(QStringLiteral("Save"), QStringLiteral("SaveButton"), QStringLiteral("Save text to file"));
    b.Clear = AddButton(QStringLiteral("Clear"), QStringLiteral("ClearButton"), QStringLiteral("Clear text"));
    b.OK = AddButton(QStringLiteral("OK"), QStringLiteral("OKButton"), QStringLiteral("Save changes and close"),
                     okModalResult);
    b.Cancel = AddButton(QStringLiteral("Cancel"), QStringLiteral("CancelButton"),
                         QStringLiteral("Close without saving"), mrCancel);
    return b;
}

QLabel* TCellEditorForm::AddStatusPanel(const QString& sample)
{
    // The bar is created with the first panel. A window that adds none keeps a null FStatusBar,
    // and StatusBarHeight then answers 0.
    if (!FStatusBar)
        FStatusBar = new TZelStatusBar(this);
    return FStatusBar->AddPanel(QFontMetrics(font()).horizontalAdvance(sample));
}

int TCellEditorForm::ButtonColumnWidth() const
{
    int widest = FMinWidest;
    for (const TZelButton* b : FButtons)
        widest = std::max(widest, b->GetOptimalWidth());
    // LayoutFrame takes the same two margins off again, so the widest button gets its full optimal
    // width.
    return widest + 2 * UxGuide()->GetSpacingDialogBoxMarginHorz();
}

int TCellEditorForm::StatusBarHeight() const
{
    if (!FStatusBar)
        return 0;
    const auto ux = UxGuide();
    return ux->GetTextLabelHeight() + 2 * ux->GetSpacingSmallestSpaceBetweenControlsVert();
}

int TCellEditorForm::LayoutFrame()
{
    const auto ux = UxGuide();
    const int mh = ux->GetSpacingDialogBoxMarginHorz();
    const int mainHeight = height() - StatusBarHeight();
    if (FStatusBar)
        FStatusBar->setGeometry(0, mainHeight, width(), StatusBarHeight());
    const int column = ButtonColumnWidth();
    FButtonColumn->setGeometry(width() - column, 0, column, mainHeight);
    int top = ux->GetSpacingDialogBoxMarginVert();
    for (TZelButton* b : FButtons) {
        b->setGeometry(mh, top, column - 2 * mh, ux->GetCommandButtonHeight());
        top += ux->GetCommandButtonHeight() + ux->GetSpacingBetweenButtonsVert();
    }
    return mainHeight;
}

QRect TCellEditorForm::EditArea(int mainHeight) const
{
    const auto ux = UxGuide();
    const int mh = ux->GetSpacingDialogBoxMarginHorz();
    const int mv = ux->GetSpacingDialogBoxMarginVert();
    // The right edge meets the column exactly: with width 600, column 100 and margin 10 the area
    // starts at 10 and is 490 wide, ending at 500. The height is held at 0 in a window lower than
    // its two margins.
    return QRect(mh, mv, width() - ButtonColumnWidth() - mh, std::max(0, mainHeight - 2 * mv));
}

void TCellEditorForm::ResizeToBase(int baseWidth, int baseHeight)
{
    // Measured on the primary screen without its task bar. An available height of 1000 caps the
    // window at 900, however large the scaled base height is.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    resize(std::min(ScaleByDpi(baseWidth), screen.width() * 9 / 10),
           std::min(ScaleByDpi(baseHeight), screen.height() * 9 / 10));
}

void TCellEditorForm::SetEditable(bool value)
{
    FEditable = value;
    if (FDrop)
        FDrop->SetAcceptDrag(value);
}

void TCellEditorForm::changeEvent(QEvent* event)
{
    TViewForm::changeEvent(event);
    // Accepting is switched off and on again to register the target anew. A window that is not
    // editable is skipped, or activation would turn dropping back on after SetEditable(false).
    if (FDrop && FEditable && event->type() == QEvent::ActivationChange && isActiveWindow()) {
        FDrop->SetAcceptDrag(false);
        FDrop->SetAcceptDrag(true);
    }
}

void TCellEditorForm::resizeEvent(QResizeEvent* event)
{
    TViewForm::resizeEvent(event);
    Layout();
}

void TCellEditorForm::AddEditorStatus(const QString& sizeSample)
{
    FStatusPanelModified = AddStatusPanel(QStringLiteral("Modified") + QString(11, u' '));
    FStatusPanelCursor = AddStatusPanel(QStringLiteral("10000000: 100"));
    FStatusPanelFieldName = AddStatusPanel(QStringLiteral("123456789012345678901234567890"));
    FStatusPanelSize = AddStatusPanel(sizeSample);
    FCursorTimer = new QTimer(this);
    FCursorTimer->setInterval(30);
    connect(FCursorTimer, &QTimer::timeout, this, [this] { UpdateCaret(); });
    FCursorTimer->start();
}

void TCellEditorForm::AddFileDrop(QWidget* target, std::function<void(const QString&)> loadFile, bool firstOfMany)
{
    FDrop = new TDragDrop(this);
    FDrop->SetDropTarget(target);
    FDrop->SetOnDrop([this, loadFile, firstOfMany](QObject*, const QPoint&, TStringList* files) {
        // FEditable is tested at the moment of the drop, so a later SetEditable counts here too. A
        // null or empty list loads nothing.
        if (FEditable && files && (files->Count() == 1 || (firstOfMany && files->Count() > 1)))
            loadFile((*files)[0]);
    });
}
