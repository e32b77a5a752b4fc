/*
 * Shows a text value in a plain-text control and writes it back only when it was really changed.
 * EditText reads the field, SetSourceText fills the document and records FSource and FLineBreak,
 * showEvent applies the read-only state and colours, and after OK the text goes back with its own
 * line breaks. FField and FReadOnly must be set before the window is shown. The status line
 * depends on grapheme counts cached in each block's user state, where -1 means not counted, so
 * edits recount just the blocks they touch.
 */
#include "Korvane.MemoView.h"

#include "Korvane.CellEditors.h"
#include "Korvane.OpenExportedFile.h"
#include "Zel.Button.h"
#include "Zel.Data.DB.h"
#include "Zel.SQLite3.SQLDataSet.h"
#include "Zel.SQLite3.ValueInfo.h"
#include "Zel.StatusBar.h"
#include "Zel.System.FileTools.h"
#include "Zel.System.Services.h"
#include "Zel.ToggleSwitch.h"
#include "Zel.UI.EditorThemes.h"
#include "Zel.UI.Fonts.Vcl.h"
#include "Zel.UI.OpenDialog.Intf.h"
#include "Zel.UI.Scaling.h"
#include "Zel.UI.Settings.Intf.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTextBoundaryFinder>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtGui/QTextBlock>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The longest run without a blank that still counts as wrappable: 200 characters pass, 201 do not.
constexpr qsizetype kWrapRun = 200;
// Counted in UTF-16 units, not bytes. It matters only for texts that IsWrappable rejects; a larger
// text with ordinary blanks still wraps.
constexpr qsizetype kWrapAnywhereLimit = 1024 * 1024;

// LF back to the source's kind: LF and CR stay what they were; CR LF, no
// line break or mixed kinds give CR LF.
QString ToSourceBreaks(const QString& text, const QString& lineBreak)
{
    // Text() already delivers LF, so there is nothing to replace.
    if (lineBreak == u"\n")
        return text;
    QString s = text;
    // For example, "a\nb" becomes "a\rb" for a CR source and "a\r\nb" for a CR LF one.
    s.replace(u'\n', lineBreak == u"\r" ? u"\r"_s : u"\r\n"_s);
    return s;
}

QColor ThemeColor(TColor c)
{
    const TColor rgb = ColorToRGB(c);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

} // namespace

TfrmMemoView::TfrmMemoView(QWidget* parent)
    : TCellEditorForm(u"TextEditor"_s, true, parent)
{
    FMemoPanel = new QWidget(this);
    const TTextButtons buttons = AddTextButtons(mrOk);
    FLoadButton = buttons.Load;
    FSaveButton = buttons.Save;
    FClearButton = buttons.Clear;
    FOKButton = buttons.OK;
    FCancelButton = buttons.Cancel;
    FWordWrapCheckBox = new TZelToggleSwitch(ButtonColumn());
    FWordWrapCheckBox->setObjectName(u"WordWrapCheckBox"_s);
    FWordWrapCheckBox->setText(u"Word wrap"_s);
    SetColumnMinWidest(FWordWrapCheckBox->NaturalWidth());
    setTabOrder(FCancelButton, FWordWrapCheckBox);

    FDataMemo = new QPlainTextEdit(FMemoPanel);
    FDataMemo->setObjectName(u"DataMemo"_s);
    FDataMemo->setFont(font());
    // In a scroll area the mouse events go to the viewport, so the filter that opens links has to
    // sit there and not on the edit.
    FDataMemo->viewport()->installEventFilter(this);
    FDataMemo->viewport()->setMouseTracking(true);

    AddEditorStatus(u"100000000 chars"_s);
    // The longest text KeyboardLocksText can return, with all three locks on.
    FStatusPanelKeys = AddStatusPanel(u"CAPS NUM SCRL"_s);
    FStatusPanelKeys->setObjectName(u"KeysPanel"_s);
    // the locks change outside the window too; no event tells of them
    FKeysTimer = new QTimer(this);
    FKeysTimer->setInterval(250);
    connect(FKeysTimer, &QTimer::timeout, this, &TfrmMemoView::UpdateKeys);

    AddFileDrop(FDataMemo, [this](const QString& file) { LoadFile(file); });

    connect(FLoadButton, &QPushButton::clicked, this, &TfrmMemoView::LoadClicked);
    connect(FSaveButton, &QPushButton::clicked, this, &TfrmMemoView::SaveClicked);
    connect(FClearButton, &QPushButton::clicked, this, [this] {
        FDataMemo->clear();
        FDataMemo->document()->setModified(true);   // compared with the value from now on
        // The modified flag was set after clear() had already signalled the change, so the mark is
        // worked out again.
        UpdateStatus();
    });
    connect(FWordWrapCheckBox, &QAbstractButton::toggled, this, &TfrmMemoView::ApplyWordWrap);
    connect(FDataMemo, &QPlainTextEdit::textChanged, this, [this] {
        UpdateLinks();
        UpdateStatus();
    });
    // A changed block is counted again.
    connect(FDataMemo->document(), &QTextDocument::contentsChange, this, [this](int position, int, int added) {
        QTextDocument* doc = FDataMemo->document();
        // The comparison includes the end, so a pure deletion (added is 0) still resets the block
        // at its position, even when that is the block's first character. An insertion of several
        // lines resets each block it reaches.
        for (QTextBlock b = doc->findBlock(position); b.isValid() && b.position() <= position + added; b = b.next())
            b.setUserState(-1);
    });
    connect(FDataMemo->verticalScrollBar(), &QScrollBar::valueChanged, this, &TfrmMemoView::UpdateLinks);

    ResizeToBase(860, 620);
    const auto ux = UxGuide();
    const int minHeight = 6 * ux->GetCommandButtonHeight() + 5 * ux->GetSpacingBetweenButtonsVert()
                          + 2 * ux->GetSpacingDialogBoxMarginVert() + ux->GetComboBoxHeight();
    // Room for six buttons with five gaps, two margins and a combo box. With 30, 6, 10 and 24
    // pixels that is 180 + 30 + 20 + 24 = 254 high and 254 * 4 / 3 = 338 wide; multiplying first
    // keeps the integer division from losing the fraction.
    setMinimumSize(minHeight * 4 / 3, minHeight);
    // The remembered wrapping before any text: switching it when shown would
    // lay a large text out twice.
    if (const auto settings = UISettings())
        FWordWrapCheckBox->setChecked(settings->GetWordWrap());
    // Layout and UpdateStatus do nothing until this is set, because resizing and text signals can
    // reach them while the form is still being built. Set it only after the last child exists.
    FInitialized = true;
    Layout();
}

// ------------------------------------------------------------ entry points

void TfrmMemoView::ViewText(const QString& caption, const QString& text)
{
    TfrmMemoView form;
    form.setWindowTitle(caption);
    // Set before ShowModal, since showEvent reads it to disable loading, clearing and typing.
    form.FReadOnly = true;
    form.SetSourceText(text);
    form.ShowModal();
}

// The way the value was read decides how it is written: stored text goes back as stored text, wide
// types as wide strings, the rest through AsString. Nothing is written on cancel, in a read-only
// view or when the text equals its source, so pressing OK on an untouched value leaves the field
// alone.
void TfrmMemoView::EditText(TField* field, bool ReadOnly)
{
    if (!field)
        return;
    RequireFullData(field);
    TfrmMemoView form;
    form.FField = field;
    form.setWindowTitle(u"Text Editor"_s + u": "_s + field->FieldName());
    form.FReadOnly = ReadOnly || CellEditorReadOnly(field);

    auto* sql = dynamic_cast<TDLSQLDataSet*>(field->DataSet());
    QString text;
    // Fetching and laying out a long value can take noticeable time; the cursor is restored before
    // the modal loop starts.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool stored = sql && sql->TryGetFieldAsStoredText(field, text);
    if (!stored)
        text = field->DataType() == ftWideString || field->DataType() == ftWideMemo ? field->AsWideString()
                                                                                   : field->AsString();
    form.SetSourceText(text);
    QApplication::restoreOverrideCursor();

    if (form.ShowModal() != mrOk || form.FReadOnly || !form.Modified())
        return;
    const QString value = ToSourceBreaks(form.Text(), form.FLineBreak);
    // Comes before every way of writing below, clearing included.
    BeginCellEdit(field);
    // An emptied text clears the field; no empty string is stored.
    if (value.isEmpty())
        field->Clear();
    else if (stored)
        sql->SetFieldAsStoredText(field, value);
    else if (field->DataType() == ftWideString || field->DataType() == ftWideMemo)
        field->SetAsWideString(value);
    else
        field->SetAsString(value);
}

// ------------------------------------------------------------------- text

QString TfrmMemoView::Text() const
{
    // toPlainText would turn no-break spaces into ordinary blanks and so alter the value; the raw
    // text keeps them and marks block ends with U+2029, which becomes LF below.
    QString s = FDataMemo->document()->toRawText();
    s.replace(QChar::ParagraphSeparator, u'\n');
    return s;
}

void TfrmMemoView::SetSourceText(const QString& text)
{
    FLineBreak = LineEndingKind(text);
    FWrappable = IsWrappable(text);
    FTooLongToWrap = !FWrappable && text.size() > kWrapAnywhereLimit;
    ApplyWordWrap();   // before the text, so it is laid out once
    // The document breaks blocks at CR LF, CR and LF alike, so the text goes
    // in as it is (a converted copy of 16 MiB cost a quarter second). Given
    // to the document itself, since the edit's own setPlainText then sets
    // the default character format on every block once more.
    FDataMemo->document()->setPlainText(text);
    FDataMemo->moveCursor(QTextCursor::Start);
    FDataMemo->document()->setModified(false);
    // Has to follow setPlainText, whose contentsChange signal resets the user states to -1. A
    // block's length includes its separator, hence the minus one: "abc" has length 4 and counts 3.
    if (IsSimpleText(text))
        // Every character is a grapheme: the blocks' counts are their lengths.
        for (QTextBlock b = FDataMemo->document()->begin(); b.isValid(); b = b.next())
            b.setUserState(b.length() - 1);
    // Read back from the document, not copied from the argument, so both sides of the comparison
    // in Modified have LF breaks. A CR LF value kept as it came would look changed from the start.
    FSource = Text();
    UpdateStatus();
}

bool TfrmMemoView::IsWrappable(QStringView text)
{
    // Too short to hold a run over the limit, so the scan can be skipped.
    if (text.size() < kWrapRun)
        return true;
    qsizetype run = 0;
    for (const QChar c : text) {
        // Only these four characters end a run; a hyphen or a no-break space does not. Two runs of
        // 200 letters with a blank between them pass, while a single run of 201 fails.
        if (c == u'\t' || c == u'\n' || c == u'\r' || c == u' ')
            run = 0;
        else if (++run > kWrapRun)
            return false;
    }
    return true;
}

bool TfrmMemoView::Modified() const
{
    // Untouched since the value was loaded: no need to compare 16 MiB.
    if (!FDataMemo->document()->isModified())
        return false;
    // characterCount counts the final paragraph separator too
    if (FDataMemo->document()->characterCount() - 1 != FSource.size())
        return true;
    // Reached when the lengths agree, as with "cat" changed to "cut". Typing something and taking
    // it back compares equal, so the value counts as unmodified again although the document's flag
    // is set.
    return Text() != FSource;
}

// Adds one for each break between blocks: "ab" and "c" on two lines give 2 + 1 + 1 = 4. A CR LF in
// the source counts once, since the document holds it as a single block end. The loop fills in
// missing block counts although the method is const, as the cache lives in the document.
qsizetype TfrmMemoView::DocumentCharacterCount() const
{
    qsizetype count = 0;
    for (QTextBlock b = FDataMemo->document()->begin(); b.isValid(); b = b.next()) {
        if (b.userState() < 0)
            b.setUserState(int(CharacterCount(b.text())));
        count += b.userState() + (b.next().isValid() ? 1 : 0);
    }
    return count;
}

bool TfrmMemoView::IsSimpleText(QStringView text)
{
    // Below U+0300 there are no combining marks, joiners or surrogates.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x0300; });
}

qsizetype TfrmMemoView::CharacterCount(const QString& text)
{
    // Each simple character is one grapheme, but for a CR LF pair.
    if (IsSimpleText(text) && !text.contains(u"\r\n"_s))
        return text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // toNextBoundary returns -1 past the end, which stops the loop. For "e" followed by U+0301 it
    // returns 2 and then -1, so the count is 1.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

bool TfrmMemoView::WordWrap() const
{
    return FWordWrapCheckBox->isChecked();
}

void TfrmMemoView::SetWordWrap(bool value)
{
    FWordWrapCheckBox->setChecked(value);
    // The switch signals only when its state changes; the direct call applies the mode when the
    // value was already set.
    ApplyWordWrap();
}

void TfrmMemoView::ApplyWordWrap()
{
    // A run without blanks (a hex string, a URL) wider than the window breaks
    // at its edge like a sentence; left on one line it would hide its end
    // behind a scroll bar although the user asked for wrapping.
    const bool wrap = WordWrap() && !FTooLongToWrap;
    // Fixed for both cases: the line wrap mode below decides whether wrapping happens at all, this
    // one only where a line may break.
    FDataMemo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    FDataMemo->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    FDataMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    FDataMemo->setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    // Calls made while the form is being built or filled come before it is visible and leave the
    // stored setting alone.
    if (FInitialized && isVisible())
        if (const auto settings = UISettings())
            settings->SetWordWrap(wrap);
}

// ----------------------------------------------------------------- status

void TfrmMemoView::UpdateStatus()
{
    // Text signals can arrive during construction, before the form is complete.
    if (!FInitialized)
        return;
    FStatusPanelModified->setText(Modified() ? u" Modified"_s : QString());
    FStatusPanelFieldName->setText(FField ? FField->FieldName() : QString());
    FStatusPanelSize->setText(QString::number(DocumentCharacterCount()) + u" chars"_s);
    UpdateCaret();
    UpdateKeys();
}

void TfrmMemoView::UpdateKeys()
{
    FStatusPanelKeys->setText(KeyboardLocksText());
}

// The result follows the order of the table, not of the folder: caps and scroll lock on give "CAPS
// SCRL". A missing folder gives an empty text, and a brightness file that cannot be opened or
// holds no number counts as off.
QString TfrmMemoView::KeyboardLocksText(const QString& ledsFolder)
{
    static const struct {
        QStringView Suffix;
        QString Text;
    } kLocks[] = {{u"::capslock", u"CAPS"_s}, {u"::numlock", u"NUM"_s}, {u"::scrolllock", u"SCRL"_s}};
    const QStringList leds = QDir(ledsFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    QStringList on;
    for (const auto& lock : kLocks)
        for (const QString& led : leds)
            if (led.endsWith(lock.Suffix)) {
                QFile f(ledsFolder + u'/' + led + u"/brightness"_s);
                if (f.open(QIODevice::ReadOnly) && f.readAll().trimmed().toInt() > 0) {
                    on << lock.Text;
                    // One lit LED settles the lock; without this, two keyboards would list it
                    // twice.
                    break;
                }
            }
    return on.join(u' ');
}

void TfrmMemoView::UpdateCaret()
{
    const QTextCursor c = FDataMemo->textCursor();
    const QString before = c.block().text().left(c.positionInBlock());
    // Both numbers start at 1, so the top of the text shows "1: 1". The column counts graphemes:
    // after "e" with a combining accent the caret is at column 2, although its position in the
    // block is 2 units in.
    FStatusPanelCursor->setText(u"%1: %2"_s.arg(c.blockNumber() + 1).arg(CharacterCount(before) + 1));
}

// Searches just the blocks between the viewport's top left and bottom right corners, which keeps
// the cost independent of the text's size. The result is therefore valid for one scroll position,
// and scrolling, text changes, layout and showing the window each call it again.
void TfrmMemoView::UpdateLinks()
{
    QList<QTextEdit::ExtraSelection> selections;
    QTextCharFormat format;
    format.setFontUnderline(true);
    format.setForeground(FDataMemo->palette().link());
    const QRect view = FDataMemo->viewport()->rect();
    const QTextBlock last = FDataMemo->cursorForPosition(view.bottomRight()).block();
    for (QTextBlock b = FDataMemo->cursorForPosition(view.topLeft()).block(); b.isValid(); b = b.next()) {
        for (const TTextLink& link : FindTextLinks(b.text())) {
            QTextEdit::ExtraSelection s;
            s.cursor = QTextCursor(b);
            s.cursor.setPosition(b.position() + int(link.Start));
            // KeepAnchor stretches the selection from the link's start; a plain setPosition would
            // move the cursor and leave nothing selected to format.
            s.cursor.setPosition(b.position() + int(link.Start + link.Length), QTextCursor::KeepAnchor);
            s.format = format;
            selections.append(s);
        }
        // Tested after the block's links are added, so the last visible block is included.
        if (b == last)
            break;
    }
    // Replaces the whole previous set, so links scrolled out of view or edited away lose their
    // underline.
    FDataMemo->setExtraSelections(selections);
}

bool TfrmMemoView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FDataMemo->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QTextCursor at = FDataMemo->cursorForPosition(mouse->position().toPoint());
        // A release that ends a drag leaves a selection and must not open anything; a plain left
        // click leaves none.
        if (mouse->button() == Qt::LeftButton && !FDataMemo->textCursor().hasSelection()) {
            const QString text = at.block().text();
            const int inBlock = at.positionInBlock();
            for (const TTextLink& link : FindTextLinks(text))
                if (inBlock >= link.Start && inBlock < link.Start + link.Length) {
                    // A stretch that is underlined but yields no URL is ignored.
                    if (const std::optional<QUrl> url = OpenableLinkUrl(text.mid(link.Start, link.Length)))
                        OpenDesktopUrl(*url);
                    break;
                }
        }
    }
    // The release is passed on, so the edit still handles its own mouse work.
    return TViewForm::eventFilter(watched, event);
}

// ----------------------------------------------------------- files, show

void TfrmMemoView::LoadFile(const QString& fileName)
{
    const QString text = ReadTextFileDetectEncoding(fileName);
    FWrappable = IsWrappable(text);
    FTooLongToWrap = !FWrappable && text.size() > kWrapAnywhereLimit;
    FDataMemo->setPlainText(text);
    FDataMemo->document()->setModified(true);   // compared with the value from now on
    ApplyWordWrap();
}

void TfrmMemoView::LoadClicked()
{
    const IOpenDialogRef dialog = GetService<IOpenDialog>();
    dialog->SetIsSaveDialog(false);
    // A cancelled dialog leaves the text untouched.
    if (dialog->Execute())
        LoadFile(dialog->GetFileName());
}

void TfrmMemoView::SaveClicked()
{
    const IOpenDialogRef dialog = GetService<IOpenDialog>();
    dialog->SetIsSaveDialog(true);
    dialog->SetOptions(dialog->GetOptions() | ofOverwritePrompt);
    // Writes what the control shows at the moment, changed or not, with the source's kind of line
    // break; the field and the modified state are not affected.
    if (dialog->Execute())
        WriteTextFile(ToSourceBreaks(Text(), FLineBreak), dialog->GetFileName());
}

void TfrmMemoView::showEvent(QShowEvent* event)
{
    TViewForm::showEvent(event);
    if (const auto settings = UISettings())
        FWordWrapCheckBox->setChecked(settings->GetWordWrap());
    // Called directly because setting the switch to the state it already has sends no signal.
    ApplyWordWrap();
    FKeysTimer->start();
    FLoadButton->setEnabled(!FReadOnly);
    FClearButton->setEnabled(!FReadOnly);
    SetEditable(!FReadOnly);
    // The constructor runs before the caller sets FReadOnly, so the edit and its buttons take
    // their state only here.
    FDataMemo->setReadOnly(FReadOnly);
    if (const auto theme = EditorTheme()) {
        QPalette p = FDataMemo->palette();
        p.setColor(QPalette::Base, ThemeColor(theme->GetColor()));
        p.setColor(QPalette::Text, ThemeColor(theme->GetFontColor()));
        FDataMemo->setPalette(p);
    }
    // Which blocks are on screen is settled once the window has its size, so links are looked up
    // here again.
    UpdateLinks();
    UpdateStatus();
    FDataMemo->setFocus();
}

void TfrmMemoView::Layout()
{
    if (!FInitialized)
        return;
    const auto ux = UxGuide();
    const int mh = ux->GetSpacingDialogBoxMarginHorz();
    const int mv = ux->GetSpacingDialogBoxMarginVert();
    const int mainHeight = LayoutFrame();
    const int column = ButtonColumnWidth();
    const int switchHeight = FWordWrapCheckBox->sizeHint().height();
    // Sits at the foot of the button column, inside the margins. With a main height of 600, a
    // vertical margin of 10 and a switch 24 high its top is at 566; a column of 120 with side
    // margins of 10 leaves it 100 wide.
    FWordWrapCheckBox->setGeometry(mh, mainHeight - mv - switchHeight, column - 2 * mh, switchHeight);
    FMemoPanel->setGeometry(EditArea(mainHeight));
    FDataMemo->setGeometry(FMemoPanel->rect());
    // A new size shows other blocks and may wrap lines differently, so the links on screen are
    // searched again.
    UpdateLinks();
}
