// The main view model's commands on the data a grid shows: the cell value
// editors and the record editor, setting many cells at once, cloning a
// record, pasting rows, choosing the displayed columns, random data, and the
// statements for the current table copied to the clipboard.
#include "Korvane.MainViewModel.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.DbCacheSettings.Intf.h"
#include "Korvane.GenerateSQL.h"
#include "Korvane.GridTools.h"
#include "Korvane.MainViewModel.Internal.h"
#include "Korvane.Tools.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.SQLite3.DbCache.h"
#include "Zel.SQLite3.Parser.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.SQLite3.Table.h"
#include "Zel.System.Services.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.MapFields.Intf.h"

#include <QtCore/QVariant>

using namespace Qt::StringLiterals;

namespace {

// The name part of the first table a dataset's statement reads (a table
// dataset: its table), without schema and quotes; empty when none.
QString FirstTableOf(TDataSet* DataSet)
{
    // A null dataset, or one that is neither a table nor a query, fails both casts and leaves the
    // name empty. SplitQualifiedName then drops any schema, so main.orders comes back as orders.
    QString name;
    if (auto* table = qobject_cast<TDLTable*>(DataSet)) {
        name = table->TableName();
    } else if (auto* query = qobject_cast<TDLQuery*>(DataSet)) {
        // GetParser may hand back null for the query's text. The name then stays empty, which
        // callers take as "no table".
        if (const ISQLiteParserRef parser = TSQLiteParser::GetParser(query->SQLText()))
            name = parser->GetFirstTableName();
    }
    QString schema, object;
    SplitQualifiedName(name, schema, object);
    return object;
}

// qobject_cast turns null into null, so a null dataset answers false here. StatementToClipboard
// relies on that to test the dataset before calling a method on it.
bool IsSQLDataSet(TDataSet* DataSet)
{
    return qobject_cast<TDLSQLDataSet*>(DataSet) != nullptr;
}

// Asks each registered factory's class type whether it supports IMapFields, and stops at the first
// that does. No service object is requested for the answer.
bool MapFieldsRegistered()
{
    for (const TServiceFactoryRef factory : RegisteredServiceFactories())
        if (ClassSupports(factory->ClassType(), IMapFields::IID))
            return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------- cell and record editors

void TKorvaneMainViewModel::acTextEditorExecute(QObject*)
{
    // An unset hook or no current field makes the command a silent no-op. The other editor
    // commands follow the same pattern.
    if (const auto& edit = MainViewModelHooks().EditText; edit && FCurrentField)
        edit(FCurrentField);
}

void TKorvaneMainViewModel::acNumericEditorExecute(QObject*)
{
    const TMainViewModelHooks& hooks = MainViewModelHooks();
    // The order of the tests matters: && stops at the first false one, so IsNumericEditorField is
    // called only once the field and both hooks are known to be there. A field it turns down opens
    // nothing.
    if (FCurrentField && hooks.EditNumber && hooks.IsNumericEditorField && hooks.IsNumericEditorField(FCurrentField))
        hooks.EditNumber(FCurrentField);
}

void TKorvaneMainViewModel::acValueInspectorExecute(QObject*)
{
    if (const auto& inspect = MainViewModelHooks().InspectValue; inspect && FCurrentField && CurrentDatabase())
        inspect(FCurrentField, CurrentDatabase());
}

void TKorvaneMainViewModel::acJsonEditorExecute(QObject*)
{
    const auto& edit = MainViewModelHooks().EditJson;
    if (!edit || !FCurrentField || !CurrentDatabase())
        return;
    // Only a false result from the hook brings up the message. A missing hook, field or database
    // has already returned without a word.
    if (!edit(FCurrentField, CurrentDatabase()))
        MessageDlg(Res(u"This BLOB is not JSON, so the JSON editor has nothing to show."_s) + u"\n\n"_s
                       + Res(u"To put JSON here, set the cell to null first -- the editor then opens empty."_s),
                   mtInformation, {mbOK});
}

void TKorvaneMainViewModel::acHexEditorExecute(QObject*)
{
    if (const auto& edit = MainViewModelHooks().EditBlob; edit && FCurrentField)
        edit(FCurrentField);
}

void TKorvaneMainViewModel::acImageEditorExecute(QObject*)
{
    if (const auto& edit = MainViewModelHooks().EditImage; edit && FCurrentField)
        edit(FCurrentField);
}

void TKorvaneMainViewModel::acRecordEditorExecute(QObject*)
{
    if (const auto& run = MainViewModelHooks().RunRecordEditor; run && FCurrentDataSet)
        run(FCurrentDataSet);
}

void TKorvaneMainViewModel::acToggleCellSelectExecute(QObject*)
{
    SetCellSelect(!FCellSelect);
}

// ---------------------------------------------------------------- cells and records

void TKorvaneMainViewModel::acSetCellsToNullExecute(QObject*)
{
    // A default-constructed QVariant holds no value, and that is how null is passed to the same
    // hook that acSetCellsToValueExecute uses for real values.
    if (const auto& set = MainViewModelHooks().SetSelectedCellsValue; set && FCurrentGrid)
        set(FCurrentGrid, CurrentDatabase(), QVariant());
}

void TKorvaneMainViewModel::acSetCellsToValueExecute(QObject*)
{
    const TMainViewModelHooks& hooks = MainViewModelHooks();
    if (!hooks.InputQuery || !hooks.SetSelectedCellsValue || !FCurrentGrid)
        return;
    const auto settings = KeyValueSettings();
    // The text goes into the prompt as the value entered last time and comes out as the new one.
    QString text = settings->GetValues(u"LastSetCellValue"_s);
    if (!hooks.InputQuery(Res(u"Set cells to the same value"_s), Res(u"Enter the value to set the cells to"_s) + u':',
                          text))
        return;
    // The cells get the typed text converted by LiteralToVariant, while the settings keep the raw
    // text, so the next prompt shows it as it was typed. Saving comes last: if setting the cells
    // throws, the earlier remembered value stays.
    hooks.SetSelectedCellsValue(FCurrentGrid, CurrentDatabase(), LiteralToVariant(text));
    settings->SetValues(u"LastSetCellValue"_s, text);
}

void TKorvaneMainViewModel::acCloneRecordExecute(QObject*)
{
    const auto& gridDataSet = MainViewModelHooks().GridDataSet;
    // With no grid or no hook this is null, the cast below keeps it null, and one check then
    // covers every case, including a dataset of another class.
    TDataSet* dataSet = FCurrentGrid && gridDataSet ? gridDataSet(FCurrentGrid) : nullptr;
    auto* sqlDataSet = qobject_cast<TDLSQLDataSet*>(dataSet);
    if (!sqlDataSet || !sqlDataSet->Database())
        return;
    const TFields& fields = dataSet->Fields();
    // The values must be read before Insert, which moves the dataset to a new record. They are
    // kept by field position, so the second loop can use the same index.
    QVariantList values;
    values.reserve(fields.Count());
    for (int i = 0; i < fields.Count(); ++i)
        values.append(fields[i]->AsVariant());
    TDLSQLiteDatabase* db = sqlDataSet->Database();
    const QString table = FirstTableOf(dataSet);
    // An INTEGER PRIMARY KEY column is the rowid under another name: copied,
    // the new row could only collide with the one it was cloned from.
    const QString rowidAlias = table.isEmpty() ? QString() : db->GetRowIDAliasName(QString(), table);
    // The new record is filled in but not posted here, so it can still be edited or cancelled.
    dataSet->Insert();
    for (int i = 0; i < fields.Count(); ++i) {
        TField* field = fields[i];
        // Calculated, lookup and other non-data fields, read-only fields and those with the
        // korvane. prefix are left as Insert made them.
        if (field->FieldKind() != fkData || field->ReadOnly() || field->FieldName().startsWith(u"korvane."_s))
            continue;
        // For a table with id INTEGER PRIMARY KEY and name, cloning the row 7, Ann sets only name
        // to Ann and leaves id unset. Without a known table name there is nothing to look the
        // rowid up by, so this test is skipped.
        if (!table.isEmpty()
            && (db->IsRowIDField(table, field->FieldName())
                || field->FieldName().compare(rowidAlias, Qt::CaseInsensitive) == 0))
            continue;
        field->SetAsVariant(values[i]);
    }
}

void TKorvaneMainViewModel::acPasteRecordsExecute(QObject*)
{
    // Without the mapping dialog the grid pairs the fields by name.
    if (const auto& paste = MainViewModelHooks().PasteRecords; paste && FCurrentGrid)
        paste(FCurrentGrid, MapFieldsRegistered());
}

void TKorvaneMainViewModel::acSelectColumnsExecute(QObject*)
{
    const TMainViewModelHooks& hooks = MainViewModelHooks();
    TDataSet* dataSet = FCurrentDataSet;
    auto* sqlDataSet = qobject_cast<TDLSQLDataSet*>(dataSet);
    if (!hooks.SelectFields || !sqlDataSet || !dataSet->Active() || !sqlDataSet->Database())
        return;
    TDLSQLiteDatabase* db = sqlDataSet->Database();
    // The grid may show a different dataset from the current one. Its filter is saved and put back
    // only when both are the same.
    const bool gridShowsIt = FCurrentGrid && hooks.GridDataSet && hooks.GridDataSet(FCurrentGrid) == dataSet;
    QByteArray filter;
    if (gridShowsIt && hooks.SaveGridFilter)
        filter = hooks.SaveGridFilter(FCurrentGrid);

    const auto settings = KorvaneBaseSettings();
    const bool showRecordNumbers = settings->GetShowRecordNumbers();
    auto* table = qobject_cast<TDLTable*>(dataSet);
    // The names identify the columns, while displayNames holds their labels. Both lists must stay
    // in step by index.
    QStringList names;
    QString keyFields;
    if (dataSet->FieldDefs().Count() > 0) {
        if (table) {
            db->GetFieldNamesFromTable(table->TableName(), names);
            // The rowid is added before displayNames is copied, so it lands in both lists. For
            // columns id and name with both settings on, displayNames ends up as RecNo, the rowid
            // name, id, name.
            if (settings->GetShowRowid()) {
                const QString rowid = db->GetRowIDFieldName(table->TableName());
                if (!rowid.isEmpty())
                    names.prepend(rowid);
            }
            keyFields = db->GetKeyFieldNames(table->TableName());
        } else if (auto* query = qobject_cast<TDLQuery*>(dataSet)) {
            db->GetFieldNamesFromSQL(query->SQLText(), names);
        }
    }
    QStringList displayNames = names;
    if (showRecordNumbers) {
        names.prepend(RecordNumberFieldName());
        displayNames.prepend(u"RecNo"_s);
    }
    // The dialog starts from the fields visible now and its choice is read back from this same
    // list. Cancelling returns before Close, leaving the dataset open and unchanged.
    QStringList selected;
    for (int i = 0; i < dataSet->Fields().Count(); ++i)
        if (const TField* field = dataSet->Fields()[i]; field->Visible())
            selected.append(field->FieldName());
    if (!hooks.SelectFields(names, displayNames, selected, Res(u"Select columns to display"_s)))
        return;

    // No column chosen shows them all, the record numbers as the setting says.
    const bool recordNumbers = selected.isEmpty() ? showRecordNumbers
                                                  : selected.contains(RecordNumberFieldName(), Qt::CaseInsensitive);
    dataSet->Close();
    // A null list stands for "no restriction". keyFields is filled only for a table dataset and
    // stays empty for a query.
    PrepareGridFields(dataSet, selected.isEmpty() ? nullptr : &selected, keyFields, recordNumbers);
    // The choice is remembered per database alias and table name, so a query's columns are not
    // cached.
    if (table) {
        if (const auto cacheSettings = FindService<IKorvaneDbCacheSettings>())
            if (TColumnsCache* cache = cacheSettings->GetColumnsCache())
                cache->SetColumns(db->AliasName(), table->TableName(), selected);
    }
    if (gridShowsIt && !filter.isEmpty() && hooks.LoadGridFilter) {
        // The filter was saved against the old set of columns. If restoring it throws, the error
        // is swallowed and the filter cleared, so the new column choice still stands.
        try {
            hooks.LoadGridFilter(FCurrentGrid, filter);
        } catch (...) {
            // a filter naming a column no longer shown
            if (hooks.ClearGridFilter)
                hooks.ClearGridFilter(FCurrentGrid);
        }
    }
}

void TKorvaneMainViewModel::acGenerateRandomDataExecute(QObject*)
{
    const auto& generate = MainViewModelHooks().GenerateRandomData;
    if (!generate || !FCurrentDataSet || !FCurrentDataSet->CanModify() || !CurrentDatabase())
        return;
    const auto settings = KeyValueSettings();
    bool ok = false;
    // Missing or non-numeric text fails to parse and gives 100, while a stored 250 is used as it
    // is. The flag is tested rather than the number, so a stored 0 is kept too.
    int count = settings->GetValues(u"RandomRecordCount"_s).toInt(&ok);
    if (!ok)
        count = 100;
    // The hook can change count, which is why it is saved after the call. The dataset is refreshed
    // only when the hook reports a change.
    const bool modified = generate(DataSetTableName(FCurrentDataSet), CurrentDatabase(), count);
    // The count is kept whether or not the dialog added rows.
    settings->SetValues(u"RandomRecordCount"_s, QString::number(count));
    if (modified)
        FCurrentDataSet->Refresh();
}

// ---------------------------------------------------------------- statements to the clipboard

namespace {

using TGenerator = QString (*)(const QString&, const std::vector<TGenerateField>&);

// Shared body of the four commands below, which differ only in the generator they pass. The
// clipboard is left alone unless the dataset is a modifiable SQL one with a known table and at
// least one data field.
void StatementToClipboard(TDataSet* DataSet, TGenerator Generate)
{
    const auto& put = MainViewModelHooks().PutTextOnClipboard;
    if (!put || !IsSQLDataSet(DataSet) || !DataSet->CanModify())
        return;
    const QString table = FirstTableOf(DataSet);
    const std::vector<TGenerateField> fields = DataFieldsOf(DataSet->Fields());
    if (table.isEmpty() || fields.empty())
        return;
    // Quoted whole, so that a name holding a dot stays one name.
    put(Generate(QuoteIdentifierIfNeeded(table), fields));
}

} // namespace

void TKorvaneMainViewModel::acGenerateSelectStatementToClipboardExecute(QObject*)
{
    StatementToClipboard(FCurrentDataSet, &GenerateSelectStatement);
}

void TKorvaneMainViewModel::acGenerateInsertStatementToClipboardExecute(QObject*)
{
    StatementToClipboard(FCurrentDataSet, &GenerateInsertStatement);
}

void TKorvaneMainViewModel::acGenerateUpdateStatementToClipboardExecute(QObject*)
{
    StatementToClipboard(FCurrentDataSet, &GenerateUpdateStatement);
}

void TKorvaneMainViewModel::acGenerateDeleteStatementToClipboardExecute(QObject*)
{
    StatementToClipboard(FCurrentDataSet, &GenerateDeleteStatement);
}
