/*
 * Takes a file import from the choice of a file to the log. A changed file name loads the file
 * through an importer, shows its row count and columns and proposes a destination table; the start
 * button then hands the importer and the chosen settings to a run. FImporter and FDetected carry
 * the result of loading to the later steps, so Detect has to come before ProposeDestination, which
 * reads the importer's tables. FImporting marks a run in progress: it turns the start button into
 * the cancel button, locks the file and destination controls and holds off detection on
 * activation.
 */
#include "Korvane.JsonImport.h"

#include "Korvane.ImportRun.h"
#include "Korvane.TextImport.h"
#include "Zel.Button.h"
#include "Zel.ComboBox.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.Edit.h"
#include "Zel.GroupBox.h"
#include "Zel.Labels.h"
#include "Zel.Memo.h"
#include "Zel.RadioButton.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.System.Application.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Services.h"
#include "Zel.ToggleSwitch.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.OpenDialog.Intf.h"
#include "Zel.UI.Tools.Vcl.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QEvent>
#include <QtCore/QFileInfo>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QBoxLayout>

using namespace Qt::StringLiterals;

QString TfrmJsonImport::FormatCaption(TZelImportFormat Format)
{
    // ifJSON has no case of its own: it shares the default branch with unlisted values, here and
    // in the two methods below.
    switch (Format) {
    case ifXML: return u"Import XML File"_s;
    case ifHTML: return u"Import HTML File"_s;
    case ifSpreadsheet: return u"Import Spreadsheet (ODS, XLSX, XLS)"_s;
    default: return u"Import JSON File"_s;
    }
}

// One extension stands for the format, so ifSpreadsheet gives .ods although its filter also offers
// .xlsx and .xls.
QString TfrmJsonImport::FormatExtension(TZelImportFormat Format)
{
    switch (Format) {
    case ifXML: return u".xml"_s;
    case ifHTML: return u".html"_s;
    case ifSpreadsheet: return u".ods"_s;
    default: return u".json"_s;
    }
}

// Builds pairs of label and pattern, separated by "|". Each branch ends in "|" so that the pair
// for all files can follow: ifXML yields "XML files (*.xml)|*.xml|All files (*.*)|*.*".
QString TfrmJsonImport::FormatFilter(TZelImportFormat Format)
{
    QString filter;
    switch (Format) {
    case ifXML: filter = u"XML files"_s + u" (*.xml)|*.xml|"_s; break;
    case ifHTML: filter = u"HTML files"_s + u" (*.html, *.htm)|*.html;*.htm|"_s; break;
    case ifSpreadsheet:
        filter = u"Spreadsheet files"_s + u" (*.ods, *.xlsx, *.xls)"_s + u"|*.ods;*.xlsx;*.xls|"_s;
        break;
    default: filter = u"JSON files"_s + u" (*.json)|*.json|"_s; break;
    }
    return filter + u"All files"_s + u" (*.*)|*.*"_s;
}

TfrmJsonImport::TfrmJsonImport(QWidget* parent) : TImportExportForm(parent, u"frmJsonImport"_s, u"JsonImport"_s)
{
    setWindowTitle(FormatCaption(ifJSON));
    const auto ux = UxGuide();
    AddFileBox(u"Source"_s);

    auto* middle = new QHBoxLayout;
    middle->setSpacing(ux->GetSpacingUnrelatedControlsHorz());
    auto* detectedBox = new TZelGroupBox(this);
    detectedBox->setTitle(u"Detected"_s);
    auto* detected = BoxLayout(detectedBox);
    FTablePanel = new QWidget(detectedBox);
    FTablePanel->setObjectName(u"TablePanel"_s);
    auto* tableRow = new QHBoxLayout(FTablePanel);
    tableRow->setContentsMargins(0, 0, 0, ux->GetSpacingDialogBoxMarginVert());
    auto* tableLabel = new TZelLabel(FTablePanel);
    tableLabel->setText(u"Table"_s + u":"_s);
    // The width of one extra "R" leaves a gap between the label and the list.
    tableLabel->setFixedWidth(QFontMetrics(font()).horizontalAdvance(tableLabel->text() + u"R"_s));
    FTableCombo = new TZelComboBox(FTablePanel);
    FTableCombo->setObjectName(u"TableComboBox"_s);
    FTableCombo->setFixedHeight(ux->GetTextBoxHeight());
    tableRow->addWidget(tableLabel);
    tableRow->addWidget(FTableCombo, 1);
    // Hidden until ShowDetected finds more than one table in the file.
    FTablePanel->hide();
    FDetectedMemo = new TZelMemo(detectedBox);
    FDetectedMemo->setObjectName(u"DetectedMemo"_s);
    FDetectedMemo->setReadOnly(true);
    FDetectedMemo->SetWordWrap(false);   // one column a line
    FDetectedMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    detected->addWidget(FTablePanel);
    detected->addWidget(FDetectedMemo, 1);

    const TImportDestinationBox destinationParts = AddImportDestinationBox(this);
    TZelGroupBox* destinationBox = destinationParts.Box;
    FNewTable = destinationParts.NewTable;
    FTableNameEdit = destinationParts.TableName;
    FExistingTable = destinationParts.ExistingTable;
    FTablesCombo = destinationParts.Tables;
    FNewTable->setChecked(true);

    auto* optionsBox = new TZelGroupBox(this);
    optionsBox->setTitle(u"Options"_s);
    auto* options = BoxLayout(optionsBox);
    FDeleteExisting = MakeSwitch(optionsBox, u"Delete existing data"_s, u"DeleteExistingDataSwitch"_s);
    options->addWidget(FDeleteExisting);
    options->addStretch(1);

    middle->addWidget(detectedBox, 1);
    middle->addWidget(destinationBox, 1);
    middle->addWidget(optionsBox, 1);
    // What was detected matters more than the log: it gets the larger share.
    FormLayout()->addLayout(middle, 2);
    AddLogBox();
    AddButtons();

    // Typing, browsing and SetFileName all arrive here through the edit's text. Detection goes
    // first, because the proposal may take its name from the table the importer has selected.
    connect(FileNameEdit(), &QLineEdit::textChanged, this, [this] {
        Detect();
        ProposeDestination();
    });
    connect(FileDialogButton(), &QAbstractButton::clicked, this, &TfrmJsonImport::BrowseClicked);
    // A click signal is not sent by setChecked, so ProposeDestination, which checks these buttons
    // in code, refreshes the states itself.
    for (TZelRadioButton* button : {FNewTable, FExistingTable})
        connect(button, &QAbstractButton::clicked, this, &TfrmJsonImport::UpdateControlStates);
    connect(FTableCombo, &QComboBox::currentTextChanged, this, &TfrmJsonImport::SourceTableChanged);
    connect(StartButton(), &QAbstractButton::clicked, this, &TfrmJsonImport::StartClicked);
    FileNameEdit()->setFocus();
    SetMinimumClientSize(QSize(90 * ux->GetHorzBaseUnits(), 21 * ux->GetVertBaseUnits()));
    // Starts the timed refresh, and UpdateControlStates uses the buttons, edits and lists without
    // null checks, so they must exist by now.
    FinishForm(111, 28);
    UpdateControlStates();
}

TfrmJsonImport::~TfrmJsonImport() = default;

void TfrmJsonImport::SetImportFormat(TZelImportFormat Value)
{
    FFormat = Value;
    setWindowTitle(FormatCaption(Value));
}

QString TfrmJsonImport::FileName() const
{
    return FileNameEdit()->text();
}

void TfrmJsonImport::SetFileName(const QString& Value)
{
    FileNameEdit()->setText(Value);
}

void TfrmJsonImport::showEvent(QShowEvent* event)
{
    // Cleared at each showing, so a name found here after closing comes from a run of this
    // showing.
    FImportedTable.clear();
    FImporting = false;
    // As at activation: a window manager may show the dialog without
    // activating it, and its destination rules need the tables.
    ReloadTableList();
    Detect();
    ProposeDestination();
    TImportExportForm::showEvent(event);
}

void TfrmJsonImport::changeEvent(QEvent* event)
{
    TImportExportForm::changeEvent(event);
    // A run handles window messages, so an activation can arrive in the middle of it; without the
    // FImporting test it would reload the table list and reset the destination controls under the
    // run.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !FImporting) {
        ReloadTableList();
        Detect();
        ProposeDestination();
    }
}

// Loads the file into a new importer and shows the outcome in the memo. FDetectedFor is set before
// loading, so a file that failed is not tried again at the next activation, only after the name
// has changed. An empty name equals the initial FDetectedFor and returns at once.
void TfrmJsonImport::Detect()
{
    const QString file = FileName();
    // Another letter case names another file here.
    if (file == FDetectedFor)
        return;
    FDetectedFor = file;
    FDetected = false;
    // The old result goes before the new file is looked at: a missing file or a failed load leaves
    // no importer, and FDetected stays false, which keeps the start button disabled.
    FImporter.reset();
    FDetectedMemo->clear();
    FTablePanel->hide();
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return;
    TWaitCursor wait;
    try {
        FImporter = CreateFileImporter(file, FDatabase);
        FImporter->LoadFromFile(file);
    } catch (const Exception& e) {
        FImporter.reset();
        FDetectedMemo->appendPlainText(e.Message());
        return;
    } catch (const std::exception& e) {
        FImporter.reset();
        FDetectedMemo->appendPlainText(QString::fromLocal8Bit(e.what()));
        return;
    }
    ShowDetected();
}

// Fills the box from the importer's selected table. Called after a load and after a change of the
// source table, so it starts by withdrawing the previous result.
void TfrmJsonImport::ShowDetected()
{
    FDetected = false;
    FDetectedMemo->clear();
    if (!FImporter)
        return;
    const QStringList& tables = FImporter->Tables();
    FTablePanel->setVisible(tables.size() > 1);
    if (tables.size() > 1) {
        // Filling the list and setting its index would otherwise send currentTextChanged and enter
        // SourceTableChanged from here.
        const QSignalBlocker block(FTableCombo);
        if (FTableCombo->Items() != tables)
            FTableCombo->SetItems(tables);
        FTableCombo->setCurrentIndex(tables.indexOf(FImporter->SelectedTable()));
    }
    QStringList lines;
    lines << LoadResString(u"%d row(s) found."_s).replace(u"%d"_s, QString::number(FImporter->Count()));
    lines << (FImporter->DeclaredColumns() ? LoadResString(u"Columns, as the file states them:"_s)
                                           : LoadResString(u"Columns, worked out from the values:"_s));
    // The two-argument form of arg replaces both places in one pass, so a column name that itself
    // contains "%2" stays as it is.
    for (const TZelImportColumn& column : FImporter->Columns())
        lines << u"    %1: %2"_s.arg(column.Name, column.TypeName);
    FDetectedMemo->setPlainText(lines.join(u'\n'));
    // Rows are not required: a file with columns and a count of 0 can still be imported, one
    // without columns cannot.
    FDetected = !FImporter->Columns().empty();
}

void TfrmJsonImport::SourceTableChanged()
{
    const QString text = FTableCombo->currentText();
    // The selected table needs no second read. The empty text covers a list that has no current
    // entry.
    if (!FImporter || text.isEmpty() || text.compare(FImporter->SelectedTable(), Qt::CaseInsensitive) == 0)
        return;
    TWaitCursor wait;
    try {
        FImporter->SelectTable(text);
    } catch (const Exception& e) {
        // The importer is kept, unlike after a failed load, so that another table can still be
        // picked from the list; until that works, FDetected blocks the start.
        FDetectedMemo->setPlainText(e.Message());
        FDetected = false;
        return;
    }
    ShowDetected();
    ProposeDestination();
}

void TfrmJsonImport::ReloadTableList()
{
    ReloadImportTables(FDatabase, FTableNames, FTablesCombo);
}

// Picks the destination for the current file and overwrites what the controls held. A file of
// several tables proposes the selected source table, quoted if needed; otherwise the name comes
// from the file name. A name that is not in the database goes to the new-table edit, a known one
// selects the existing table. Without a file name the destination stays as it is.
void TfrmJsonImport::ProposeDestination()
{
    if (FileName().isEmpty())
        return;
    const QString name = FImporter && FImporter->Tables().size() > 1 && !FImporter->SelectedTable().isEmpty()
                             ? QuoteIdentifierIfNeeded(FImporter->SelectedTable())
                             : ProposedTableName(FileName());
    if (!ListHasName(FTableNames, name)) {
        FNewTable->setChecked(true);
        FTableNameEdit->setText(name);
    } else {
        FExistingTable->setChecked(true);
        // Positions in FTableNames serve as positions in the list, so both must keep the same
        // order. The exact spelling is tried first; a name found only in another letter case gives
        // -1, and the loop below then looks without case: "orders" against {"Customers", "Orders"}
        // ends at index 1.
        FTablesCombo->setCurrentIndex(int(FTableNames.indexOf(name, 0)));
        if (FTablesCombo->currentIndex() < 0)
            for (int i = 0; i < FTableNames.size(); ++i)
                if (FTableNames[i].compare(name, Qt::CaseInsensitive) == 0)
                    FTablesCombo->setCurrentIndex(i);
    }
    UpdateControlStates();
}

void TfrmJsonImport::BrowseClicked()
{
    const IOpenDialogRef dialog = GetService<IOpenDialog>();
    dialog->SetIsSaveDialog(false);
    dialog->SetTitle(windowTitle());
    dialog->SetInitialDir(FDataPath);
    dialog->SetDefaultExt(FormatExtension(FFormat));
    dialog->SetFileName(FileName());
    dialog->SetFilter(FormatFilter(FFormat));
    if (!dialog->Execute())
        return;
    FDataPath = QFileInfo(dialog->GetFileName()).absolutePath();
    // Sets off Detect and ProposeDestination through textChanged; choosing the same file again
    // changes no text and so loads nothing.
    FileNameEdit()->setText(dialog->GetFileName());
}

void TfrmJsonImport::UpdateControlStates()
{
    const bool idle = !FImporting;
    for (QWidget* w : std::initializer_list<QWidget*>{FileNameEdit(), FileDialogButton(), FNewTable, FExistingTable,
                                                      FDeleteExisting, CloseButton()})
        w->setEnabled(idle);
    FTableNameEdit->setEnabled(idle && FNewTable->isChecked());
    FTablesCombo->setEnabled(idle && FExistingTable->isChecked());
    // The start button stays enabled as the way to cancel, and its caption is left alone, since
    // the timed refresh would otherwise replace the progress count.
    if (FImporting) {
        StartButton()->setEnabled(true);
        return;
    }
    StartButton()->SetCaption(u"Start"_s);
    // Needs detected columns, a database and a destination that fits the checked button: a chosen
    // entry for an existing table, a typed name for a new one.
    StartButton()->setEnabled(FDetected && FDatabase
                              && ((FExistingTable->isChecked() && !FTablesCombo->currentText().isEmpty())
                                  || (FNewTable->isChecked() && !FTableNameEdit->text().isEmpty())));
}

void TfrmJsonImport::StartClicked()
{
    if (FImporting) {
        // This click is handled inside RunImport, while its progress callback processes messages;
        // the callback returns the flag to the run.
        FCanceled = true;
        return;
    }
    RunImport();
}

void TfrmJsonImport::RunImport()
{
    if (!FImporter)
        return;
    // The choices are copied before the question below, because the dialog's activation after it
    // may run ProposeDestination and change the controls.
    TFileImportSettings settings;
    settings.NewTable = FNewTable->isChecked();
    settings.TableName = settings.NewTable ? FTableNameEdit->text() : FTablesCombo->currentText();
    settings.DeleteExistingData = FDeleteExisting->isChecked();
    // Asked only for an existing table, the one case in which there are rows to lose; an answer
    // other than Yes ends here with nothing changed.
    if (!settings.NewTable && settings.DeleteExistingData
        && MessageDlgDefault(LoadResString(u"Delete the existing data in the destination table \"%s\"?"_s)
                                 .replace(u"%s"_s, settings.TableName),
                             mtWarning, {mbYes, mbNo}, 0, mbYes)
               != mrYes)
        return;
    // Set before the run handles its first messages, since the click handler, the refresh, closing
    // and activation all go by it.
    FImporting = true;
    FCanceled = false;
    StartButton()->SetCaption(u"Cancel"_s);
    UpdateControlStates();
    QStringList log;
    {
        TWaitCursor wait;
        TFileImportRun run(FDatabase);
        run.OnProgress = [this](int Row, int Total) {
            // Repainting and message handling are limited to every 500th row and the last one: of
            // 1200 rows, 500, 1000 and 1200 update the caption. A click on the button is therefore
            // noticed at these rows.
            if (Row % 500 == 0 || Row == Total) {
                StartButton()->SetCaption(u"%1 / %2"_s.arg(Row).arg(Total));
                StartButton()->repaint();
                ProcessMessages();
            }
            return FCanceled;
        };
        run.Run(*FImporter, settings, log);
        // A run that reports no table leaves the name of an earlier run of this showing in place.
        if (!run.ImportedTable().isEmpty())
            FImportedTable = run.ImportedTable();
    }
    for (const QString& line : std::as_const(log))
        AddLogLine(line);
    // Reset first, so that the refresh after it gives the button its "Start" caption back and
    // unlocks the controls. The reload then brings a newly created table into the list.
    FImporting = false;
    UpdateControlStates();
    ReloadTableList();
}
