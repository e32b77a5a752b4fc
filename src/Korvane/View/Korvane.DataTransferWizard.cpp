/*
 * Collects the choices for a data transfer page by page, runs it and shows its progress. The
 * controls themselves hold the choices; ReadChoices copies them into a record for FRun, which does
 * the work and reports back through callbacks set in the constructor. When the user changes an
 * option, the object tree is emptied and the set of visible pages recomputed; PageChanging
 * prepares a page before it appears, and PageChanged starts the run. Those callbacks let events
 * through, so paging and closing are refused during a run. The destructor saves the named controls
 * and the constructor restores them.
 */
#include "Korvane.DataTransferWizard.h"

#include "Korvane.MetadataList.h"
#include "Korvane.Tools.h"
#include "Korvane.UISettings.Intf.h"
#include "Korvane.WizardStyle.h"
#include "Zel.ADO.ConnectionEditor.h"
#include "Zel.Button.h"
#include "Zel.ComboBox.h"
#include "Zel.Edit.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.Labels.h"
#include "Zel.Memo.h"
#include "Zel.ProgressBar.h"
#include "Zel.RadioButton.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.System.Application.h"
#include "Zel.System.Classes.h"
#include "Zel.System.Encoding.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Services.h"
#include "Zel.System.TextEncoding.h"
#include "Zel.ToggleSwitch.h"
#include "Zel.TreeList.h"
#include "Zel.UI.CompositedOpening.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.FormPlacement.h"
#include "Zel.UI.OpenDialog.Intf.h"
#include "Zel.UI.Scaling.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QFileInfo>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTreeWidget>

using namespace Qt::StringLiterals;

namespace {

// SaveState writes this number as StateVersion, and LoadState takes a state without it as version
// 1. Raise it when the lines of older states need different treatment, and add the matching step
// to LoadState.
constexpr int kStateVersion = 2;

QString Res(const char16_t* text)
{
    return LoadResString(QString::fromUtf16(text));
}

// The page's stacked controls: a vertical layout with a stretch at its end.
QVBoxLayout* PageLayout(QWidget* page)
{
    // The cast is unchecked and holds because NewPage gives each page a QVBoxLayout.
    return static_cast<QVBoxLayout*>(page->layout());
}

// Wraps the control in a row widget with the given margins and inserts the row above the page's
// closing stretch. The row becomes the control's parent, which SetStackedVisible and
// CenterReadyLabels depend on.
void AddStacked(QWidget* page, QWidget* control, int left, int top, int right = 0)
{
    // Each control in a row of its own, so that hiding the row closes the
    // gap its margins would leave.
    auto* row = new QWidget(page);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(left, top, right, 0);
    control->setParent(row);
    layout->addWidget(control);
    // The stretch is the last item, so with three rows already there count() is 4 and the new row
    // goes in at index 3. On a page without that stretch the row would land before the last widget
    // instead.
    QVBoxLayout* stack = PageLayout(page);
    // Before the closing stretch.
    stack->insertWidget(stack->count() - 1, row);
}

// Shows or hides a control stacked by AddStacked with its row.
void SetStackedVisible(QWidget* control, bool visible)
{
    // Use this just for controls added by AddStacked: for a control placed directly on a page,
    // parentWidget() is the page and the whole page would be hidden.
    control->setVisible(visible);
    control->parentWidget()->setVisible(visible);
}

QFont BoldFont(const QFont& font)
{
    QFont bold = font;
    bold.setBold(true);
    return bold;
}

// "Boolean as text": "-1", "0", "True", "False" and other whole numbers.
bool ReadBoolean(const QString& value, bool& result)
{
    if (value.compare(u"true"_s, Qt::CaseInsensitive) == 0) {
        result = true;
        return true;
    }
    if (value.compare(u"false"_s, Qt::CaseInsensitive) == 0) {
        result = false;
        return true;
    }
    // Whole numbers count as true unless zero, so "-1" and "5" give true and "0" gives false. An
    // empty or other text returns false and leaves result untouched, which lets LoadState pick its
    // own fallback for switches and for radio buttons.
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    if (!ok)
        return false;
    result = number != 0;
    return true;
}

// The check box is in column 0. An object whose parts differ reports partial, because FillObjects
// makes its item follow the states of its children.
TTransferNodeState StateOf(const QTreeWidgetItem* item)
{
    switch (item->checkState(0)) {
    case Qt::Checked:
        return tnsChecked;
    case Qt::PartiallyChecked:
        return tnsPartial;
    default:
        return tnsUnchecked;
    }
}

// The inverse of StateOf, used when the tree is filled. A state that is neither checked nor
// partial becomes unchecked.
Qt::CheckState CheckOf(TTransferNodeState state)
{
    return state == tnsChecked ? Qt::Checked : (state == tnsPartial ? Qt::PartiallyChecked : Qt::Unchecked);
}

// The result may be null. SaveState and LoadState then do nothing, and the wizard works with the
// defaults from BuildPages.
std::shared_ptr<IKorvaneUISettings> UISettingsOrNone()
{
    return FindService<IKorvaneUISettings>();
}

} // namespace

// ---------------------------------------------------------------- the form

TDataTransferWizardForm::TDataTransferWizardForm(QWidget* parent) : TViewForm(parent)
{
    FWizard = CreateWizardWindow(this, Res(u"Data Transfer Wizard"), 90, 30);

    // This has to come before the rest: the callbacks below, LoadState and UpdatePages use the
    // control pointers that it sets.
    BuildPages();

    // Connected after BuildPages, so that adding the pages cannot call a handler while some of the
    // controls do not exist yet.
    FWizard->OnPageChanging = [this](int page, bool forward) { return PageChanging(page, forward); };
    FWizard->OnPageChanged = [this](int page) { PageChanged(page); };
    FWizard->OnButtonClick = [this](TWizardButton which) { ButtonClick(which); };
    OnCloseQuery = decltype(OnCloseQuery)::Of<&TDataTransferWizardForm::CloseQuery>(this);

    FRun.AppendLog = [this](const QString& line) { FInProgressLog->appendPlainText(line); };
    FRun.ClearLog = [this] { FInProgressLog->clear(); };
    FRun.ShowStatus = [this](const QString& text) { FInProgressStatusLabel->setText(text); };
    // The position is in thousandths, matching the maximum of 1000 set in BuildPages: 250 stands
    // for 25 percent.
    FRun.ShowBar = [this](int perMille) { FInProgressProgressBar->SetPosition(perMille); };
    FRun.ShowTime = [this](const QString& text) { FInProgressTimeLabel->setText(text); };
    // Lets a click on Cancel get through while the transfer runs on this same thread. It lets page
    // changes and close requests in as well, which is why PageChanging and CloseQuery test
    // InProgress.
    FRun.ProcessMessages = [] { QCoreApplication::processEvents(); };
    FRun.SelectedKeys = [this] { return SelectedKeys(); };
    FRun.ConfirmOverwrite = [](const QString& fileName) {
        return MessageDlg(Res(u"Overwrite existing file?") + u"\r\n"_s + fileName, mtConfirmation, {mbYes, mbNo})
            == mrYes;
    };

    FSourceScriptTransactionChecked = false;
    LoadState();
    FWizard->SetActivePage(pgWelcome);
    // LoadState sets the buttons from code, which emits no clicked signal, so OptionChanged has
    // not run for the restored choices and the pages must be brought in line here.
    UpdatePages();
    CenterReadyLabels();
    // Taken before the placement is restored, so that the minimum is the size as built and not a
    // larger remembered one.
    ApplyMinimumClientSize(this, size());
    FPlacement = std::make_unique<TFormPlacement>(this, u"DataTransferWizard"_s);
    FPlacement->Restore();
    AddCompositedStyle(this);
}

// Saves the choices however the wizard ended, a cancel included. The controls can still be read
// here because Qt deletes child widgets in the base class destructor, after this body. An
// exception must not leave a destructor, so it goes to the application's handler.
TDataTransferWizardForm::~TDataTransferWizardForm()
{
    try {
        SaveState();
    } catch (...) {
        HandleApplicationException();
    }
}

void TDataTransferWizardForm::showEvent(QShowEvent* event)
{
    FPlacement->Restore();
    TViewForm::showEvent(event);
    StartCompositedOpening(this);
}

// The centring of the ready labels depends on the page height, so it is redone at each resize. The
// event may come before the labels exist, which CenterReadyLabels allows for.
void TDataTransferWizardForm::resizeEvent(QResizeEvent* event)
{
    TViewForm::resizeEvent(event);
    CenterReadyLabels();
}

// Sets the control's object name and registers it for the saved state. The name is the key in the
// settings, so renaming a control loses its stored value, and two controls must not share one. The
// order of the calls is the order of the saved lines.
void TDataTransferWizardForm::Named(QWidget* Control, const QString& Name)
{
    Control->setObjectName(Name);
    FStateControls.push_back(Control);
}

// Gives the page a layout holding just a stretch, in front of which AddStacked inserts its rows.
// Pages join the wizard in the order of these calls, and PageChanging compares wizard indexes with
// TPage values, so the calls must follow the order of TPage.
TWizardPage* TDataTransferWizardForm::NewPage(TPage Which, const QString& Title)
{
    auto* page = new TWizardPage;
    page->SetTitle(Title);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    FPages[Which] = page;
    FWizard->AddPage(page);
    return page;
}

// Adds a bold radio button and, if Description is not empty, a label beneath it. DescriptionLabel
// is written just in that case, so a caller that passes no description must not read it.
TZelRadioButton* TDataTransferWizardForm::AddRadio(TPage Which, const QString& Name, const QString& Caption,
                                                   const QString& Description, TZelLabel** DescriptionLabel)
{
    const auto ux = UxGuide();
    auto* radio = new TZelRadioButton(Caption, FPages[Which]);
    // One choice per page, though each button sits in a row of its own.
    auto* group = FPages[Which]->findChild<QButtonGroup*>(QString(), Qt::FindDirectChildrenOnly);
    // The first radio button of a page creates the group and later ones find it. Qt by itself
    // makes radio buttons exclusive only among children of the same parent, and here each has its
    // own row as parent, so without the group several could be checked at once.
    if (!group)
        group = new QButtonGroup(FPages[Which]);
    group->addButton(radio);
    radio->setFont(BoldFont(font()));
    radio->setMinimumHeight(ux->GetRadioButtonHeight());
    Named(radio, Name);
    const int left = 4 * ux->GetSpacingDialogBoxMarginHorz();
    AddStacked(FPages[Which], radio, left, ux->GetSpacingUnrelatedControlsVert());
    // The clicked signal comes from the user alone. With toggled, setChecked calls from LoadState
    // or DetectSourceEncoding would also empty the object tree.
    connect(radio, &QAbstractButton::clicked, this, [this] { OptionChanged(); });
    if (!Description.isEmpty()) {
        auto* label = new TZelLabel(Description, FPages[Which]);
        label->setMinimumHeight(ux->GetTextLabelHeight());
        // Under the caption: past the indicator and its gap.
        const int indent = style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, radio)
            + style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, radio);
        AddStacked(FPages[Which], label, left + indent, ux->GetSpacingSmallestSpaceBetweenControlsVert());
        if (DescriptionLabel)
            *DescriptionLabel = label;
    }
    return radio;
}

// Works like AddRadio, but without a group, since the switches are independent of each other. The
// right margin equals the left one, so the switch gets a bounded width.
TZelToggleSwitch* TDataTransferWizardForm::AddToggle(TPage Which, const QString& Name, const QString& Caption,
                                                     const QString& Description, TZelLabel** DescriptionLabel)
{
    const auto ux = UxGuide();
    auto* toggle = new TZelToggleSwitch(FPages[Which]);
    toggle->setText(Caption);
    toggle->setFont(BoldFont(font()));
    toggle->setMinimumHeight(ux->GetToggleSwitchHeight());
    Named(toggle, Name);
    const int left = 4 * ux->GetSpacingDialogBoxMarginHorz();
    AddStacked(FPages[Which], toggle, left, ux->GetSpacingUnrelatedControlsVert(), left);
    connect(toggle, &QAbstractButton::clicked, this, [this] { OptionChanged(); });
    if (!Description.isEmpty()) {
        auto* label = new TZelLabel(Description, FPages[Which]);
        label->setMinimumHeight(ux->GetTextLabelHeight());
        // The indent is the width of the switch plus 6 pixels. That width is measured with the
        // toggle's font, so the bold font has to be set before this point.
        AddStacked(FPages[Which], label, left + TZelToggleSwitch::SwitchSize(toggle->font()).width() + 6,
                   ux->GetSpacingSmallestSpaceBetweenControlsVert());
        if (DescriptionLabel)
            *DescriptionLabel = label;
    }
    return toggle;
}

// Adds a caption, an edit and a "..." button that runs Browse. The edit is returned and the button
// handed out through Button. Changed is the page's own reaction to a new text, such as dropping
// what was known about the previous file.
TZelEdit* TDataTransferWizardForm::AddFileInput(TPage Which, const QString& Name, const QString& Caption,
                                                TZelButton** Button, const std::function<void()>& Changed,
                                                const std::function<void()>& Browse)
{
    const auto ux = UxGuide();
    const int left = 4 * ux->GetSpacingDialogBoxMarginHorz();
    QWidget* page = FPages[Which];
    auto* label = new TZelLabel(Caption, page);
    label->setMinimumHeight(ux->GetTextLabelHeight());
    AddStacked(page, label, left, ux->GetSpacingUnrelatedControlsVert());
    auto* panel = new QWidget(page);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* edit = new TZelEdit(panel);
    Named(edit, Name);
    auto* button = new TZelButton(u"..."_s, panel);
    // The taller of the guide's height and the edit's own hint is used, so that a large font is
    // not cut off. The button becomes a square with that side.
    const int height = std::max(ux->GetTextBoxHeight(), edit->sizeHint().height());
    button->SetCommandButton(false);
    button->setFixedSize(height, height);
    edit->setFixedHeight(height);
    row->addWidget(edit, 1);
    row->addWidget(button);
    label->setBuddy(edit);
    AddStacked(page, panel, left, ux->GetSpacingSmallestSpaceBetweenControlsVert(), left);
    // Runs for typed text and for text set by the dialogs. Changed comes first, so that the flags
    // for the old text are already down when the Next rule and the page set are worked out again.
    connect(edit, &QLineEdit::textChanged, this, [this, Which, Changed] {
        Changed();
        ApplyNextRule(Which);
        OptionChanged();
    });
    connect(button, &QAbstractButton::clicked, this, Browse);
    *Button = button;
    return edit;
}

TZelComboBox* TDataTransferWizardForm::AddDatabaseList(TPage Which, const QString& Name, const QString& Caption)
{
    const auto ux = UxGuide();
    const int left = 4 * ux->GetSpacingDialogBoxMarginHorz();
    QWidget* page = FPages[Which];
    auto* label = new TZelLabel(Caption, page);
    label->setMinimumHeight(ux->GetTextLabelHeight());
    AddStacked(page, label, left, ux->GetSpacingUnrelatedControlsVert());
    auto* list = new TZelComboBox(page);
    // The list is editable, so it can show a remembered name whose database is not among the
    // items. LoadState and FillDatabaseList both depend on this.
    list->SetStyle(csDropDown);
    Named(list, Name);
    label->setBuddy(list);
    AddStacked(page, list, left, ux->GetSpacingSmallestSpaceBetweenControlsVert(), left);
    connect(list, &QComboBox::currentTextChanged, this, [this, Which] {
        ApplyNextRule(Which);
        OptionChanged();
    });
    return list;
}

// Creates the pages in TPage order together with their controls, and registers the controls for
// the saved state along the way. The values set here are the defaults that remain wherever
// LoadState finds no line for a control.
void TDataTransferWizardForm::BuildPages()
{
    const auto ux = UxGuide();
    const int margin = 4 * ux->GetSpacingDialogBoxMarginHorz();

    // Welcome
    TWizardPage* welcome = NewPage(pgWelcome, Res(u"Welcome"));
    welcome->SetDescription(u" "_s);
    auto* welcomeText = new TZelLabel(QStringList{Res(u"Import or export data, setting the options as you go."), {},
                                                  Res(u"» Transfer data between two SQLite databases"), {},
                                                  Res(u"» Import data from a script"), {},
                                                  Res(u"» Import data from an ODBC data source"), {},
                                                  Res(u"» Export data to a script")}
                                          .join(u'\n'),
                                      welcome);
    welcomeText->setWordWrap(true);
    AddStacked(welcome, welcomeText, margin, ux->GetSpacingUnrelatedControlsVert(), margin);
    auto* processNext = new TZelLabel(Res(u"Click Next to continue."), welcome);
    // Added behind the stretch, which pushes it to the bottom of the page. The stretch is then no
    // longer the last item, so a further AddStacked on this page would put its row down here too.
    PageLayout(welcome)->addWidget(processNext);
    PageLayout(welcome)->setContentsMargins(margin, 0, margin, ux->GetSpacingDialogBoxMarginVert());

    // Action
    NewPage(pgAction, Res(u"Action"));
    FExportRadioButton = AddRadio(pgAction, u"ExportRadioButton"_s, Res(u"Export"),
                                  Res(u"Export data from selected database"), &FExportDescriptionLabel);
    FImportRadioButton = AddRadio(pgAction, u"ImportRadioButton"_s, Res(u"Import"),
                                  Res(u"Import data into selected database"), &FImportDescriptionLabel);
    FExportRadioButton->setChecked(true);

    NewPage(pgDestination, Res(u"Destination"));
    FTargetSQLiteDatabaseRadioButton = AddRadio(pgDestination, u"TargetSQLiteDatabaseRadioButton"_s,
                                                Res(u"SQLite database"), Res(u"Export data to another SQLite database"));
    FTargetSQLScriptRadioButton = AddRadio(pgDestination, u"TargetSQLScriptRadioButton"_s, Res(u"SQL Script"),
                                           Res(u"Export data to SQL script"));
    FTargetSQLiteDatabaseRadioButton->setChecked(true);

    NewPage(pgSource, Res(u"Source"));
    FSourceSQLiteDatabaseRadioButton = AddRadio(pgSource, u"SourceSQLiteDatabaseRadioButton"_s,
                                                Res(u"SQLite database"), Res(u"Import data from another SQLite database"));
    FSourceSQLScriptRadioButton = AddRadio(pgSource, u"SourceSQLScriptRadioButton"_s, Res(u"SQL Script"),
                                           Res(u"Import SQL script"));
    FSourceADODataSourceRadioButton = AddRadio(pgSource, u"SourceADODataSourceRadioButton"_s,
                                               Res(u"ODBC data source"), Res(u"Import data from ODBC data source"));
    FSourceSQLiteDatabaseRadioButton->setChecked(true);

    NewPage(pgTargetSQLiteDatabase, Res(u"Select the SQLite database to export to"));
    FTargetSQLiteDatabaseComboBox = AddDatabaseList(pgTargetSQLiteDatabase, u"TargetSQLiteDatabaseComboBox"_s,
                                                    Res(u"Select the SQLite database to export to"));

    NewPage(pgTargetSQLScriptFileName, Res(u"SQL script file name"));
    // An overwrite answer holds for one file name, so each change of the text withdraws it and
    // CheckTargetFile asks again.
    FTargetSQLScriptFileNameEdit = AddFileInput(
        pgTargetSQLScriptFileName, u"TargetSQLScriptFileNameEdit"_s, Res(u"Name the SQL script to export to"),
        &FTargetSQLScriptFileNameButton, [this] { FTargetOverwriteConfirmed = false; }, [this] { BrowseScript(true); });

    const QString encodings[5] = {Res(u"Default ANSI code page"), Res(u"ASCII"), Res(u"UTF-8"), Res(u"UTF-16le"),
                                  Res(u"UTF-16be")};
    // Both arrays must follow the order of TWizardEncoding from weDefault on, because ReadChoices
    // turns button i into weDefault + i. These names also enter the keys of the saved state: index
    // 2 on the target page gives TargetSQLScriptEncodingUTF8RadioButton.
    const QString encodingNames[5] = {u"Default"_s, u"ASCII"_s, u"UTF8"_s, u"UTF16le"_s, u"UTF16be"_s};
    NewPage(pgTargetSQLScriptEncoding, Res(u"SQL script encoding"));
    for (int i = 0; i < 5; ++i)
        FTargetEncoding[i] = AddRadio(pgTargetSQLScriptEncoding,
                                      u"TargetSQLScriptEncoding"_s + encodingNames[i] + u"RadioButton"_s, encodings[i], {});
    FTargetEncoding[0]->setChecked(true);
    FTargetSQLScriptEncodingWritePreambleCheckBox = AddToggle(
        pgTargetSQLScriptEncoding, u"TargetSQLScriptEncodingWritePreambleCheckBox"_s, Res(u"Write encoding preamble"));
    FTargetSQLScriptEncodingWritePreambleCheckBox->setChecked(true);
    // Tab leads from the preamble switch to the first encoding, although the switch stands below
    // the encodings on the page.
    Page(pgTargetSQLScriptEncoding)->setTabOrder(FTargetSQLScriptEncodingWritePreambleCheckBox, FTargetEncoding[0]);

    NewPage(pgSourceSQLiteDatabase, Res(u"SQLite database"));
    FSourceSQLiteDatabaseComboBox = AddDatabaseList(pgSourceSQLiteDatabase, u"SourceSQLiteDatabaseComboBox"_s,
                                                    Res(u"Select the SQLite database to import from"));

    NewPage(pgSourceSQLScriptFileName, Res(u"SQL script file name"));
    // A different script may or may not contain a BEGIN, so the earlier finding is dropped with
    // each change of the name.
    FSourceSQLScriptFileNameEdit = AddFileInput(
        pgSourceSQLScriptFileName, u"SourceSQLScriptFileNameEdit"_s, Res(u"Select the SQL script to import from"),
        &FSourceSQLScriptFileNameButton, [this] { FSourceScriptTransactionChecked = false; },
        [this] { BrowseScript(false); });

    // Created in declared page order, so the ODBC edit comes before the
    // source encodings in the saved state.
    NewPage(pgSourceSQLScriptEncoding, Res(u"SQL script encoding"));
    NewPage(pgSourceADOConnection, Res(u"ODBC connection"));
    FSourceADOConnectionEdit = AddFileInput(pgSourceADOConnection, u"SourceADOConnectionEdit"_s,
                                            Res(u"ODBC connection"), &FSourceADOConnectionButton, [] {},
                                            [this] { EditConnection(); });
    for (int i = 0; i < 5; ++i) {
        FSourceEncoding[i] = AddRadio(pgSourceSQLScriptEncoding,
                                      u"SourceSQLScriptEncoding"_s + encodingNames[i] + u"RadioButton"_s, encodings[i], {});
        // The transaction check instead of OptionChanged alone.
        disconnect(FSourceEncoding[i], &QAbstractButton::clicked, this, nullptr);
        // The same bytes read in another encoding may give another answer about BEGIN. The flag
        // has to be cleared first, or the check would keep its old finding, and the check has to
        // precede OptionChanged, which decides from that finding whether the Options page shows.
        connect(FSourceEncoding[i], &QAbstractButton::clicked, this, [this] {
            FSourceScriptTransactionChecked = false;
            CheckSourceScriptTransaction();
            OptionChanged();
        });
    }
    FSourceEncoding[0]->setChecked(true);

    NewPage(pgOptions, Res(u"Options"));
    // The row order is shared with PageChanging, whose shown and toggles arrays use the same index
    // as FOptionsDescription. A new or moved row needs the same change there, or a description
    // would be hidden with the wrong switch.
    const struct
    {
        TZelToggleSwitch** Field;
        const char16_t* Name;
        const char16_t* Caption;
        const char16_t* Description;
        bool Default;
    } options[7] = {
        {&FOptionsEmptyDestinationCheckBox, u"OptionsEmptyDestinationCheckBox", u"Empty destination objects first",
         u"Empty database objects that already exist.", false},
        {&FOptionsDropDestinationCheckBox, u"OptionsDropDestinationCheckBox", u"Drop destination objects first",
         u"Recreate database objects that already exist.", true},
        {&FOptionsUseTransactionCheckBox, u"OptionsUseTransactionCheckBox", u"Use transaction",
         u"Roll the whole transfer back if anything fails.", true},
        {&FOptionsPrefixIndexNameCheckBox, u"OptionsPrefixIndexNameCheckBox", u"Prefix index name with table name",
         u"Renames indexes to <table>_<index>. Use if a name repeats or matches a table.", true},
        {&FOptionsPreserveRowIDCheckBox, u"OptionsPreserveRowIDCheckBox", u"Preserve ROWID",
         u"Keep the ROWID values when copying between SQLite tables.", true},
        {&FOptionsIncludeColumnListCheckBox, u"OptionsIncludeColumnListCheckBox", u"Include column list",
         u"Name the columns in each INSERT statement.", true},
        {&FOptionsContinueOnErrorCheckBox, u"OptionsContinueOnErrorCheckBox", u"Continue on error",
         u"Skip an object that fails and carry on. Skipped objects are listed at the end.", false},
    };
    for (int i = 0; i < 7; ++i) {
        *options[i].Field = AddToggle(pgOptions, QString::fromUtf16(options[i].Name), Res(options[i].Caption),
                                      Res(options[i].Description), &FOptionsDescription[i]);
        (*options[i].Field)->setChecked(options[i].Default);
    }

    NewPage(pgObjectTypes, Res(u"Object types"));
    const struct
    {
        TZelToggleSwitch** Field;
        const char16_t* Name;
        const char16_t* Caption;
    } types[7] = {
        {&FObjectTypesTableStructureCheckBox, u"ObjectTypesTableStructureCheckBox", u"Table structure"},
        {&FObjectTypesTableDataCheckBox, u"ObjectTypesTableDataCheckBox", u"Table data"},
        {&FObjectTypesIndexesCheckBox, u"ObjectTypesIndexesCheckBox", u"Indexes"},
        {&FObjectTypesConstraintsCheckBox, u"ObjectTypesConstraintsCheckBox", u"Constraints"},
        {&FObjectTypesTriggersCheckBox, u"ObjectTypesTriggersCheckBox", u"Triggers"},
        {&FObjectTypesViewsCheckBox, u"ObjectTypesViewsCheckBox", u"Views"},
        {&FObjectTypesDatabasePropertiesCheckBox, u"ObjectTypesDatabasePropertiesCheckBox", u"Database properties"},
    };
    for (const auto& t : types) {
        *t.Field = AddToggle(pgObjectTypes, QString::fromUtf16(t.Name), Res(t.Caption));
        (*t.Field)->setChecked(true);
    }

    // Objects: the tree and, on its right, the two buttons.
    TWizardPage* objects = NewPage(pgObjects, Res(u"Select objects to export"));
    auto* objectsRow = new QHBoxLayout;
    objectsRow->setContentsMargins(ux->GetSpacingDialogBoxMarginHorz(), ux->GetSpacingRelatedControlsVert(),
                                   ux->GetSpacingDialogBoxMarginHorz(), ux->GetSpacingRelatedControlsVert());
    objectsRow->setSpacing(ux->GetSpacingUnrelatedControlsHorz());
    FObjectsTree = new TZelTreeList(objects);
    FObjectsTree->setObjectName(u"ObjectsTree"_s);
    FObjectsTree->setColumnCount(3);
    FObjectsTree->setHeaderLabels({Res(u"Name"), Res(u"Type"), u"TypeID"_s});
    // The hidden third column carries the TypeID of each item, which SelectedKeys reads back to
    // form the keys.
    FObjectsTree->setColumnHidden(2, true);
    FObjectsTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FObjectsTree->header()->setSectionsMovable(false);
    FObjectsTree->header()->setStretchLastSection(true);
    FObjectsTree->invisibleRootItem()->setFlags(FObjectsTree->invisibleRootItem()->flags() | Qt::ItemIsAutoTristate);
    FObjectsTree->OnResize = TNotifyEvent::Of<&TDataTransferWizardForm::ObjectsTreeResize>(this);
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(ux->GetSpacingBetweenButtonsVert());
    FObjectsSelectAll = new TZelButton(Res(u"Select all"), objects);
    FObjectsUnselectAll = new TZelButton(Res(u"Unselect all"), objects);
    // Both buttons take the width of the wider caption, so they stay equal when the texts are
    // translated.
    const int buttonWidth = std::max(FObjectsSelectAll->GetOptimalWidth(), FObjectsUnselectAll->GetOptimalWidth());
    for (TZelButton* button : {FObjectsSelectAll, FObjectsUnselectAll}) {
        button->setFixedWidth(buttonWidth);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    connect(FObjectsSelectAll, &QAbstractButton::clicked, this, [this] { SelectAll(true); });
    connect(FObjectsUnselectAll, &QAbstractButton::clicked, this, [this] { SelectAll(false); });
    objectsRow->addWidget(FObjectsTree, 1);
    objectsRow->addLayout(buttons);
    QVBoxLayout* objectsLayout = PageLayout(objects);
    // The tree's row takes stretch factor 1 and the closing stretch drops to 0, so the tree gets
    // the whole height of the page.
    objectsLayout->insertLayout(0, objectsRow, 1);
    objectsLayout->setStretch(objectsLayout->count() - 1, 0);

    // Ready to start: three labels centred both ways.
    NewPage(pgReadyToStart, Res(u"Ready to start"));
    const char16_t* ready[3] = {u"Click Next to start the data transfer.", u"Click Cancel to exit.",
                                u"Click Back to change any of your settings."};
    // CenterReadyLabels later replaces the top margin of the first of these rows; the other two
    // keep the normal spacing.
    for (int i = 0; i < 3; ++i) {
        FReadyLabels[i] = new TZelLabel(Res(ready[i]), FPages[pgReadyToStart]);
        FReadyLabels[i]->SetAlignment(Qt::AlignHCenter);
        FReadyLabels[i]->setMinimumHeight(ux->GetTextLabelHeight());
        AddStacked(FPages[pgReadyToStart], FReadyLabels[i], 0, ux->GetSpacingRelatedControlsVert());
    }

    // In progress: the log filling the page, then status, bar and time.
    TWizardPage* progress = NewPage(pgInProgress, Res(u"Data transfer in progress"));
    QVBoxLayout* progressLayout = PageLayout(progress);
    progressLayout->setContentsMargins(ux->GetSpacingDialogBoxMarginHorz(), ux->GetSpacingRelatedControlsVert(),
                                       ux->GetSpacingDialogBoxMarginHorz(), 0);
    // takeAt removes the item from the layout without freeing it, so it is deleted here. With the
    // stretch gone, AddStacked no longer suits this page and the widgets are appended directly.
    delete progressLayout->takeAt(0);   // no stretch: the log fills the page
    FInProgressLog = new TZelMemo(progress);
    FInProgressLog->setObjectName(u"InProgressLog"_s);
    FInProgressLog->setReadOnly(true);
    FInProgressLog->SetWordWrap(false);
    FInProgressLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    progressLayout->addWidget(FInProgressLog, 1);
    FInProgressStatusLabel = new TZelLabel(Res(u"Data transfer progress"), progress);
    FInProgressStatusLabel->setMinimumHeight(ux->GetTextLabelHeight());
    progressLayout->addSpacing(ux->GetSpacingRelatedControlsVert());
    progressLayout->addWidget(FInProgressStatusLabel);
    progressLayout->addSpacing(ux->GetSpacingRelatedControlsVert());
    FInProgressProgressBar = new TZelProgressBar(progress);
    FInProgressProgressBar->SetPercentText(true);
    FInProgressProgressBar->SetMax(1000);
    progressLayout->addWidget(FInProgressProgressBar);
    progressLayout->addSpacing(ux->GetSpacingRelatedControlsVert());
    FInProgressTimeLabel = new TZelLabel(progress);
    FInProgressTimeLabel->setMinimumHeight(ux->GetTextLabelHeight());
    progressLayout->addWidget(FInProgressTimeLabel);

    TWizardPage* finish = NewPage(pgFinish, Res(u"Finish"));
    auto* finishLabel = new TZelLabel(Res(u"The data transfer has ended. Click Finish to exit the wizard."), finish);
    finishLabel->setAlignment(Qt::AlignCenter);
    // The label goes in before the stretch and takes all the height, since the stretch, now at
    // index 1, gets factor 0. The text therefore ends up in the middle of the page.
    PageLayout(finish)->insertWidget(0, finishLabel, 1);
    PageLayout(finish)->setStretch(1, 0);
    finish->setFinalPage(true);

    // Both lists are empty until their page is entered, so their items give them no useful width
    // yet.
    for (TZelComboBox* list : {FTargetSQLiteDatabaseComboBox, FSourceSQLiteDatabaseComboBox})
        list->setMinimumWidth(40 * ux->GetHorzBaseUnits());
}

// ---------------------------------------------------------------- choices and pages

TDataTransferChoices TDataTransferWizardForm::ReadChoices() const
{
    // Copies the controls as they stand, including those on hidden pages: a target file name is
    // filled in even for an import. Code that uses the record has to look at the direction and the
    // source or target kind first.
    TDataTransferChoices c;
    c.Export = FExportRadioButton->isChecked();
    c.TargetIsDatabase = FTargetSQLiteDatabaseRadioButton->isChecked();
    c.SourceKind = FSourceSQLiteDatabaseRadioButton->isChecked()
        ? wsSQLiteDatabase
        : (FSourceSQLScriptRadioButton->isChecked() ? wsSQLScript : wsADODataSource);
    c.TargetAlias = FTargetSQLiteDatabaseComboBox->currentText();
    c.TargetFileName = FTargetSQLScriptFileNameEdit->text();
    c.TargetOverwriteConfirmed = FTargetOverwriteConfirmed;
    c.SourceAlias = FSourceSQLiteDatabaseComboBox->currentText();
    c.SourceFileName = FSourceSQLScriptFileNameEdit->text();
    c.ConnectionString = FSourceADOConnectionEdit->text();
    // Maps the checked button to its enumerator by position, so button 2 gives weDefault + 2.
    // weNone results when no button is checked.
    const auto encoding = [](TZelRadioButton* const (&buttons)[5]) {
        for (int i = 0; i < 5; ++i)
            if (buttons[i]->isChecked())
                return TWizardEncoding(weDefault + i);
        return weNone;
    };
    c.TargetEncoding = encoding(FTargetEncoding);
    c.SourceEncoding = encoding(FSourceEncoding);
    // Nonzero just when detection ended on the default choice. It stays set if the user then picks
    // another encoding, so it has meaning only together with weDefault.
    c.SourceLegacyCodePage = FDetectedCodePage;
    c.WriteEncodingPreamble = FTargetSQLScriptEncodingWritePreambleCheckBox->isChecked();
    c.EmptyDestination = FOptionsEmptyDestinationCheckBox->isChecked();
    c.DropDestination = FOptionsDropDestinationCheckBox->isChecked();
    c.UseTransaction = FOptionsUseTransactionCheckBox->isChecked();
    c.PrefixIndexName = FOptionsPrefixIndexNameCheckBox->isChecked();
    c.PreserveRowID = FOptionsPreserveRowIDCheckBox->isChecked();
    c.IncludeColumnList = FOptionsIncludeColumnListCheckBox->isChecked();
    c.ContinueOnError = FOptionsContinueOnErrorCheckBox->isChecked();
    c.TableStructure = FObjectTypesTableStructureCheckBox->isChecked();
    c.TableData = FObjectTypesTableDataCheckBox->isChecked();
    c.Indexes = FObjectTypesIndexesCheckBox->isChecked();
    c.Constraints = FObjectTypesConstraintsCheckBox->isChecked();
    c.Triggers = FObjectTypesTriggersCheckBox->isChecked();
    c.Views = FObjectTypesViewsCheckBox->isChecked();
    c.DatabaseProperties = FObjectTypesDatabasePropertiesCheckBox->isChecked();
    return c;
}

// Derives the visible pages from the current choices. With Export on and a database as target,
// Destination and the target database page show, while Source and the source database page are
// hidden. The welcome, action, ready, progress and finish pages are left alone. It changes nothing
// else, so it can be called as often as needed.
void TDataTransferWizardForm::UpdatePages()
{
    const TDataTransferChoices c = ReadChoices();
    const bool script = c.ImportsScript();
    const auto show = [this](TPage page, bool visible) { FPages[page]->SetPageVisible(visible); };
    show(pgDestination, c.Export);
    show(pgSource, !c.Export);
    show(pgTargetSQLiteDatabase, c.Export && c.TargetIsDatabase);
    show(pgTargetSQLScriptFileName, c.ExportsScript());
    show(pgTargetSQLScriptEncoding, c.ExportsScript());
    show(pgSourceSQLiteDatabase, !c.Export && c.SourceKind == wsSQLiteDatabase);
    show(pgSourceSQLScriptFileName, script);
    show(pgSourceSQLScriptEncoding, script);
    show(pgSourceADOConnection, c.ImportsADO());
    // For a script import PageChanging leaves just the "Use transaction" switch on the Options
    // page. A script with its own BEGIN has that switch turned off by
    // CheckSourceScriptTransaction, so there is nothing left to choose and the page is dropped.
    show(pgOptions, !(script && FSourceScriptUsesTransaction));
    show(pgObjectTypes, !script);
    show(pgObjects, !script);
}

// The object tree is built from the choices, so a change makes it stale. Emptying it is the signal
// for PageChanging to build it again, since a tree that has items is kept. The user's ticks are
// lost with it.
void TDataTransferWizardForm::OptionChanged()
{
    FObjectsTree->clear();
    UpdatePages();
}

// Next needs a non-empty input on the database, file and connection pages, and the source script
// must also exist as a file. Other pages get Next enabled. It runs on each change of the text and
// again when PageChanging enters the page, because LoadState restores texts with the signals
// blocked.
void TDataTransferWizardForm::ApplyNextRule(TPage Which)
{
    bool enabled = true;
    switch (Which) {
    case pgTargetSQLiteDatabase:
        enabled = !FTargetSQLiteDatabaseComboBox->currentText().isEmpty();
        break;
    case pgSourceSQLiteDatabase:
        enabled = !FSourceSQLiteDatabaseComboBox->currentText().isEmpty();
        break;
    case pgTargetSQLScriptFileName:
        enabled = !FTargetSQLScriptFileNameEdit->text().isEmpty();
        break;
    case pgSourceSQLScriptFileName: {
        const QString name = FSourceSQLScriptFileNameEdit->text();
        enabled = !name.isEmpty() && QFileInfo(name).isFile();
        break;
    }
    case pgSourceADOConnection:
        enabled = !FSourceADOConnectionEdit->text().isEmpty();
        break;
    default:
        break;
    }
    FPages[Which]->SetNextEnabled(enabled);
}

void TDataTransferWizardForm::FillDatabaseList(TZelComboBox* List)
{
    // Typed text survives; the remembered name comes back once its
    // database is open again.
    const QString text = List->currentText();
    QStringList aliases;
    // Without a list no names are offered. The current database is left out, as it is already the
    // other end of the transfer.
    if (TMetadataList* list = FRun.MetadataList)
        for (TDLSQLiteMetadata* model : *list)
            if (model != FRun.CurrentMetadata())
                aliases.append(model->AliasName());
    // Clearing and refilling would otherwise emit text changes, and OptionChanged would empty the
    // object tree at each visit to the page.
    const QSignalBlocker block(List);
    List->clear();
    List->addItems(aliases);
    // A single candidate is selected outright. With several, the previous text is looked up
    // exactly and with its case: for "main" and "archive", the text "archive" selects index 1 and
    // "Archive" selects none, so it just remains as text.
    if (aliases.size() == 1)
        List->setCurrentIndex(0);
    else if (const int index = List->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive); index >= 0)
        List->setCurrentIndex(index);
    else
        List->setCurrentText(text);
}

// Runs at each entry to the source encoding page and replaces the checked button by what the file
// suggests. With nothing detected the code page is 0.
void TDataTransferWizardForm::DetectSourceEncoding()
{
    const std::unique_ptr<TEncoding> detected = DetectFileEncoding(FSourceSQLScriptFileNameEdit->text());
    const int codePage = detected ? detected->CodePage() : 0;
    const TWizardEncoding choice = TDataTransferRun::EncodingChoiceOf(codePage);
    // A code page is kept only if it falls to the default button. That button then shows the
    // encoding's name in brackets, and CheckSourceScriptTransaction reads the file with the
    // detected page. For an encoding with a button of its own the field is 0.
    FDetectedCodePage = choice == weDefault ? codePage : 0;
    const QString caption = Res(u"Default ANSI code page");
    FSourceEncoding[0]->setText(FDetectedCodePage != 0 && detected
                                    ? caption + u" ("_s + QString::fromLatin1(detected->Name()) + u')'
                                    : caption);
    // setChecked emits no clicked signal, so the handler from BuildPages does not run, and the
    // transaction check has to be called here.
    FSourceEncoding[choice - weDefault]->setChecked(true);
    CheckSourceScriptTransaction();
}

// Searches the script for a BEGIN and sets the transaction switch to match. The flag avoids
// reading a possibly large file again; changing the file name or clicking an encoding clears it.
// While it is set, the stored finding is reused but the switch is still set again.
void TDataTransferWizardForm::CheckSourceScriptTransaction()
{
    if (!FSourceScriptTransactionChecked) {
        const QString name = FSourceSQLScriptFileNameEdit->text();
        const TDataTransferChoices c = ReadChoices();
        const std::unique_ptr<TEncoding> encoding =
            TDataTransferRun::EncodingOf(c.SourceEncoding, c.SourceEncoding == weDefault ? FDetectedCodePage : 0);
        // A name that is not an existing file counts as a script without BEGIN and is not read at
        // all.
        FSourceScriptUsesTransaction = QFileInfo(name).isFile() && ScriptHasBeginStatement(name, encoding.get());
    }
    FSourceScriptTransactionChecked = true;
    // SQLite refuses a BEGIN inside an open transaction, so the wizard's own transaction is turned
    // off when the script starts one.
    FOptionsUseTransactionCheckBox->setChecked(!FSourceScriptUsesTransaction);
}

// Centres the three labels vertically by giving the first row a larger top margin, which pushes
// down the rows below it.
void TDataTransferWizardForm::CenterReadyLabels()
{
    if (!FReadyLabels[0])
        return;
    const auto ux = UxGuide();
    const int height = FPages[pgReadyToStart]->height();
    // The three labels and the two gaps between them are taken off the page height and the rest is
    // halved. For a page of 200, labels of 15 and gaps of 8 this gives (200 - 45 - 16) / 2 = 69.
    // On a page too low for them the margin stays at 0.
    const int top = std::max(0, (height - 3 * ux->GetTextLabelHeight() - 2 * ux->GetSpacingRelatedControlsVert()) / 2);
    if (auto* row = qobject_cast<QHBoxLayout*>(FReadyLabels[0]->parentWidget()->layout())) {
        QMargins margins = row->contentsMargins();
        margins.setTop(top);
        row->setContentsMargins(margins);
    }
}

// ---------------------------------------------------------------- object tree

void TDataTransferWizardForm::FillObjects()
{
    FObjectsTree->clear();
    // The run builds the nodes, so it has to get the current choices first.
    FRun.Choices = ReadChoices();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::vector<TTransferNode> nodes;
    // The wait cursor is taken back on both paths, as each override must be matched by one
    // restore. The error is passed on, so PageChanging does not return and the page is not
    // entered. The tree is already empty then, and the next attempt fills it again.
    try {
        nodes = FRun.BuildObjectNodes();
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
    // Keeps the tree from emitting a change signal for each item while it is being filled.
    const QSignalBlocker block(FObjectsTree);
    for (const TTransferNode& object : nodes) {
        auto* item = new QTreeWidgetItem(FObjectsTree, {object.Name, object.Type, object.TypeID});
        item->setFlags((item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate) & ~Qt::ItemIsEditable);
        for (const TTransferNode& part : object.Parts) {
            auto* child = new QTreeWidgetItem(item, {part.Name, part.Type, part.TypeID});
            child->setFlags((child->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
            child->setCheckState(0, CheckOf(part.State));
        }
        // Just an object without parts gets its own state. With parts, Qt derives the state from
        // the children, and setting it here would overwrite the states they were just given.
        if (object.Parts.empty())
            item->setCheckState(0, CheckOf(object.State));
    }
}

// Turns the tree back into nodes and leaves it to KeysOf to choose the keys. FRun calls this
// through its SelectedKeys callback, so the ticks are read at the time of that call. The type text
// is not carried over, since name, TypeID and state are all that is copied.
QStringList TDataTransferWizardForm::SelectedKeys() const
{
    std::vector<TTransferNode> nodes;
    for (int i = 0; i < FObjectsTree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = FObjectsTree->topLevelItem(i);
        TTransferNode node;
        node.Name = item->text(0);
        node.TypeID = item->text(2);
        node.State = StateOf(item);
        for (int p = 0; p < item->childCount(); ++p) {
            TTransferNode part;
            part.Name = item->child(p)->text(0);
            part.TypeID = item->child(p)->text(2);
            part.State = StateOf(item->child(p));
            node.Parts.push_back(std::move(part));
        }
        nodes.push_back(std::move(node));
    }
    return TDataTransferRun::KeysOf(nodes);
}

void TDataTransferWizardForm::SelectAll(bool Checked)
{
    for (int i = 0; i < FObjectsTree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = FObjectsTree->topLevelItem(i);
        // Parts are set first, then the object itself. The second step is what reaches objects
        // without parts, which have no children to take their state from.
        for (int p = 0; p < item->childCount(); ++p)
            item->child(p)->setCheckState(0, Checked ? Qt::Checked : Qt::Unchecked);
        item->setCheckState(0, Checked ? Qt::Checked : Qt::Unchecked);
    }
}

void TDataTransferWizardForm::ObjectsTreeResize(QObject*)
{
    // "Name" two thirds, "Type" the rest.
    FObjectsTree->setColumnWidth(0, FObjectsTree->viewport()->width() * 2 / 3);
}

// ---------------------------------------------------------------- dialogs

void TDataTransferWizardForm::BrowseScript(bool Save)
{
    try {
        const IOpenDialogRef dialog = GetService<IOpenDialog>();
        dialog->SetIsSaveDialog(Save);
        dialog->SetDefaultExt(u"*.sql"_s);
        dialog->SetFilter(Res(u"SQL files") + u" (*.sql)|*.sql|"_s + Res(u"All files") + u" (*.*)|*.*"_s);
        // The key-value settings are optional; without them the dialog gets no starting folder and
        // the chosen one is not remembered.
        const auto values = FindService<IKeyValueSettings>();
        if (values)
            dialog->SetInitialDir(values->GetValues(u"LastSQLScriptFolder"_s));
        TZelEdit* edit = Save ? FTargetSQLScriptFileNameEdit : FSourceSQLScriptFileNameEdit;
        dialog->SetFileName(edit->text());
        // When saving, the dialog asks about an existing file itself; when opening, it accepts
        // just a file that exists.
        dialog->SetOptions(Save ? TOpenOptions(ofOverwritePrompt) : TOpenOptions(ofFileMustExist));
        if (dialog->Execute()) {
            const QString chosen = dialog->GetFileName();
            if (values)
                values->SetValues(u"LastSQLScriptFolder"_s, QFileInfo(chosen).absolutePath());
            // Setting the text runs the page's Changed function, which clears
            // FTargetOverwriteConfirmed. The flag therefore has to be set after this line; in the
            // reverse order CheckTargetFile would ask the user a second time about the same file.
            edit->setText(chosen);
            // The save dialog asked about an existing file already.
            if (Save)
                FTargetOverwriteConfirmed = true;
        }
    } catch (...) {
        HandleApplicationException();
    }
    // Also reached after a cancelled dialog or an error, so the object tree is emptied in those
    // cases too.
    OptionChanged();
}

void TDataTransferWizardForm::EditConnection()
{
    try {
        // The dialog works on a copy, and the edit changes only if it is confirmed.
        QString text = FSourceADOConnectionEdit->text();
        if (EditConnectionString(text))
            FSourceADOConnectionEdit->setText(text);
    } catch (...) {
        HandleApplicationException();
    }
    OptionChanged();
}

// Decides whether the target file page may be left going forward. A refusal from the run is shown
// as an error and cannot be overridden, while an existing file needs a Yes. That answer is
// remembered until the name changes, so going back and forth does not ask again.
bool TDataTransferWizardForm::CheckTargetFile()
{
    FRun.Choices = ReadChoices();
    const QString name = FTargetSQLScriptFileNameEdit->text();
    if (const QString refusal = FRun.TargetScriptRefusal(name); !refusal.isEmpty()) {
        MessageDlg(refusal, mtError, {mbOK});
        return false;
    }
    if (QFileInfo::exists(name) && !FTargetOverwriteConfirmed) {
        if (MessageDlg(Res(u"Overwrite existing file?") + u"\r\n"_s + name, mtConfirmation, {mbYes, mbNo}) != mrYes)
            return false;
        FTargetOverwriteConfirmed = true;
    }
    return true;
}

// ---------------------------------------------------------------- page events

bool TDataTransferWizardForm::PageChanging(int NewPage, bool Forward)
{
    // The progress handlers let the message loop run: a page change then
    // would start a second run inside the first.
    if (FRun.InProgress())
        return false;
    const int current = FWizard->ActivePageIndex();
    // Tested just on the way forward, so the user can still go back from a page whose file name is
    // refused.
    if (Forward && current == pgTargetSQLScriptFileName && !CheckTargetFile())
        return false;
    // Starts each accepted change with the buttons on. PageChanged turns Back and Cancel off again
    // on the last page.
    for (TWizardButton which : {wbBack, wbNext, wbCancel})
        FWizard->Button(which)->setEnabled(true);
    UpdatePages();
    switch (TPage(NewPage)) {
    case pgAction: {
        // This local hides the page index of the same name above. Without a current database the
        // brackets in the two descriptions stay empty.
        const TDLSQLiteMetadata* current = FRun.CurrentMetadata();
        const QString alias = u" ("_s + (current ? current->AliasName() : QString()) + u')';
        FExportDescriptionLabel->setText(Res(u"Export data from selected database") + alias);
        FImportDescriptionLabel->setText(Res(u"Import data into selected database") + alias);
        break;
    }
    case pgTargetSQLiteDatabase:
        FillDatabaseList(FTargetSQLiteDatabaseComboBox);
        break;
    case pgSourceSQLiteDatabase:
        FillDatabaseList(FSourceSQLiteDatabaseComboBox);
        break;
    case pgSourceSQLScriptEncoding:
        DetectSourceEncoding();
        break;
    case pgOptions: {
        const TDataTransferChoices c = ReadChoices();
        const bool script = c.ImportsScript();
        // In the order of the options table in BuildPages. An ODBC import, for example, shows all
        // switches but "Preserve ROWID" and "Include column list"; a script import shows just "Use
        // transaction".
        const bool shown[7] = {!script, !script, true, c.ImportsADO(), c.Export || c.SourceKind == wsSQLiteDatabase,
                               c.ExportsScript(), !script};
        TZelToggleSwitch* toggles[7] = {FOptionsEmptyDestinationCheckBox, FOptionsDropDestinationCheckBox,
                                        FOptionsUseTransactionCheckBox,   FOptionsPrefixIndexNameCheckBox,
                                        FOptionsPreserveRowIDCheckBox,    FOptionsIncludeColumnListCheckBox,
                                        FOptionsContinueOnErrorCheckBox};
        for (int i = 0; i < 7; ++i) {
            SetStackedVisible(toggles[i], shown[i]);
            SetStackedVisible(FOptionsDescription[i], shown[i]);
        }
        break;
    }
    case pgObjectTypes: {
        // Four of the types do not apply to an ODBC source. Hiding a switch does not turn it off,
        // so ReadChoices still reports its value.
        const bool ado = ReadChoices().ImportsADO();
        for (TZelToggleSwitch* toggle : {FObjectTypesConstraintsCheckBox, FObjectTypesTriggersCheckBox,
                                         FObjectTypesViewsCheckBox, FObjectTypesDatabasePropertiesCheckBox})
            SetStackedVisible(toggle, !ado);
        break;
    }
    case pgObjects:
        FPages[pgObjects]->SetTitle(ReadChoices().Export ? Res(u"Select objects to export")
                                                         : Res(u"Select objects to import"));
        // A tree that has items still matches the choices, since OptionChanged empties it
        // otherwise. Keeping it preserves the user's ticks when going back and forth.
        if (FObjectsTree->topLevelItemCount() == 0)
            FillObjects();   // a failure keeps the wizard where it is
        break;
    case pgInProgress:
        FRun.ResetProgress();
        break;
    default:
        break;
    }
    // This range holds the pages with an input to fill in. The two encoding pages lie within it as
    // well, and for them the rule just enables Next.
    if (NewPage >= pgTargetSQLiteDatabase && NewPage <= pgSourceADOConnection)
        ApplyNextRule(TPage(NewPage));
    // An entry action may change what shows (a script with its own BEGIN
    // hides the Options page).
    UpdatePages();
    return true;
}

void TDataTransferWizardForm::PageChanged(int Page)
{
    // The transfer starts when its page is already the current one, so the log and the bar are in
    // view. It runs inside this call, with events handled through the run's ProcessMessages
    // callback.
    if (Page == pgInProgress) {
        StartTransfer();
    } else if (Page == pgFinish) {
        // The transfer is over by now, so there is nothing to go back to or to cancel, and Finish
        // is the way out.
        FWizard->Button(wbBack)->setEnabled(false);
        FWizard->Button(wbCancel)->setEnabled(false);
    }
}

// Reads the choices a last time and runs the transfer. Next stays off while it runs and comes back
// on both paths. An error that escapes the run goes to the application's handler, and the user
// stays on the progress page with the log.
void TDataTransferWizardForm::StartTransfer()
{
    FRun.Choices = ReadChoices();
    TWizardPage* page = FPages[pgInProgress];
    page->SetNextEnabled(false);
    try {
        FRun.StartTransfer();
    } catch (...) {
        page->SetNextEnabled(true);
        HandleApplicationException();
        return;
    }
    page->SetNextEnabled(true);
    // A confirmation given at the start holds for this file from now on.
    FTargetOverwriteConfirmed = FRun.Choices.TargetOverwriteConfirmed;
}

bool TDataTransferWizardForm::AnyListDroppedDown() const
{
    return FTargetSQLiteDatabaseComboBox->IsDroppedDown() || FSourceSQLiteDatabaseComboBox->IsDroppedDown();
}

void TDataTransferWizardForm::ButtonClick(int Which)
{
    if (Which == wbCancel) {
        // Escape with a list dropped down closes only the list.
        if (AnyListDroppedDown())
            return;
        // During a run Cancel just asks the run to stop and leaves the form open. Once the run has
        // ended, another Cancel closes the form.
        if (FRun.InProgress()) {
            FRun.Abort();
            return;
        }
        SetModalResult(mrCancel);
        close();
    } else if (Which == wbFinish) {
        SetModalResult(mrOk);
        close();
    }
}

void TDataTransferWizardForm::CloseQuery(QObject*, bool& CanClose)
{
    // The form never goes while a service is on the stack: closing means Cancel then.
    if (FRun.InProgress()) {
        // The request to close is refused and not repeated later, so the user has to close the
        // form again after the run has stopped.
        FRun.Abort();
        CanClose = false;
        return;
    }
    // Reached only when the form may close, so the placement is stored once per accepted close.
    FPlacement->Save();
}

// ---------------------------------------------------------------- saved state

void TDataTransferWizardForm::SaveState()
{
    const auto settings = UISettingsOrNone();
    if (!settings)
        return;
    // The list belongs to the settings and is rewritten in place. The update bracket lets its
    // listeners see one change instead of one per line.
    TStringList* list = settings->GetDataTransferWizardState();
    list->BeginUpdate();
    list->Clear();
    list->Add(u"StateVersion="_s + QString::number(kStateVersion));
    for (QWidget* control : FStateControls) {
        const QString name = control->objectName();
        // Just the checked radio button of a group is written. On loading, checking it unchecks
        // the others, so they need no lines.
        if (auto* radio = qobject_cast<TZelRadioButton*>(control)) {
            if (radio->isChecked())
                list->Add(name + u"=1"_s);
        } else if (auto* toggle = qobject_cast<TZelToggleSwitch*>(control)) {
            // Switches are written in both states, because some are on by default: without a line,
            // one that was turned off would come back on.
            list->Add(name + (toggle->isChecked() ? u"=-1"_s : u"=0"_s));
        } else if (auto* edit = qobject_cast<TZelEdit*>(control)) {
            QString text = edit->text();
            // The connection string goes through WithoutPassword before it is stored, so a
            // restored one can lack a password that the user had entered.
            if (edit == FSourceADOConnectionEdit)
                text = TDataTransferRun::WithoutPassword(text);
            if (!text.isEmpty())
                list->Add(name + u'=' + text);
        } else if (auto* combo = qobject_cast<TZelComboBox*>(control)) {
            if (!combo->currentText().isEmpty())
                list->Add(name + u'=' + combo->currentText());
        }
    }
    list->EndUpdate();
}

// Applies the saved lines to the controls by object name. It needs the controls from BuildPages,
// since it searches the registered ones. A control without a line keeps its default, and a line
// whose name matches no control is ignored.
void TDataTransferWizardForm::LoadState()
{
    const auto settings = UISettingsOrNone();
    if (!settings)
        return;
    TStringList* list = settings->GetDataTransferWizardState();
    const auto valueOf = [list](qsizetype index) { return (*list)[index].section(u'=', 1); };
    // A state without a version line, or with one that is not a number, is treated as version 1.
    int version = 1;
    if (const qsizetype index = list->IndexOfName(u"StateVersion"_s); index >= 0) {
        bool ok = false;
        const int stored = valueOf(index).trimmed().toInt(&ok);
        if (ok)
            version = stored;
    }
    // Version 1 saved the index-name switch off by default: it keeps its
    // default now.
    if (version < 2)
        if (const qsizetype index = list->IndexOfName(u"OptionsPrefixIndexNameCheckBox"_s); index >= 0)
            list->Delete(index);
    for (qsizetype i = 0; i < list->Count(); ++i) {
        const QString line = (*list)[i];
        const QString name = line.section(u'=', 0, 0);
        // Takes everything after the first equals sign, so a value may contain more of them:
        // "SourceADOConnectionEdit=DSN=x;UID=y" gives "DSN=x;UID=y".
        const QString value = line.section(u'=', 1);
        QWidget* control = nullptr;
        for (QWidget* candidate : FStateControls)
            if (candidate->objectName() == name)
                control = candidate;
        if (!control)
            continue;
        bool flag = false;
        // A value that cannot be read as a Boolean leaves the switch at its default.
        if (auto* toggle = qobject_cast<TZelToggleSwitch*>(control)) {
            if (ReadBoolean(value, flag))
                toggle->setChecked(flag);
        } else if (auto* radio = qobject_cast<TZelRadioButton*>(control)) {
            // The presence of a line already means that the button was selected, so an unreadable
            // value counts as checked.
            radio->setChecked(ReadBoolean(value, flag) ? flag : true);
        } else if (auto* edit = qobject_cast<TZelEdit*>(control)) {
            // Blocked so that loading does not run the text handlers one by one. The constructor
            // calls UpdatePages afterwards, and PageChanging applies the Next rule when the page
            // is entered.
            const QSignalBlocker block(edit);
            edit->setText(value);
        } else if (auto* combo = qobject_cast<TZelComboBox*>(control)) {
            const QSignalBlocker block(combo);
            // An unknown name gives index -1, which clears the text of the box. The name therefore
            // has to be put back after this call, not before it.
            combo->setCurrentIndex(combo->findText(value, Qt::MatchFixedString | Qt::MatchCaseSensitive));
            // The list is filled only on its page: the name waits in the
            // text until then.
            if (combo->currentIndex() < 0)
                combo->setCurrentText(value);
        }
    }
}

// ---------------------------------------------------------------- the service

TDataTransferWizard::TDataTransferWizard(QObject* parent)
    : QObject(parent), FWizardForm(std::make_unique<TDataTransferWizardForm>())
{
}

// Destroying the form is also what saves the choices, so they reach the settings when this object
// goes and not when the dialog is closed.
TDataTransferWizard::~TDataTransferWizard() = default;

TMetadataList* TDataTransferWizard::GetMetadataList()
{
    return FWizardForm->MetadataList();
}

void TDataTransferWizard::SetMetadataList(TMetadataList* Value)
{
    FWizardForm->SetMetadataList(Value);
}

// Returns when the modal form has closed and does not tell the caller whether it was finished or
// cancelled. The form belongs to this object and not to the call, so its controls keep their
// values for another Execute.
void TDataTransferWizard::Execute()
{
    FWizardForm->ShowModal();
}

namespace {

class TDataTransferWizardFactory : public TServiceFactory
{
public:
    // Each call creates a new service together with its complete form, so it needs an existing
    // QApplication and has to run on the GUI thread.
    static IInterfacePtr CreateService() { return std::make_shared<TDataTransferWizard>(); }
    static TClass ClassType() { return &TDataTransferWizard::staticMetaObject; }
};

} // namespace

ZEL_REGISTER_CLASS(TDataTransferWizard, IDataTransferWizard)
ZEL_REGISTER_SERVICE_FACTORY(TDataTransferWizardFactory)
