/*
 * Writes the change script of a virtual table in two halves that share one savepoint, so that rows
 * can be copied between them. GetSplitSQL picks the form: nothing, a plain rename, or a new table
 * with the old one moved aside; GetSQL joins the halves, and UpdateScript stores the whole, both
 * halves and the old table's temporary name on the destination. A null source means a new table,
 * which needs neither the move nor the drop.
 */
#include "Zel.SQLite3.Editor.VirtualTable.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.SQLGen.h"
#include "Zel.System.Application.h"
#include "Zel.System.Rtti.h"

using namespace Qt::StringLiterals;

ZEL_REGISTER_CLASS(TSQLiteVirtualTableEditor)

TSQLiteVirtualTableEditor::TSQLiteVirtualTableEditor(QObject* parent) : TSQLiteBaseEditor(parent) {}

TSQLiteVirtualTableEditor::~TSQLiteVirtualTableEditor()
{
    StopUpdates();
    ObserveDestination(FDestTableInfo, nullptr, u"TSQLiteVirtualTableInfo"_s,
                       u"TSQLiteVirtualTableEditor.SetDestTableInfo"_s);
}

void TSQLiteVirtualTableEditor::ObjectDestroyed(QObject* Obj)
{
    if (Obj == FSourceTableInfo)
        FSourceTableInfo = nullptr;
    // Not an else branch: the same object may be source and destination, and both pointers must
    // then be cleared.
    if (Obj == FDestTableInfo) {
        ForgetDestination(FDestTableInfo);
        FDestTableInfo = nullptr;
    }
}

void TSQLiteVirtualTableEditor::SetSourceTableInfo(TSQLiteVirtualTableInfo* value)
{
    if (FSourceTableInfo == value)
        return;
    if (FSourceTableInfo != FDestTableInfo)
        Unwatch(FSourceTableInfo);
    FSourceTableInfo = value;
    Watch(value);
    NotifyPropertyChanged(u"SourceTableInfo"_s);
}

void TSQLiteVirtualTableEditor::SetDestTableInfo(TSQLiteVirtualTableInfo* value)
{
    if (FDestTableInfo != value) {
        ObserveDestination(FDestTableInfo, value, u"TSQLiteVirtualTableInfo"_s,
                           u"TSQLiteVirtualTableEditor.SetDestTableInfo"_s);
        if (FDestTableInfo != FSourceTableInfo)
            Unwatch(FDestTableInfo);
        FDestTableInfo = value;
        Watch(value);
        NotifyPropertyChanged(u"DestTableInfo"_s);
    }
    RequestUpdate();
}

void TSQLiteVirtualTableEditor::Refresh()
{
    RequestUpdate();
}

TDLSQLiteDatabase* TSQLiteVirtualTableEditor::Connection() const
{
    // Null without a source, or when the source's owner is not a schema model. GetSplitSQL needs
    // the connection only to redefine an existing table, and throws there if it is null.
    auto* model = FSourceTableInfo ? qobject_cast<TDLSQLiteMetadata*>(FSourceTableInfo->Owner()) : nullptr;
    return model ? model->Database() : nullptr;
}

void TSQLiteVirtualTableEditor::GetSplitSQL(QStringList& SQL1, QStringList& SQL2, QString& SourceTableName)
{
    SourceTableName.clear();
    if (!FDestTableInfo)
        return;
    bool rename = false;
    bool definition = false;
    if (FSourceTableInfo) {
        QStringList names;
        ListChangedProperties(FSourceTableInfo, FDestTableInfo, names);
        rename = names.contains(u"TableName"_s);
        definition = names.contains(u"ModuleName"_s) || names.contains(u"ModuleArguments"_s);
        // With a source and no relevant difference both lists stay as they were, without even a
        // savepoint.
        if (!rename && !definition)
            return;
    }
    QString schema, name;
    SplitQualifiedName(FDestTableInfo->TableName(), schema, name);
    schema = SchemaOrMain(schema);
    SQL1.append(ScriptStatement(BuildSavepointSQL(kApplyDesignSavepoint)));
    // With only the name changed, say from a to b, SQL1 is the savepoint and the rename, SQL2 just
    // the release. A new name together with a new module or arguments goes on to the code below.
    if (FSourceTableInfo && rename && !definition) {
        SQL1.append(ScriptStatement(BuildVirtualTableRenameSQL(FSourceTableInfo, name)));
        SQL2.append(ScriptStatement(BuildReleaseSQL(kApplyDesignSavepoint)));
        return;
    }
    QString temp;
    if (FSourceTableInfo) {
        TDLSQLiteDatabase* connection = Connection();
        if (!connection)
            throw ECustomException(u"The table's database is not open."_s);
        // The new table may keep the old one's name, so the old one has to give it up before the
        // create statement runs.
        temp = connection->GetUniqueTableName(schema, kDesignTempTablePrefix);
        SQL1.append(ScriptStatement(BuildVirtualTableRenameSQL(FSourceTableInfo, temp)));
        SourceTableName = QualifyName(schema, temp);
    }
    SQL1.append(ScriptStatement(BuildCreateVirtualTableSQL(FDestTableInfo)));
    if (FSourceTableInfo) {
        SQL1.append(u"-- Prompt for column mapping and then copy data from old table\r\n"_s);
        SQL2.append(ScriptStatement(BuildDropTableSQL(schema, temp)));
    }
    // The savepoint opened in SQL1 is released only here, so it stays open during the copy. Both
    // halves must therefore run in order on the same connection.
    SQL2.append(ScriptStatement(BuildReleaseSQL(kApplyDesignSavepoint)));
}

void TSQLiteVirtualTableEditor::GetSQL(QStringList& SQL)
{
    if (!FDestTableInfo)
        return;
    QStringList second;
    QString sourceName;
    GetSplitSQL(SQL, second, sourceName);
    SQL.append(second);
}

void TSQLiteVirtualTableEditor::UpdateScript()
{
    if (FDestTableInfo) {
        try {
            QStringList whole, first, second;
            QString sourceName;
            GetSQL(whole);
            // This second call asks for a temporary name again; the name stored below is the one
            // used in the two halves.
            GetSplitSQL(first, second, sourceName);
            // The setters start only once all the texts are built, so an exception while building
            // leaves the stored scripts and old table name unchanged.
            FDestTableInfo->SetChangeScript(whole.join(QString()));
            FDestTableInfo->SetChangeScript1(first.join(QString()));
            FDestTableInfo->SetChangeScript2(second.join(QString()));
            FDestTableInfo->SetOldTableName(sourceName);
        } catch (...) {
            HandleApplicationException();
            return;
        }
    }
    SetModified(FDestTableInfo && (!FSourceTableInfo || !SameObjects(FSourceTableInfo, FDestTableInfo)));
}
