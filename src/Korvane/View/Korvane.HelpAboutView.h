#pragma once
// The about box, which also serves as the splash screen: a borderless white
// card with a one-pixel black frame, a header picture, the logo, the title
// and version lines, the notice and a tagline. It is sized by the screen's
// density band; a click anywhere closes it, except on the tagline, which
// changes three times and closes on the fourth click; Escape closes it.
// Built inside its container form (a TViewForm), which it closes.
// Main thread; owned by the container.

#include "Zel.UI.ViewPanel.Vcl.h"

#include <QtCore/QStringList>
#include <QtGui/QPixmap>

class QLabel;
class QWidget;

// The density band of a horizontal dots-per-inch value: up to 96 is 0, then
// one band per 24 dots per inch, above 264 is 8.
int AboutScaleBand(int Dpi);
struct TAboutScale
{
    int Percent;
    double ImageFactor;
    const char* HeaderImage;
    const char* LogoImage;
};
// The row of a band (clamped to 0..8).
const TAboutScale& AboutScale(int Band);
// The outer card of a scale percent, its frame included:
// MulDiv(460, Percent, 100) + 2 by MulDiv(340, Percent, 100) + 2.
QSize AboutOuterSize(int Percent);
// The pictures are the program's own, drawn at the size their name ends
// with ("pngHeader_420x100", "pngLogo_128x128"); a null pixmap for any other
// name.
QPixmap AboutImage(const QString& Name);
// The forty taglines, in order.
const QStringList& AboutTaglines();
// The band of the screen the program starts on, read once.
int ScreenAboutScaleBand();

class TKorvaneHelpAboutView : public TViewPanel
{
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(QString Version READ Version WRITE SetVersion)

public:
    // Container is the form the view fills; the band decides the sizes.
    TKorvaneHelpAboutView(QWidget* Container, int Band);

    QString Title() const;
    void SetTitle(const QString& Value);
    QString Version() const;
    void SetVersion(const QString& Value);
    QLabel* DescriptionLabel() const { return FDescriptionLabel; }
    QWidget* OuterPanel() const { return FOuterPanel; }
    int ClickCount() const { return FClickCount; }

    // The container was shown: the window becomes the bare card.
    Q_INVOKABLE void ViewShow(QObject* Sender);
    // The container closes: OnClose fires.
    Q_INVOKABLE void ViewClose(QObject* Sender);

    TNotifyEvent OnClose;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void DescriptionClick();
    void CloseContainer();
    void Watch(QWidget* Control);

    QWidget* FContainer;
    QWidget* FOuterPanel;
    QLabel* FTitleLabel;
    QLabel* FVersionLabel;
    QLabel* FNoticeLabel;
    QLabel* FDescriptionLabel;
    int FClickCount = 0;
};
