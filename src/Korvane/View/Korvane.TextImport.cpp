/*
 * Builds the import dialog, fills its choices from the chosen file and runs the import on the UI
 * thread. A new file name leads to Detect, which sets encoding, delimiter and header row and then
 * lets ProposeDestination match the name against the loaded table list; that list must therefore
 * be loaded first. RunImport copies the choices into a settings record before the run starts.
 * FImporting is the shared state: it turns "Start" into "Cancel", locks controls and holds back
 * the refresh on activation.
 */
#include "Korvane.TextImport.h"

#include "Korvane.ImportRun.h"
#include "Zel.Button.h"
#include "Zel.ComboBox.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.Edit.h"
#include "Zel.GroupBox.h"
#include "Zel.Memo.h"
#include "Zel.RadioButton.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.System.Application.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Services.h"
#include "Zel.System.TextEncoding.h"
#include "Zel.ToggleSwitch.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.OpenDialog.Intf.h"
#include "Zel.UI.Tools.Vcl.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QEvent>
#include <QtCore/QFileInfo>
#include <QtWidgets/QBoxLayout>

using namespace Qt::StringLiterals;

void UncheckRadio(TZelRadioButton* Button)
{
    const bool exclusive = Button->autoExclusive();
    // Qt ignores setChecked(false) on the checked button of an exclusive group, so exclusivity is
    // lifted for the change and then put back as it was.
    Button->setAutoExclusive(false);
    Button->setChecked(false);
    Button->setAutoExclusive(exclusive);
}

TZelToggleSwitch* MakeSwitch(QWidget* Parent, const QString& Caption, const QString& Name)
{
    auto* toggle = new TZelToggleSwitch(Parent);
    toggle->setObjectName(Name);
    toggle->setText(Caption);
    toggle->setCheckable(true);
    toggle->setFixedHeight(UxGuide()->GetToggleSwitchHeight());
    return toggle;
}

TfrmTextImport::TfrmTextImport(QWidget* parent) : TImportExportForm(parent, u"frmTextImport"_s, u"TextImport"_s)
{
    setWindowTitle(u"Import Text File (CSV, TSV)"_s);
    const auto ux = UxGuide();
    AddFileBox(u"Source"_s);

    auto* middle = new QHBoxLayout;
    middle->setSpacing(ux->GetSpacingUnrelatedControlsHorz());
    auto* encodingBox = new TZelGroupBox(this);
    encodingBox->setTitle(u"Encoding"_s);
    AddEncodingButtons(encodingBox, FEncodings);
    BoxLayout(encodingBox)->addStretch(1);
    auto* delimiterBox = new TZelGroupBox(this);
    delimiterBox->setTitle(u"Delimiter"_s);
    AddDelimiterButtons(delimiterBox, FComma, FSemicolon, FTab, FOther, FCustomDelimiter);
    BoxLayout(delimiterBox)->addStretch(1);
    // None of them is checked until a file is detected.
    for (TZelRadioButton* button : FEncodings)
        button->setChecked(false);

    const TImportDestinationBox destinationParts = AddImportDestinationBox(this);
    TZelGroupBox* destinationBox = destinationParts.Box;
    FNewTable = destinationParts.NewTable;
    FTableNameEdit = destinationParts.TableName;
    FExistingTable = destinationParts.ExistingTable;
    FTablesCombo = destinationParts.Tables;
    FExistingTable->setChecked(true);

    auto* optionsBox = new TZelGroupBox(this);
    optionsBox->setTitle(u"Options"_s);
    auto* options = BoxLayout(optionsBox);
    FDeleteExisting = MakeSwitch(optionsBox, u"Delete existing data"_s, u"DeleteExistingDataSwitch"_s);
    FFieldNames = MakeSwitch(optionsBox, u"Field names on first row"_s, u"FieldNamesOnFirstRowSwitch"_s);
    FAutoDetect = MakeSwitch(optionsBox, u"Auto detect field types"_s, u"AutoDetectSwitch"_s);
    for (QWidget* w : std::initializer_list<QWidget*>{FDeleteExisting, FFieldNames, FAutoDetect})
        options->addWidget(w);
    options->addStretch(1);

    for (TZelGroupBox* box : {encodingBox, delimiterBox, destinationBox})
        middle->addWidget(box, 1);
    middle->addWidget(optionsBox, 1);
    FormLayout()->addLayout(middle);
    AddLogBox();
    AddButtons();
    setTabOrder(FOther, FCustomDelimiter);

    connect(FileNameEdit(), &QLineEdit::textChanged, this, &TfrmTextImport::FileNameChanged);
    connect(FileDialogButton(), &QAbstractButton::clicked, this, &TfrmTextImport::BrowseClicked);
    connect(FNewTable, &QAbstractButton::clicked, this, [this] { SetDestination(FNewTable->isChecked()); });
    // A click on one of these buttons settles the destination again. If neither destination is
    // checked, as after a finished import, clicking an encoding selects the new table; with the
    // existing table checked, nothing changes.
    QList<TZelRadioButton*> keepDestination{FExistingTable, FComma, FSemicolon, FTab};
    for (TZelRadioButton* button : FEncodings)
        keepDestination << button;
    for (TZelRadioButton* button : keepDestination)
        connect(button, &QAbstractButton::clicked, this, [this] { SetDestination(!FExistingTable->isChecked()); });
    connect(StartButton(), &QAbstractButton::clicked, this, &TfrmTextImport::StartClicked);
    FileNameEdit()->setFocus();
    FinishForm(111, 47);
    UpdateControlStates();
}

TfrmTextImport::~TfrmTextImport() = default;

void TfrmTextImport::SetDestination(bool NewTable)
{
    // Checking one button unchecks the other through their exclusive group. No clicked signal is
    // sent, so the handlers that call this are not entered again.
    if (NewTable)
        FNewTable->setChecked(true);
    else
        FExistingTable->setChecked(true);
}

TZelRadioButton* TfrmTextImport::EncodingButton(TTextEncodingChoice Choice) const
{
    // The position gives the encoding, as the enum values run on from Default in button order; a
    // value outside the five gives null.
    const int index = int(Choice) - int(TTextEncodingChoice::Default);
    return index >= 0 && index < 5 ? FEncodings[index] : nullptr;
}

TTextEncodingChoice TfrmTextImport::SelectedEncoding() const
{
    for (int i = 0; i < 5; ++i)
        if (FEncodings[i]->isChecked())
            return TTextEncodingChoice(int(TTextEncodingChoice::Default) + i);
    // None is a real state here, since no encoding has to be checked before a detection, and it
    // keeps "Start" disabled.
    return TTextEncodingChoice::None;
}

QChar TfrmTextImport::Delimiter() const
{
    return SelectedDelimiter(FComma, FSemicolon, FTab, FCustomDelimiter);
}

QString TfrmTextImport::TextFileName() const
{
    return FileNameEdit()->text();
}

void TfrmTextImport::SetTextFileName(const QString& Value)
{
    // QLineEdit sends no textChanged when the text stays the same, so the detection is started
    // directly in that case.
    if (FileNameEdit()->text() == Value)
        FileNameChanged();
    else
        FileNameEdit()->setText(Value);
}

void TfrmTextImport::FileNameChanged()
{
    const QFileInfo info(TextFileName());
    // This runs on every keystroke in the edit. A half-typed name is not a file, so the folder,
    // the log and the detected choices stay until the name is complete.
    if (TextFileName().isEmpty() || !info.isFile())
        return;
    FTextDataPath = info.absolutePath();
    LogMemo()->clear();
    Detect();
}

void TfrmTextImport::showEvent(QShowEvent* event)
{
    // Cleared on showing, so a caller that reads ImportedTable afterwards does not get the table
    // of an earlier use.
    FImportedTable.clear();
    // The destination rules need the tables before the window is active:
    // a window manager may show the dialog without activating it, and the
    // activation comes only after the first input otherwise.
    ReloadTableList();
    // Needs the table list loaded just above, because it ends by looking for a table that matches
    // the file name.
    Detect();
    FImporting = false;
    TImportExportForm::showEvent(event);
}

void TfrmTextImport::changeEvent(QEvent* event)
{
    TImportExportForm::changeEvent(event);
    // The tables can have changed while another window was active, so the list and the proposal
    // are renewed. During an import this must not happen: closing the cancel question activates
    // the window again and would reset the destination in the middle of the run.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !FImporting) {
        ReloadTableList();
        ProposeDestination();
    }
}

void TfrmTextImport::Detect()
{
    const QString file = TextFileName();
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return;
    TWaitCursor wait;
    const TTextFileDetection found = DetectTextFile(file);
    // Kept for RunImport, which passes it on with the selected encoding to create the decoder.
    FDetectedCodePage = found.CodePage;
    // When no button stands for the detected encoding, the earlier choice stays.
    if (TZelRadioButton* button = EncodingButton(found.Encoding))
        button->setChecked(true);
    if (found.Delimiter == u'\t')
        FTab->setChecked(true);
    else if (found.Delimiter == u',')
        FComma->setChecked(true);
    else if (found.Delimiter == u';')
        FSemicolon->setChecked(true);
    else {
        FOther->setChecked(true);
        // A detected "|" goes into the custom edit. If nothing was detected the edit is emptied,
        // and "Start" waits until the user types a delimiter.
        FCustomDelimiter->setText(found.Delimiter.isNull() ? QString() : QString(found.Delimiter));
    }
    FFieldNames->setChecked(found.HasFieldNames);
    FDecimalSeparator = found.DecimalSeparator;
    ProposeDestination();
    // Comes last because it depends on the destination just proposed: on for a new table, off for
    // an existing one.
    FAutoDetect->setChecked(FNewTable->isChecked());
}

void TfrmTextImport::ReloadTableList()
{
    ReloadImportTables(FDatabase, FTableNames, FTablesCombo);
}

void TfrmTextImport::ProposeDestination()
{
    const QString name = ProposedTableName(TextFileName());
    // Cleared first, so that an index still below zero after the loop means no table matched.
    FTablesCombo->setCurrentIndex(-1);
    for (int i = 0; i < FTableNames.size(); ++i)
        if (SameObjectName(FTableNames[i], name, false)) {
            // The index found in FTableNames is used for the combo box, so both must hold the
            // tables in the same order.
            FTablesCombo->setCurrentIndex(i);
            break;
        }
    FTableNameEdit->setText(name);
    // If the proposed name is "orders" and such a table exists, it is selected as the existing
    // destination; if not, the new table is chosen with "orders" as its name.
    SetDestination(FTablesCombo->currentIndex() < 0);
    FTablesCombo->setEnabled(FExistingTable->isChecked());
    FTableNameEdit->setEnabled(FNewTable->isChecked());
}

void TfrmTextImport::BrowseClicked()
{
    const IOpenDialogRef dialog = GetService<IOpenDialog>();
    dialog->SetIsSaveDialog(false);
    dialog->SetInitialDir(FTextDataPath);
    dialog->SetOptions(dialog->GetOptions() | ofFileMustExist);
    dialog->SetFilter(TextFileFilter());
    if (dialog->Execute())
        FileNameEdit()->setText(dialog->GetFileName());
}

void TfrmTextImport::UpdateControlStates()
{
    const bool idle = !FImporting;
    for (QWidget* w : std::initializer_list<QWidget*>{FileNameEdit(), FileDialogButton(), FComma, FSemicolon, FTab,
                                                      FNewTable, FExistingTable, FDeleteExisting, FAutoDetect,
                                                      CloseButton()})
        w->setEnabled(idle);
    FTableNameEdit->setEnabled(idle && FNewTable->isChecked());
    FTablesCombo->setEnabled(idle && FExistingTable->isChecked());
    FAutoDetect->setVisible(FNewTable->isChecked());
    if (FImporting) {
        StartButton()->SetCaption(u"Cancel"_s);
        // While importing, this button is the way to cancel, so it stays enabled, and the
        // conditions for starting below are skipped.
        StartButton()->setEnabled(true);
        return;
    }
    StartButton()->SetCaption(u"Start"_s);
    const QString newName = FTableNameEdit->text();
    // An existing destination needs a selected table. A new one needs a name not yet in the list:
    // "orders" is refused while a table of that name exists.
    const bool destination = (FExistingTable->isChecked() && !FTablesCombo->currentText().isEmpty())
                             || (FNewTable->isChecked() && !newName.isEmpty() && !ListHasName(FTableNames, newName));
    StartButton()->setEnabled(SelectedEncoding() != TTextEncodingChoice::None && !Delimiter().isNull() && FDatabase
                              && !TextFileName().isEmpty() && destination);
}

void TfrmTextImport::StartClicked()
{
    if (FImporting) {
        // During a run this click arrives from the message processing in the progress callback, so
        // the import stands still until the question is answered. Yes only sets a flag, which the
        // callback returns to the run right afterwards.
        if (MessageDlg(u"Cancel import?"_s, mtConfirmation, {mbYes, mbNo}) == mrYes)
            FCanceled = true;
        return;
    }
    RunImport();
}

void TfrmTextImport::RunImport()
{
    FImporting = true;
    FCanceled = false;
    UpdateControlStates();
    // The destructor of this local ends the busy state on every way out, early returns and
    // exceptions included. As it is declared first, it runs after the import run and the encoding
    // are gone.
    struct TIdleAgain
    {
        TfrmTextImport* Form;
        ~TIdleAgain()
        {
            Form->FImporting = false;
            Form->UpdateControlStates();
        }
    } idleAgain{this};

    // The settings hold only a bare pointer to this encoding, so it is declared before the run and
    // outlives it.
    const std::unique_ptr<TEncoding> encoding = ImportEncoding(SelectedEncoding(), FDetectedCodePage);
    TTextImportSettings settings;
    settings.FileName = TextFileName();
    settings.Encoding = encoding.get();
    settings.Delimiter = Delimiter();
    // Without a detected separator, numbers are read with a point.
    settings.DecimalSeparator = FDecimalSeparator.isNull() ? QChar(u'.') : FDecimalSeparator;
    settings.NewTable = FNewTable->isChecked();
    settings.TableName = settings.NewTable ? FTableNameEdit->text() : FTablesCombo->currentText();
    settings.DeleteExistingData = FDeleteExisting->isChecked();
    settings.HasFieldNames = FFieldNames->isChecked();
    settings.AutoDetect = FAutoDetect->isChecked();
    // StartClicked can be called without the button, so the essential values are tested here
    // again; a missing one ends the attempt before the database is touched.
    if (settings.FileName.isEmpty() || settings.Delimiter.isNull() || !settings.Encoding)
        return;
    // The question is put only for an existing table. Any answer but Yes returns before the run is
    // created.
    if (FExistingTable->isChecked() && settings.DeleteExistingData
        && MessageDlgDefault(LoadResString(u"Delete the existing data in the destination table \"%s\"?"_s)
                                 .replace(u"%s"_s, settings.TableName),
                             mtWarning, {mbYes, mbNo}, 0, mbYes)
               != mrYes)
        return;

    // Paints the busy state at once, since the import is about to hold the UI thread.
    repaint();
    TWaitCursor wait;
    TTextImportRun run(FDatabase);
    run.Log.OnChanged = [this, &run] { SetLogText(run.Log.Text()); };
    // Processing messages lets the log repaint and a click on "Cancel" get through before the flag
    // is returned.
    run.OnProgress = [this] {
        ProcessMessages();
        return FCanceled;
    };
    try {
        run.Run(settings);
    } catch (...) {
        // After a failure the file and destination choices are kept, so the user can correct
        // something and start again.
        HandleApplicationException();
        return;
    }
    FImportedTable = run.ImportedTable();
    ReloadTableList();
    // With the name emptied and neither destination checked, the update made by the guard above
    // leaves "Start" disabled. The same file is thus not imported twice by a second click; a
    // destination has to be chosen first.
    FTableNameEdit->clear();
    UncheckRadio(FNewTable);
    UncheckRadio(FExistingTable);
}
