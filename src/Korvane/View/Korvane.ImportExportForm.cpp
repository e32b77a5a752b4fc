/*
 * Builds the frame and the common parts of the import and export dialogs: file row, log, buttons,
 * and groups of radio buttons for encoding, delimiter and destination. The constructor makes one
 * vertical layout, and the Add methods of the form append to it, so their call order is the order
 * on screen. FinishForm comes last, because it measures what was added and starts the periodic
 * refresh of the control states. While Busy() holds, the form refuses to close, which matters
 * because ProcessMessages lets clicks through during a run.
 */
#include "Korvane.ImportExportForm.h"

#include "Korvane.ImportRun.h"
#include "Zel.Button.h"
#include "Zel.ComboBox.h"
#include "Zel.Edit.h"
#include "Zel.GroupBox.h"
#include "Zel.Labels.h"
#include "Zel.Memo.h"
#include "Zel.RadioButton.h"
#include "Zel.System.Async.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QPointer>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollBar>

using namespace Qt::StringLiterals;

TImportExportForm::TImportExportForm(QWidget* parent, const QString& Name, const QString& PlacementKey)
    : TViewForm(parent)
{
    setObjectName(Name);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setFont(UxGuide()->GetMainFont());
    PersistPlacementAs(PlacementKey);
    const auto ux = UxGuide();
    // The layout belongs to the form through its parent; FLayout is only a shortcut for the Add
    // methods.
    FLayout = new QVBoxLayout(this);
    FLayout->setContentsMargins(ux->GetSpacingDialogBoxMarginHorz(), ux->GetSpacingDialogBoxMarginVert(),
                                ux->GetSpacingDialogBoxMarginHorz(), ux->GetSpacingDialogBoxMarginVert());
    FLayout->setSpacing(ux->GetSpacingUnrelatedControlsVert());
    // Every close request passes through FormCloseQuery, which can turn it down.
    OnCloseQuery = TEvent<QObject*, bool&>::Of<&TImportExportForm::FormCloseQuery>(this);
}

TImportExportForm::~TImportExportForm()
{
    // The refresh ends before the controls it reads go.
    FAsync.reset();
}

// Can be called repeatedly for one box: AddDelimiterButtons gets here first through AddRadioColumn
// and again for its last row, and both calls work on the same layout. The old layout must go
// before the new one is made, since a Qt widget does not accept a second layout while it has one.
QVBoxLayout* TImportExportForm::BoxLayout(TZelGroupBox* Box)
{
    if (auto* existing = qobject_cast<QVBoxLayout*>(Box->layout()))
        return existing;
    // The box comes with the alignment layout; these boxes stack their
    // controls with Qt's own instead.
    delete Box->layout();
    const auto ux = UxGuide();
    auto* layout = new QVBoxLayout(Box);
    layout->setContentsMargins(ux->GetSpacingFromLeftEdgeOfGroupBoxHorz(), ux->GetSpacingBetweenControlsInGroupBoxVert(),
                               ux->GetSpacingFromLeftEdgeOfGroupBoxHorz(), ux->GetSpacingLastControlInGroupBoxVert());
    layout->setSpacing(ux->GetSpacingBetweenControlsInGroupBoxVert());
    return layout;
}

TZelGroupBox* TImportExportForm::AddFileBox(const QString& Caption)
{
    const auto ux = UxGuide();
    auto* box = new TZelGroupBox(this);
    box->setTitle(Caption);
    QVBoxLayout* boxLayout = BoxLayout(box);
    auto* row = new QHBoxLayout;
    row->setSpacing(ux->GetSpacingTextLabelHorz());
    auto* label = new TZelLabel(box);
    label->setText(u"File Name"_s + u": "_s);
    FFileNameEdit = new TZelEdit(box);
    FFileNameEdit->setObjectName(u"FileNameEdit"_s);
    FFileNameEdit->setFixedHeight(ux->GetTextBoxHeight());
    label->setBuddy(FFileNameEdit);
    FFileDialogButton = new TZelButton(u"..."_s, box);
    FFileDialogButton->setObjectName(u"FileDialogButton"_s);
    FFileDialogButton->setFixedSize(ux->GetTextBoxHeight(), ux->GetTextBoxHeight());
    row->addWidget(label);
    // The stretch factor of 1 gives the edit all spare width, while the label and the square
    // button keep theirs.
    row->addWidget(FFileNameEdit, 1);
    row->addWidget(FFileDialogButton);
    boxLayout->addLayout(row);
    FLayout->addWidget(box);
    return box;
}

void TImportExportForm::AddLogBox()
{
    auto* box = new TZelGroupBox(this);
    box->setTitle(u"Log"_s);
    QVBoxLayout* boxLayout = BoxLayout(box);
    FLogMemo = new TZelMemo(box);
    FLogMemo->setObjectName(u"LogMemo"_s);
    FLogMemo->setReadOnly(true);
    FLogMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Measured with the form's font, so that must be set before; the constructor does so. With a
    // line height of 16 and a frame of 1 the minimum is 48 + 2 + 8 = 58 pixels.
    const int line = QFontMetrics(font()).height();
    // Between three and eight lines of "Wg" without the user's resizing.
    FLogMemo->setMinimumHeight(3 * line + 2 * FLogMemo->frameWidth() + 8);
    boxLayout->addWidget(FLogMemo);
    // The only part added with a stretch factor here, so the log takes up the height gained when
    // the form grows.
    FLayout->addWidget(box, 1);
}

void TImportExportForm::AddButtons()
{
    const auto ux = UxGuide();
    FStartButton = new TZelButton(u"Start"_s, this);
    FStartButton->setObjectName(u"StartButton"_s);
    FStartButton->SetCommandButton(true);
    FStartButton->SetAutoWidth(true);
    FCloseButton = new TZelButton(u"Close"_s, this);
    FCloseButton->setObjectName(u"CloseButton"_s);
    FCloseButton->SetCommandButton(true);
    FCloseButton->SetAutoWidth(true);
    // Close is both the default and the cancel button and yields mrOk. Start gets no modal result
    // here.
    FCloseButton->setDefault(true);
    FCloseButton->SetCancel(true);
    FCloseButton->SetModalResult(mrOk);
    for (TZelButton* button : {FStartButton, FCloseButton})
        button->setFixedHeight(ux->GetCommandButtonHeight());
    auto* row = new QHBoxLayout;
    row->addWidget(FStartButton);
    row->addStretch(1);
    row->addWidget(FCloseButton);
    FLayout->addLayout(row);
}

void TImportExportForm::FinishForm(int HorzUnits, int VertUnits)
{
    const auto ux = UxGuide();
    // The size in dialog units is a wish: if the contents need more, their minimum wins on that
    // axis. This is why the boxes must be in the layout by now.
    resize(std::max(HorzUnits * ux->GetHorzBaseUnits(), minimumSizeHint().width()),
           std::max(VertUnits * ux->GetVertBaseUnits(), minimumSizeHint().height()));
    FAsync = CreateAsync();
    // A tick may come when the form is gone; the guarded pointer is then null and the callback
    // returns false without touching it.
    QPointer<TImportExportForm> self(this);
    FAsync->DoEvery(
        [self]() {
            if (!self)
                return false;
            // An exception from one refresh is dropped, so it does not reach the timer code and
            // the next tick, 100 ms later, tries again.
            try {
                self->UpdateControlStates();
            } catch (...) {
            }
            return true;
        },
        100);
}

// Replaces the whole log, scrolls to its end and paints at once, so the text shows even while a
// run keeps the event loop waiting.
void TImportExportForm::SetLogText(const QString& Text)
{
    FLogMemo->setPlainText(Text);
    FLogMemo->verticalScrollBar()->setValue(FLogMemo->verticalScrollBar()->maximum());
    FLogMemo->repaint();
}

// Unlike SetLogText this forces no painting; the new line shows when events are next processed.
void TImportExportForm::AddLogLine(const QString& Line)
{
    FLogMemo->appendPlainText(Line);
}

void TImportExportForm::FormCloseQuery(QObject*, bool& CanClose)
{
    CanClose = !Busy();
}

// Handlers of the form can run inside this call, a click on Close among them, so a caller must
// expect its controls to have changed on return.
void TImportExportForm::ProcessMessages()
{
    QApplication::processEvents();
}

// Captions and patterns alternate, separated by "|", which makes three pairs. Code that selects a
// filter by position depends on their order.
QString TextFileFilter()
{
    return u"CSV (comma, semicolon or custom delimited)"_s + u" (*.csv)|*.csv|"_s + u"TSV (tab delimited)"_s
           + u" (*.tsv)|*.tsv|"_s + u"All files"_s + u" (*.*)|*.*"_s;
}

// Buttons must have room for as many pointers as there are captions; the box owns the buttons and
// the array only refers to them.
void AddRadioColumn(TZelGroupBox* Box, const QStringList& Captions, TZelRadioButton** Buttons)
{
    QVBoxLayout* layout = TImportExportForm::BoxLayout(Box);
    for (qsizetype i = 0; i < Captions.size(); ++i) {
        Buttons[i] = new TZelRadioButton(Captions[i], Box);
        Buttons[i]->setFixedHeight(UxGuide()->GetCheckBoxHeight());
        layout->addWidget(Buttons[i]);
    }
}

// Buttons needs room for five entries. The captions and the object names run in the same order, so
// index 2 is UTF-8 in both; a new encoding has to go into both lists and the loop bound.
void AddEncodingButtons(TZelGroupBox* Box, TZelRadioButton** Buttons)
{
    AddRadioColumn(Box, {u"Default ANSI code page"_s, u"ASCII"_s, u"UTF-8"_s, u"UTF-16le"_s, u"UTF-16be"_s}, Buttons);
    const char* names[] = {"DefaultRadioButton", "ASCIIRadioButton", "UTF8RadioButton", "UTF16leRadioButton",
                           "UTF16beRadioButton"};
    for (int i = 0; i < 5; ++i)
        Buttons[i]->setObjectName(QString::fromLatin1(names[i]));
}

void AddDelimiterButtons(TZelGroupBox* Box, TZelRadioButton*& Comma, TZelRadioButton*& Semicolon,
                         TZelRadioButton*& Tab, TZelRadioButton*& Other, TZelEdit*& Custom)
{
    TZelRadioButton* buttons[3];
    AddRadioColumn(Box, {u"Comma"_s, u"Semicolon"_s, u"Tab"_s}, buttons);
    Comma = buttons[0];
    Semicolon = buttons[1];
    Tab = buttons[2];
    Comma->setObjectName(u"CommaRadioButton"_s);
    Semicolon->setObjectName(u"SemicolonRadioButton"_s);
    Tab->setObjectName(u"TabRadioButton"_s);
    // Sits in a row of its own but has the same parent as the other three, and Qt makes radio
    // buttons with one parent exclude each other.
    Other = new TZelRadioButton(u"Other"_s + u":"_s, Box);
    Other->setObjectName(u"OtherRadioButton"_s);
    Other->setFixedHeight(UxGuide()->GetCheckBoxHeight());
    Custom = new TZelEdit(Box);
    Custom->setObjectName(u"CustomDelimiterEdit"_s);
    // Wide enough for about four letters: if "abcd" measures 28 pixels, the edit is 40 wide.
    Custom->setFixedSize(QFontMetrics(Box->font()).horizontalAdvance(u"abcd"_s) + 12, UxGuide()->GetTextBoxHeight());
    auto* row = new QHBoxLayout;
    row->setSpacing(UxGuide()->GetSpacingRelatedControlsHorz());
    row->addWidget(Other);
    row->addWidget(Custom);
    row->addStretch(1);
    TImportExportForm::BoxLayout(Box)->addLayout(row);
}

// Other is not asked for: when none of the three is checked, the custom text decides. Only its
// first character counts and nothing is trimmed, so "|x" gives "|" and an empty text gives a null
// QChar, which the caller must handle.
QChar SelectedDelimiter(const TZelRadioButton* Comma, const TZelRadioButton* Semicolon, const TZelRadioButton* Tab,
                        const TZelEdit* Custom)
{
    if (Comma->isChecked())
        return u',';
    if (Semicolon->isChecked())
        return u';';
    if (Tab->isChecked())
        return u'\t';
    const QString text = Custom->text();
    return text.isEmpty() ? QChar() : text.at(0);
}

// The box is returned without being placed in a layout, which is left to the caller. Neither radio
// button is checked here, and the table list starts without entries from this function.
TImportDestinationBox AddImportDestinationBox(QWidget* Parent)
{
    const auto ux = UxGuide();
    TImportDestinationBox d;
    d.Box = new TZelGroupBox(Parent);
    d.Box->setTitle(u"Destination"_s);
    auto* layout = TImportExportForm::BoxLayout(d.Box);
    d.NewTable = new TZelRadioButton(u"New Table"_s + u":"_s, d.Box);
    d.NewTable->setObjectName(u"NewTableRadioButton"_s);
    d.TableName = new TZelEdit(d.Box);
    d.TableName->setObjectName(u"TableNameEdit"_s);
    d.TableName->setFixedHeight(ux->GetTextBoxHeight());
    d.ExistingTable = new TZelRadioButton(u"Existing table"_s + u":"_s, d.Box);
    d.ExistingTable->setObjectName(u"ExistingTableRadioButton"_s);
    d.Tables = new TZelComboBox(d.Box);
    d.Tables->setObjectName(u"TablesComboBox"_s);
    d.Tables->setFixedHeight(ux->GetTextBoxHeight());
    // The element type is spelled out because a braced list of different widget pointers has no
    // common type to deduce.
    for (QWidget* w : std::initializer_list<QWidget*>{d.NewTable, d.TableName, d.ExistingTable, d.Tables})
        layout->addWidget(w);
    layout->addStretch(1);
    return d;
}

// Without a database both the names and the list stay as they were.
void ReloadImportTables(TDLSQLiteDatabase* Database, QStringList& Names, TZelComboBox* List)
{
    if (!Database)
        return;
    Names = ImportTableNames(Database);
    // The list is touched only when the names differ, so repeated calls do not disturb the user's
    // choice. With "a, b" on both sides nothing happens; once a table "c" exists the list is
    // filled anew.
    if (List->Items() != Names)
        List->SetItems(Names);
}
