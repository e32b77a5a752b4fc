/*
 * Shows one field of the current row in a modal dialog and can write a new value straight to its
 * table. Inspect works out the storage class, a row identity and whether writing is allowed, then
 * builds the report, loads the editor and runs the dialog. Each edit lists anew the storage
 * classes the text could take and decides whether Apply is enabled. ApplyClick parses the text,
 * asks for confirmation and runs one update addressed by the identity found at the start.
 * FCanWrite gates that path, and FInitialized silences the text and storage handlers while the
 * form sets itself up or loads a value.
 */
#include "Korvane.ValueInspector.h"

#include "Zel.Button.h"
#include "Zel.Data.DB.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.DataSet.Data.h"
#include "Zel.DataSet.h"
#include "Zel.DbCommon.Params.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.Labels.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Json.h"
#include "Zel.SQLite3.SQLDataSet.h"
#include "Zel.SynMemo.h"
#include "Zel.System.Exceptions.h"
#include "Zel.ToggleSwitch.h"
#include "Zel.UI.Fonts.Vcl.h"
#include "Zel.UI.Scaling.h"
#include "Zel.UI.Settings.Intf.h"
#include "Zel.UI.SyntaxHighlighters.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QSplitter>

using namespace Qt::StringLiterals;

namespace {

constexpr int kLabelWidth = 18;
const QString kWordWrapKey = u"ValueInspector_WordWrap"_s;
const QString kReportHeightKey = u"ValueInspector_ReportHeight"_s;
const QString kJsonShareKey = u"ValueInspector_JsonShare"_s;
const QString kNothingStored = u"(null - nothing is stored)"_s;

// What the inspector reads of a field: only an SQL dataset's SQLite record
// knows how a value is stored; anything else reads as NULL.
TDLSQLDataSet* SqlOf(const TField* field)
{
    return field ? qobject_cast<TDLSQLDataSet*>(field->DataSet()) : nullptr;
}

TDLSQLiteRecData* RecOf(const TField* field)
{
    TDLSQLDataSet* sql = SqlOf(field);
    return sql ? dynamic_cast<TDLSQLiteRecData*>(sql->ActiveRecData()) : nullptr;
}

QVariant ValueOf(const TField* field)
{
    const TDLSQLiteRecData* rec = RecOf(field);
    return rec ? rec->GetActualValue(field) : QVariant();
}

// scNull stands both for a stored NULL and for a field without an SQLite record, so callers cannot
// tell the two apart.
TSQLiteStorageClass StorageOf(const TField* field)
{
    const TDLSQLiteRecData* rec = RecOf(field);
    return rec ? StorageClassFromTypeCode(rec->GetStorageClass(field)) : scNull;
}

QByteArray RawBytesOf(const TField* field)
{
    const TDLSQLiteRecData* rec = RecOf(field);
    return rec ? rec->GetRawData(field) : QByteArray();
}

bool IsNumberVariant(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::LongLong: case QMetaType::UInt: case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// Integers in decimal, reals with 15 significant digits in C notation (the
// memo's text reads back through the same C step), text as stored.
QString ValueText(const QVariant& v)
{
    // Bytes give an empty text here; LoadValue and BuildReport turn a BLOB into hexadecimal
    // through RawBytesOf instead.
    if (v.isNull() || !v.isValid() || v.typeId() == QMetaType::QByteArray)
        return {};
    // Fifteen digits can hide the last bits: 0.30000000000000004 reads as 0.3. The report
    // therefore takes its exact value from ShortestRealText.
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 15);
    return v.toString();
}

QString Line(const QString& label, const QString& value)
{
    // The value starts after 2 + 18 + 1 = 21 characters. leftJustified does not cut a longer
    // label, it only pushes its value to the right.
    return u"  "_s + label.leftJustified(kLabelWidth) + u" "_s + value;
}

QString ToCrLf(const QString& text)
{
    // The pair has to come first in the pattern; otherwise the \r and the \n of one break would
    // each be replaced and a blank line would appear.
    static const QRegularExpression breaks(u"\r\n|\r|\n"_s);
    QString s = text;
    return s.replace(breaks, u"\r\n"_s);
}

bool HasLineBreak(const QString& text) { return text.contains(u'\n') || text.contains(u'\r'); }

QString StoredSetting(const QString& key)
{
    const auto settings = KeyValueSettings();
    // Without a settings store the answer is empty, which the callers read as no wrapping, an even
    // JSON split and a report height taken from its content.
    return settings ? settings->GetValues(key) : QString();
}

void StoreSetting(const QString& key, const QString& value)
{
    if (const auto settings = KeyValueSettings())
        settings->SetValues(key, value);
}

QFont EditorFont(const QFont& fallback)
{
    const auto settings = UISettings();
    return settings && settings->GetEditorFont() ? FontToQFont(*settings->GetEditorFont()) : fallback;
}

TZelSynMemo* NewMemo(QWidget* parent, const QString& name, const QFont& font)
{
    auto* memo = new TZelSynMemo(parent);
    memo->setObjectName(name);
    memo->setFont(font);
    // Both margins are closed so that the text starts at the memo's edge.
    memo->setMarginWidth(0, 0);
    memo->setMarginWidth(1, 0);
    // The width grows with the longest line seen, so a short value shows no scroll bar.
    memo->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTH, 1);
    memo->ApplyTheme();
    return memo;
}

} // namespace

// Builds the controls and restores the stored settings; the field and the value come later from
// Inspect. FInitialized becomes true only at the end, so a text or storage signal raised while
// building does nothing.
TfrmValueInspector::TfrmValueInspector(QWidget* parent) : TViewForm(parent)
{
    setObjectName(u"ValueInspector"_s);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    if (const auto settings = UISettings(); settings && settings->GetApplicationFont())
        setFont(FontToQFont(*settings->GetApplicationFont()));
    SetPlacementKey(u"ValueInspector"_s);
    SetPersistPlacement(true);
    const auto ux = UxGuide();
    const int mh = ux->GetSpacingDialogBoxMarginHorz(), mv = ux->GetSpacingDialogBoxMarginVert();
    const QFont editorFont = EditorFont(font());

    FSplitter = new QSplitter(Qt::Vertical, this);
    FSplitter->setObjectName(u"Splitter"_s);
    FSplitter->setChildrenCollapsible(false);
    FTopBand = new QWidget(FSplitter);
    FEditPanel = new QWidget(FSplitter);

    FReportMemo = NewMemo(FTopBand, u"ReportMemo"_s, editorFont);
    FReportMemo->setReadOnly(true);
    FReportMemo->setWrapMode(QsciScintilla::WrapWord);
    FReportMemo->setFrameShape(QFrame::NoFrame);
    FApplyButton = new TZelButton(u"Apply"_s, FTopBand);
    FApplyButton->setObjectName(u"ApplyButton"_s);
    FCloseButton = new TZelButton(u"Close"_s, FTopBand);
    FCloseButton->setObjectName(u"CloseButton"_s);
    FCloseButton->SetModalResult(mrCancel);
    FCloseButton->SetCancel(true);
    // Both buttons get the width of the wider one, so the column lines up.
    const int buttonWidth = std::max(FApplyButton->GetOptimalWidth(), FCloseButton->GetOptimalWidth());
    for (TZelButton* b : {FApplyButton, FCloseButton})
        b->setFixedSize(buttonWidth, ux->GetCommandButtonHeight());
    auto* top = new QHBoxLayout(FTopBand);
    top->setContentsMargins(mh, mv, 0, 0);
    top->setSpacing(0);
    top->addWidget(FReportMemo, 1);
    auto* buttons = new QVBoxLayout;
    buttons->setContentsMargins(mh, 0, mh, 0);
    buttons->setSpacing(ux->GetSpacingBetweenButtonsVert());
    buttons->addWidget(FApplyButton);
    buttons->addWidget(FCloseButton);
    buttons->addStretch(1);
    top->addLayout(buttons);

    FStorageLabel = new TZelLabel(FEditPanel);
    FStorageLabel->setObjectName(u"StorageLabel"_s);
    FStorageCombo = new QComboBox(FEditPanel);
    FStorageCombo->setObjectName(u"StorageCombo"_s);
    FStorageCombo->setFixedHeight(ux->GetComboBoxHeight());
    FValueLabel = new TZelLabel(FEditPanel);
    FValueLabel->setText(u"Value"_s);
    FWrapCheck = new TZelToggleSwitch(FEditPanel);
    FWrapCheck->setObjectName(u"WrapCheck"_s);
    FWrapCheck->setText(u"Word wrap"_s);
    FJsonSplitter = new QSplitter(Qt::Vertical, FEditPanel);
    FJsonSplitter->setObjectName(u"JsonSplitter"_s);
    FJsonSplitter->setChildrenCollapsible(false);
    FValueMemo = NewMemo(FJsonSplitter, u"ValueMemo"_s, editorFont);
    FJsonPanel = new QWidget(FJsonSplitter);
    FJsonPanel->setObjectName(u"JsonPanel"_s);
    FJsonLabel = new TZelLabel(FJsonPanel);
    FJsonLabel->setText(u"JSON"_s);
    FJsonMemo = NewMemo(FJsonPanel, u"JsonMemo"_s, editorFont);
    FJsonMemo->setReadOnly(true);
    FJsonHighlighter = new TSynJSONSyn(this);
    FJsonMemo->SetHighlighter(FJsonHighlighter);
    FJsonHighlighter->ApplyEditorTheme();
    // NewMemo applied the theme before a highlighter was attached, so it is applied again once the
    // highlighter has its colours.
    FJsonMemo->ApplyTheme();
    auto* json = new QVBoxLayout(FJsonPanel);
    json->setContentsMargins(0, ux->GetSpacingSmallestSpaceBetweenControlsVert(), 0, 0);
    json->setSpacing(ux->GetSpacingSmallestSpaceBetweenControlsVert());
    json->addWidget(FJsonLabel);
    json->addWidget(FJsonMemo, 1);
    // Stays hidden until showEvent finds a decoded JSON text to show.
    FJsonPanel->hide();

    auto* edit = new QVBoxLayout(FEditPanel);
    edit->setContentsMargins(mh, ux->GetSpacingUnrelatedControlsVert(), mh, mv);
    edit->setSpacing(ux->GetSpacingSmallestSpaceBetweenControlsVert());
    edit->addWidget(FStorageLabel);
    edit->addWidget(FStorageCombo);
    auto* valueRow = new QHBoxLayout;
    valueRow->setContentsMargins(0, ux->GetSpacingUnrelatedControlsVert(), 0, 0);
    valueRow->addWidget(FValueLabel);
    valueRow->addStretch(1);
    valueRow->addWidget(FWrapCheck);
    edit->addLayout(valueRow);
    edit->addWidget(FJsonSplitter, 1);

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->addWidget(FSplitter);
    // Only the edit panel has a stretch factor, so a taller window gives its extra height to the
    // editor and not to the report.
    FSplitter->setStretchFactor(1, 1);

    // Restored before the toggled signal is connected, so that reading the setting does not write
    // it back. The wrap mode is set by hand for the same reason.
    FWrapCheck->setChecked(StoredSetting(kWordWrapKey) == u"1");
    FValueMemo->setWrapMode(FWrapCheck->isChecked() ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
    connect(FWrapCheck, &QAbstractButton::toggled, this, [this](bool on) {
        FValueMemo->setWrapMode(on ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
        StoreSetting(kWordWrapKey, on ? u"1"_s : u"0"_s);
    });
    connect(FValueMemo, &QsciScintilla::textChanged, this, [this] {
        if (!FInitialized)
            return;
        // The options come first, because the button's state depends on the option selected among
        // them.
        RefreshStorageOptions();
        UpdateApplyButton();
    });
    connect(FStorageCombo, &QComboBox::currentIndexChanged, this, [this] {
        if (FInitialized)
            UpdateApplyButton();
    });
    connect(FApplyButton, &QPushButton::clicked, this, &TfrmValueInspector::ApplyClick);
    // Qt sends splitterMoved when the handle is dragged, not from setSizes, so the height that
    // ApplyReportHeight computes is never stored as the user's choice.
    connect(FSplitter, &QSplitter::splitterMoved, this,
            [this] { StoreSetting(kReportHeightKey, QString::number(FTopBand->height())); });
    connect(FJsonSplitter, &QSplitter::splitterMoved, this, [this] {
        const int total = FEditPanel->contentsRect().height();
        if (total > 0)
            StoreSetting(kJsonShareKey, QString::number(std::clamp(FJsonPanel->height() * 100 / total, 20, 80)));
    });

    bool ok = false;
    const int share = StoredSetting(kJsonShareKey).toInt(&ok);
    // A percentage. A missing or unreadable setting gives 50, and a stored 95 is cut to 80, so
    // neither memo can be squeezed out by the setting.
    FJsonShare = std::clamp(ok ? share : 50, 20, 80);

    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // At most nine tenths of the screen: with 600 pixels available and no scaling, the height is
    // min(620, 540) = 540.
    resize(std::min(ScaleByDpi(700), screen.width() * 9 / 10), std::min(ScaleByDpi(620), screen.height() * 9 / 10));
    setMinimumSize(ScaleByDpi(460), ScaleByDpi(360));
    FInitialized = true;
}

// ------------------------------------------------------------------ opening

void TfrmValueInspector::Inspect(TField* Field, TDLSQLiteDatabase* Database)
{
    // Opens the dialog for the field's current row and returns when it closes. A null field, a
    // null database and the record index field are ignored silently. The form lives on the stack
    // and keeps plain pointers, so Field and Database must outlive the modal loop.
    if (!Field || !Database || IsRecordIndexField(Field))
        return;
    // Has to precede StorageOf and the other reads, so that they see the record after this
    // request. A row being inserted is left out.
    if (auto* ds = qobject_cast<TDLDataSet*>(Field->DataSet()); ds && ds->State() != dsInsert)
        ds->RequestFullData(Field);
    TfrmValueInspector form;
    form.FField = Field;
    form.FDatabase = Database;
    form.FStorage = StorageOf(Field);
    form.setWindowTitle(u"Value Inspector"_s + u": "_s + Field->FieldName());
    QString tableName;
    const bool addressed = form.GetRowIdentity(tableName);
    // GetRowIdentity has to run first, since it fills both the local name and FTableName. With
    // several tables the local name stays empty and the column counts as not strict.
    form.FStrict = !tableName.isEmpty() && Database->IsStrict(form.FTableName);
    TDataSet* ds = Field->DataSet();
    const bool canModify = ds && ds->CanModify();
    // Pending changes are reported ahead of a missing identity. A dataset that cannot be modified
    // at all gets no note, only Read-only in the report, which is why the line below tests
    // canModify again.
    if (ds && (ds->State() == dsEdit || ds->State() == dsInsert))
        form.FWhyReadOnly = u"This row has changes that have not been posted yet, so the value cannot be written from here."_s
                            + u"\r\n"_s + u"Post or cancel the row first."_s;
    else if (canModify && !addressed)
        form.FWhyReadOnly = u"The query draws on more than one table, or on a view, so there is no single row to update."_s
                            + u"\r\n"_s + u"The value can only be read here."_s;
    form.FCanWrite = form.FWhyReadOnly.isEmpty() && canModify && addressed && !Field->ReadOnly();
    // Only a BLOB is tried as JSONB. A text left in FJsonText later adds the JSONB line to the
    // report and makes the JSON panel visible.
    if (!Field->IsNull() && form.FStorage == scBlob) {
        try {
            const QByteArray bytes = RawBytesOf(Field);
            if (IsJsonbBlob(Database, bytes))
                form.FJsonText = FormatJsonText(JsonbToText(Database, bytes), 2);
        } catch (const Exception&) {
            form.FJsonText.clear();   // a value that does not decode only hides the JSON view
        }
    }
    // BuildReport reads FCanWrite, FStrict and FJsonText, so it can only run after they are set.
    // The window is not visible yet, so long text is cut to the shortest limit here and showEvent
    // builds the report again.
    form.FReportMemo->SetText(form.BuildReport(form.FWhyReadOnly));
    form.LoadValue();
    form.ShowModal();
}

// Finds how to address the current row in an update: by rowid if the query delivers one, else by
// the key columns. Any number of tables other than one gives false. TableName is filled as soon as
// the single table is known, even if no key is found and the result is false.
bool TfrmValueInspector::GetRowIdentity(QString& TableName)
{
    TDLSQLDataSet* sql = SqlOf(FField);
    if (!sql || sql->TableInfoRecs().size() != 1)
        return false;
    const TTableInfoRec& table = sql->TableInfoRecs().front();
    FTableName = QualifyName(table.DatabaseName, table.TableName);
    TableName = table.TableName;
    const auto& infos = sql->FieldInfoRecs();
    // RowIDIndex points into the field list, so it is checked against both ends before use. An
    // absent or null rowid falls through to the key columns.
    if (!table.RowIDField.isEmpty() && table.RowIDIndex >= 0 && table.RowIDIndex < int(infos.size())) {
        TField* rowid = sql->FindField(infos[std::size_t(table.RowIDIndex)].FinalName);
        if (rowid && !rowid->IsNull()) {
            // The number is kept now and bound later, so the update goes to the row that was
            // inspected.
            FRowID = rowid->AsLargeInt();
            FKeyIsRowID = true;
            // Always quoted: a rowid alias such as "group" fails unquoted.
            FKeyWhere = u"where %1 = ?"_s.arg(QuoteIdentifier(table.RowIDField));
            FKeyShown = u"%1 = %2"_s.arg(table.RowIDField).arg(FRowID);
            return true;
        }
    }
    // An empty clause means that no key identifies the row, and the value stays read-only.
    FKeyWhere = FDatabase->GetKeyWhereClause(sql);
    if (FKeyWhere.isEmpty())
        return false;
    QStringList shown;
    // This text is only shown in the confirmation; the statement itself uses FKeyWhere with bound
    // parameters.
    for (const QString& name : sql->KeyFieldNames().split(u';', Qt::SkipEmptyParts)) {
        TField* key = sql->FindField(name);
        if (!key)
            shown << name;
        else if (key->IsNull())
            shown << name + u" is null"_s;
        else
            shown << name + u" = "_s + ValueText(ValueOf(key));
    }
    FKeyShown = shown.join(u", "_s);
    return true;
}

// ------------------------------------------------------------------- report

int TfrmValueInspector::ReportLimit() const
{
    const int width = FReportMemo->viewport()->width();
    const int charWidth = QFontMetrics(FReportMemo->font()).averageCharWidth();
    // Before the window is shown the width means nothing, so the lower bound is used.
    if (width <= 0 || charWidth <= 0 || !FReportMemo->isVisible())
        return 20;
    // The 25 covers the 21 characters that Line puts before a value, with a few to spare. A
    // viewport of 700 pixels at 7 per character gives 100 - 25 = 75.
    return std::clamp(width / charWidth - 25, 20, 200);
}

// Puts the report together from the field and the state that Inspect has set; it changes nothing,
// so showEvent can call it again whenever the width has changed. Note is added as the last
// paragraph unless it is empty.
QString TfrmValueInspector::BuildReport(const QString& Note) const
{
    const QString declared = SqlOf(FField) ? SqlOf(FField)->GetDeclaredType(FField) : QString();
    const TSQLiteColumnType column = ColumnTypeOf(declared, FStrict);
    QStringList lines;
    lines << u"Column"_s << Line(u"Name"_s, FField->FieldName()) << Line(u"Declared type"_s, declared);
    // A strict column enforces its type, so the report names that in place of an affinity, which
    // only expresses a preference.
    if (column.Strict != TSQLiteStrictType::stNone)
        lines << Line(u"Strict"_s, u"yes - the declared type is enforced, not preferred"_s);
    else
        lines << Line(u"Affinity"_s, AffinityName(column.Affinity));
    lines << Line(u"Allowed"_s, StorageClassSetText(AllowedStorageClasses(column)))
          << Line(u"Access"_s, FCanWrite ? u"Read-write"_s : u"Read-only"_s) << QString() << u"Value"_s
          << Line(u"Storage class"_s, StorageClassName(FStorage));
    const QVariant value = ValueOf(FField);
    switch (FStorage) {
    case scInteger:
        lines << Line(u"Exact value"_s, ValueText(value));
        break;
    case scFloat:
        lines << Line(u"Exact value"_s, ShortestRealText(value.toDouble()));
        break;
    case scText: {
        const QString text = value.toString();
        lines << Line(u"Length"_s, QString::number(text.size()))
              << Line(u"Contents"_s, EscapeAndTruncate(text, ReportLimit()));
        break;
    }
    case scBlob: {
        const QByteArray bytes = RawBytesOf(FField);
        lines << Line(u"Length"_s, QString::number(bytes.size()));
        if (!FJsonText.isEmpty())
            lines << Line(u"Contents"_s, u"JSONB"_s);
        lines << Line(u"First bytes"_s, BytesToHexText(bytes, 32));
        break;
    }
    default:
        lines << Line(u"Contents"_s, kNothingStored);
        break;
    }
    // Only numbers are offered as dates. A value that is not numeric after all counts as 0, and a
    // reading outside its range still gets a line, marked as such.
    if (FStorage == scInteger || FStorage == scFloat) {
        lines << QString() << u"Read as a date"_s;
        const double number = IsNumberVariant(value) ? value.toDouble() : 0.0;
        for (const TDateReading& reading : ReadAsDates(number, FStorage == scInteger))
            lines << Line(reading.Name, reading.Valid ? reading.Text : u"(out of range)"_s);
    }
    if (TDLSQLDataSet* sql = SqlOf(FField); sql && sql->IsSuspiciousValue(FField))
        lines << QString()
              << u"Stored as %1, in a column declared %2. SQLite allows this -- a declared type constrains nothing -- "
                 u"and the grid greys the cell to point it out."_s.arg(StorageClassName(FStorage), declared);
    if (!Note.isEmpty())
        lines << QString() << Note;
    return lines.join(u"\r\n"_s);
}

// -------------------------------------------------------------------- value

void TfrmValueInspector::LoadValue()
{
    // A stored NULL and an empty text both load as an empty editor; the storage class is what
    // tells them apart.
    if (FField->IsNull() || FStorage == scNull)
        FOriginalText.clear();
    else if (FStorage == scBlob)
        FOriginalText = BytesToHexText(RawBytesOf(FField), 0);
    else
        FOriginalText = ValueText(ValueOf(FField));
    FLineBreak = LineEndingKind(FOriginalText);
    // What the memo is expected to return while nothing is edited, for the comparison in
    // EditedText.
    FOriginalAsEdited = ToCrLf(FOriginalText);
    const bool initialized = FInitialized;
    // Keeps SetText from running the textChanged handler halfway through loading; the options and
    // the button are refreshed once below instead.
    FInitialized = false;
    FValueMemo->SetText(FOriginalText);
    FInitialized = initialized;
    RefreshStorageOptions();
    // Taken from the list and not from FStorage, because the list may not offer the class the
    // value has now. Without this, Apply could be enabled before anything was changed.
    FLoadedStored = SelectedOption().Stored;
    FValueMemo->setReadOnly(!FCanWrite);
    UpdateApplyButton();
}

QString TfrmValueInspector::EditedText() const
{
    const QString text = FValueMemo->Text();
    // An untouched memo gives back the original exactly, even with mixed line endings. Otherwise
    // the original kind is put back: a stored "a\nb" is edited as "a\r\nb", and after typing a c
    // it is returned as "a\nbc".
    if (text == FOriginalAsEdited)
        return FOriginalText;
    if (!FLineBreak.isEmpty() && FLineBreak != u"\r\n") {
        QString s = text;
        return s.replace(u"\r\n"_s, FLineBreak);
    }
    return text;
}

TSQLiteStorageOption TfrmValueInspector::SelectedOption() const
{
    // Relies on the combo box holding its items in the order of FOptions. Before the first list
    // exists the index fits nothing, and the class of the stored value is returned.
    const int index = FStorageCombo->currentIndex();
    if (index >= 0 && index < FOptions.size())
        return FOptions[index];
    return {FStorage, FStorage};
}

void TfrmValueInspector::RefreshStorageOptions()
{
    // Read before FOptions is replaced, since the index would otherwise be looked up in the new
    // list.
    const TSQLiteStorageClass remembered = SelectedOption().Stored;
    if (FCanWrite) {
        const QString declared = SqlOf(FField) ? SqlOf(FField)->GetDeclaredType(FField) : QString();
        FOptions = ListStorageOptions(ColumnTypeOf(declared, FStrict), EditedText());
    } else {
        FOptions = {{FStorage, FStorage}};
    }
    {
        // Clearing and filling would send currentIndexChanged with a half-built list. Both callers
        // update the Apply button themselves afterwards.
        const QSignalBlocker block(FStorageCombo);
        FStorageCombo->clear();
        for (const TSQLiteStorageOption& option : std::as_const(FOptions))
            FStorageCombo->addItem(StorageClassName(option.Stored));
        // The first option is the fallback if the remembered class is no longer possible for the
        // new text.
        FStorageCombo->setCurrentIndex(0);
        for (int i = 0; i < FOptions.size(); ++i)
            if (FOptions[i].Stored == remembered) {
                FStorageCombo->setCurrentIndex(i);
                break;
            }
    }
    FStorageCombo->setEnabled(FCanWrite && FOptions.size() > 1);
    FStorageLabel->setText(!FCanWrite ? u"Storage class"_s
                                      : FOptions.size() < 2 ? u"Will be stored as"_s : u"Store as"_s);
}

void TfrmValueInspector::UpdateApplyButton()
{
    // A change of storage class alone is enough, for instance when the same digits are to be
    // stored as TEXT instead of INTEGER.
    FApplyButton->setEnabled(FCanWrite
                             && (EditedText() != FOriginalText || SelectedOption().Stored != FLoadedStored));
}

QString TfrmValueInspector::UpdateStatement() const
{
    // The value's placeholder comes first and those of the key follow, so the parameters in
    // ApplyClick must be added in that order. The three names are substituted in one call, so a
    // percent sign in one of them is not taken for a marker.
    return u"update %1 set %2 = ? %3"_s.arg(FTableName, FieldOriginColumn(FField), FKeyWhere);
}

void TfrmValueInspector::ApplyClick()
{
    if (!FCanWrite)
        return;
    const TSQLiteStorageOption option = SelectedOption();
    const QString text = EditedText();
    // Bound is the type sent with the parameter, Stored the class the table ends up with. They can
    // differ because SQLite converts a bound value by the column's affinity; parsing and binding
    // follow Bound, the question shows Stored.
    const TSQLiteValue value = ParseValueAs(option.Bound, text);
    if (!value.Ok()) {
        QString message;
        if (value.Problem == TValueProblem::vpNotHexBytes)
            message = u"This value cannot be stored as a BLOB."_s + u"\r\n\r\n"_s
                      + u"Type hexadecimal byte pairs, as the report above shows them: \"48 65 6C 6C 6F\" or "
                        u"\"48656C6C6F\". Spaces are ignored; the rest must be 0-9 or A-F, in an even number of digits."_s;
        else
            message = u"\""_s + EscapeAndTruncate(text, 60) + u"\""_s
                      + u" cannot be stored as %1 -- there is no %1 equal to this text."_s.arg(StorageClassName(option.Bound))
                      + u"\r\n\r\n"_s
                      + u"Choose TEXT to store it as it stands: a column declared INTEGER or REAL may still hold text."_s;
        // The dialog stays open with the text as typed, so it can be corrected.
        MessageDlg(message, mtError, {mbOK});
        return;
    }
    const QString sql = UpdateStatement();
    QString question = u"Store this value as %1?"_s.arg(StorageClassName(option.Stored)) + u"\r\n\r\n"_s
                       + u"The table will hold:  %1"_s.arg(option.Stored == scNull ? kNothingStored
                                                                                  : StoredValuePreview(option, text, value))
                       + u"\r\n\r\n"_s + sql + u"\r\n\r\n"_s + FKeyShown + u"\r\n\r\n"_s
                       + u"This writes to the table immediately, outside the usual edit and post."_s;
    // An empty FLineBreak although the original has breaks means that they were mixed. The warning
    // is left out for an untouched text, which EditedText returns as it was, and for an edited
    // text that no longer has a uniform break to speak of.
    if (FLineBreak.isEmpty() && HasLineBreak(FOriginalText) && text != FOriginalText && !LineEndingKind(text).isEmpty())
        question += u"\r\n\r\n"_s
                    + u"The line endings in this value are not all the same. The editor has one kind of line ending, "
                      u"so every line will be stored with the editor's."_s;
    if (MessageDlg(question, mtConfirmation, {mbYes, mbNo}) != mrYes)
        return;
    TParams params;
    TParam& bound = params.Add();
    switch (option.Bound) {
    case scInteger: bound.SetAsLargeInt(value.AsInt); break;
    case scFloat: bound.SetAsFloat(value.AsFloat); break;
    case scText: bound.SetAsString(text); break;
    case scBlob: bound.SetAsBytes(value.AsBytes); break;
    default: break;   // NULL
    }
    auto* ds = SqlOf(FField);
    // Must take the same branch as GetRowIdentity did when it built FKeyWhere, or the parameters
    // would not fit the placeholders.
    if (FKeyIsRowID)
        params.Add().SetAsLargeInt(FRowID);
    else
        FDatabase->GetKeyWhereClause(ds, params);
    // An update that matches no row is not an error in SQLite, so the counter of changes is
    // compared before and after to notice it.
    const qint64 before = FDatabase->GetTotalChanges();
    FDatabase->Execute(sql, &params);
    if (FDatabase->GetTotalChanges() == before) {
        // The row went meanwhile: nothing was written, and the window says so.
        MessageDlg(u"No row was written: the row is no longer in the table."_s, mtWarning, {mbOK});
        return;
    }
    // Reading the one row again is tried first; the whole dataset is refreshed only if that fails.
    if (!(ds && ds->RefreshCurrentRow()) && FField->DataSet())
        FField->DataSet()->Refresh();
    SetModalResult(mrOk);
}

// ------------------------------------------------------------------- window

void TfrmValueInspector::ApplyReportHeight()
{
    const int lineHeight = QFontMetrics(FReportMemo->font()).lineSpacing();
    const int total = FSplitter->height();
    // Room kept for the edit panel: its label, combo box and switch, three lines of text and the
    // gaps between them.
    const int minEdit = FStorageLabel->sizeHint().height() + FStorageCombo->height() + FWrapCheck->sizeHint().height()
                        + 3 * std::max(lineHeight, 8) + 4 * UxGuide()->GetSpacingUnrelatedControlsVert();
    const int maximum = total - FSplitter->handleWidth() - minEdit;
    if (maximum <= 0)
        return;
    // The report band may not shrink above the lower edge of the Close button. The limit by
    // maximum keeps the bounds in order, which std::clamp requires below.
    const int minimum = std::min(maximum, FCloseButton->geometry().bottom() + UxGuide()->GetSpacingDialogBoxMarginVert());
    FTopBand->setMinimumHeight(minimum);
    bool ok = false;
    int height = StoredSetting(kReportHeightKey).toInt(&ok);
    // Without a usable stored height the band fits its content: the memo's lines plus one, and the
    // margin.
    if (!ok || height <= 0)
        height = (FReportMemo->lines() + 1) * lineHeight + UxGuide()->GetSpacingDialogBoxMarginVert() + 2;
    height = std::clamp(height, minimum, maximum);
    FSplitter->setSizes({height, total - height - FSplitter->handleWidth()});
}

void TfrmValueInspector::ApplyJsonShare()
{
    FJsonPanel->setVisible(!FJsonText.isEmpty());
    if (FJsonText.isEmpty())
        return;
    FJsonMemo->SetText(FJsonText);
    const int total = FJsonSplitter->height();
    // The share applies to the splitter's height, 400 at 50 % giving 200, but the label and three
    // lines of JSON are kept as a minimum.
    const int json = std::max(total * FJsonShare / 100, FJsonLabel->sizeHint().height() + 3 * FJsonMemo->textHeight(0));
    FJsonSplitter->setSizes({std::max(0, total - json), json});
}

// The sizes can only be worked out here, once the controls have real geometry. The report is
// filled first because its line count sets the default height, and the layout is activated before
// any height or button position is read.
void TfrmValueInspector::showEvent(QShowEvent* event)
{
    TViewForm::showEvent(event);
    FReportMemo->SetText(BuildReport(FWhyReadOnly));   // now the memo has its real width
    FJsonPanel->setVisible(!FJsonText.isEmpty());
    if (layout())
        layout()->activate();
    ApplyReportHeight();
    ApplyJsonShare();
    // Sizing may have changed the viewport's width, and with it the length at which text is cut.
    FReportMemo->SetText(BuildReport(FWhyReadOnly));
    FValueMemo->setFocus();
}

void TfrmValueInspector::keyPressEvent(QKeyEvent* event)
{
    // Plain Escape cancels without asking, even if the text was edited; with a modifier the key
    // goes to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        SetModalResult(mrCancel);
        return;
    }
    TViewForm::keyPressEvent(event);
}
