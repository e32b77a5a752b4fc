/*
 * Runs SQL text written by the caller as a dataset. The text is kept in FSQLText, while the base
 * holds the text really run, which PrepareOpen may extend by a WHERE for the current filter. A new
 * text goes through QueryChanged, which closes the dataset, rebuilds a SELECT's parameters and
 * drops the remembered answer about the WHERE. Before a statement runs, BindStatementParams fills
 * the parameters the caller left unset from the master record and binds the list.
 */
#include "Zel.SQLite3.Query.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Parser.h"
#include "Zel.SQLite3.SQLClasses.h"
#include "Zel.System.Classes.h"
#include "Zel.System.ResourceStrings.h"

using namespace Qt::StringLiterals;

ZEL_REGISTER_CLASS(TDLQuery)

namespace {

// A compound SELECT (after WITH too): an appended WHERE would filter its last arm alone.
bool IsCompoundSelect(const QString& text)
{
    const ISQLiteParserRef parser = TSQLiteParser::GetParser(text);
    const auto* select = dynamic_cast<const TSelectStmt*>(parser->GetMainStmt());
    return select && !select->CompoundSelectCores().IsEmpty();
}

} // namespace

TDLQuery::TDLQuery(QObject* owner) : TDLSQLDataSet(owner)
{
}

TDLQuery::~TDLQuery()
{
    // the links and the index definitions go after the close
    CloseForDestruction();
    FDataLink.SetDataSource(nullptr);
}

QStringList TDLQuery::SQL() const
{
    QString text = FSQLText;
    // SetSQL joins with CR LF but SetSQLText takes what it gets; folding both to LF first keeps a
    // stray CR off the line ends.
    text.replace(u"\r\n"_s, u"\n"_s);
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

void TDLQuery::SetSQL(const QStringList& value)
{
    SetSQLText(value.join(u"\r\n"_s));
}

void TDLQuery::SetSQLText(const QString& value)
{
    // Both texts are compared because an open with a filter leaves its WHERE in SQLStr; setting
    // the same text again then restores the plain one.
    if (value == FSQLText && value == SQLStr())
        return;
    FSQLText = value;
    QueryChanged();
}

void TDLQuery::QueryChanged()
{
    Close();
    if (Database() && Database()->IsSelectSQL(FSQLText)) {
        FParams.Clear();
        CreateParamsFromSQL(FSQLText);
    }
    DataEvent(dePropertyChange);
    // Goes through this class's own SetSQLStr, so the WHERE answer of the old text is forgotten.
    SetSQLStr(FSQLText);
}

void TDLQuery::CreateParamsFromSQL(const QString& text)
{
    if (Database())
        Database()->CreateParams(text, FParams);
}

void TDLQuery::SetDataSource(TDataSource* value)
{
    if (value && IsLinkedTo(value))
        throw Exception(LoadResString(u"Circular reference"_s));
    FDataLink.SetDataSource(value);
    FCanAddWhereClause.reset();
}

TParams& TDLQuery::Params()
{
    if (FParams.Count() == 0)
        CreateParamsFromSQL(FSQLText);
    return FParams;
}

void TDLQuery::SetParams(const TParams& value)
{
    TParams& own = Params();
    for (int i = 0; i < value.Count(); ++i) {
        // Unnamed entries match by position, named ones by name, and entries without a counterpart
        // are skipped.
        TParam* target = value[i].Name().isEmpty() ? (i < own.Count() ? &own[i] : nullptr)
                                                   : own.FindParam(value[i].Name());
        if (!target)
            continue;
        target->SetDataType(value[i].DataType());
        target->SetValue(value[i].Value());
        // Set last, so the flag ends as in the source whatever the two setters before it did.
        target->SetBound(value[i].Bound());
    }
}

TParam& TDLQuery::ParamByName(const QString& Value)
{
    TParam* param = Params().FindParam(Value);
    if (!param)
        throw EDatabaseError(LoadResString(u"Parameter '%s' not found"_s, {Value}), this);
    return *param;
}

void TDLQuery::ExecSQL()
{
    ExecuteStatements();
}

void TDLQuery::SetSQLStr(const QString& value)
{
    TDLSQLDataSet::SetSQLStr(value);
    FCanAddWhereClause.reset();
}

void TDLQuery::AssignMasterParams()
{
    if (TSQLiteParser::GetParser(FSQLText)->IsExplainSQL())
        return;
    TDataSet* master = FDataLink.DataSet();
    for (int i = 0; i < FParams.Count(); ++i) {
        TParam& param = FParams[i];
        if (master) {
            // A value the caller bound wins over the master's field.
            if (param.Bound())
                continue;
            QString name = param.Name();
            // The parameter ":id" reads the master's field "id".
            if (name.startsWith(u':'))
                name.remove(0, 1);
            FieldToParam(master->FieldByName(name), param);
            param.SetBound(false);   // the next call takes the master's value anew
        } else if (!param.Bound()) {
            throw Exception(LoadResString(u"Required param not set: "_s) + param.Name());
        }
    }
}

void TDLQuery::BindStatementParams(TSQLiteSQLHandle& handle)
{
    Params();
    // When the text as a whole gave no parameters, the statement about to run is asked for its
    // own.
    if (FParams.Count() == 0)
        CreateParamsFromSQL(handle.CurrentStatement());
    AssignMasterParams();
    if (Database())
        Database()->BindParams(&handle, &FParams);
}

TParams* TDLQuery::GetPagerParams()
{
    if (Params().Count() == 0)
        return nullptr;
    // An opened detail query reads with its master's current values.
    if (FDataLink.DataSet())
        AssignMasterParams();
    return &FParams;
}

bool TDLQuery::GetServerFilter() const
{
    // Tested before the remembered answer: the text may take a WHERE although this one filter
    // cannot be written as SQL.
    if (FFilterStaysInMemory)
        return false;
    if (FCanAddWhereClause)
        return *FCanAddWhereClause;
    TDLSQLiteDatabase* db = Database();
    if (!db) {
        FCanAddWhereClause = false;
        return false;
    }
    const QString text = FSQLText.trimmed();
    const qsizetype semicolon = text.indexOf(u';');
    // Only a semicolon at the very end is accepted. "select 1; select 2" is refused, and so is a
    // semicolon inside a string literal; such texts are filtered in memory.
    bool can = (semicolon < 0 || semicolon == text.size() - 1) && db->Connected() && !IsCompoundSelect(text);
    // The trial lets SQLite decide: "select * from t" still prepares with the WHERE behind it,
    // while a text that already has a WHERE fails.
    if (can)
        can = db->IsPreparableSQL(StripTrailingSemicolons(text) + u"\r\n"_s + u" WHERE 1=1"_s);
    FCanAddWhereClause = can;
    return can;
}

void TDLQuery::PrepareOpen()
{
    // Cleared before the test below, since GetServerFilter answers false while it is set.
    FFilterStaysInMemory = false;
    QString sql = FSQLText;
    if (Filtered() && !Filter().isEmpty() && GetServerFilter()) {
        const QString condition = Database()->FixFilterExpression(Filter(), *this);
        if (condition.isEmpty())
            FFilterStaysInMemory = true;   // every row would show: the loaded rows are filtered instead
        else
            sql = StripTrailingSemicolons(FSQLText) + u"\r\n"_s + u" WHERE "_s + condition;
    }
    // the base's setter: the text's own answer to the WHERE test stays
    TDLSQLDataSet::SetSQLStr(sql);
    TDLSQLDataSet::PrepareOpen();
}
