/*
 * Lets the user edit a connection string as either a file DSN or free text. Load splits the
 * incoming string onto the two inputs and checks the matching radio button, UpdateControls enables
 * the input that belongs to it, and Answer puts the string together again from that input alone.
 * Edit runs the three steps around the modal dialog. Browse and Build each open a further dialog
 * and write its result into their own input. On Cancel every dialog here hands back what it was
 * given, so callers detect a change by comparing strings.
 */
#include "Zel.ADO.ConnectionEditor.h"

#include "Zel.ADO.Odbc.h"
#include "Zel.ADO.OdbcDataSource.h"
#include "Zel.Button.h"
#include "Zel.ComboBox.h"
#include "Zel.Controls.h"
#include "Zel.Edit.h"
#include "Zel.GroupBox.h"
#include "Zel.RadioButton.h"
#include "Zel.System.Services.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.OpenDialog.Intf.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Load strips this prefix and Answer puts it back, so both must use the same text.
const QString kFileDsn = u"FILEDSN="_s;

} // namespace

QString DataLinkFolder()
{
    return OdbcFileDsnFolder();
}

int ListDataLinkFiles(QStringList& Strings, const QString& Folder)
{
    // Strings is replaced, not appended to. Hidden files are listed too, and a folder that does
    // not exist gives an empty list and 0.
    const QDir dir(Folder.isEmpty() ? DataLinkFolder() : Folder);
    Strings = dir.entryList({u"*.dsn"_s}, QDir::Files | QDir::Hidden, QDir::Name);
    return int(Strings.size());
}

QString PromptDataLinkFile(QWidget*, const QString& FileName)
{
    // Without a dialog service the caller gets FileName back, the same result as after Cancel.
    const IOpenDialogRef dialog = GetService<IOpenDialog>();
    if (!dialog)
        return FileName;
    dialog->SetIsSaveDialog(false);
    dialog->SetFilter(u"File DSN (*.dsn)|*.dsn"_s);
    dialog->SetDefaultExt(u"dsn"_s);
    if (!FileName.isEmpty())
        dialog->SetInitialDir(QFileInfo(FileName).absolutePath());
    dialog->SetFileName(u"*.dsn"_s);
    return dialog->Execute() ? dialog->GetFileName() : FileName;
}

TfrmConnEdit::TfrmConnEdit(QWidget* AOwner) : TViewForm(AOwner), FFolder(DataLinkFolder())
{
    const auto guide = UxGuide();
    setFont(guide->GetMainFont());
    setWindowTitle(u"Connection string"_s);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    SetPosition(poOwnerFormCenter);
    const int marginHorz = guide->GetSpacingDialogBoxMarginHorz();
    const int marginVert = guide->GetSpacingDialogBoxMarginVert();

    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(marginHorz, marginVert, marginHorz, marginVert);
    form->setSpacing(guide->GetSpacingUnrelatedControlsVert());

    FSourceOfConnectionGroupBox = new TZelGroupBox(this);
    FSourceOfConnectionGroupBox->setTitle(u"Source of connection"_s);
    // The group box aligns its children itself: the rows sit on one panel.
    auto* panel = new QWidget(FSourceOfConnectionGroupBox);
    auto* group = new QVBoxLayout(panel);
    group->setContentsMargins(guide->GetSpacingFromLeftEdgeOfGroupBoxHorz(),
                              guide->GetSpacingFirstControlInGroupBoxVert(),
                              guide->GetSpacingFromLeftEdgeOfGroupBoxHorz(), 0);
    group->setSpacing(guide->GetSpacingRelatedControlsVert());
    const auto button = [&](QWidget* parent, const QString& caption) {
        auto* b = new TZelButton(parent);
        b->SetAutoWidth(true);
        b->SetCaption(caption);
        b->setFixedHeight(guide->GetCommandButtonHeight());
        return b;
    };
    const auto row = [&](QWidget* input, TZelButton* b) {
        auto* line = new QHBoxLayout();
        line->setSpacing(guide->GetSpacingRelatedControlsHorz());
        input->setFixedHeight(guide->GetTextBoxHeight());
        line->addWidget(input, 1);
        line->addWidget(b);
        group->addLayout(line);
    };
    FUseFileDsnRadioButton = new TZelRadioButton(u"Use &file DSN"_s, panel);
    FUseFileDsnRadioButton->setFixedHeight(guide->GetRadioButtonHeight());
    group->addWidget(FUseFileDsnRadioButton);
    FFileDsnComboBox = new TZelComboBox(panel);
    FFileDsnComboBox->SetStyle(csDropDown);
    FBrowseButton = button(panel, u"&Browse..."_s);
    row(FFileDsnComboBox, FBrowseButton);
    FUseConnectionStringRadioButton = new TZelRadioButton(u"Use &connection string"_s, panel);
    FUseConnectionStringRadioButton->setFixedHeight(guide->GetRadioButtonHeight());
    // The layout already puts the related spacing between two rows, so only the difference is
    // added here. With 7 for related and 11 for unrelated controls, 4 more make the gap 11.
    group->addSpacing(guide->GetSpacingUnrelatedControlsVert() - guide->GetSpacingRelatedControlsVert());
    group->addWidget(FUseConnectionStringRadioButton);
    FConnectionStringEdit = new TZelEdit(panel);
    FBuildButton = button(panel, u"B&uild..."_s);
    row(FConnectionStringEdit, FBuildButton);
    // Browse and Build as wide as the wider of the two.
    const int wide = std::max(FBrowseButton->GetOptimalWidth(), FBuildButton->GetOptimalWidth());
    FBrowseButton->setFixedWidth(wide);
    FBuildButton->setFixedWidth(wide);
    // The height is fixed only now because the size hint covers just the rows that are already in
    // the layout.
    panel->setFixedHeight(panel->sizeHint().height());
    SetControlAlign(panel, alTop);
    FSourceOfConnectionGroupBox->SetAutoSize(true);
    form->addWidget(FSourceOfConnectionGroupBox);

    auto* bottom = new QHBoxLayout();
    bottom->setSpacing(guide->GetSpacingBetweenButtonsHorz());
    bottom->addStretch(1);
    FOKButton = button(this, u"OK"_s);
    FOKButton->SetModalResult(mrOk);
    FOKButton->setDefault(true);
    FCancelButton = button(this, u"Cancel"_s);
    FCancelButton->SetModalResult(mrCancel);
    FCancelButton->SetCancel(true);
    bottom->addWidget(FOKButton);
    bottom->addWidget(FCancelButton);
    form->addLayout(bottom);

    QStringList files;
    ListDataLinkFiles(files, FFolder);
    FFileDsnComboBox->SetItems(files);
    FFileDsnComboBox->setCurrentIndex(-1);

    // A change of choice toggles both buttons, one off and one on. Acting only on the one that
    // goes on runs UpdateControls once per change.
    for (TZelRadioButton* radio : {FUseFileDsnRadioButton, FUseConnectionStringRadioButton})
        connect(radio, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                UpdateControls();
        });
    connect(FBrowseButton, &QPushButton::clicked, this, [this] { Browse(); });
    connect(FBuildButton, &QPushButton::clicked, this, [this] { Build(); });
    // This must follow the connections above: the toggle it causes runs UpdateControls, which sets
    // the first enabled state of the inputs.
    FUseConnectionStringRadioButton->setChecked(true);
    const int width = 85 * guide->GetHorzBaseUnits();
    setMinimumWidth(width);
    adjustSize();
    resize(width, sizeHint().height());
}

// Enables the input and button of the checked choice and disables the other pair. Focus is set
// last, because a disabled widget cannot take it.
void TfrmConnEdit::UpdateControls()
{
    const bool file = FUseFileDsnRadioButton->isChecked();
    FFileDsnComboBox->setEnabled(file);
    FBrowseButton->setEnabled(file);
    FConnectionStringEdit->setEnabled(!file);
    FBuildButton->setEnabled(!file);
    (file ? static_cast<QWidget*>(FFileDsnComboBox) : FConnectionStringEdit)->setFocus();
}

void TfrmConnEdit::Load(const QString& ConnStr)
{
    // Exactly these letters at the start: in any other case the text is a
    // connection string.
    if (ConnStr.startsWith(kFileDsn, Qt::CaseSensitive)) {
        // With the folder "/etc/dsn", "FILEDSN=/etc/dsn/a.dsn" is shown as "a.dsn", while
        // "FILEDSN=/tmp/a.dsn" keeps its full path. A relative path is shown as it stands.
        const QString file = ConnStr.mid(kFileDsn.size());
        const QFileInfo info(file);
        // Both sides are normalised, so a trailing or doubled slash does not hide that the folders
        // are equal. Symbolic links are not resolved.
        const bool inFolder = info.isAbsolute() && QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(FFolder);
        FFileDsnComboBox->setEditText(inFolder ? info.fileName() : file);
        FConnectionStringEdit->clear();
        FUseFileDsnRadioButton->setChecked(true);
    } else {
        FConnectionStringEdit->setText(ConnStr);
        FUseConnectionStringRadioButton->setChecked(true);
    }
    // Checking a button that is already checked emits no signal, so the controls are updated here
    // in any case.
    UpdateControls();
}

// Reverses Load: with the folder "/etc/dsn", the bare name "a.dsn" becomes
// "FILEDSN=/etc/dsn/a.dsn". Text with a slash counts as a path and only gets the prefix, even if
// it is relative. An empty file name answers an empty string, not a bare prefix.
QString TfrmConnEdit::Answer() const
{
    if (FUseConnectionStringRadioButton->isChecked())
        return FConnectionStringEdit->text();
    const QString text = FFileDsnComboBox->currentText();
    if (text.isEmpty())
        return QString();
    if (text.contains(u'/'))
        return kFileDsn + text;
    return kFileDsn + FFolder + u'/' + text;
}

QString TfrmConnEdit::Edit(const QString& ConnStr)
{
    Load(ConnStr);
    if (ShowModal() != mrOk)
        return ConnStr;
    return Answer();
}

void TfrmConnEdit::Browse()
{
    // A bare name is completed with the folder, so that the open dialog starts where the file is.
    QString current = FFileDsnComboBox->currentText();
    if (!current.isEmpty() && !current.contains(u'/'))
        current = FFolder + u'/' + current;
    // Cancel returns current, and the comparison then leaves the box alone; otherwise a bare name
    // would turn into its full path. A newly picked file is entered with its path, even when it
    // lies in the default folder.
    const QString chosen = PromptDataLinkFile(this, current);
    if (chosen != current)
        FFileDsnComboBox->setEditText(chosen);
}

void TfrmConnEdit::Build()
{
    // After Cancel the prompt returns the text it was given, so the edit keeps its content.
    FConnectionStringEdit->setText(PromptConnectionString(this, FConnectionStringEdit->text()));
}

bool EditConnectionString(QString& ConnStr)
{
    const auto form = std::make_unique<TfrmConnEdit>();
    const QString answer = form->Edit(ConnStr);
    // Compares the text, not the button pressed: OK with an unchanged answer gives false, and OK
    // on an emptied input gives true with ConnStr empty.
    const bool changed = answer != ConnStr;
    ConnStr = answer;
    return changed;
}
