#include "Zel.SQLite3.QueryMetadata.h"

#include "Zel.Data.DB.h"
#include "Zel.Data.QuoteTools.h"

using namespace Qt::StringLiterals;

TCodeRedirect<bool(TQBSQLContext*, TQBMetadataContainer*, const TQBMetadataFilter&, const QString&)>
    LoadSQLiteObjectsHook(&LoadSQLiteObjectsFromSchema);

namespace {

// A text as an SQL string literal: the value can never become SQL.
QString Literal(const QString& Text)
{
    QString t = Text;
    // "it's" becomes 'it''s', so the quote does not end the literal.
    t.replace(u'\'', u"''"_s);
    return u'\'' + t + u'\'';
}

QString SchemaOf(const QString& Database)
{
    return Database.isEmpty() ? u"main"_s : UnquoteIdentifier(Database);
}

} // namespace

void TQBMetadataContainer::Add(const TQBMetadataObject& Object)
{
    FObjects.append(Object);
    FChanged = true;
    if (OnObjectAdded)
        OnObjectAdded(Object);
    // Within BeginUpdate and EndUpdate only OnObjectAdded runs per object; OnChanged waits for the
    // outermost end.
    if (FUpdates == 0 && OnChanged) {
        FChanged = false;
        OnChanged();
    }
}

void TQBMetadataContainer::EndUpdate()
{
    // Needs a BeginUpdate before it: a count of 2 drops to 1 silently, 1 drops to 0 and notifies,
    // even if nothing was added.
    if (--FUpdates == 0 && OnChanged) {
        FChanged = false;
        OnChanged();
    }
}

void TQBObjectsFetcher::Prepare()
{
    AllObjects = UserObjects + SystemObjects;
}

void TQBObjectsFetcher::LoadInto(TQBMetadataContainer& Container, const TQBMetadataFilter& Filter,
                                 const QString& Database, TQBObjectKind Kind)
{
    Prepare();
    // The mask is matched against the bare name, the container gets the name as listed, quotes
    // included.
    for (const QString& name : std::as_const(AllObjects))
        if (Filter.Accepts(UnquoteIdentifier(name)))
            Container.Add({Database, name, Kind, SystemObjects.contains(name)});
}

QStringList TQBBaseMetadataProvider::ReadValues(const QString& SQL)
{
    CheckConnection();
    std::unique_ptr<TDataSet> query = CreateQuery();
    PrepareQuery(query.get(), SQL);
    query->Open();
    QStringList values;
    while (!query->Eof()) {
        values << query->Fields()[0]->AsString();
        query->Next();
    }
    return values;
}

QStringList TQBBaseMetadataProvider::ReadColumns(const QString& Database, const QString& Name)
{
    return ReadValues(u"select name from pragma_table_xinfo(%1, %2) where hidden in (0, 2, 3) order by cid"_s.arg(
        Literal(UnquoteIdentifier(Name)), Literal(SchemaOf(Database))));
}

QList<TQBForeignKey> TQBBaseMetadataProvider::ReadForeignKeys(const QString& Database, const QString& Name)
{
    CheckConnection();
    std::unique_ptr<TDataSet> query = CreateQuery();
    // The column names are SQL keywords and need their quotes. Ordering by id, then seq keeps the
    // columns of a multi-column key together.
    PrepareQuery(query.get(), u"select \"from\", \"table\", \"to\" from pragma_foreign_key_list(%1, %2) order by id, seq"_s
                                  .arg(Literal(UnquoteIdentifier(Name)), Literal(SchemaOf(Database))));
    query->Open();
    QList<TQBForeignKey> keys;
    while (!query->Eof()) {
        keys.append({query->Fields()[0]->AsString(), query->Fields()[1]->AsString(), query->Fields()[2]->AsString()});
        query->Next();
    }
    return keys;
}

QStringList TQBBaseMetadataProvider::ReadQueryColumns(const QString& SQL)
{
    CheckConnection();
    std::unique_ptr<TDataSet> query = CreateQuery();
    // SQL must come without a closing semicolon, which would end the statement inside the
    // parentheses.
    PrepareQuery(query.get(), u"select * from ("_s + SQL + u") limit 0"_s);
    query->Open();
    QStringList names;
    for (int i = 0; i < query->FieldCount(); ++i)
        names << query->Fields()[i]->FieldName();
    return names;
}

QStringList TQBSyntaxProvider::Databases(TQBSQLContext* Context) const
{
    TQBBaseMetadataProvider* provider = Context ? Context->MetadataProvider : nullptr;
    if (!provider || !provider->Connected())
        return {DefaultDatabaseName(Context)};
    // temp holds nothing the builder offers
    return provider->ReadValues(u"select name from pragma_database_list where name <> 'temp' order by seq"_s);
}

bool TQBSyntaxProvider::LoadDatabaseObjects(TQBSQLContext* Context, TQBMetadataContainer* Container,
                                            const TQBMetadataFilter& Filter, const QString& Database) const
{
    return LoadSQLiteObjectsHook(Context, Container, Filter, Database);
}

namespace {
QList<const QMetaObject*>& ProviderClasses()
{
    // Built at first use, so a class can register from a static initialiser in whatever order
    // those run.
    static QList<const QMetaObject*> list;
    return list;
}
} // namespace

void RegisterMetadataProviderClass(const QMetaObject* Class)
{
    if (!ProviderClasses().contains(Class))
        ProviderClasses().append(Class);
}

QList<const QMetaObject*> MetadataProviderClasses()
{
    return ProviderClasses();
}

bool LoadSQLiteObjectsFromSchema(TQBSQLContext* Context, TQBMetadataContainer* Container,
                                 const TQBMetadataFilter& Filter, const QString& Database)
{
    if (!Context || !Context->MetadataProvider)
        return false;
    // Every failure turns into false; objects added before it stay in the container.
    try {
        const QString schema = QBQuoteName(SchemaOf(Database), TQBWriteOptions());
        for (TQBObjectKind kind : {qokTable, qokView}) {
            TQBObjectsFetcher fetcher;
            // An underscore is a wildcard in LIKE, hence the escape: "sqlite_sequence" is left
            // out, a table named "sqlitex1" is kept.
            fetcher.UserObjects = Context->MetadataProvider->ReadValues(
                u"select name from %1.sqlite_schema where type = %2 and name not like 'sqlite!_%' escape '!' order by name"_s
                    .arg(schema, Literal(kind == qokTable ? u"table"_s : u"view"_s)));
            QuoteIdentifierListIfNeeded(fetcher.UserObjects);
            fetcher.LoadInto(*Container, Filter, Database, kind);
        }
        return true;
    } catch (...) {
        return false;
    }
}

void TQBQuery::Edit(const std::function<void(TQueryModel&)>& Change)
{
    Change(FModel);
    // Counted before the signal, so a slot reading ChangeCount sees the new number.
    ++FChangeCount;
    emit Changed();
}

void TQBQuery::SetModel(const TQueryModel& Value)
{
    Edit([&](TQueryModel& m) { m = Value; });
}

TQBPlainTextSQLBuilder::TQBPlainTextSQLBuilder(QObject* parent) : QObject(parent) {}

void TQBPlainTextSQLBuilder::SetQuery(TQBQuery* Value)
{
    if (FQuery)
        disconnect(FQuery, nullptr, this, nullptr);
    FQuery = Value;
    if (Value)
        connect(Value, &TQBQuery::Changed, this, &TQBPlainTextSQLBuilder::Update);
    Update();
}

void TQBPlainTextSQLBuilder::Update()
{
    // The provider's quote pair replaces one set through Options.
    if (FSyntax) {
        FOptions.QuoteBegin = FSyntax->GetQuoteBegin();
        FOptions.QuoteEnd = FSyntax->GetQuoteEnd();
    }
    const QString sql = FQuery ? WriteQuerySQL(FQuery->Model(), FOptions) : QString();
    // Edits that leave the SQL alone, such as moving a source's box, are not announced.
    if (sql == FSQL)
        return;
    FSQL = sql;
    emit SQLUpdated();
}
