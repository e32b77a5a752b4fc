/*
 * Opens the editor that fits a grid cell's field and picks foreign-key values from the parent
 * table. A button click ends in EditFieldValue, which tries the foreign key first and then goes by
 * field type and content. The keys come from the metadata list on the first test and stay cached
 * until RefreshColumns marks them stale, so a test such as IsForeignKeyField has to run before
 * SelectForeignKeyValue. The alignment and button setters go through RefreshColumns too, which
 * means a change of look also causes the keys to be read again.
 */
#include "Korvane.DBGrid.h"

#include "Korvane.BlobView.h"
#include "Korvane.CalcView.h"
#include "Korvane.CellEditors.h"
#include "Korvane.ImageView.h"
#include "Korvane.JsonView.h"
#include "Korvane.MemoView.h"
#include "Korvane.RecordEditor.h"
#include "Korvane.TableValueSelector.h"
#include "Zel.Data.DB.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.DataSet.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.SQLite3.SQLDataSet.h"
#include "Zel.System.Exceptions.h"
#include "Zel.UI.ImageTools.h"

using namespace Qt::StringLiterals;

namespace {

QStringList Lines(const TStringList* list)
{
    return list ? list->Lines() : QStringList();
}

// Asks a TDLDataSet for the field's whole value before its content is judged; other datasets and a
// record still being inserted are left as they are. The field must not be null.
void RequestFull(TField* field)
{
    if (auto* ds = qobject_cast<TDLDataSet*>(field->DataSet()); ds && ds->State() != dsInsert)
        ds->RequestFullData(field);
}

// The field holds JSON (a NULL does not): the storage and the connection
// the JSON editor works on.
bool HoldsJson(TField* field, TDLSQLiteDatabase*& database, TJsonFieldStorage& storage)
{
    auto* sql = qobject_cast<TDLSQLDataSet*>(field->DataSet());
    if (field->IsNull() || !sql)
        return false;
    RequestFull(field);
    database = sql->Database();
    return database && TfrmJsonView::DetectStorage(field, database, storage);
}

} // namespace

TSQLiteDBGrid::TSQLiteDBGrid(QWidget* parent) : TZelDBGrid(parent) {}

TSQLiteDBGrid::~TSQLiteDBGrid() = default;

// An unchanged value returns early, which spares the column rebuild and keeps the loaded keys; the
// two alignment setters do the same.
void TSQLiteDBGrid::SetShowEditButtons(bool Value)
{
    if (Value == FShowEditButtons)
        return;
    FShowEditButtons = Value;
    RefreshColumns();
}

void TSQLiteDBGrid::SetHorzAlignment(TZelHorzAlignment Value)
{
    if (Value == FHorzAlignment)
        return;
    FHorzAlignment = Value;
    RefreshColumns();
}

void TSQLiteDBGrid::SetVertAlignment(TZelVertAlignment Value)
{
    if (Value == FVertAlignment)
        return;
    FVertAlignment = Value;
    RefreshColumns();
}

void TSQLiteDBGrid::RefreshColumns()
{
    TZelDBGrid::RefreshColumns();
    // New columns may belong to another table. Only the flag drops here; the old entries stay in
    // FForeignKeys until LoadForeignKeys clears them.
    FForeignKeysInitialized = false;
    SetupView();
}

void TSQLiteDBGrid::SetupView()
{
    View()->viewport()->update();
}

// ------------------------------------------------------------- foreign keys

void TSQLiteDBGrid::LoadForeignKeys(TField* Field)
{
    if (!FMetadataList)
        return;
    auto* sql = Field ? qobject_cast<TDLSQLDataSet*>(Field->DataSet()) : nullptr;
    FForeignKeys.clear();
    // Set before the checks below, so a join or a dataset of another kind counts as loaded with no
    // keys and is not looked up again at the next test.
    FForeignKeysInitialized = true;
    if (!sql || sql->TableInfoRecs().size() != 1)
        return;
    const TTableInfoRec& table = sql->TableInfoRecs().front();
    const QString name = QualifyNameIfNeeded(table.DatabaseName, table.TableName);
    for (TDLSQLiteMetadata* metadata : *FMetadataList) {
        // The list can hold models of several connections; only those on the field's own database
        // describe this table.
        if (!metadata || metadata->Database() != sql->Database())
            continue;
        QObject* object = nullptr;
        auto* info = metadata->FindObject(name, object) ? qobject_cast<TSQLiteTableInfo*>(object) : nullptr;
        if (!info)
            continue;
        for (const TSQLiteForeignKeyInfo* key : *info->ForeignKeys()) {
            TForeignKeyData data;
            data.ChildColumns = Lines(key->ChildKey());
            // The engine resolves a parent in its child's schema (a bare
            // name would find a temp table of that name first).
            data.ParentTable = QualifyName(table.DatabaseName.isEmpty() ? u"main"_s : table.DatabaseName,
                                           key->ParentTableName());
            data.ParentColumns = Lines(key->ParentKey());
            FForeignKeys.push_back(std::move(data));
        }
    }
}

// Maps the result's field name to the table's column: a record with OriginalFieldName "a" and
// FieldName "artist_id" turns field "a" into artist_id, the name the keys are compared with. The
// first match wins.
QString TSQLiteDBGrid::ColumnOfField(TField* Field)
{
    auto* sql = Field ? qobject_cast<TDLSQLDataSet*>(Field->DataSet()) : nullptr;
    if (!sql)
        return {};
    for (const TFieldInfoRec& rec : sql->FieldInfoRecs())
        if (SameIdentifier(rec.OriginalFieldName, Field->FieldName()))
            return rec.FieldName;
    return {};
}

bool TSQLiteDBGrid::IsForeignKeyField(TField* Field)
{
    if (!Field)
        return false;
    if (!FForeignKeysInitialized)
        LoadForeignKeys(Field);
    if (FForeignKeys.empty() || !qobject_cast<TDLSQLDataSet*>(Field->DataSet()))
        return false;
    const QString column = ColumnOfField(Field);
    if (column.isEmpty())
        return false;
    // A key over (a, b) is passed over, as one picked value could not fill both columns; a key
    // from artist_id to artist(id) matches. A key with no parent column listed gives the selector
    // nothing to read.
    for (const TForeignKeyData& key : FForeignKeys)
        if (key.ChildColumns.size() == 1 && !key.ParentColumns.isEmpty() && SameIdentifier(key.ChildColumns[0], column))
            return true;
    return false;
}

void TSQLiteDBGrid::SelectForeignKeyValue(TField* Field)
{
    if (!FForeignKeysInitialized)
        throw EAssertionFailed(u"Assertion failure"_s, "Korvane.DBGrid");
    auto* sql = qobject_cast<TDLSQLDataSet*>(Field->DataSet());
    if (!sql)
        return;
    const QString column = ColumnOfField(Field);
    // There is no break after a match: a column in two keys opens two selectors, and the second
    // starts from whatever the first one wrote.
    for (const TForeignKeyData& key : FForeignKeys) {
        if (key.ChildColumns.size() != 1 || key.ParentColumns.isEmpty() || !SameIdentifier(key.ChildColumns[0], column))
            continue;
        QVariant value = Field->IsNull() ? QVariant() : Field->AsVariant();
        if (TfrmTableValueSelector::SelectTableValue(sql->Database(), key.ParentTable, key.ParentColumns[0], value)) {
            // The edit starts only once the selector answered true, so a refused choice leaves the
            // record alone. A null choice clears the field.
            BeginCellEdit(Field);
            if (value.isNull())
                Field->Clear();
            else
                Field->SetAsVariant(value);
        }
    }
}

// ------------------------------------------------------------ cell editors

bool TSQLiteDBGrid::HasEditButton(TField* Field)
{
    if (!Field || !Field->DataSet() || !Field->DataSet()->CanModify())
        return false;
    // The foreign-key test can load the keys, so it runs only when both type tests fail.
    return kEditButtonFieldTypes.Contains(Field->DataType()) || TfrmCalcView::IsNumericField(Field)
           || IsForeignKeyField(Field);
}

bool TSQLiteDBGrid::HasCellEditor(TField* Field)
{
    return IsForeignKeyField(Field) || TfrmCalcView::IsNumericField(Field);
}

bool TSQLiteDBGrid::CellHasEditButton(TField* Field)
{
    return FShowEditButtons && HasEditButton(Field);
}

void TSQLiteDBGrid::CellEditButtonClicked(TField* Field)
{
    Q_UNUSED(Field);
    EditButtonClick();
}

void TSQLiteDBGrid::EditButtonClick()
{
    if (!DataSet() || IsFilterRowFocused())
        return;
    if (TField* field = SelectedField())
        EditFieldValue(field);
}

void TSQLiteDBGrid::EditFieldValue(TField* Field)
{
    if (!Field)
        return;
    // A read-only grid (the SQL log) opens every editor read-only, whatever
    // its dataset would allow; there is no key to pick for it either.
    const bool readOnly = ReadOnly();
    if (!readOnly && IsForeignKeyField(Field)) {
        SelectForeignKeyValue(Field);
        return;
    }
    const TFieldType type = Field->DataType();
    TDLSQLiteDatabase* database = nullptr;
    TJsonFieldStorage storage = jfText;
    if (kTextFieldTypes.Contains(type)) {
        // HoldsJson fills database and storage as it answers, so EditJson may use them only after
        // a true result.
        if (HoldsJson(Field, database, storage))
            TfrmJsonView::EditJson(Field, database, storage, readOnly);
        else
            TfrmMemoView::EditText(Field, readOnly);
    } else if (kNumericFieldTypes.Contains(type)) {
        if (TfrmCalcView::IsNumericField(Field))
            TfrmCalcView::EditNumber(Field, readOnly);
    } else if (type == ftBlob) {
        // The whole BLOB is requested first, since the tests below judge the field's content. A
        // picture wins over JSON, and the BLOB view takes the rest.
        RequestFull(Field);
        if (ImageTools()->IsSupportedImage(Field))
            TfrmImageView::EditImage(Field, readOnly);
        else if (HoldsJson(Field, database, storage))
            TfrmJsonView::EditJson(Field, database, storage, readOnly);
        else
            TfrmBlobView::EditBlob(Field, readOnly);
    } else if (type == ftGraphic) {
        TfrmImageView::EditImage(Field, readOnly);
    }
}

void TSQLiteDBGrid::EditRecord()
{
    if (!DataSet() || !DataSet()->Active())
        return;
    TfrmRecordEditor editor;
    editor.SetDataSet(DataSet());
    editor.SetReadOnly(ReadOnly());
    editor.Execute();
}

// --------------------------------------------------------------- alignment

Qt::Alignment TSQLiteDBGrid::CellAlignment(TField* Field, Qt::Alignment Default) const
{
    Q_UNUSED(Field);
    // Only the horizontal part of Default survives: right and top, with both settings at default,
    // gives right and vertically centred.
    Qt::Alignment horizontal = Default & Qt::AlignHorizontal_Mask;
    switch (FHorzAlignment) {
    case taLeftJustify: horizontal = Qt::AlignLeft; break;
    case taRightJustify: horizontal = Qt::AlignRight; break;
    case taCenter: horizontal = Qt::AlignHCenter; break;
    case taDefault:   // the base rule: numbers right, the rest left
        break;
    }
    Qt::Alignment vertical = Qt::AlignVCenter;
    if (FVertAlignment == taTopJustify)
        vertical = Qt::AlignTop;
    else if (FVertAlignment == taBottomJustify)
        vertical = Qt::AlignBottom;
    return horizontal | vertical;
}
