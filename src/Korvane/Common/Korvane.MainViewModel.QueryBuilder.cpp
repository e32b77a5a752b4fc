// The main view model's query builder commands: its layout loaded from and
// saved to a file, a SELECT of the SQL tab sent to the builder, and the
// builder's SQL put into an SQL tab (and run there).
#include "Korvane.MainViewModel.h"

#include "Korvane.QueryBuilderViewModel.h"
#include "Korvane.SQLViewModel.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Parser.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"

using namespace Qt::StringLiterals;

void TKorvaneMainViewModel::acLoadLayoutExecute(QObject*)
{
    if (auto* builder = qobject_cast<TKorvaneQueryBuilderViewModel*>(
            ShowViewModel(&TKorvaneQueryBuilderViewModel::staticMetaObject)))
        builder->Load(QString());
}

void TKorvaneMainViewModel::acSaveLayoutExecute(QObject*)
{
    if (auto* builder = qobject_cast<TKorvaneQueryBuilderViewModel*>(
            ShowViewModel(&TKorvaneQueryBuilderViewModel::staticMetaObject)))
        builder->Save(QString());
}

void TKorvaneMainViewModel::acLoadIntoSQLBuilderExecute(QObject*)
{
    TKorvaneSQLViewModel* tab = SelectedSQLTab();
    if (!tab)
        return;
    const QString statement = tab->GetCurrentSQLStatement();
    if (statement.trimmed().isEmpty())
        return;
    {
        TSQLiteParser parser;
        parser.SetSQL(statement);
        // a WITH statement is scWith: the builder holds plain SELECTs only
        if (parser.GetSQLCommand() != scSelect)
            throw Exception(LoadResString(u"Not a valid SELECT SQL"_s));
    }
    // The statement itself must prepare: it is what the builder receives.
    if (TDLSQLiteDatabase* db = CurrentDatabase())
        db->CheckValidSQL(statement);
    TViewModel* builder = FindViewModel(&TKorvaneQueryBuilderViewModel::staticMetaObject);
    if (!builder)
        return;
    if (OnLoadIntoSQLBuilder)
        OnLoadIntoSQLBuilder(this, statement);
    builder->SetSelected(true);
}

void TKorvaneMainViewModel::BuildSQL()
{
    auto* builder = qobject_cast<TKorvaneQueryBuilderViewModel*>(FSelectedViewModel.data());
    if (!builder)
        return;
    const QString sql = builder->SQL();
    if (TKorvaneSQLViewModel* tab = GetEmptySQLTab())
        tab->SetSQL(sql);
}

void TKorvaneMainViewModel::acBuildSQLExecute(QObject*)
{
    BuildSQL();
}

void TKorvaneMainViewModel::acBuildAndExecuteSQLExecute(QObject*)
{
    BuildSQL();
    ForSelectedSQLTab(&TKorvaneSQLViewModel::ExecuteSQL);
}
