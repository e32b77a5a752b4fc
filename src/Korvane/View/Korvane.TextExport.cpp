/*
 * Builds the export dialog and, on "Start", turns its choices into a configured writer that runs
 * on the UI thread. The delimiter is the central choice: it decides the file extension, whether
 * the quoting switch is shown, and whether the TSV or the CSV writer is used. The data set name
 * has to be set before the window is shown, because showing it composes the file name. The
 * remembered folder follows the user's browsing and each successful export.
 */
#include "Korvane.TextExport.h"

#include "Korvane.ImportExportDialogs.h"
#include "Korvane.ImportRun.h"
#include "Korvane.OpenExportedFile.h"
#include "Zel.Button.h"
#include "Zel.Data.DB.h"
#include "Zel.Data.ExportToCSV.h"
#include "Zel.Data.ExportToTSV.h"
#include "Zel.Edit.h"
#include "Zel.GroupBox.h"
#include "Zel.Memo.h"
#include "Zel.RadioButton.h"
#include "Zel.System.Application.h"
#include "Zel.System.Services.h"
#include "Zel.System.TextEncoding.h"
#include "Zel.ToggleSwitch.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.OpenDialog.Intf.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QFileInfo>
#include <QtWidgets/QBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString kCaption = u"Export To Text File (CSV, TSV)"_s;

// The file name with its extension (the last dot on) replaced.
QString WithExtension(const QString& FileName, const QString& Extension)
{
    // An empty name stays empty, so clicking a delimiter never produces a file called just ".csv".
    if (FileName.isEmpty())
        return FileName;
    const qsizetype slash = FileName.lastIndexOf(u'/');
    const qsizetype dot = FileName.lastIndexOf(u'.');
    // A dot counts only after the last slash. In "/data/v1.2/rows" the dot is at 8 and the slash
    // at 10, so the whole name is the stem and the result is "/data/v1.2/rows.csv".
    const QString stem = dot > slash ? FileName.left(dot) : FileName;
    return stem + Extension;
}

} // namespace

TfrmTextExport::TfrmTextExport(QWidget* parent) : TImportExportForm(parent, u"frmTextExport"_s, u"TextExport"_s)
{
    setWindowTitle(kCaption);
    const auto ux = UxGuide();
    AddFileBox(u"Destination"_s);

    auto* middle = new QHBoxLayout;
    middle->setSpacing(5);
    auto* encodingBox = new TZelGroupBox(this);
    encodingBox->setTitle(u"Encoding"_s);
    AddEncodingButtons(encodingBox, FEncodings);
    FEncodings[0]->setChecked(true);
    FWritePreamble = new TZelToggleSwitch(encodingBox);
    FWritePreamble->setObjectName(u"WritePreambleSwitch"_s);
    FWritePreamble->setText(u"Write encoding preamble"_s);
    FWritePreamble->setCheckable(true);
    FWritePreamble->setChecked(true);
    FWritePreamble->setFixedHeight(ux->GetToggleSwitchHeight());
    BoxLayout(encodingBox)->addWidget(FWritePreamble);

    auto* delimiterBox = new TZelGroupBox(this);
    delimiterBox->setTitle(u"Delimiter"_s);
    AddDelimiterButtons(delimiterBox, FComma, FSemicolon, FTab, FOther, FCustomDelimiter);
    FAlwaysQuote = new TZelToggleSwitch(delimiterBox);
    FAlwaysQuote->setObjectName(u"AlwaysQuoteSwitch"_s);
    FAlwaysQuote->setText(u"Always quote text values"_s);
    FAlwaysQuote->setCheckable(true);
    FAlwaysQuote->setFixedHeight(ux->GetToggleSwitchHeight());
    auto* delimiterLayout = BoxLayout(delimiterBox);
    delimiterLayout->addSpacing(ux->GetCheckBoxHeight());
    delimiterLayout->addWidget(FAlwaysQuote);
    delimiterLayout->addStretch(1);
    middle->addWidget(encodingBox, 1);
    middle->addWidget(delimiterBox, 1);
    FormLayout()->addLayout(middle);
    AddLogBox();
    AddButtons();

    // Qt emits clicked for a click but not for setChecked, so DelimiterClicked does not run when
    // SetDelimiter changes the buttons from code. That is why SetDelimiter updates the quoting
    // switch itself.
    for (TZelRadioButton* button : {FComma, FSemicolon, FTab, FOther})
        connect(button, &QAbstractButton::clicked, this, &TfrmTextExport::DelimiterClicked);
    // The log belongs to one file; a changed name clears the messages of the previous run.
    connect(FileNameEdit(), &QLineEdit::textChanged, this, [this] { LogMemo()->clear(); });
    connect(FileDialogButton(), &QAbstractButton::clicked, this, &TfrmTextExport::BrowseClicked);
    connect(StartButton(), &QAbstractButton::clicked, this, &TfrmTextExport::Export);
    SetDelimiter(u',');
    FinishForm(85, 34);
    UpdateControlStates();
}

TZelRadioButton* TfrmTextExport::EncodingButton(TTextEncodingChoice Choice) const
{
    // Buttons and encodings are matched by position: index 2 stands for the value two after
    // Default. The five enum values from Default on must therefore stay consecutive and in the
    // order of the buttons. Other values give null.
    const int index = int(Choice) - int(TTextEncodingChoice::Default);
    return index >= 0 && index < 5 ? FEncodings[index] : nullptr;
}

TTextEncodingChoice TfrmTextExport::SelectedEncoding() const
{
    for (int i = 0; i < 5; ++i)
        if (FEncodings[i]->isChecked())
            return TTextEncodingChoice(int(TTextEncodingChoice::Default) + i);
    return TTextEncodingChoice::None;
}

QString TfrmTextExport::TextFileName() const
{
    return FileNameEdit()->text();
}

void TfrmTextExport::SetTextFileName(const QString& Value)
{
    FileNameEdit()->setText(Value);
}

void TfrmTextExport::SetSource(const QString& Value)
{
    FSource = Value;
    setWindowTitle(Value.isEmpty() ? kCaption : u"%1 - %2"_s.arg(kCaption, Value));
}

QChar TfrmTextExport::Delimiter() const
{
    // FOther is not passed, because the custom edit is what remains when none of the three fixed
    // buttons is checked.
    return SelectedDelimiter(FComma, FSemicolon, FTab, FCustomDelimiter);
}

void TfrmTextExport::SetDelimiter(QChar Value)
{
    if (Value == u'\t')
        FTab->setChecked(true);
    else if (Value == u',')
        FComma->setChecked(true);
    else if (Value == u';')
        FSemicolon->setChecked(true);
    else {
        // A "|" checks Other and fills the edit with it. A null character leaves the edit empty,
        // so Delimiter gives null again and "Start" stays disabled.
        FOther->setChecked(true);
        FCustomDelimiter->setText(Value.isNull() ? QString() : QString(Value));
    }
    FAlwaysQuote->setVisible(!FTab->isChecked());
}

QString TfrmTextExport::Extension() const
{
    return Delimiter() == u'\t' ? u".tsv"_s : u".csv"_s;
}

void TfrmTextExport::showEvent(QShowEvent* event)
{
    // With a data set name, showing the window replaces the file name: "orders" in folder "/data"
    // with a comma becomes "/data/orders.csv". Without one, the name set by the caller stays.
    if (!FDataSetName.isEmpty())
        SetTextFileName(FTextDataPath.isEmpty()
                            ? FDataSetName + Extension()
                            : WithTrailingDelimiter(FTextDataPath) + FDataSetName + Extension());
    TImportExportForm::showEvent(event);
}

void TfrmTextExport::DelimiterClicked()
{
    // The extension follows the clicked button: "rows.csv" becomes "rows.tsv" on Tab and goes back
    // on the others.
    SetTextFileName(WithExtension(TextFileName(), FTab->isChecked() ? u".tsv"_s : u".csv"_s));
    FAlwaysQuote->setVisible(!FTab->isChecked());
}

void TfrmTextExport::BrowseClicked()
{
    const IOpenDialogRef dialog = GetService<IOpenDialog>();
    dialog->SetIsSaveDialog(true);
    dialog->SetFileName(TextFileName());
    dialog->SetInitialDir(FTextDataPath);
    dialog->SetFilter(TextFileFilter());
    dialog->SetDefaultExt(Extension());
    if (!dialog->Execute())
        return;
    SetTextFileName(dialog->GetFileName());
    // The folder is remembered as soon as a file is chosen, even if no export follows.
    FTextDataPath = QFileInfo(dialog->GetFileName()).absolutePath();
}

void TfrmTextExport::UpdateControlStates()
{
    // The data set has to be open as well as assigned, and an empty custom delimiter blocks the
    // start.
    StartButton()->setEnabled(!TextFileName().isEmpty() && FDataSet && FDataSet->Active() && !Delimiter().isNull());
}

void TfrmTextExport::Export()
{
    const QString file = TextFileName();
    // Any answer but Yes leaves the existing file and the log as they were.
    if (QFileInfo::exists(file) && MessageDlg(u"Overwrite existing file?"_s, mtWarning, {mbYes, mbNo}) != mrYes)
        return;
    try {
        LogMemo()->clear();
        std::unique_ptr<TTextExporter> exporter;
        if (Delimiter() == u'\t') {
            exporter = std::make_unique<TTSVExporter>();
        } else {
            // Quoting is an option of the CSV writer alone, so it is set before the pointer is
            // moved into the common base type.
            auto csv = std::make_unique<TCSVExporter>();
            csv->SetAlwaysQuoteTextValues(FAlwaysQuote->isChecked());
            exporter = std::move(csv);
        }
        // The exporter receives bare pointers to the encoding and to the notes, so both must live
        // until Export returns.
        const std::unique_ptr<TEncoding> encoding = ExportEncoding(SelectedEncoding());
        QStringList notes;
        exporter->SetDataSet(FDataSet);
        exporter->SetRecordNumbers({});
        // Messages are processed here so that the row count is painted while the export holds the
        // UI thread.
        exporter->OnProgress = [this](TBaseDataSetExporter*, qint64 Count) {
            SetLogText(u"%1 rows exported"_s.arg(Count));
            ProcessMessages();
        };
        exporter->SetDelimiter(Delimiter());
        exporter->SetWriteEncodingPreamble(FWritePreamble->isChecked());
        exporter->SetEncoding(encoding.get());
        exporter->SetErrorLog(&notes);
        // As progress processes messages, the form is disabled first; otherwise a second click on
        // "Start" could enter Export again during the run.
        setEnabled(false);
        try {
            exporter->Export(file);
        } catch (...) {
            // The form has to be enabled on the failure path too, or the dialog would stay dead.
            // The notes gathered so far are logged before the rethrow, so they stand above the
            // error message added by the outer handler.
            setEnabled(true);
            for (const QString& note : std::as_const(notes))
                AddLogLine(note);
            throw;
        }
        setEnabled(true);
        for (const QString& note : std::as_const(notes))
            AddLogLine(note);
        AddLogLine(u"Export successful!"_s);
        FTextDataPath = QFileInfo(file).absolutePath();
        // This is still inside the try block, so an exception from opening the file is logged
        // below the success line.
        OpenExportedFile(file);
    } catch (const Exception& e) {
        AddLogLine(e.Message());
        HandleApplicationException();
    } catch (const std::exception& e) {
        AddLogLine(QString::fromLocal8Bit(e.what()));
        HandleApplicationException();
    }
}
