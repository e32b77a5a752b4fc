/*
 * Draws and runs the about box: header and logo are painted in code at the size their name asks
 * for, and a density band picks the row of sizes the card is laid out from. The constructor builds
 * the whole card and then installs the view as event filter on the container and on each widget
 * below itself. From there the filter drives everything: showing masks the window, clicks and
 * Escape close the container, and the container's close event raises OnClose. Title and version
 * stay empty until they are set from outside.
 */
#include "Korvane.HelpAboutView.h"

#include "Zel.Controls.h"

#include "Zel.AppFolders.h"
#include "Zel.Binding.Events.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Version.h"

#include <QtCore/QEvent>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QScreen>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Indexed by band. Up to 200 percent each row has pictures of its own size and a factor of 1;
// above that the largest ones are enlarged: at 250 percent 840 x 200 times 1.25 gives 1050 x 250,
// the same as 420 x 100 times 2.5.
constexpr TAboutScale kScales[] = {
    {100, 1.0, "pngHeader_420x100", "pngLogo_128x128"},   {125, 1.0, "pngHeader_525x125", "pngLogo_160x160"},
    {150, 1.0, "pngHeader_630x150", "pngLogo_192x192"},   {175, 1.0, "pngHeader_735x175", "pngLogo_224x224"},
    {200, 1.0, "pngHeader_840x200", "pngLogo_256x256"},   {225, 1.125, "pngHeader_840x200", "pngLogo_256x256"},
    {250, 1.25, "pngHeader_840x200", "pngLogo_256x256"},  {275, 1.375, "pngHeader_840x200", "pngLogo_256x256"},
    {300, 1.5, "pngHeader_840x200", "pngLogo_256x256"},
};

// The product is formed in double, so it can't overflow an int, and the result is rounded to
// nearest: MulDiv(340, 125, 100) is 425.
int MulDiv(int Number, int Numerator, int Denominator)
{
    return int(std::lround(double(Number) * Numerator / Denominator));
}

int Scaled(int Size, double Factor)
{
    return int(std::lround(Size * Factor));
}

QPixmap DrawHeader(const QSize& size)
{
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient's end points are opposite corners, so the colour changes along the diagonal.
    QLinearGradient band(0, 0, size.width(), size.height());
    band.setColorAt(0, QColor(0x0b, 0x3d, 0x6e));
    band.setColorAt(1, QColor(0x13, 0x8a, 0x9e));
    p.fillRect(pixmap.rect(), band);
    // Three thin arcs on the right, as rings of a stored cylinder seen from the side.
    p.setPen(QPen(QColor(255, 255, 255, 60), size.height() / 25.0));
    for (int i = 0; i < 3; ++i) {
        // For 420 x 100 the ellipses start at x = 260.4, 288.4 and 316.4 and are 160 wide and 180
        // high from y = -40. Their tops and bottoms fall outside the pixmap, which leaves only the
        // arcs.
        const QRectF ring(size.width() * 0.62 + i * size.height() * 0.28, -size.height() * 0.4, size.height() * 1.6,
                          size.height() * 1.8);
        p.drawEllipse(ring);
    }
    const TVersion& version = GetFileVersionInfo(GetProgramPath());
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setBold(true);
    // Pixel sizes tie the text to the picture's height and not to the screen's density: 42 pixels
    // at height 100, 84 at height 200.
    font.setPixelSize(size.height() * 42 / 100);
    p.setFont(font);
    p.setPen(Qt::white);
    // Bottom aligned in the upper 62 percent, while the second line is top aligned from 64
    // percent, so the two keep their gap at any height.
    const QRect text(size.height() / 4, 0, size.width(), size.height() * 62 / 100);
    p.drawText(text, Qt::AlignLeft | Qt::AlignBottom, version.ProductName());
    font.setBold(false);
    font.setPixelSize(size.height() * 15 / 100);
    p.setFont(font);
    p.setPen(QColor(255, 255, 255, 210));
    p.drawText(QRect(size.height() / 4 + 2, size.height() * 64 / 100, size.width(), size.height() / 4),
               Qt::AlignLeft | Qt::AlignTop, u"SQLite"_s);
    return pixmap;
}

QPixmap DrawLogo(const QSize& size)
{
    QPixmap pixmap(size);
    // A new pixmap has undefined contents. The header paints over its whole area, but the logo
    // leaves its corners free, so they must be cleared first.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width(), h = size.height();
    const QRectF body(w * 0.16, h * 0.14, w * 0.68, h * 0.72);
    // Height of the ellipse that serves as lid, as bottom and as curve of the bands; the straight
    // sides start and end half of it inside the body.
    const qreal cap = body.height() * 0.22;
    QLinearGradient side(body.left(), 0, body.right(), 0);
    side.setColorAt(0, QColor(0x0b, 0x3d, 0x6e));
    side.setColorAt(0.5, QColor(0x1f, 0x6f, 0xb5));
    side.setColorAt(1, QColor(0x0b, 0x3d, 0x6e));
    QPainterPath cylinder;
    cylinder.moveTo(body.left(), body.top() + cap / 2);
    cylinder.lineTo(body.left(), body.bottom() - cap / 2);
    // Path angles are in degrees and run counter-clockwise: from 180, the left end, through the
    // lowest point to the right end, which joins the two sides.
    cylinder.arcTo(QRectF(body.left(), body.bottom() - cap, body.width(), cap), 180, 180);
    cylinder.lineTo(body.right(), body.top() + cap / 2);
    cylinder.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(side);
    p.drawPath(cylinder);
    // Two bands where the disks of the cylinder meet.
    p.setPen(QPen(QColor(255, 255, 255, 120), h / 64.0));
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 2; ++i) {
        // The ellipse's top lies half a cap above the dividing line, so its centre falls on one
        // third and two thirds of the body's height.
        const qreal y = body.top() + i * body.height() / 3 - cap / 2;
        // Unlike the path above, drawArc counts in sixteenths of a degree; this is the lower half
        // of the ellipse, the edge seen from the front.
        p.drawArc(QRectF(body.left(), y, body.width(), cap), 180 * 16, 180 * 16);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x13, 0x8a, 0x9e));
    // Drawn after the side, since it has to cover the straight upper edge of the path.
    p.drawEllipse(QRectF(body.left(), body.top(), body.width(), cap));
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setBold(true);
    font.setPixelSize(int(h * 0.34));
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(body.left(), body.top() + cap, body.width(), body.height() - cap), Qt::AlignCenter, u"K"_s);
    return pixmap;
}

QString RandomTagline()
{
    const QStringList& lines = AboutTaglines();
    // The upper bound is exclusive, so the index stays within the list, which must not be empty.
    // The same line can come twice in a row.
    return LoadResString(lines.at(int(QRandomGenerator::global()->bounded(lines.size()))));
}

QFont LabelFont(int PointSize, bool Bold)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Points, not pixels: Qt converts them with the screen's density, so the callers pass the same
    // sizes for every band.
    font.setPointSize(PointSize);
    font.setBold(Bold);
    return font;
}

QLabel* AddLabel(QVBoxLayout* Layout, QWidget* Parent, int PointSize, bool Bold, int TopMargin)
{
    auto* label = new QLabel(Parent);
    label->setFont(LabelFont(PointSize, Bold));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setContentsMargins(0, TopMargin, 0, 0);
    // Plain text keeps a label from reading markup in its text, which it would otherwise detect by
    // itself.
    label->setTextFormat(Qt::PlainText);
    Layout->addWidget(label);
    return label;
}

} // namespace

int AboutScaleBand(int Dpi)
{
    // Needed as a case of its own: integer division rounds towards zero, so 96 would come out as
    // band 1 below. Further on, 97 to 120 give 1, 121 to 144 give 2, and 265 gives 168 / 24 + 1 =
    // 8.
    if (Dpi <= 96)
        return 0;
    return std::min(8, (Dpi - 97) / 24 + 1);
}

const TAboutScale& AboutScale(int Band)
{
    return kScales[std::clamp(Band, 0, 8)];
}

QSize AboutOuterSize(int Percent)
{
    // The 2 is the frame, one pixel on each side, and is not scaled: 100 percent gives 462 x 342,
    // 150 percent gives 692 x 512.
    return {MulDiv(460, Percent, 100) + 2, MulDiv(340, Percent, 100) + 2};
}

QPixmap AboutImage(const QString& Name)
{
    // Anchored at both ends, so extra text before or after the name makes it unknown.
    // "pngHeader_420x100" yields Header, 420 and 100.
    static const QRegularExpression pattern(u"^png(Header|Logo)_(\\d+)x(\\d+)$"_s);
    const QRegularExpressionMatch m = pattern.match(Name);
    if (!m.hasMatch())
        return {};
    const QSize size(m.captured(2).toInt(), m.captured(3).toInt());
    return m.captured(1) == u"Header"_s ? DrawHeader(size) : DrawLogo(size);
}

const QStringList& AboutTaglines()
{
    // Created on the first call and never deleted, so the returned reference stays valid until the
    // program ends.
    static const auto* const lines = new QStringList{
        u"Make the world a better place with SQLite."_s, u"Discover the Power of SQLite."_s,
        u"SQLite - as good as it gets!"_s, u"Behold the Power of SQLite."_s, u"SQLite Born and Bred."_s,
        u"Easy, Breezy, Beautiful SQLite."_s, u"Free SQLite with your purchase."_s,
        u"The Better Way to Start with SQLite."_s, u"The Passionate Pursuit of SQLite."_s,
        u"The Spirit of SQLite."_s, u"Feel the Magic of SQLite."_s, u"Make the Most of SQLite."_s,
        u"Designed for SQLite."_s, u"SQLite, Love It or Leave It."_s, u"Life's Beautiful With SQLite."_s,
        u"Driven by SQLite."_s, u"SQLite. It's Everywhere You Wanna Be."_s, u"SQLite loaded for bear."_s,
        u"This Is The Age Of SQLite."_s, u"Once SQLite, Always SQLite."_s, u"Get your daily dose of SQLite."_s,
        u"SQLite - Enjoy The Difference."_s, u"I want SQLite and I want it now."_s,
        u"SQLite the only way to fly."_s, u"Stay cool with SQLite."_s, u"SQLite is forever."_s,
        u"Easy SQLite."_s, u"SQLite. It's a Kind of Magic."_s, u"Have You Had Your SQLite Today?"_s,
        u"Turn Loose The SQLite."_s, u"The SQLite Way of Life."_s, u"The SQLite Effect."_s,
        u"The Joy of SQLite."_s, u"Step into the light with SQLite."_s, u"Everything is simple with SQLite."_s,
        u"Discover the world of SQLite."_s, u"There is no life without SQLite."_s,
        u"I see SQLite in your future."_s, u"Inspired by SQLite."_s, u"The one and only SQLite."_s,
    };
    return *lines;
}

int ScreenAboutScaleBand()
{
    // Later changes of screen or density have no effect. Without a screen at the first call, 96 is
    // taken and band 0 stays for the whole run.
    static const int band = [] {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return AboutScaleBand(screen ? int(std::lround(screen->logicalDotsPerInchX())) : 96);
    }();
    return band;
}

TKorvaneHelpAboutView::TKorvaneHelpAboutView(QWidget* Container, int Band)
    : TViewPanel(Container), FContainer(Container)
{
    const TAboutScale& scale = AboutScale(Band);
    const QSize outer = AboutOuterSize(scale.Percent);

    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    FContainer->setPalette(white);
    // A widget paints its palette's window colour only when this is set.
    FContainer->setAutoFillBackground(true);

    auto* containerLayout = new QVBoxLayout(FContainer);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    containerLayout->addWidget(this);

    // A black card with a white inside one pixel in: the frame.
    FOuterPanel = new QWidget(this);
    // The card is in no layout, so it needs its size and position set by hand; the container gets
    // the same size at the end.
    FOuterPanel->setFixedSize(outer);
    QPalette black = white;
    black.setColor(QPalette::Window, Qt::black);
    FOuterPanel->setPalette(black);
    FOuterPanel->setAutoFillBackground(true);
    FOuterPanel->move(0, 0);
    auto* outerLayout = new QVBoxLayout(FOuterPanel);
    // The margin leaves one pixel of black visible on each side; the inner widget covers the rest,
    // 460 x 340 at 100 percent.
    outerLayout->setContentsMargins(1, 1, 1, 1);
    auto* inner = new QWidget(FOuterPanel);
    inner->setPalette(white);
    inner->setAutoFillBackground(true);
    outerLayout->addWidget(inner);
    auto* innerLayout = new QVBoxLayout(inner);
    innerLayout->setContentsMargins(0, 0, 0, 0);
    innerLayout->setSpacing(0);

    const QPixmap header = AboutImage(QString::fromLatin1(scale.HeaderImage));
    auto* headerImage = new QLabel(inner);
    const QSize headerSize(Scaled(header.width(), scale.ImageFactor), Scaled(header.height(), scale.ImageFactor));
    // Our header is drawn for the card: it spans the card's whole width.
    headerImage->setPixmap(header.scaled(headerSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    // The height is fixed below, so only the width is stretched: at 100 percent from 420 to the
    // 460 pixels inside the frame.
    headerImage->setScaledContents(true);
    headerImage->setFixedHeight(headerSize.height());
    headerImage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    innerLayout->addWidget(headerImage);

    const QPixmap logo = AboutImage(QString::fromLatin1(scale.LogoImage));
    const int sideMargin = MulDiv(20, scale.Percent, 100);
    const int topMargin = MulDiv(56, scale.Percent, 100);
    auto* center = new QWidget(inner);
    // At 100 percent this is 128 + 2 * 56 = 240, which together with the header's 100 fills the
    // card's inner height of 340.
    center->setFixedHeight(logo.height() + 2 * topMargin);
    innerLayout->addWidget(center);
    innerLayout->addStretch(1);
    auto* centerLayout = new QHBoxLayout(center);
    centerLayout->setContentsMargins(0, 0, 0, 0);
    centerLayout->setSpacing(0);
    auto* logoImage = new QLabel(center);
    logoImage->setPixmap(logo.scaled(Scaled(logo.width(), scale.ImageFactor), Scaled(logo.height(), scale.ImageFactor),
                                     Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    logoImage->setAlignment(Qt::AlignCenter);
    logoImage->setContentsMargins(sideMargin, topMargin, sideMargin, topMargin);
    centerLayout->addWidget(logoImage);

    auto* right = new QWidget(center);
    // The stretch factor gives the text column all the width the logo leaves.
    centerLayout->addWidget(right, 1);
    auto* labels = new QVBoxLayout(right);
    labels->setContentsMargins(0, 0, sideMargin / 2, 0);
    labels->setSpacing(0);
    FTitleLabel = AddLabel(labels, right, 15, true, 10);
    FVersionLabel = AddLabel(labels, right, 13, true, 0);
    FNoticeLabel = AddLabel(labels, right, 10, false, 4);
    const TVersion& version = GetFileVersionInfo(GetProgramPath());
    FNoticeLabel->setText(LoadResString(u"Copyright \u00a9 2026 the %s developers"_s, {version.ProductName()}));
    FDescriptionLabel = AddLabel(labels, right, 10, false, 4);
    FDescriptionLabel->setWordWrap(true);
    FDescriptionLabel->setText(RandomTagline());
    labels->addStretch(1);

    FContainer->setFixedSize(outer);
    FContainer->installEventFilter(this);
    // Must stay last: Watch reaches only widgets that exist when it runs, and a label added later
    // would not react to clicks.
    Watch(this);
}

void TKorvaneHelpAboutView::Watch(QWidget* Control)
{
    // Qt hands a mouse event first to the innermost widget under the pointer, so the filter has to
    // sit on each of them and not just on the card.
    Control->installEventFilter(this);
    for (QWidget* child : Control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        Watch(child);
}

QString TKorvaneHelpAboutView::Title() const
{
    return FTitleLabel->text();
}

void TKorvaneHelpAboutView::SetTitle(const QString& Value)
{
    FTitleLabel->setText(Value);
}

QString TKorvaneHelpAboutView::Version() const
{
    return FVersionLabel->text();
}

void TKorvaneHelpAboutView::SetVersion(const QString& Value)
{
    FVersionLabel->setText(Value);
}

void TKorvaneHelpAboutView::ViewShow(QObject*)
{
    // Only the card shows: no frame or title of the window around it.
    FContainer->setMask(QRect(FOuterPanel->mapTo(FContainer, QPoint(0, 0)), FOuterPanel->size()));
    FContainer->update();
}

void TKorvaneHelpAboutView::ViewClose(QObject*)
{
    if (OnClose)
        OnClose(this);
}

void TKorvaneHelpAboutView::DescriptionClick()
{
    // Counts 0, 1 and 2 change the text, and the next click finds 3 and closes. The count is not
    // reset, so it lasts as long as the view does.
    if (FClickCount >= 3) {
        CloseContainer();
        return;
    }
    FDescriptionLabel->setText(RandomTagline());
    ++FClickCount;
}

void TKorvaneHelpAboutView::CloseContainer()
{
    // Closes by way of the window itself: its close event returns through eventFilter to
    // ViewClose, so OnClose fires alike for clicks, Escape and a close from outside.
    FContainer->close();
}

bool TKorvaneHelpAboutView::eventFilter(QObject* Watched, QEvent* Event)
{
    // Show and Close are only observed and still reach the container; Escape is consumed.
    if (Watched == FContainer) {
        if (Event->type() == QEvent::Show)
            ViewShow(FContainer);
        else if (Event->type() == QEvent::Close)
            ViewClose(FContainer);
        else if (Event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Escape) {
            CloseContainer();
            return true;
        }
    }
    if (Event->type() == QEvent::MouseButtonRelease && Watched != FContainer) {
        if (Watched == FDescriptionLabel)
            DescriptionClick();
        else
            CloseContainer();
        // Consuming the release matters: a label ignores it, so it would travel on to the parent,
        // which is watched too, and a click on the tagline would then close the box.
        return true;
    }
    return TViewPanel::eventFilter(Watched, Event);
}

ZEL_REGISTER_EVENTS(TKorvaneHelpAboutView, ZEL_EVENT(TKorvaneHelpAboutView, OnClose))
