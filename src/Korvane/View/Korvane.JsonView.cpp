/*
 * Edits the JSON of one dataset field in a modal window and writes it back in the form it was
 * stored in, as text or as SQLite's binary JSONB. DetectStorage and CanEdit tell the caller
 * whether a field qualifies and which storage it has; EditJson then creates the form, loads the
 * text, shows it and stores the result. FSource keeps the text as first shown, and both the OK
 * button and the writing compare with it, so an untouched value is neither checked nor rewritten.
 * FInitialized holds back status and layout work until the constructor has made the controls.
 */
#include "Korvane.JsonView.h"

#include "Korvane.CellEditors.h"
#include "Zel.Button.h"
#include "Zel.Data.DB.h"
#include "Zel.DataSet.h"
#include "Zel.SQLite3.Json.h"
#include "Zel.SQLite3.ValueInfo.h"
#include "Zel.StatusBar.h"
#include "Zel.SynMemo.h"
#include "Zel.System.FileTools.h"
#include "Zel.System.Services.h"
#include "Zel.UI.Fonts.Vcl.h"
#include "Zel.UI.OpenDialog.Intf.h"
#include "Zel.UI.Settings.Intf.h"
#include "Zel.UI.SyntaxHighlighters.h"
#include "Zel.UI.UxGuide.Intf.h"
#include "Zel.UI.Tools.Vcl.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStringDecoder>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>

using namespace Qt::StringLiterals;

namespace {

const QString kJsonFilter = u"JSON files (*.json)|*.json|All files (*.*)|*.*"_s;

bool IsBlobField(const TField* field) { return kBlobFieldTypes.Contains(field->DataType()); }

// Asks for the complete value of a possibly shortened field; other datasets and a row being
// inserted are passed over.
void RequestFull(TField* field)
{
    if (auto* ds = qobject_cast<TDLDataSet*>(field->DataSet()); ds && ds->State() != dsInsert)
        ds->RequestFullData(field);
}

// Reads the stored bytes through the native call where the dataset has one. EditJson makes the
// same split when writing, so a change here needs its counterpart there.
QByteArray FieldBytes(TField* field)
{
    QByteArray bytes;
    if (auto* ds = qobject_cast<TDLDataSet*>(field->DataSet()))
        ds->GetNativeFieldData(field, bytes);
    else
        bytes = field->AsBytes();
    return bytes;
}

// A BLOB holds JSON text as UTF-8; bytes that are not UTF-8 hold no text.
bool Utf8Text(const QByteArray& bytes, QString& text)
{
    // Stateless makes a sequence cut off at the end an error instead of keeping it for a next
    // call: the bytes 22 C3 fail, because C3 announces a second byte.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding takes place in this assignment, so hasError has to be asked after it.
    text = decoder(bytes);
    return !decoder.hasError();
}

// The field's value as the text the editor shows; false when a BLOB's
// bytes are no text.
bool FieldText(TField* field, QString& text)
{
    // NULL counts as readable and gives empty text, so false is left for bytes that cannot be
    // decoded.
    if (field->IsNull()) {
        text.clear();
        return true;
    }
    if (IsBlobField(field))
        return Utf8Text(FieldBytes(field), text);
    text = field->DataType() == ftWideString || field->DataType() == ftWideMemo ? field->AsWideString()
                                                                               : field->AsString();
    return true;
}

// Blank text is what EditJson stores as NULL. The JSON literal null is not blank and is stored as
// a value.
bool IsBlank(const QString& text) { return text.trimmed().isEmpty(); }

} // namespace

TfrmJsonView::TfrmJsonView(QWidget* parent)
    : TCellEditorForm(u"JsonEditor"_s, true, parent)
{
    FMemoPanel = new QWidget(this);
    FFormatButton = AddButton(u"Format"_s, u"FormatButton"_s, u"Indent the JSON for reading"_s);
    const TTextButtons buttons = AddTextButtons(0);   // OK refuses text that is not JSON
    FLoadButton = buttons.Load;
    FSaveButton = buttons.Save;
    FClearButton = buttons.Clear;
    FOKButton = buttons.OK;
    FCancelButton = buttons.Cancel;

    FSynMemo = new TZelSynMemo(FMemoPanel);
    FSynMemo->setObjectName(u"SynMemo"_s);
    FSynMemo->setFrameShape(QFrame::NoFrame);
    QFont editorFont = font();
    if (const auto settings = UISettings(); settings && settings->GetEditorFont())
        editorFont = FontToQFont(*settings->GetEditorFont());
    FSynMemo->setFont(editorFont);   // before the highlighter, whose lexer takes it
    FSynMemo->setMarginsFont(editorFont);
    FHighlighter = new TSynJSONSyn(this);
    FSynMemo->SetHighlighter(FHighlighter);
    FHighlighter->ApplyEditorTheme();
    FSynMemo->setMarginType(0, QsciScintilla::NumberMargin);
    FSynMemo->setMarginLineNumbers(0, true);
    // Room for line numbers of seven digits.
    FSynMemo->setMarginWidth(0, u"0000000"_s);
    // The width grows with the longest line seen, so short JSON shows no scroll bar.
    FSynMemo->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTH, 1);
    FSynMemo->ApplyTheme();
    // The memo has the focus while typing, so Escape is caught on its way there, in eventFilter.
    FSynMemo->installEventFilter(this);
    setTabOrder(FSynMemo, FFormatButton);

    AddEditorStatus(u"Stored as JSONB"_s + QString(5, u' '));
    // One widget under two names: the panel that the base form keeps as FStatusPanelSize shows the
    // storage here.
    FStatusPanelStorage = FStatusPanelSize;
    FStatusPanelValid = AddStatusPanel(u"Not valid JSON"_s + QString(5, u' '));

    AddFileDrop(FSynMemo, [this](const QString& file) { LoadFile(file); }, true);

    connect(FFormatButton, &QPushButton::clicked, this, &TfrmJsonView::FormatClicked);
    connect(FLoadButton, &QPushButton::clicked, this, &TfrmJsonView::LoadClicked);
    connect(FSaveButton, &QPushButton::clicked, this, &TfrmJsonView::SaveClicked);
    connect(FClearButton, &QPushButton::clicked, this, [this] { SetMemoText(QString(), true); });
    connect(FOKButton, &QPushButton::clicked, this, &TfrmJsonView::OKClicked);
    connect(FSynMemo, &QsciScintilla::textChanged, this, &TfrmJsonView::UpdateStatus);

    ResizeToBase(900, 660);
    const auto ux = UxGuide();
    // Height for the six buttons in a column with their five gaps, two margins and one combo box
    // height. With 25, 7, 11 and 23 pixels that is 150 + 35 + 22 + 23 = 230, and a width of 306 at
    // 4 to 3.
    const int minHeight = 6 * ux->GetCommandButtonHeight() + 5 * ux->GetSpacingBetweenButtonsVert()
                          + 2 * ux->GetSpacingDialogBoxMarginVert() + ux->GetComboBoxHeight();
    setMinimumSize(minHeight * 4 / 3, minHeight);
    // From here on UpdateStatus, UpdateCaret and Layout do their work; before this they would meet
    // panels and buttons not yet created.
    FInitialized = true;
    Layout();
}

// ------------------------------------------------------------ entry points

bool TfrmJsonView::DetectStorage(TField* Field, TDLSQLiteDatabase* Database, TJsonFieldStorage& Storage)
{
    // Storage has a value even when the answer is false.
    Storage = jfText;
    if (!Field || !Database)
        return false;
    const bool blob = IsBlobField(Field);
    if (!blob && !kTextFieldTypes.Contains(Field->DataType()))
        return false;
    // NULL has no content to judge, so the field type decides: a BLOB will take JSONB, a text
    // field text.
    if (Field->IsNull()) {
        if (blob)
            Storage = jfBinary;
        return true;
    }
    RequestFull(Field);
    if (blob) {
        const QByteArray bytes = FieldBytes(Field);
        // JSONB is tried first. A BLOB that fails this test may still hold JSON as UTF-8 text,
        // which the last line finds; it is then reported as jfText and written back as UTF-8
        // bytes.
        if (IsJsonbBlob(Database, bytes)) {
            Storage = jfBinary;
            return true;
        }
    }
    QString text;
    return FieldText(Field, text) && IsJsonText(Database, text);
}

// Looser than DetectStorage for text fields: they qualify whatever they contain and without a
// database, so a plain "hello" can be opened and turned into JSON. A BLOB has to pass the
// detection.
bool TfrmJsonView::CanEdit(TField* Field, TDLSQLiteDatabase* Database, TJsonFieldStorage& Storage)
{
    Storage = jfText;
    if (!Field)
        return false;
    if (kTextFieldTypes.Contains(Field->DataType()))
        return true;
    return DetectStorage(Field, Database, Storage);
}

// Storage must be what CanEdit or DetectStorage reported for this field, as it selects both the
// decoding and the encoding. The field is put into edit state only after the user has confirmed a
// changed text and, for JSONB, after the encoding has worked.
void TfrmJsonView::EditJson(TField* Field, TDLSQLiteDatabase* Database, TJsonFieldStorage Storage, bool ReadOnly)
{
    if (!Field)
        return;
    // Before the first read, since a partial value would be shown, and later stored, as the whole.
    RequireFullData(Field);
    TfrmJsonView form;
    form.FField = Field;
    form.FDatabase = Database;
    form.FStorage = Storage;
    form.setWindowTitle(u"JSON Editor"_s + u": "_s + Field->FieldName());
    form.FReadOnly = ReadOnly || CellEditorReadOnly(Field);
    {
        TWaitCursor wait;
        QString text;
        if (Field->IsNull())
            text.clear();
        else if (Storage == jfBinary)
            text = FormatJsonText(JsonbToText(Database, FieldBytes(Field)), 2);
        else if (!FieldText(Field, text))
            text.clear();
        // Taken from the loaded text before the memo gets it, for restoring the field's own line
        // breaks on writing.
        form.FLineBreak = LineEndingKind(text);
        form.SetMemoText(text, false);
        // Read back from the memo instead of copied from the local text, so that a change of line
        // breaks by the memo does not count as an edit.
        form.FSource = form.Text();
    }
    form.UpdateStatus();

    if (form.ShowModal() != mrOk || form.FReadOnly)
        return;
    const QString text = form.Text();
    // Without this, confirming an untouched JSONB value would store the indented display text,
    // encoded anew.
    if (text == form.FSource)
        return;
    const bool blank = IsBlank(text);
    QByteArray jsonb;
    // Encoded before BeginCellEdit, so a failure, reported by an empty result, leaves field and
    // dataset as they were.
    if (Storage == jfBinary && !blank) {
        {
            TWaitCursor wait;
            jsonb = TextToJsonb(Database, text);
        }
        // The wait cursor has ended with the block above, before the message appears.
        if (jsonb.isEmpty()) {
            MessageDlg(u"This value could not be encoded as JSONB; nothing was written."_s + u"\r\n\r\n"_s
                           + u"JSONB needs SQLite 3.45 or later. The library in use may be older."_s,
                       mtError, {mbOK});
            return;
        }
    }
    TWaitCursor wait;
    BeginCellEdit(Field);
    // Erasing the text stores NULL in both storages, not an empty string or an empty BLOB.
    if (blank) {
        Field->Clear();
        return;
    }
    if (Storage == jfBinary) {
        if (auto* ds = qobject_cast<TDLDataSet*>(Field->DataSet()))
            ds->SetNativeFieldData(Field, jsonb, true);
        else
            Field->SetAsBytes(jsonb);
        return;
    }
    QString value = text;
    // The memo's CR LF pairs go back to the single character the value came with: "{\r\n}" is
    // stored as "{\n}" if FLineBreak is LF. For other kinds the memo's text is stored unchanged.
    if (form.FLineBreak == u"\n" || form.FLineBreak == u"\r")
        value.replace(u"\r\n"_s, form.FLineBreak);
    // JSON text from a BLOB goes back as bytes, matching the UTF-8 decoding in FieldText.
    if (IsBlobField(Field)) {
        const QByteArray bytes = value.toUtf8();
        if (auto* ds = qobject_cast<TDLDataSet*>(Field->DataSet()))
            ds->SetNativeFieldData(Field, bytes, true);
        else
            Field->SetAsBytes(bytes);
    } else if (Field->DataType() == ftWideString || Field->DataType() == ftWideMemo) {
        Field->SetAsWideString(value);
    } else {
        Field->SetAsString(value);
    }
}

// ------------------------------------------------------------------- text

QString TfrmJsonView::Text() const
{
    return FSynMemo->Text();
}

void TfrmJsonView::SetMemoText(const QString& text, bool modified)
{
    FSynMemo->SetText(text);
    // Set after the text, because replacing the text itself affects the flag. The textChanged
    // handler has then already shown the older state, hence the explicit refresh.
    FSynMemo->setModified(modified);
    UpdateStatus();
}

void TfrmJsonView::UpdateStatus()
{
    if (!FInitialized)
        return;
    FStatusPanelModified->setText(FSynMemo->isModified() ? u" Modified"_s : QString());
    FStatusPanelFieldName->setText(FField ? FField->FieldName() : QString());
    FStatusPanelStorage->setText(FStorage == jfBinary ? u"Stored as JSONB"_s : u"Stored as text"_s);
    const QString text = Text();
    // Empty text gets no verdict, as it stands for NULL. Other text is checked at each change, and
    // without a database it shows as not valid.
    if (text.isEmpty())
        FStatusPanelValid->clear();
    else
        FStatusPanelValid->setText(FDatabase && IsJsonText(FDatabase, text) ? u"Valid JSON"_s : u"Not valid JSON"_s);
    UpdateCaret();
}

void TfrmJsonView::UpdateCaret()
{
    if (!FInitialized || !isVisible())
        return;
    int line = 0, index = 0;
    FSynMemo->getCursorPosition(&line, &index);
    // The editor counts from 0 and the panel from 1: the start of the text shows as "1: 1".
    FStatusPanelCursor->setText(u"%1: %2"_s.arg(line + 1).arg(index + 1));
}

void TfrmJsonView::WarnNotJson()
{
    MessageDlg(u"This is not valid JSON, so SQLite would not store it as JSON."_s + u"\r\n\r\n"_s
                   + u"Correct it, or Cancel to leave the value as it was."_s,
               mtWarning, {mbOK});
}

// ---------------------------------------------------------------- buttons

void TfrmJsonView::OKClicked()
{
    const QString text = Text();
    // The check is skipped for a read-only form, for unchanged text and for blank text. A value
    // that was not JSON when opened can thus be confirmed untouched, but an edited one has to
    // parse, which needs a database.
    if (!FReadOnly && text != FSource && !IsBlank(text) && !(FDatabase && IsJsonText(FDatabase, text))) {
        WarnNotJson();
        FSynMemo->setFocus();
        return;
    }
    SetModalResult(mrOk);
}

void TfrmJsonView::FormatClicked()
{
    if (FReadOnly)
        return;
    const QString text = Text();
    if (!(FDatabase && IsJsonText(FDatabase, text))) {
        WarnNotJson();
        return;
    }
    // Text that already has this layout is not set again and so does not become modified.
    const QString formatted = FormatJsonText(text, 2);
    if (formatted != text)
        SetMemoText(formatted, true);
    UpdateStatus();
}

// Shared by the load button and file drops. A file that cannot be opened leaves the memo as it is;
// the content is not checked here, as OKClicked tests it before closing.
void TfrmJsonView::LoadFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    SetMemoText(QString::fromUtf8(file.readAll()), true);
}

void TfrmJsonView::LoadClicked()
{
    if (FReadOnly)
        return;
    const IOpenDialogRef dialog = GetService<IOpenDialog>();
    dialog->SetIsSaveDialog(false);
    dialog->SetFilter(kJsonFilter);
    dialog->SetDefaultExt(u"json"_s);
    dialog->SetOptions(dialog->GetOptions() | ofFileMustExist);
    if (dialog->Execute())
        LoadFile(dialog->GetFileName());
}

// Also available when read-only. Writes the memo's current text as UTF-8, so a JSONB value is
// saved as readable JSON and unconfirmed edits are included.
void TfrmJsonView::SaveClicked()
{
    const IOpenDialogRef dialog = GetService<IOpenDialog>();
    dialog->SetIsSaveDialog(true);
    dialog->SetFilter(kJsonFilter);
    dialog->SetDefaultExt(u"json"_s);
    dialog->SetOptions(dialog->GetOptions() | ofOverwritePrompt);
    if (!dialog->Execute())
        return;
    WriteBytesFile(Text().toUtf8(), dialog->GetFileName());
}

// ----------------------------------------------------------------- window

void TfrmJsonView::showEvent(QShowEvent* event)
{
    TCellEditorForm::showEvent(event);
    // Applied on showing because EditJson sets FReadOnly after the constructor has run.
    FSynMemo->setReadOnly(FReadOnly);
    FFormatButton->setEnabled(!FReadOnly);
    FLoadButton->setEnabled(!FReadOnly);
    FClearButton->setEnabled(!FReadOnly);
    SetEditable(!FReadOnly);
    Layout();
    // Repeated here since UpdateCaret does nothing while the form is not visible.
    UpdateStatus();
    FSynMemo->setFocus();
}

bool TfrmJsonView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FSynMemo && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Plain Escape cancels and is consumed; with a modifier it goes on to the base form's
        // filter.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            SetModalResult(mrCancel);
            return true;
        }
    }
    return TCellEditorForm::eventFilter(watched, event);
}

void TfrmJsonView::Layout()
{
    if (!FInitialized)
        return;
    // The panel comes first, as the memo fills the panel's new rectangle.
    FMemoPanel->setGeometry(EditArea(LayoutFrame()));
    FSynMemo->setGeometry(FMemoPanel->rect());
}
