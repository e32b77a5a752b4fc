/*
 * Shows two texts compared in a diff view, below a row of navigation buttons and options and an
 * optional note. Compare loads the stored options, hands them and the texts to the view, and words
 * the note from the result. A changed option goes through OptionsChanged, which compares again and
 * saves; FBuilt and FLoading keep that from happening while the panel itself sets the controls.
 * The view reports back through StateChanged, which updates the buttons and the statistics line.
 * Layout runs from LayoutToolRow down to PlaceChildren.
 */
#include "Korvane.DiffPanel.h"

#include "Korvane.ViewTools.h"
#include "Zel.Button.h"
#include "Zel.ComboBox.h"
#include "Zel.Controls.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.Labels.h"
#include "Zel.System.NotifyProperty.Intf.h"
#include "Zel.TextCompare.Vcl.View.DX.h"
#include "Zel.ToggleSwitch.h"
#include "Zel.UI.Fonts.h"
#include "Zel.UI.Fonts.Vcl.h"
#include "Zel.UI.Tools.Vcl.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QStyle>

using namespace Qt::StringLiterals;

namespace {

// Compare reads these again on each call, so a choice saved by one panel reaches another at its
// next comparison.
const QString KeyIgnoreCase = u"Diff_IgnoreCase"_s;
const QString KeyWordWrap = u"Diff_WordWrap"_s;
const QString KeyWhitespace = u"Diff_Whitespace"_s;
const QString KeyInlineMode = u"Diff_InlineMode"_s;

// An item index stored as decimal text; anything but a whole number in 0..3
// gives the default.
int StoredIndex(const QString& text, int fallback)
{
    if (text.isEmpty())
        return fallback;
    bool ok = false;
    const int v = text.toInt(&ok);
    // toInt gives 0 for bad text, so ok is needed to tell "x" from "0". "3" gives 3, while "4",
    // "-1" and "x" give the fallback. The range fits the four entries of both lists.
    return ok && v >= 0 && v <= 3 ? v : fallback;
}

// Names the line breaks in order of appearance: "a\r\nb\rc\n" gives CRLF, CR, LF. A last line
// without a break adds nothing.
QStringList LineEndings(const QString& text)
{
    QStringList out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            if (i + 1 < text.size() && text[i + 1] == u'\n') {
                out << u"CRLF"_s;
                // Steps over the LF of the pair, which would otherwise be listed again as a break
                // of its own.
                ++i;
            } else {
                out << u"CR"_s;
            }
        } else if (text[i] == u'\n') {
            out << u"LF"_s;
        }
    }
    return out;
}

std::shared_ptr<IKeyValueSettings> Settings()
{
    return KeyValueSettings();
}

} // namespace

// The order in which controls enter FToolItems is their order on screen. The lambdas use FView
// before it is created, which works because they run on a click and not during construction.
TKorvaneDiffPanel::TKorvaneDiffPanel(QWidget* parent)
    : QWidget(parent), FEditorFont(new TFont(this))
{
    Q_ASSERT_X(parent, "Korvane.DiffPanel", "the panel needs a parent control");
    // It fills its parent, unless the parent arranges its children itself.
    if (!parent->layout() || qobject_cast<TAlignLayout*>(parent->layout()))
        SetControlAlign(this, alClient);
    FToolRow = new QWidget(this);
    FFirstChange = new TZelButton(u"First difference"_s, FToolRow);
    FPreviousChange = new TZelButton(u"Previous difference"_s, FToolRow);
    FNextChange = new TZelButton(u"Next difference"_s, FToolRow);
    FLastChange = new TZelButton(u"Last difference"_s, FToolRow);
    for (TZelButton* b : {FFirstChange, FPreviousChange, FNextChange, FLastChange}) {
        b->SetCommandButton(false);
        b->SetAutoWidth(true);
        b->setEnabled(false);
        FToolItems.push_back(b);
    }
    connect(FFirstChange, &QPushButton::clicked, this, [this] { FView->GoToFirstDifference(); });
    connect(FPreviousChange, &QPushButton::clicked, this, [this] { FView->GoToPreviousDifference(); });
    connect(FNextChange, &QPushButton::clicked, this, [this] { FView->GoToNextDifference(); });
    connect(FLastChange, &QPushButton::clicked, this, [this] { FView->GoToLastDifference(); });
    // Four buttons are in the list by now, so this is 4, the index of the first option.
    // LayoutToolRow uses it to keep the two groups apart when the row wraps.
    FOptionsFirst = int(FToolItems.size());

    auto makeSwitch = [this](const QString& caption) {
        auto* s = new TZelToggleSwitch(FToolRow);
        s->setText(caption);
        s->installEventFilter(this);
        FToolItems.push_back(s);
        return s;
    };
    auto makeLabel = [this](const QString& caption) {
        auto* l = new TZelLabel(caption, FToolRow);
        l->SetLayout(tlCenter);
        FToolItems.push_back(l);
        return l;
    };
    auto makeList = [this](const QStringList& items) {
        auto* c = new TZelComboBox(FToolRow);
        c->SetStyle(csDropDownList);
        c->SetItems(items);
        c->setCurrentIndex(0);
        FToolItems.push_back(c);
        // Connected after the first index is set, so filling a list doesn't count as a change by
        // the user.
        connect(c, &QComboBox::currentIndexChanged, this, [this] { OptionsChanged(); });
        return c;
    };
    FIgnoreCase = makeSwitch(u"Ignore case"_s);
    connect(FIgnoreCase, &QAbstractButton::toggled, this, [this] { OptionsChanged(); });
    FWhitespaceLabel = makeLabel(u"Whitespace:"_s);
    // CurrentOptions casts the index straight to TWhitespaceMode, and SaveOptions stores it as a
    // number. The entries must therefore keep the order of the enum, and moving one would change
    // what stored settings mean. The same goes for the highlight list and TInlineMode.
    FWhitespace = makeList({u"Compare exactly"_s, u"Ignore trailing"_s, u"Ignore changes"_s, u"Ignore all"_s});
    FInlineLabel = makeLabel(u"Highlight:"_s);
    FInlineMode = makeList({u"Whole line"_s, u"Words"_s, u"Characters"_s, u"Words, then characters"_s});
    FWordWrap = makeSwitch(u"Wrap lines"_s);
    connect(FWordWrap, &QAbstractButton::toggled, this, [this] { WordWrapChanged(); });
    SetHintParts(FWordWrap, u"Wrap lines"_s, u"Fold long lines into the pane instead of scrolling sideways."_s);

    FNote = new TZelLabel(this);
    FNote->setWordWrap(true);
    FNote->setContentsMargins(6, 3, 6, 3);
    FNote->hide();

    FView = new TTextDiffView(this);
    FView->SetShowHeaders(false);
    // The panel compares on the UI thread, where nothing can stop it: lines
    // that occur on one side only leave the search (the script stays a
    // shortest one), and what remains is capped, whose give-up still yields
    // a valid script. Two hex dumps of 1 MiB that differ throughout then take
    // well under a second instead of many.
    FView->Comparison().SetSetAsideUnmatchedLines(true);
    FView->Comparison().SetMaxCost(10000);
    QFont f(u"Courier New"_s);
    f.setPointSizeF(font().pointSizeF());
    // QFontInfo tells which font was really matched. Where Courier New is missing, the system's
    // fixed-width font takes its place, and the size has to be set again because f was replaced.
    if (QFontInfo(f).family().compare(u"Courier New"_s, Qt::CaseInsensitive) != 0) {
        f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPointSizeF(font().pointSizeF());
    }
    FView->setFont(f);
    // F7 goes back and F8 forward by one difference; with Ctrl they go to the first and the last.
    // For other keys handled is left as it came.
    FView->OnKeyDown = [this](QKeyEvent* e, bool& handled) {
        const bool ctrl = e->modifiers() & Qt::ControlModifier;
        if (e->key() == Qt::Key_F7) {
            ctrl ? FView->GoToFirstDifference() : FView->GoToPreviousDifference();
            handled = true;
        } else if (e->key() == Qt::Key_F8) {
            ctrl ? FView->GoToLastDifference() : FView->GoToNextDifference();
            handled = true;
        }
    };
    FView->OnStateChange = [this](QObject*) { StateChanged(); };
    ApplySkinColors(FView);

    LoadOptions();
    // Set after LoadOptions, so the initial values neither start a comparison nor get saved.
    // LayoutToolRow also returns early until now, which is why it's called once more at the end.
    FBuilt = true;
    if (auto notify = std::dynamic_pointer_cast<INotifyPropertyChanged>(UxGuide()))
        notify->AddObserver(TPropertyChangedEvent::Of<&TKorvaneDiffPanel::UxGuideChanged>(this));
    LayoutToolRow();
}

TKorvaneDiffPanel::~TKorvaneDiffPanel()
{
    // Undoes the registration made in the constructor; the guide would otherwise go on calling a
    // destroyed panel.
    if (auto notify = std::dynamic_pointer_cast<INotifyPropertyChanged>(UxGuide()))
        notify->RemoveObserver(TPropertyChangedEvent::Of<&TKorvaneDiffPanel::UxGuideChanged>(this));
}

void TKorvaneDiffPanel::UxGuideChanged(QObject*, const QString&)
{
    ApplySkinColors(FView);
    LayoutToolRow();
}

TTextCompareOptions TKorvaneDiffPanel::CurrentOptions() const
{
    TTextCompareOptions o;
    o.IgnoreCase = FIgnoreCase->isChecked();
    // A combo box without a selection has index -1, which is raised to 0 here before the cast.
    o.Whitespace = TWhitespaceMode(std::max(0, FWhitespace->currentIndex()));
    o.InlineMode = TInlineMode(std::max(0, FInlineMode->currentIndex()));
    // Overrides the result and not the controls, so the user's choices are still there when exact
    // values are turned off. The highlight mode stays the user's.
    if (FExactValues) {
        o.IgnoreCase = false;
        o.Whitespace = wmExact;
    }
    return o;
}

void TKorvaneDiffPanel::LoadOptions()
{
    // Each setter below may fire a change handler. Without this flag the first would call
    // SaveOptions and overwrite stored values not yet read with what the other controls happen to
    // show.
    FLoading = true;
    try {
        const auto s = Settings();
        const TTextCompareOptions defaults = TTextCompareOptions::Defaults();
        FIgnoreCase->setChecked(s->GetValues(KeyIgnoreCase) == u"1"_s);
        FWordWrap->setChecked(s->GetValues(KeyWordWrap) == u"1"_s);
        FWhitespace->setCurrentIndex(StoredIndex(s->GetValues(KeyWhitespace), int(defaults.Whitespace)));
        FInlineMode->setCurrentIndex(StoredIndex(s->GetValues(KeyInlineMode), int(defaults.InlineMode)));
        // WordWrapChanged returns early while loading, so the view gets the value directly.
        FView->SetWordWrap(FWordWrap->isChecked());
    } catch (...) {
        // Left set after a failure, the flag would make the panel ignore later changes by the
        // user.
        FLoading = false;
        throw;
    }
    FLoading = false;
}

// Takes the values from the controls and not from CurrentOptions, so what exact values force is
// never stored as the user's choice.
void TKorvaneDiffPanel::SaveOptions()
{
    const auto s = Settings();
    s->SetValues(KeyIgnoreCase, FIgnoreCase->isChecked() ? u"1"_s : u"0"_s);
    s->SetValues(KeyWordWrap, FWordWrap->isChecked() ? u"1"_s : u"0"_s);
    s->SetValues(KeyWhitespace, QString::number(FWhitespace->currentIndex()));
    s->SetValues(KeyInlineMode, QString::number(FInlineMode->currentIndex()));
}

void TKorvaneDiffPanel::OptionsChanged()
{
    if (!FBuilt || FLoading || FWhitespace->currentIndex() < 0 || FInlineMode->currentIndex() < 0)
        return;
    const TTextCompareOptions o = CurrentOptions();
    // Equal options would give the same result, so neither a new comparison nor a save is done.
    if (o == FView->Comparison().Options())
        return;
    FView->Comparison().SetOptions(o);
    FView->Recompare();
    SaveOptions();
}

void TKorvaneDiffPanel::WordWrapChanged()
{
    if (!FBuilt || FLoading)
        return;
    // Wrapping affects the display alone, so nothing is compared again.
    FView->SetWordWrap(FWordWrap->isChecked());
    SaveOptions();
}

void TKorvaneDiffPanel::Compare(const QString& LeftText, const QString& RightText)
{
    ApplySkinColors(FView);
    LoadOptions();
    // The options go in before the texts so that the comparison uses them; the difference count
    // the note depends on is read after both.
    FView->Comparison().SetOptions(CurrentOptions());
    FView->SetTexts(LeftText, RightText);
    FView->GoToFirstDifference();
    const QString note = NoteFor(LeftText, RightText, FView->Comparison().Stats().DifferenceCount);
    FNote->setText(note);
    FNote->setVisible(!note.isEmpty());
    PlaceChildren();
}

// Gives a text only when the two differ and yet no difference was counted. "A" against "a" still
// differs without carriage returns and gets the note about options; "a\r\nb" against "a\nb"
// doesn't, and gets the one naming CRLF on the left and LF on the right.
QString TKorvaneDiffPanel::NoteFor(const QString& LeftText, const QString& RightText, int DifferenceCount)
{
    if (LeftText == RightText || DifferenceCount != 0)
        return QString();
    QString l = LeftText, r = RightText;
    l.remove(u'\r');
    r.remove(u'\r');
    if (l != r)
        return u"The two differ, but not in anything the current options mark."_s;
    const QStringList le = LineEndings(LeftText), re = LineEndings(RightText);
    for (qsizetype i = 0; i < std::min(le.size(), re.size()); ++i)
        if (le[i] != re[i])
            return u"The two differ only in their line endings (%1 on the left, %2 on the right). "
                   "Switch to Hex to see them."_s.arg(le[i], re[i]);
    // Reached when the breaks agree as far as both lists go and one is longer, such as CR on the
    // left and none on the right.
    return u"The two differ only in their line endings. Switch to Hex to see them."_s;
}

QString TKorvaneDiffPanel::Note() const
{
    // isHidden tests the note's own flag; isVisible would also be false while the panel's window
    // isn't shown.
    return FNote->isHidden() ? QString() : FNote->text();
}

void TKorvaneDiffPanel::Clear()
{
    FNote->setText(QString());
    FNote->hide();
    FView->SetTexts(QString(), QString());
    // The note has gone, so the view takes over its space.
    PlaceChildren();
}

void TKorvaneDiffPanel::RefreshSkin()
{
    ApplySkinColors(FView);
}

int TKorvaneDiffPanel::CurrentDifference() const
{
    return FView->CurrentDifference();
}

int TKorvaneDiffPanel::DifferenceCount() const
{
    return FView->Comparison().Stats().DifferenceCount;
}

const TTextDiffStats& TKorvaneDiffPanel::Stats() const
{
    return FView->Comparison().Stats();
}

void TKorvaneDiffPanel::SetEditorFont(TFont* Value)
{
    if (!Value)
        return;
    // The panel keeps its own font object and copies the value in, so the caller's font isn't held
    // on to.
    FEditorFont->Assign(Value);
    FView->setFont(FontToQFont(*FEditorFont));
    ApplySkinColors(FView);
}

QString TKorvaneDiffPanel::LeftCaption() const
{
    return FView->LeftCaption();
}

void TKorvaneDiffPanel::SetLeftCaption(const QString& Value)
{
    FView->SetLeftCaption(Value);
    // Headers stay as long as either side has a caption; clearing one of two doesn't hide them.
    FView->SetShowHeaders(!FView->LeftCaption().isEmpty() || !FView->RightCaption().isEmpty());
}

QString TKorvaneDiffPanel::RightCaption() const
{
    return FView->RightCaption();
}

void TKorvaneDiffPanel::SetRightCaption(const QString& Value)
{
    FView->SetRightCaption(Value);
    FView->SetShowHeaders(!FView->LeftCaption().isEmpty() || !FView->RightCaption().isEmpty());
}

// Hides the options that no longer apply and closes the gap in the row. Nothing is compared here:
// the new mode takes effect with the next Compare or change of option.
void TKorvaneDiffPanel::SetExactValues(bool Value)
{
    if (FExactValues == Value)
        return;
    FExactValues = Value;
    if (FBuilt)
        for (QWidget* w : {static_cast<QWidget*>(FIgnoreCase), static_cast<QWidget*>(FWhitespaceLabel),
                           static_cast<QWidget*>(FWhitespace)})
            w->setVisible(!Value);
    LayoutToolRow();
}

void TKorvaneDiffPanel::StateChanged()
{
    const TTextDiffStats& s = FView->Comparison().Stats();
    const QString line = FView->Comparison().RowCount() > 0
        ? u"Differences: %1   Matches: %2   Modified: %3   Added: %4   Deleted: %5"_s
              .arg(s.DifferenceCount).arg(s.EqualLines).arg(s.ModifiedLines).arg(s.InsertedLines).arg(s.DeletedLines)
        : QString();
    // Moving between differences changes the buttons but not this text, so the event fires only
    // for a new line. FStatistics is set first, so a handler already sees the new value.
    if (line != FStatistics) {
        FStatistics = line;
        if (OnStatisticsChange)
            OnStatisticsChange(this);
    }
    FFirstChange->setEnabled(FView->CanGoToFirstDifference());
    FLastChange->setEnabled(FFirstChange->isEnabled());
    FPreviousChange->setEnabled(FView->CanGoToPreviousDifference());
    FNextChange->setEnabled(FView->CanGoToNextDifference());
    if (OnStateChange)
        OnStateChange(this);
}

// Plain Escape on either switch closes the window and goes no further; with a modifier it takes
// the usual way.
bool TKorvaneDiffPanel::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == FIgnoreCase || watched == FWordWrap) && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            if (QWidget* form = window())
                form->close();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TKorvaneDiffPanel::LayoutToolRow()
{
    if (!FBuilt)
        return;
    // Measuring: switches at their natural width, labels and buttons to their
    // text, lists as wide as their widest item and room for the arrow.
    const QFontMetrics fm(font());
    const int barWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    for (QWidget* item : FToolItems) {
        if (auto* s = qobject_cast<TZelToggleSwitch*>(item))
            s->resize(s->NaturalWidth(), s->height());
        else if (auto* l = qobject_cast<TZelLabel*>(item))
            l->adjustSize();
        else if (auto* c = qobject_cast<TZelComboBox*>(item)) {
            int widest = 0;
            for (const QString& text : c->Items())
                widest = std::max(widest, fm.horizontalAdvance(text));
            // The scroll bar's width stands in for the arrow's, taken twice: a widest text of 120
            // and a bar of 17 give 154.
            const int w = widest + 2 * barWidth;
            if (c->width() != w)
                c->resize(w, c->height());
        } else if (auto* b = qobject_cast<TZelButton*>(item))
            b->AdjustWidth();
    }
    const auto ux = UxGuide();
    const int spacing = ux->GetSpacingSmallestSpaceBetweenControlsHorz();
    const int unrelated = ux->GetSpacingUnrelatedControlsHorz();
    const int rowHeight = MaxButtonComboHeight();
    const int available = width();
    const int count = int(FToolItems.size());
    auto gapAfter = [&](int i) {
        return FToolItems[size_t(i)] == FIgnoreCase || FToolItems[size_t(i)] == FWordWrap ? unrelated : spacing;
    };
    auto visible = [&](int i) { return !FToolItems[size_t(i)]->isHidden(); };
    // Adds up the visible items from from up to but not including to, with gaps between them and
    // none after the last: 50, 40 and 60 with gaps of 6 give 162.
    auto groupWidth = [&](int from, int to) {
        int w = 0, prev = -1;
        for (int i = from; i < to; ++i) {
            if (!visible(i))
                continue;
            if (prev >= 0)
                w += gapAfter(prev);
            w += FToolItems[size_t(i)]->width();
            prev = i;
        }
        return w;
    };
    int x = 0, y = 0;
    for (int i = 0; i < count; ++i) {
        if (!visible(i))
            continue;
        QWidget* item = FToolItems[size_t(i)];
        // The room an item must find on the current row. The first of a group asks for the whole
        // group, so that it moves down together if it can; a label asks for its list as well, so
        // the two aren't parted.
        int needed;
        if (i == 0)
            needed = groupWidth(0, FOptionsFirst);
        else if (i == FOptionsFirst)
            needed = groupWidth(FOptionsFirst, count);
        else if (qobject_cast<TZelLabel*>(item) && i + 1 < count)
            needed = item->width() + gapAfter(i) + FToolItems[size_t(i + 1)]->width();
        else
            needed = item->width();
        // With 500 available, an options group of 450 that would start at 386 goes to a new row.
        // The test for x > 0 lets an item wider than the panel stay on an empty row instead of
        // leaving blank ones.
        if (x > 0 && x + needed > available) {
            x = 0;
            y += rowHeight + spacing;
        }
        if (qobject_cast<TZelLabel*>(item))
            item->move(x, y + (rowHeight - item->height()) / 2);
        else
            item->setGeometry(x, y, item->width(), rowHeight);
        x += item->width() + gapAfter(i);
    }
    // The height follows from the number of rows used, so the note and the view must be placed
    // again afterwards.
    FToolRow->setGeometry(0, 0, width(), y + rowHeight + spacing);
    PlaceChildren();
}

void TKorvaneDiffPanel::PlaceChildren()
{
    int top = FToolRow->height();
    if (!FNote->isHidden()) {
        const int h = FNote->heightForWidth(width());
        // heightForWidth gives a negative value when height doesn't depend on width; the size hint
        // is used then.
        FNote->setGeometry(0, top, width(), h > 0 ? h : FNote->sizeHint().height());
        top += FNote->height();
    }
    // When the row and the note are taller than the panel, say 60 against 40, the view gets height
    // 0 and not -20.
    FView->setGeometry(0, top, width(), std::max(0, height() - top));
}

void TKorvaneDiffPanel::resizeEvent(QResizeEvent*)
{
    // The width decides where the row wraps, so a resize needs the full layout and not just
    // PlaceChildren.
    LayoutToolRow();
}
