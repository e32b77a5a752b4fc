/*
 * Gathers errors and warnings about an edited table, its indexes and its triggers. Blank names,
 * missing parts and name clashes become errors. The SQL that the builders generate is put to the
 * connection, and what it refuses becomes a warning. Both kinds of question, whether a text
 * compiles and whether a name exists, go through gProbeCache while a TDesignProbeScope lives and
 * straight to the connection otherwise. CheckTableObjects does not run CheckObjectNames, so a
 * caller that wants the clash checks has to call both.
 */
#include "Zel.SQLite3.DesignValidation.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.SQLite3.SQLGen.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QSet>

using namespace Qt::StringLiterals;

namespace {

// The cache of the validation running on this (the main) thread.
TDesignProbeCache* gProbeCache = nullptr;

// Has no test for a null or closed database, unlike SyntaxProblem, so callers must return early in
// that case, as CheckObjectNames does.
bool Exists(TDLSQLiteDatabase* Database, const QString& Name)
{
    return gProbeCache ? gProbeCache->ObjectExists(Database, Name) : Database->ObjectExists(Name);
}

bool IsBlank(const QString& Text)
{
    return Text.trimmed().isEmpty();
}

bool IsOpen(TDLSQLiteDatabase* Database)
{
    return Database && Database->Connected();
}

// Every line of a nested check, behind "<Kind> <name>: ".
void AddPrefixed(QStringList& Target, const QString& Format, const QString& Name, const QStringList& Lines)
{
    for (const QString& line : Lines)
        Target.append(LoadResString(Format, {Name, line}));
}

// A name as compared: its object part, letter case folded. A table of
// many indexes and triggers compares each name with every other one, so
// the names are keyed once instead of compared pairwise.
QString NameKey(const QString& Name)
{
    // With the schema split off, main.IX_A and ix_a both give the key ix_a.
    QString schema, object;
    SplitQualifiedName(Name, schema, object);
    return object.toLower();
}

} // namespace

const QStringList& StrictTypeNames()
{
    static const QStringList names {u"ANY"_s, u"BLOB"_s, u"INT"_s, u"INTEGER"_s, u"REAL"_s, u"TEXT"_s};
    return names;
}

QString StrictTypeNameList()
{
    return StrictTypeNames().join(u", "_s);
}

void AddUniqueLine(QStringList& List, const QString& Line)
{
    if (!List.contains(Line, Qt::CaseInsensitive))
        List.append(Line);
}

QObject* FindAncestorOfClass(QObject* Item, TClass Cls, TDLSQLiteMetadata* Fallback)
{
    QObject* current = Item;
    // Item itself is tested first, so an object that already is a Cls is its own answer. Fallback
    // goes through the same test when its turn comes, and a null Fallback ends the walk.
    while (current && !current->metaObject()->inherits(Cls)) {
        // The ownerless table has to be caught before the general step to the owner, which would
        // end the walk instead of going on with Fallback.
        auto* table = qobject_cast<TSQLiteTableInfo*>(current);
        if (table && !table->Owner())
            current = Fallback;
        else if (auto* item = qobject_cast<TCloneableItem*>(current))
            current = item->Owner();
        else
            current = nullptr;
    }
    return current;
}

TDLSQLiteDatabase* DatabaseOfItem(QObject* Item, TDLSQLiteMetadata* Fallback)
{
    auto* model = FindAncestor<TDLSQLiteMetadata>(Item, Fallback);
    return model ? model->Database() : nullptr;
}

void TDesignProbeCache::Revalidate(TDLSQLiteDatabase* Database)
{
    // A null or closed database counts as an empty version, so answers obtained while it was open
    // are dropped once it is closed.
    const QString version = IsOpen(Database) ? Database->CurrentSchemaVersion() : QString();
    // FDatabase is a QPointer and turns null when the database is destroyed, so a new database at
    // the same address does not inherit the old answers.
    if (FDatabase == Database && FSchemaVersion == version)
        return;
    FDatabase = Database;
    FSchemaVersion = version;
    FProblems.clear();
    FObjects.clear();
}

QString TDesignProbeCache::SyntaxProblem(TDLSQLiteDatabase* Database, const QString& SQL)
{
    // The hash is keyed by the text alone, so another database is asked directly and its answer is
    // not stored.
    if (Database != FDatabase)
        return Database->SyntaxErrorMessage(SQL);
    auto found = FProblems.constFind(SQL);
    // An empty message is stored as well, which spares texts that compile from being prepared
    // again.
    if (found == FProblems.cend())
        found = FProblems.insert(SQL, Database->SyntaxErrorMessage(SQL));
    return *found;
}

bool TDesignProbeCache::ObjectExists(TDLSQLiteDatabase* Database, const QString& Name)
{
    if (Database != FDatabase)
        return Database->ObjectExists(Name);
    // Names are keyed exactly as written, so two spellings of one name take two entries. A false
    // answer is kept like a true one.
    auto found = FObjects.constFind(Name);
    if (found == FObjects.cend())
        found = FObjects.insert(Name, Database->ObjectExists(Name));
    return *found;
}

// The previous cache is saved before the body replaces it, so scopes can nest but must end in
// reverse order. Cache has to outlive the scope, because the global keeps only its address.
TDesignProbeScope::TDesignProbeScope(TDesignProbeCache& Cache, TDLSQLiteDatabase* Database) : FPrevious(gProbeCache)
{
    Cache.Revalidate(Database);
    gProbeCache = &Cache;
}

TDesignProbeScope::~TDesignProbeScope()
{
    gProbeCache = FPrevious;
}

QString SyntaxProblem(TDLSQLiteDatabase* Database, const QString& SQL)
{
    if (!IsOpen(Database) || IsBlank(SQL))
        return {};
    return gProbeCache ? gProbeCache->SyntaxProblem(Database, SQL) : Database->SyntaxErrorMessage(SQL);
}

QString ExpressionSyntaxProblem(TDLSQLiteDatabase* Database, const QString& Expression)
{
    // This test cannot be left to SyntaxProblem: with "SELECT " in front the text is no longer
    // blank, and an absent clause would be reported as a syntax error.
    if (IsBlank(Expression))
        return {};
    return SyntaxProblem(Database, u"SELECT "_s + Expression);
}

void CheckIndex(TDLSQLiteDatabase* Database, const TSQLiteTableInfo* Table, const TSQLiteIndexInfo* Index,
                QStringList& Errors, QStringList& Warnings)
{
    if (IsBlank(Index->IndexName()))
        Errors.append(LoadResString(u"Index name is blank."_s));
    const bool hasColumns = Index->IndexFields()->Count() > 0;
    if (!hasColumns)
        Errors.append(LoadResString(u"Index has no columns."_s));
    // The clause is probed alone first, so that its message can be labelled. The whole statement
    // is tried only when the clause passes, otherwise one mistake would be reported twice.
    const QString where = ExpressionSyntaxProblem(Database, Index->Where());
    if (!where.isEmpty())
        Warnings.append(LoadResString(u"WHERE Clause: %s"_s, {where}));
    else if (Table && hasColumns) {
        const QString problem = SyntaxProblem(Database, BuildCreateIndexSQL(Table, Index));
        if (!problem.isEmpty())
            Warnings.append(problem);
    }
}

void CheckTrigger(TDLSQLiteDatabase* Database, const QObject* Owner, const TSQLiteTriggerInfo* Trigger,
                  QStringList& Errors, QStringList& Warnings)
{
    if (IsBlank(Trigger->TriggerName()))
        Errors.append(LoadResString(u"Trigger name is blank."_s));
    if (IsBlank(Trigger->DatabaseEvent()))
        Errors.append(LoadResString(u"Trigger has no database event."_s));
    const bool hasBody = !IsBlank(Trigger->TriggerBody());
    if (!hasBody)
        Errors.append(LoadResString(u"Trigger body is empty."_s));
    const QString when = ExpressionSyntaxProblem(Database, Trigger->WhenExpression());
    if (!when.isEmpty()) {
        Warnings.append(LoadResString(u"WHEN Expression: %s"_s, {when}));
        // The full trigger text contains the same expression and would only repeat this problem.
        return;
    }
    if (!hasBody)
        return;
    // Stays empty when Owner is neither a table nor a view. SyntaxProblem answers a blank text
    // with no message, so such a trigger gets no warning here.
    QString sql;
    if (auto* table = qobject_cast<const TSQLiteTableInfo*>(Owner))
        sql = BuildTableTriggerSQL(table, Trigger);
    else if (auto* view = qobject_cast<const TSQLiteViewInfo*>(Owner))
        sql = BuildViewTriggerSQL(view, Trigger);
    const QString problem = SyntaxProblem(Database, sql);
    if (!problem.isEmpty())
        Warnings.append(problem);
}

void CheckObjectNames(TDLSQLiteDatabase* Database, const TSQLiteTableInfo* Table, QStringList& Errors)
{
    // Indexes come before triggers, so a name shared by both is reported in the index's spelling.
    // With IX_A, ix_a and Ix_A the two later names both report IX_A, and AddUniqueLine keeps one
    // line.
    QStringList names;
    for (const TBaseIndexInfo* index : *Table->Indexes())
        names.append(index->IndexName());
    for (const TBaseTriggerInfo* trigger : *Table->Triggers())
        names.append(trigger->TriggerName());
    // each clash is named by its first name
    QHash<QString, QString> first;
    for (const QString& objectName : std::as_const(names)) {
        if (IsBlank(objectName))
            continue;
        const QString key = NameKey(objectName);
        const auto found = first.constFind(key);
        if (found == first.cend())
            first.insert(key, objectName);
        else
            AddUniqueLine(Errors, LoadResString(u"More than one index or trigger here is named %s."_s, {*found}));
    }

    if (!IsOpen(Database))
        return;
    QString schema, name;
    SplitQualifiedName(Table->TableName(), schema, name);
    if (IsBlank(name))
        return;
    const QString loadedName = Table->OriginalName();
    // A table that keeps its loaded name naturally finds itself in the database, so only a
    // differing name can be a clash.
    if (!SameObjectName(name, loadedName, false) && Exists(Database, QualifyName(schema, name))) {
        AddUniqueLine(Errors, LoadResString(u"The database already has an object named %s."_s, {name}));
        return;
    }
    // A rename has not reached the database yet. For a table loaded as Orders and edited to Sales,
    // the stored indexes and triggers are still found under Orders.
    if (!IsBlank(loadedName))
        name = loadedName;
    const QString storedName = QualifyName(schema, name);
    if (!Exists(Database, storedName))
        return;
    QStringList stored;
    Database->GetIndexNames(storedName, stored);
    QStringList triggers;
    Database->GetTriggerNames(storedName, triggers);
    stored += triggers;
    // Names this table already holds in the database exist because of the table itself and must
    // not count as clashes.
    QSet<QString> own;
    for (const QString& ownName : std::as_const(stored))
        own.insert(NameKey(ownName));
    for (const QString& objectName : std::as_const(names)) {
        if (IsBlank(objectName) || own.contains(NameKey(objectName)))
            continue;
        // The name is looked up in the table's schema, because an index or trigger there shares
        // that schema's names and not those of another attached database.
        if (Exists(Database, QualifyName(schema, objectName)))
            AddUniqueLine(Errors, LoadResString(u"The database already has an object named %s."_s, {objectName}));
    }
}

void CheckTableObjects(TDLSQLiteDatabase* Database, const TSQLiteTableInfo* Table, QStringList& Errors,
                       QStringList& Warnings)
{
    const QString problem = SyntaxProblem(Database, BuildCreateTableSQL(Table, false));
    if (!problem.isEmpty())
        Warnings.append(problem);
    for (const TBaseIndexInfo* item : *Table->Indexes()) {
        // The cast is unchecked, so the table's list must hold nothing but TSQLiteIndexInfo items.
        auto* index = static_cast<const TSQLiteIndexInfo*>(item);
        // Fresh lists for each index keep the prefix off lines that are already in Errors and
        // Warnings.
        QStringList errors, warnings;
        CheckIndex(Database, Table, index, errors, warnings);
        AddPrefixed(Errors, u"Index %s: %s"_s, index->IndexName(), errors);
        AddPrefixed(Warnings, u"Index %s: %s"_s, index->IndexName(), warnings);
    }
    for (const TBaseTriggerInfo* item : *Table->Triggers()) {
        auto* trigger = static_cast<const TSQLiteTriggerInfo*>(item);
        QStringList errors, warnings;
        CheckTrigger(Database, Table, trigger, errors, warnings);
        AddPrefixed(Errors, u"Trigger %s: %s"_s, trigger->TriggerName(), errors);
        AddPrefixed(Warnings, u"Trigger %s: %s"_s, trigger->TriggerName(), warnings);
    }
}
