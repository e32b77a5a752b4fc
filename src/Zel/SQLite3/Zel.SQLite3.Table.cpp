/*
 * Presents one SQLite table as a dataset by composing its SELECT from the current settings.
 * Initialize splits the master and detail field lists, and BuildTableSQL then joins the master
 * condition, filter, order and limit into the text the base SQL dataset runs. Setters and
 * master-link events only store state and call Uninitialize, followed by InternalRefresh when rows
 * must be reloaded, so a new setting has to follow that same order. FIndexDefs serves two
 * directions: it is read from the database for ordering and detail links, and taken as the caller
 * filled it when CreateTable writes the schema.
 */
#include "Zel.SQLite3.Table.h"

#include "Zel.Data.BinaryTools.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.SQLClasses.h"
#include "Zel.System.Classes.h"
#include "Zel.System.ResourceStrings.h"

using namespace Qt::StringLiterals;

ZEL_REGISTER_CLASS(TDLTable)

namespace {

// The position counts from 1 and is moved on by ExtractListItem, so the loop ends once it passes
// the last character. Empty text gives an empty list, which callers use as "nothing chosen".
QStringList ListItems(const QString& text)
{
    QStringList items;
    qsizetype index = 1;
    while (index <= text.size())
        items.append(ExtractListItem(text, index, u';'));
    return items;
}

void CheckClosed(const TDataSet& dataSet)
{
    if (dataSet.Active())
        throw EDatabaseError(LoadResString(u"Cannot perform this operation on an open dataset"_s), &dataSet);
}

// The index columns of a definition: NOCASE for its case-insensitive
// fields, DESC for its descending ones.
void AddIndexColumns(const TIndexDef& def, TIndexColumnList& columns)
{
    QStringList fields, caseIns, desc;
    SplitIdentifierList(def.Fields, fields, u';');
    SplitIdentifierList(def.CaseInsFields, caseIns, u';');
    SplitIdentifierList(def.DescFields, desc, u';');
    for (const QString& field : std::as_const(fields))
        columns.Add(std::make_unique<TIndexColumn>(nullptr, field,
            caseIns.contains(field, Qt::CaseInsensitive) ? u"NOCASE"_s : QString(),
            desc.contains(field, Qt::CaseInsensitive) ? u"DESC"_s : QString()));
}

} // namespace

TDLTable::TDLTable(QObject* owner) : TDLSQLDataSet(owner)
{
    FMasterLink.OnMasterChange = [this] { MasterChanged(); };
    FMasterLink.OnMasterDisable = [this] { MasterDisabled(); };
}

TDLTable::~TDLTable()
{
    // the links and the index definitions go after the close
    CloseForDestruction();
    FMasterLink.SetDataSource(nullptr);
}

void TDLTable::SetTableName(const QString& value)
{
    CheckClosed(*this);
    FTableName = value;
    // The SQL text and the index choice refer to the old table's columns, so they are dropped
    // together with the name. Limit, offset and the master link stay as they are.
    Uninitialize();
    AssignSQLStr(QString());
    FIndexName.clear();
    FFieldsIndex = false;
    FDescFields.clear();
}

void TDLTable::SetMasterSource(TDataSource* value)
{
    // Tested before anything changes, so a refused source leaves the present link in place.
    if (value && IsLinkedTo(value))
        throw Exception(LoadResString(u"Circular reference"_s));
    if (value != FMasterLink.DataSource())
        DataEvent(dePropertyChange);
    FMasterLink.SetDataSource(value);
}

void TDLTable::SetMasterFields(const QString& value)
{
    if (value != FMasterLink.FieldNames())
        DataEvent(dePropertyChange);
    FMasterLink.SetFieldNames(value);
}

bool TDLTable::Exists()
{
    if (Active())
        return true;
    return Database() && Database()->TableExists(FTableName);
}

// Uninitialize has to come first: the SELECT is rebuilt in Initialize, and a refresh without it
// could run the old text. Unlike SetIndex, this does not move to the first row.
void TDLTable::ChangedWhileOpen()
{
    Uninitialize();
    if (Active())
        InternalRefresh();
}

void TDLTable::SetIndex(const QString& value, bool asFields)
{
    // Runs before the fields below are touched, so if it throws the old index choice is still
    // intact.
    if (Active())
        CheckBrowseMode();
    if (value == FIndexName && asFields == FFieldsIndex)
        return;
    // One string holds either an index name or a field list, and the flag says which. Setting one
    // therefore replaces the other, and IndexName and IndexFieldNames are never both non-empty.
    FIndexName = value;
    FFieldsIndex = asFields;
    Uninitialize();
    if (Active()) {
        InternalRefresh();
        First();
    }
}

void TDLTable::SetDescFields(const QString& value)
{
    if (Active())
        CheckBrowseMode();
    if (value == FDescFields)
        return;
    FDescFields = value;
    Uninitialize();
    if (Active()) {
        InternalRefresh();
        First();
    }
}

void TDLTable::SetLimit(int value)
{
    if (value == FLimit)
        return;
    FLimit = value;
    ChangedWhileOpen();
}

void TDLTable::SetOffset(int value)
{
    if (value == FOffset)
        return;
    FOffset = value;
    ChangedWhileOpen();
}

void TDLTable::SetShowRowID(bool value)
{
    if (value == FShowRowID)
        return;
    FShowRowID = value;
    // A refresh is not enough here, because the rowid's hidden attribute and its field's
    // visibility are set while definitions and fields are created, which belongs to opening.
    if (Active()) {
        Close();
        Open();
    }
}

// The order matters: BuildTableSQL uses the database without testing it, and BuildMasterWhere
// reads the two field lists filled here, so both must be ready before BuildSQL. The base class
// comes last, when the statement text is in place.
void TDLTable::Initialize()
{
    CheckDatabase();
    FPrimaryIndexFields.clear();
    FMasterFieldsList = ListItems(FMasterLink.FieldNames());
    FDetailFieldsList = ListItems(IndexFieldNames().isEmpty() ? FPrimaryIndexFields : IndexFieldNames());
    BuildSQL();
    TDLSQLDataSet::Initialize();
}

void TDLTable::BuildSQL()
{
    const QString sql = BuildTableSQL(true);
    AssignSQLStr(sql);
    FCurrentSQL = sql;
}

// Expects a field that is not null. BuildMasterWhere handles null itself, since a null value would
// reach the default case here and turn into a quoted string.
QString TDLTable::MasterValueLiteral(TField* field)
{
    auto* master = qobject_cast<TDLSQLDataSet*>(field->DataSet());
    if (!master) {
        QString text;
        FieldToSQLLiteral(field, text);
        return text;
    }
    // The value as stored: 7 and '7' differ in an untyped column.
    master->RequestFullData(field);
    const QVariant value = master->GetActualValue(field);
    switch (value.typeId()) {
    case QMetaType::LongLong: case QMetaType::Int:
        return QString::number(value.toLongLong());
    case QMetaType::Double:
        return FloatToSQLLiteral(value.toDouble());
    case QMetaType::QByteArray:
        return BytesToBlobLiteral(value.toByteArray());
    default:
        return SQLStringLiteral(value.toString());
    }
}

// Pairs master and detail fields by position. Two pairs with master values 7 and null give a WHERE
// of the form (x = 7) AND (y IS NULL). An absent or closed master, or no master fields, gives no
// condition at all, so the table then shows its rows unrestricted by the master.
QString TDLTable::BuildMasterWhere()
{
    const TDataSet* master = FMasterLink.DataSet();
    if (!master || !master->Active() || FMasterFieldsList.isEmpty())
        return {};
    QString where;
    for (qsizetype i = 0; i < FMasterFieldsList.size(); ++i) {
        // A surplus master field raises an error rather than being ignored, which would silently
        // widen the set of rows.
        if (i >= FDetailFieldsList.size())
            throw Exception(LoadResString(u"Index field missing"_s));
        TField* field = master->FieldByName(FMasterFieldsList[i]);
        where += i == 0 ? u" WHERE "_s : u" AND "_s;
        const QString detail = QuoteIdentifier(FDetailFieldsList[i]);
        // In SQL a comparison with "= NULL" is never true, so a null master value needs IS NULL to
        // match anything.
        if (field->IsNull())
            where += u"("_s + detail + u" IS NULL "_s + u")"_s;
        else
            where += u"("_s + detail + u" = "_s + MasterValueLiteral(field) + u")"_s;
    }
    return where;
}

QString TDLTable::BuildTableSQL(bool WithOrder)
{
    TDLSQLiteDatabase* db = Database();
    QStringList rowids;
    db->GetRowIDFields(FTableName, rowids);
    QStringList columns;
    // Only persistent fields narrow the column list; with default fields it is handed over empty.
    // Rowid names are left out of the list, as are calculated and lookup fields, which have no
    // column to select.
    if (!DefaultFields()) {
        for (int i = 0; i < FieldCount(); ++i) {
            const TField* field = Fields()[i];
            if (field->FieldKind() == fkData && !rowids.contains(field->FieldName(), Qt::CaseInsensitive)
                && !field->FieldName().startsWith(u"korvane."_s))
                columns.append(field->FieldName());
        }
    }
    QString sql = db->GetSelectSQL(FTableName, columns);
    QString where = BuildMasterWhere();
    // Reset on each build, because GetServerFilter reports it and an earlier filter may have set
    // it. While it is true the LIMIT below counts unfiltered rows: with a limit of 100, the filter
    // sees at most 100 loaded rows.
    FFilterStaysInMemory = false;
    if (Filtered() && !Filter().isEmpty()) {
        const QString condition = db->FixFilterExpression(Filter(), *this);
        if (condition.isEmpty())
            FFilterStaysInMemory = true;   // every row would show: the loaded rows are filtered instead
        else if (!where.isEmpty())
            where += u"\r\n AND ("_s + condition + u")"_s;
        else
            where = u"\r\n WHERE "_s + condition;
    }
    QString order;
    if (WithOrder) {
        QStringList terms;
        // Explicit index fields win over a named index, and that wins over the primary key.
        // DescFields affects the first case only: IndexFieldNames "a;b" with DescFields "b" orders
        // by a, then b DESC.
        if (!IndexFieldNames().isEmpty()) {
            QStringList desc;
            SplitIdentifierList(FDescFields, desc, u';');
            for (const QString& item : ListItems(IndexFieldNames()))
                terms.append(QuoteIdentifier(item) + (desc.contains(item, Qt::CaseInsensitive) ? u" DESC"_s : QString()));
        } else if (!IndexName().isEmpty()) {
            FIndexDefs.Update();
            for (const QString& item : ListItems(FIndexDefs.Find(IndexName()).Fields))
                terms.append(QuoteIdentifier(item));
        } else if (FDefaultIndex && !FPrimaryIndexFields.isEmpty()) {
            for (const QString& item : ListItems(FPrimaryIndexFields))
                terms.append(QuoteIdentifier(item));
        }
        if (!terms.isEmpty())
            order = u"\r\n ORDER BY "_s + terms.join(u", "_s);
    }
    QString limit;
    // SQLite reads "LIMIT x, y" as offset first, then count, and takes a negative count as no
    // limit. Offset 20 with the default limit of -1 gives "LIMIT 20, -1": skip 20 rows, return the
    // rest. A limit of 0 returns no rows.
    if (FLimit >= 0 || FOffset > 0)
        limit = u"\r\n"_s + u" LIMIT %1, %2 "_s.arg(FOffset).arg(FLimit);
    return sql + where + order + limit;
}

void TDLTable::MasterChanged()
{
    CheckBrowseMode();
    Uninitialize();
    InternalRefresh();
}

// Once the master is inactive BuildMasterWhere returns nothing, so the reload drops the master
// condition.
void TDLTable::MasterDisabled()
{
    DataEvent(dePropertyChange);
    Uninitialize();
    if (Active())
        InternalRefresh();
}

void TDLTable::DoOnNewRecord()
{
    // Copies each master value into the index field at the same position, so the new row belongs
    // to the current master row. IndexFieldNames or IndexName must supply at least as many fields
    // as the link, otherwise GetIndexField throws. This is done before the base class handles the
    // new record.
    if (FMasterLink.Active() && !FMasterLink.Fields().empty()) {
        const std::vector<TField*>& masterFields = FMasterLink.Fields();
        for (std::size_t i = 0; i < masterFields.size(); ++i)
            SetIndexField(int(i), masterFields[i]);
    }
    TDLSQLDataSet::DoOnNewRecord();
}

QStringList TDLTable::IndexFieldItems()
{
    if (!IndexFieldNames().isEmpty())
        return ListItems(IndexFieldNames());
    if (IndexName().isEmpty())
        return {};
    FIndexDefs.Update();
    return ListItems(FIndexDefs.Find(IndexName()).Fields);
}

int TDLTable::IndexFieldCount()
{
    return int(IndexFieldItems().size());
}

TField* TDLTable::GetIndexField(int Index)
{
    const QStringList items = IndexFieldItems();
    if (Index < 0 || Index >= items.size())
        throw Exception(LoadResString(u"Index field missing"_s));
    return FieldByName(items[Index]);
}

void TDLTable::SetIndexField(int Index, TField* Value)
{
    GetIndexField(Index)->SetAsVariant(Value->AsVariant());
}

void TDLTable::GetIndexNames(QStringList& List)
{
    FIndexDefs.Update();
    List.append(FIndexDefs.Names());
}

void TDLTable::UpdateIndexDefs()
{
    if (!Database())
        return;
    Database()->UpdateIndexDefs(FTableName, FIndexDefs);
    FPrimaryIndexFields.clear();
    for (int i = 0; i < FIndexDefs.Count(); ++i)
        if (FIndexDefs[i].Options & ixPrimary)
            FPrimaryIndexFields = FIndexDefs[i].Fields;
}

void TDLTable::GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields)
{
    // Both lists are cleared first, so without a master or master fields the caller gets two empty
    // lists. DetailFields also stays empty when no index matches.
    MasterFields.clear();
    DetailFields.clear();
    TDataSet* master = FMasterLink.DataSet();
    if (!master || FMasterLink.FieldNames().isEmpty())
        return;
    master->GetFieldList(MasterFields, FMasterLink.FieldNames());
    FIndexDefs.Update();
    const TIndexDef* index = nullptr;
    if (!IndexName().isEmpty())
        index = &FIndexDefs.Find(IndexName());
    else if (!IndexFieldNames().isEmpty())
        index = FIndexDefs.FindIndexForFields(IndexFieldNames());
    else
        for (int i = 0; i < FIndexDefs.Count() && !index; ++i)
            if (FIndexDefs[i].Options & ixPrimary)
                index = &FIndexDefs[i];
    if (index)
        GetFieldList(DetailFields, index->Fields);
}

void TDLTable::InternalInitFieldDefs()
{
    TDLSQLDataSet::InternalInitFieldDefs();
    TFieldDefs& defs = FieldDefs();
    // Only the first definition is tested, as the SELECT puts the rowid in front of the other
    // columns.
    if (defs.Count() > 0 && Database() && Database()->IsRowIDField(FTableName, defs[0].Name)) {
        defs[0].Required = true;
        if (!FShowRowID)
            defs[0].Attributes |= faHiddenCol | faRequired;
    }
}

void TDLTable::CreateMissingFields()
{
    TDLSQLDataSet::CreateMissingFields();
    const TFieldDefs& defs = FieldDefs();
    if (FieldCount() == 0 || defs.Count() == 0 || !Database() || !Database()->IsRowIDField(FTableName, defs[0].Name))
        return;
    const QString name = defs[0].Name;
    TField* field = FindField(name);
    // Persistent fields may not include the rowid, so one is added in front. It is a 64-bit field
    // because SQLite rowids are 64-bit integers, and read-only so that it is not edited like a
    // column.
    if (!field) {
        field = InsertField(std::make_unique<TLargeintField>(), name, 0);
        field->SetReadOnly(true);
        field->SetOrigin(QuoteQualifiedName(FTableName) + u'.' + QuoteIdentifier(name));
    }
    field->SetVisible(FShowRowID);
}

void TDLTable::InternalOpen()
{
    TDLSQLDataSet::InternalOpen();
    // Opening overwrites both flags with the facts from the database. Values set by hand therefore
    // matter only to a CreateTable that runs before the next open.
    FIsWithoutRowID = Database() && Database()->IsWithoutRowID(FTableName);
    FIsStrict = Database() && Database()->IsStrict(FTableName);
}

void TDLTable::InternalClose()
{
    TDLSQLDataSet::InternalClose();
    Uninitialize();
}

// Deletes every row of the table, whatever filter, master condition or limit is set. If the DELETE
// throws, a table that was open stays closed, because reopening comes after it.
void TDLTable::EmptyTable()
{
    const bool wasOpen = Active();
    if (wasOpen) {
        CheckBrowseMode();
        Close();
    }
    CheckDatabase();
    Database()->Execute(u"DELETE FROM "_s + QuoteQualifiedName(FTableName));
    if (wasOpen) {
        Open();
        DataEvent(deDataSetChange);
    }
}

void TDLTable::DeleteTable()
{
    CheckClosed(*this);
    CheckDatabase();
    Database()->Execute(u"DROP TABLE "_s + QuoteQualifiedName(FTableName));
}

void TDLTable::CreateTable()
{
    CheckClosed(*this);
    CheckDatabase();
    if (FieldDefs().Count() == 0)
        TDLDataSet::InternalInitFieldDefs();   // the persistent fields' definitions
    QString schema, table;
    SplitQualifiedName(FTableName, schema, table);
    schema = SchemaOrMain(schema);
    TCreateTableStmt create;
    create.SetDatabaseName(schema);
    create.SetTableName(table);
    const TFieldDefs& defs = FieldDefs();
    for (int i = 0; i < defs.Count(); ++i) {
        const TFieldDef& def = defs[i];
        const bool rowidName = def.Name.compare(u"rowid"_s, Qt::CaseInsensitive) == 0
            || def.Name.compare(u"_rowid_"_s, Qt::CaseInsensitive) == 0
            || def.Name.compare(u"oid"_s, Qt::CaseInsensitive) == 0;
        // A definition with a rowid name becomes a real column only if a field of that name
        // exists; otherwise it stands for SQLite's implicit rowid and must not be declared.
        if (rowidName && !FindField(def.Name))
            continue;
        auto column = std::make_unique<TColumnDef>();
        column->SetColumnName(def.Name);
        column->TypeName().Names().append(Database()->DataTypeToSQLStr(def.DataType));
        const auto* sqliteDef = dynamic_cast<const TSQLiteFieldDef*>(&def);
        if (def.Size > 0)
            column->TypeName().SetSize(QString::number(def.Size));
        // A precision equal to the size adds nothing: size 10 with precision 10 sets the size
        // alone.
        if (def.Precision > 0 && def.Precision != def.Size)
            column->TypeName().SetPrecision(QString::number(def.Precision));
        if (sqliteDef && sqliteDef->Scale() > 0)
            column->TypeName().SetScale(QString::number(sqliteDef->Scale()));
        column->SetNotNull((def.Attributes & faRequired) != 0 || def.Required);
        create.ColumnDefs().Add(std::move(column));
    }
    // Reads the definitions without calling Update, so the caller's own entries are used. The
    // first primary one becomes the table's key, which SQLite requires for WITHOUT ROWID; further
    // primary ones are skipped here and in the index loop.
    for (int i = 0; i < FIndexDefs.Count(); ++i) {
        const TIndexDef& def = FIndexDefs[i];
        if (def.Options & ixPrimary) {
            create.SetPrimaryKeyConstraintName(def.Name);
            AddIndexColumns(def, create.PrimaryKeyColumns());
            break;
        }
    }
    create.SetWithoutRowid(FIsWithoutRowID);
    create.SetStrict(FIsStrict);
    QString script = create.Text() + u';';
    for (int i = 0; i < FIndexDefs.Count(); ++i) {
        const TIndexDef& def = FIndexDefs[i];
        if (def.Options & ixPrimary)
            continue;
        TCreateIndexStmt index;
        index.SetDatabaseName(schema);
        index.SetTableName(table);
        index.SetIndexName(def.Name);
        index.SetUnique((def.Options & ixUnique) != 0);
        AddIndexColumns(def, index.Columns());
        script += u"\r\n"_s + index.Text() + u';';
    }
    Database()->Execute(script);
    Initialize();
    // Marks the definitions as outdated, so that the next Update reads the indexes from the
    // created table.
    FIndexDefs.SetUpdated(false);
}
