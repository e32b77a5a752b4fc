/*
 * Builds a framed, read-only memo once in the constructor and then only feeds it: text arrives
 * through SetText, the font through SetFont. The margins come from the shared UxGuide, applied
 * once at construction and again at each change notice, which the view observes until its
 * destructor. Right presses on the memo are caught by the event filter and turned into the popup
 * of the IKorvaneTextPopup service.
 */
#include "Korvane.SchemaView.h"

#include "Korvane.TextPopup.Intf.h"
#include "Zel.Controls.h"
#include "Zel.SynMemo.h"
#include "Zel.System.NotifyProperty.Intf.h"
#include "Zel.System.Services.h"
#include "Zel.UI.Fonts.Vcl.h"
#include "Zel.UI.Fonts.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QFrame>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

TKorvaneSchemaView::TKorvaneSchemaView(QWidget* Sheet) : TViewPanel(Sheet), FFont(new TFont(this))
{
    Sheet->setProperty("Tag", 1);
    SetAlignWithMargins(this, true);
    SetControlAlign(this, alClient);

    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::Panel);
    frame->setFrameShadow(QFrame::Sunken);
    FSynMemoPanel = frame;
    SetControlAlign(frame, alClient);

    FSynMemo = new TZelSynMemo(frame);
    FSynMemo->setObjectName(u"SchemaMemo"_s);
    FSynMemo->setFrameShape(QFrame::NoFrame);
    FSynMemo->setReadOnly(true);
    FSynMemo->setMarginType(0, QsciScintilla::NumberMargin);
    FSynMemo->setMarginLineNumbers(0, true);
    // The width is measured from this sample in the margin's current font, so SetFont has to set
    // it again.
    FSynMemo->setMarginWidth(0, u"0000000000"_s);
    auto* memoLayout = new QVBoxLayout(frame);
    // The memo has no frame of its own; insets as wide as the panel's frame keep it from covering
    // the bevel.
    memoLayout->setContentsMargins(frame->frameWidth(), frame->frameWidth(), frame->frameWidth(), frame->frameWidth());
    memoLayout->addWidget(FSynMemo);
    // The main window's text menu replaces the editor's own.
    FSynMemo->setContextMenuPolicy(Qt::NoContextMenu);
    // Mouse events of a scroll area go to its viewport, so a filter on the memo itself would miss
    // them.
    FSynMemo->viewport()->installEventFilter(this);

    ApplyMargins();
    if (auto notify = std::dynamic_pointer_cast<INotifyPropertyChanged>(UxGuide()))
        notify->AddObserver(TPropertyChangedEvent::Of<&TKorvaneSchemaView::UxGuideChanged>(this));
}

TKorvaneSchemaView::~TKorvaneSchemaView()
{
    if (auto notify = std::dynamic_pointer_cast<INotifyPropertyChanged>(UxGuide()))
        notify->RemoveObserver(TPropertyChangedEvent::Of<&TKorvaneSchemaView::UxGuideChanged>(this));
}

QString TKorvaneSchemaView::Text() const
{
    return FSynMemo->Text();
}

void TKorvaneSchemaView::SetText(const QString& Value)
{
    // The report of a large schema is megabytes, which the editor takes in
    // tens of milliseconds: its document is built on a worker, shown or not,
    // and swapped in when built; a report replaced meanwhile never shows.
    FSynMemo->LoadText(Value);
}

void TKorvaneSchemaView::SetFont(const TFont* Value)
{
    // A null font is ignored and the former one stays.
    if (!Value)
        return;
    FFont->Assign(Value);
    const QFont font = FontToQFont(*FFont);
    setFont(font);
    FSynMemo->setFont(font);
    FSynMemo->setMarginsFont(font);
    FSynMemo->setMarginWidth(0, u"0000000000"_s);
}

void TKorvaneSchemaView::ApplyMargins()
{
    const std::shared_ptr<IUxGuide> guide = UxGuide();
    if (!guide)
        return;
    const int h = guide->GetSpacingSmallestSpaceBetweenControlsHorz();
    const int v = guide->GetSpacingSmallestSpaceBetweenControlsVert();
    SetControlMarginsValue(this, QMargins(h, v, h, v));
    if (parentWidget())
        RealignControls(parentWidget());
}

void TKorvaneSchemaView::UxGuideChanged(QObject*, const QString&)
{
    ApplyMargins();
}

bool TKorvaneSchemaView::eventFilter(QObject* Watched, QEvent* Event)
{
    // The press is consumed even when no popup service is found, so a right click does not reach
    // the editor's own mouse handling.
    if (Watched == FSynMemo->viewport() && Event->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent*>(Event)->button() == Qt::RightButton) {
        FSynMemo->setFocus(Qt::MouseFocusReason);
        if (const auto popup = FindService<IKorvaneTextPopup>())
            popup->ShowPopup();
        return true;
    }
    return TViewPanel::eventFilter(Watched, Event);
}
