/*
 * Makes the SQLite driver, database and query usable from scripts by declaring them to the script
 * compiler. Each declaration pairs a script signature with a lambda that fetches the native object
 * from the call, forwards to it and stores the result back in the call. Base classes and TField
 * are referred to by name, so the imports that declare them have to run first. The driver is
 * reached through a stateless handle object, while databases and queries are native objects made
 * by factories.
 */
#include "uPSI_SQLite.h"

#include "SQLite.h"
#include "Zel.Data.DB.h"
#include "Zel.Scripting.PasScript.Compiler.h"
#include "Zel.Scripting.PasScript.Imports.h"
#include "Zel.Scripting.PasScript.Runtime.h"

using namespace Qt::StringLiterals;

namespace {

// The script's handle on the process driver: one object for the whole
// process, which Free never frees (it is nobody's to free).
class TPsDriverHandle : public QObject
{
    Q_OBJECT
};

QObject* DriverHandle()
{
    static auto* handle = new TPsDriverHandle;
    return handle;
}

} // namespace

void TPSImport_SQLite::CompileImport(TPsCompiler& C)
{
    TPsClassDecl* driver = C.AddClass(u"TSQLiteDriver"_s, u"TObject"_s);
    // The handle holds no data: both accessors go to the process driver, so a file name set by one
    // script is what the next one reads.
    C.AddProperty(driver, u"FileName"_s, u"string"_s,
        [](TPsCall& c) {
            PsSelfObject(c);
            c.SetStr(SQLiteDriver()->FileName());
        },
        [](TPsCall& c) {
            PsSelfObject(c);
            SQLiteDriver()->SetFileName(c.Str(1));
        });

    TPsClassDecl* database = C.AddClass(u"TSQLiteDatabase"_s, u"TComponent"_s);
    TPsClass* databaseClass = C.ClassOf(database);
    databaseClass->Factory = [] { return new TSQLiteDatabase(nullptr); };
    // Captured by copy in the accessors below, which are called after this function has returned.
    // Argument 1 is the first script argument or, in a write accessor, the assigned value.
    auto db = [](const TPsCall& c) { return PsSelf<TSQLiteDatabase>(c); };
    C.AddMethod(database, u"Procedure CreateDatabase"_s, [db](TPsCall& c) { db(c)->CreateDatabase(); });
    C.AddMethod(database, u"Procedure Execute( SQL : string)"_s, [db](TPsCall& c) { db(c)->Execute(c.Str(1)); });
    C.AddProperty(database, u"Connected"_s, u"Boolean"_s, [db](TPsCall& c) { c.SetBool(db(c)->Connected()); },
        [db](TPsCall& c) { db(c)->SetConnected(c.Bool(1)); });
    C.AddProperty(database, u"FileName"_s, u"string"_s, [db](TPsCall& c) { c.SetStr(db(c)->FileName()); },
        [db](TPsCall& c) { db(c)->SetFileName(c.Str(1)); });
    C.AddProperty(database, u"InTransaction"_s, u"Boolean"_s,
        [db](TPsCall& c) {
            // Connected is tested first, so a closed database answers False without InTransaction
            // being asked.
            TSQLiteDatabase* d = db(c);
            c.SetBool(d->Connected() && d->InTransaction());
        },
        {});

    TPsClassDecl* query = C.AddClass(u"TSQLiteQuery"_s, u"TDataSet"_s);
    C.ClassOf(query)->Factory = [] { return new TSQLiteQuery(nullptr); };
    // Looked up once here and captured, so that returned fields carry the script class TField.
    const TPsClass* fieldClass = C.ClassNamed(u"TField"_s);
    auto q = [](const TPsCall& c) { return PsSelf<TSQLiteQuery>(c); };
    C.AddMethod(query, u"Function FieldByName( const Value : string) : TField"_s,
        [q, fieldClass](TPsCall& c) { c.Result = PsFieldValue(q(c)->FieldByName(c.Str(1)), fieldClass); });
    C.AddMethod(query, u"Function Fields( const Index : Integer) : TField"_s,
        [q, fieldClass](TPsCall& c) { c.Result = PsFieldValue(q(c)->Fields(int(c.Int(1))), fieldClass); });
    C.AddProperty(query, u"Database"_s, u"TSQLiteDatabase"_s,
        [q, databaseClass](TPsCall& c) { c.Result = PsObjectValue(q(c)->Database(), databaseClass); },
        [q](TPsCall& c) {
            // A nil object passes and detaches the query from its database. An object of another
            // class raises EInvalidCast before the query is changed.
            QObject* target = c.Object(1);
            auto* d = qobject_cast<TSQLiteDatabase*>(target);
            if (target && !d)
                throw EInvalidCast();
            q(c)->SetDatabase(d);
        });
    C.AddProperty(query, u"SQL"_s, u"string"_s, [q](TPsCall& c) { c.SetStr(q(c)->SQL()); },
        [q](TPsCall& c) { q(c)->SetSQL(c.Str(1)); });
    C.AddProperty(query, u"RecordCount"_s, u"Integer"_s, [q](TPsCall& c) { c.SetInt(q(c)->RecordCount()); }, {});
    C.AddProperty(query, u"RecNo"_s, u"Integer"_s, [q](TPsCall& c) { c.SetInt(q(c)->RecNo()); },
        [q](TPsCall& c) { q(c)->SetRecNo(int(c.Int(1))); });

    const TPsClass* driverClass = C.ClassOf(driver);
    // The script function returns the handle; the C++ function of the same name, which the
    // FileName accessors use, returns the real driver.
    C.AddFunction(u"Function SQLiteDriver : TSQLiteDriver"_s,
        [driverClass](TPsCall& c) { c.Result = PsObjectValue(DriverHandle(), driverClass); });
}

#include "uPSI_SQLite.moc"
