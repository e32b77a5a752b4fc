/*
 * Keeps a row of labels as panels and colours them after the current skin. FPanels holds them in
 * order and must match the labels in the bar, so panels are added and removed through AddPanel and
 * DeletePanel. ApplyTextColor puts the colours in the bar's own palette, from which the labels
 * inherit.
 */
#include "Zel.StatusBar.h"

#include "Zel.UI.ColorTools.Vcl.h"
#include "Zel.UI.SkinPainters.h"

#include <QtCore/QEvent>
#include <QtWidgets/QLabel>

using namespace Qt::StringLiterals;

namespace {

constexpr TColor Black = 0x000000;
constexpr TColor White = 0xFFFFFF;

bool IsColor(TColor c)
{
    return c != clNone && c != clDefault;
}

} // namespace

TZelStatusBar::TZelStatusBar(QWidget* parent) : QStatusBar(parent)
{
    setSizeGripEnabled(false);
}

QLabel* TZelStatusBar::AddPanel(int Width)
{
    auto* label = new QLabel(this);
    label->setContentsMargins(4, 0, 4, 0);
    if (Width >= 0)
        label->setFixedWidth(Width);
    // Permanent widgets stay in view while the bar shows a temporary message. A negative width
    // gives a stretching panel, 0 or more a fixed one.
    addPermanentWidget(label, Width < 0 ? 1 : 0);
    FPanels.push_back(label);
    ApplyTextColor();
    return label;
}

void TZelStatusBar::DeletePanel(int Index)
{
    // The checked access throws on a bad index before anything has changed.
    QLabel* label = FPanels.at(size_t(Index));
    FPanels.erase(FPanels.begin() + Index);
    // removeWidget only takes the label out of the bar, so it is deleted separately.
    removeWidget(label);
    delete label;
}

void TZelStatusBar::SetSimplePanel(bool)
{
    if (FPanels.empty())
        AddPanel();
    // Removed from the end, so the first panel keeps its text.
    while (PanelCount() > 1)
        DeletePanel(PanelCount() - 1);
}

QString TZelStatusBar::SimpleText() const
{
    return SimplePanel() ? FPanels.front()->text() : QString();
}

void TZelStatusBar::SetSimpleText(const QString& Value)
{
    // With no panel or several, the text is dropped.
    if (SimplePanel())
        FPanels.front()->setText(Value);
}

TColor TZelStatusBar::SkinTextColor()
{
    const ISkinPainterRef skin = RootSkinPainter();
    if (!skin)
        return Black;
    // The skin's own text colour comes first, then contrast with its bar colour, then its default
    // content colour; clNone and clDefault count as not set. A dark bar without a text colour thus
    // gets white text.
    if (IsColor(skin->StatusBarTextColor()))
        return ColorToRGB(skin->StatusBarTextColor());
    if (IsColor(skin->StatusBarColor()))
        return IsDarkColor(skin->StatusBarColor()) ? White : Black;
    if (IsDarkColor(skin->DefaultContentColor()) || skin->SkinName().compare(u"Sharp"_s, Qt::CaseInsensitive) == 0)
        return White;
    return Black;
}

void TZelStatusBar::ApplyTextColor()
{
    if (FApplyingTextColor || FPanels.empty())
        return;
    FApplyingTextColor = true;
    // Clears the flag on every way out of the function, exceptions included.
    struct TClear { bool& f; ~TClear() { f = false; } } clear {FApplyingTextColor};
    QPalette p = palette();
    p.setColor(QPalette::WindowText, ColorToQColor(SkinTextColor()));
    const ISkinPainterRef skin = RootSkinPainter();
    const bool ownColor = skin && IsColor(skin->StatusBarColor());
    if (ownColor)
        p.setColor(QPalette::Window, ColorToQColor(skin->StatusBarColor()));
    // Without a bar colour from the skin, the bar does not fill its background.
    setAutoFillBackground(ownColor);
    setPalette(p);
    // every panel takes the bar's colours and font again
    for (QLabel* label : FPanels) {
        // A default palette and font carry no settings of their own, so the label inherits the
        // bar's.
        label->setPalette(QPalette());
        label->setFont(QFont());
    }
}

void TZelStatusBar::changeEvent(QEvent* event)
{
    QStatusBar::changeEvent(event);
    // The palette set by ApplyTextColor raises a different event, which is not acted on here.
    if (event->type() == QEvent::FontChange)
        ApplyTextColor();
}
