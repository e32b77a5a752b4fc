/*
 * Gives Lua scripts tables that stand for connections, data sets and fields, with native functions
 * as their methods. The Push functions store an object's address and a number in a table; a method
 * called on that table turns the pair back into a live object through TLuaBindingState, calls it
 * and pushes the result. DoRun makes that state anew for a run and drops it when the run ends, so
 * numbers mean nothing beyond one run. RegisterFunctions installs the global functions and the two
 * class tables from which scripts make their own queries and connections.
 */
#include "Zel.Scripting.Lua.Ext.h"

#include "SQLiteAdapter.h"
#include "Zel.Data.DB.h"
#include "Zel.LuaUtils.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.SQLite3.SQLDataSet.h"
#include "Zel.Scripting.Ext.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QPointer>

#include <map>
#include <new>
#include <unordered_map>
#include <vector>

using namespace Qt::StringLiterals;

// The run's side of the object tables: a table names its object by an
// address and a number; the number leads here, to a watch on the object, so
// a handle is only followed while the object it was made for still lives.
class TLuaBindingState
{
public:
    // Follows a data set's opening and closing: each change gives its fields
    // a new generation, and field tables of an older one are released.
    class TFieldsWatch : public TDataLink
    {
    public:
        TFieldsWatch(TLuaBindingState& state, TDataSet* dataSet) : FState(state)
        {
            // Numbered before attaching, so the watch has a generation of its own whether or not
            // SetDataSet reports a change.
            Generation = ++FState.FGenerations;
            SetDataSet(dataSet);
        }
        quint64 Generation = 0;

    protected:
        void ActiveChanged() override { Generation = ++FState.FGenerations; }

    private:
        TLuaBindingState& FState;
    };

    // The number of the watch on object, made on first use (1 and up).
    lua_Integer RefOf(QObject* object)
    {
        // An address can be reused after its object is freed, so the entry counts only if its slot
        // still holds this object. If object 1 dies and another appears at its address, the slot
        // reads nullptr and the newcomer gets number 2, while number 1 stays dead for good.
        const auto found = FObjectIds.find(object);
        if (found != FObjectIds.end() && FObjects[std::size_t(found->second - 1)] == object)
            return found->second;
        FObjects.emplace_back(object);
        // Slots are only ever appended, so the new size is the number and the slot is the number
        // less 1.
        const lua_Integer id = lua_Integer(FObjects.size());
        FObjectIds[object] = id;
        return id;
    }
    // The live object of that number; nullptr for a freed one or a number never given.
    QObject* ObjectOf(lua_Integer id) const
    {
        // The number comes from a script's table, where a missing one reads as 0, so its range is
        // tested before 1 is subtracted.
        return id >= 1 && id <= lua_Integer(FObjects.size()) ? FObjects[std::size_t(id - 1)].data() : nullptr;
    }

    lua_Integer FieldRefOf(TField* field)
    {
        TDataSet* dataSet = field->DataSet();
        // WatchOf comes first because it may make the watch; the generation noted here is the one
        // FieldOf compares later.
        const quint64 generation = WatchOf(dataSet).Generation;
        // The generation is part of the key, so a field made at the same address after a reopening
        // gets a number of its own.
        const auto key = std::make_pair(static_cast<const TField*>(field), generation);
        if (const auto found = FFieldIds.find(key); found != FFieldIds.end())
            return found->second;
        FFields.push_back({QPointer<TDataSet>(dataSet), field, generation});
        const lua_Integer id = lua_Integer(FFields.size());
        FFieldIds[key] = id;
        return id;
    }
    // The field of that number while its data set lives and keeps the same fields.
    TField* FieldOf(lua_Integer id)
    {
        if (id < 1 || id > lua_Integer(FFields.size()))
            return nullptr;
        const TFieldRef& ref = FFields[std::size_t(id - 1)];
        TDataSet* dataSet = ref.DataSet.data();
        if (!dataSet)
            return nullptr;
        // The stored field pointer is given out only if the set's current watch still has the
        // generation noted with it. A field numbered under generation 1 is refused once a change
        // has moved the watch to 2, even if a new field has the same address.
        const auto watch = FWatches.find(dataSet);
        if (watch == FWatches.end() || watch->second->DataSet() != dataSet || watch->second->Generation != ref.Generation)
            return nullptr;
        return ref.Field;
    }

private:
    struct TFieldRef
    {
        QPointer<TDataSet> DataSet;
        // A plain pointer that may outlive its field; it must not be followed before DataSet and
        // Generation have been checked, as FieldOf does.
        TField* Field;
        quint64 Generation;
    };

    TFieldsWatch& WatchOf(TDataSet* dataSet)
    {
        // Indexing adds an empty entry for a set not seen before, which the test below then fills.
        std::unique_ptr<TFieldsWatch>& watch = FWatches[dataSet];
        // A watch whose set went away stands for nobody: another set now lives there.
        if (!watch || watch->DataSet() != dataSet)
            watch = std::make_unique<TFieldsWatch>(*this, dataSet);
        return *watch;
    }

    // Generations count for the whole run, so a watch made later for another
    // set at a reused address never repeats an older one's number.
    quint64 FGenerations = 0;
    std::vector<QPointer<QObject>> FObjects;
    std::unordered_map<const QObject*, lua_Integer> FObjectIds;
    std::vector<TFieldRef> FFields;
    std::map<std::pair<const TField*, quint64>, lua_Integer> FFieldIds;
    // Declared last and so destroyed first, while the generation counter that the watches refer to
    // still exists.
    std::unordered_map<const TDataSet*, std::unique_ptr<TFieldsWatch>> FWatches;
};

namespace {

constexpr const char* kUnit = "Zel.Scripting.Lua.Ext";
// Keys inside the script's tables: the handle keys hold an address, the ref keys a number.
// Connections and data sets share kObjectRef because RefOf numbers both in one sequence; fields
// are numbered separately.
constexpr const char* kDatabaseHandle = "Lua_DB_DatabaseHandle";
constexpr const char* kDatasetHandle = "Lua_DB_DatasetHandle";
constexpr const char* kFieldHandle = "Lua_DB_FieldHandle";
constexpr const char* kObjectRef = "Lua_DB_ObjectRef";
constexpr const char* kFieldRef = "Lua_DB_FieldRef";
// Names of the global functions that build the class tables. CreateGlobalObject writes them into
// Lua source, so they must be valid identifiers and can't begin with a digit.
constexpr const char* kQueryFactory = "A40C48B6F2F445E2BA2CDE1003049DA0";
constexpr const char* kDatabaseFactory = "A364764EC2F34D418723706DDF52400E";

constexpr const char* kUnassignedDatabase = "Unassigned database";
constexpr const char* kUnassignedDataSet = "Unassigned DataSet";
constexpr const char* kUnassignedDataSetObject = "Unassigned dataset object";
constexpr const char* kUnassignedField = "Unassigned field";

struct TMethod
{
    const char* Name;
    TLuaNativeFunction Function;
};

// Does not return, so callers use a pointer right after checking it, without an else branch.
[[noreturn]] void Fail(const char* text)
{
    throw EAssertionFailed(LoadResString(QString::fromLatin1(text)), kUnit);
}

void CheckArgs(lua_State* L, int least, int most)
{
    // The stack top equals the argument count only until something is pushed, so this check comes
    // first in a method. The table before a colon counts too: db:execute(sql) has 2 arguments, and
    // bounds of 1 and 2 admit both x:visible() and x:visible(v).
    const int count = lua_gettop(L);
    if (count < least || count > most)
        Fail("Parameter mismatch");
}

TScriptEngine& Engine()
{
    TScriptEngine* engine = TScriptEngine::GetRunningInstance();
    if (!engine)
        Fail("No script is running");
    return *engine;
}

TLuaBindingState& State()
{
    // The state exists only while DoRun is active, so a call at any other time raises here instead
    // of following a null pointer.
    auto* engine = qobject_cast<TLuaScriptEngineExt*>(&Engine());
    if (!engine || !engine->BindingState())
        Fail("No script is running");
    return *engine->BindingState();
}

lua_Integer IntegerField(lua_State* L, int index, const char* name)
{
    LuaGetField(L, index, name);
    // Anything but an integer reads as 0, which is never given out as a number and so leads to no
    // object.
    const lua_Integer value = lua_isinteger(L, -1) ? lua_tointeger(L, -1) : 0;
    LuaPop(L, 1);
    return value;
}

// Whether the table at index was made for object, which still lives.
bool StandsFor(lua_State* L, int index, const char* handleKey, const QObject* object)
{
    // The address alone is not enough: a table left from a freed object would match a new one at
    // the same address. Its old number then leads to nullptr, and the second test fails.
    return LuaGetPointerField(L, index, handleKey) == object
        && State().ObjectOf(IntegerField(L, index, kObjectRef)) == object;
}

// The live object the table at index stands for; nullptr for a null handle.
// A handle whose object went away, or that the table's watch does not
// vouch for, raises the unassigned text.
QObject* ObjectAt(lua_State* L, int index, const char* handleKey, const char* unassigned)
{
    void* handle = LuaGetPointerField(L, index, handleKey);
    if (!handle)
        return nullptr;
    QObject* object = State().ObjectOf(IntegerField(L, index, kObjectRef));
    // The handle is only compared, never followed. PushObject stored it as a QObject pointer, so
    // it is compared as one; a different pointer type could give a different address for the same
    // object.
    if (object != handle)
        Fail(unassigned);
    return object;
}

TDLSQLiteDatabase* DatabaseArg(lua_State* L, int least, int most, const char* unassigned = kUnassignedDatabase)
{
    // Argument 1 is the table the method was called on. A null handle and an object of another
    // class both end in the same unassigned text, so callers get a usable connection or an
    // exception.
    CheckArgs(L, least, most);
    auto* db = qobject_cast<TDLSQLiteDatabase*>(ObjectAt(L, 1, kDatabaseHandle, unassigned));
    if (!db)
        Fail(unassigned);
    return db;
}

TDataSet* DataSetArg(lua_State* L, int least, int most, const char* unassigned = kUnassignedDataSet)
{
    CheckArgs(L, least, most);
    auto* dataSet = qobject_cast<TDataSet*>(ObjectAt(L, 1, kDatasetHandle, unassigned));
    if (!dataSet)
        Fail(unassigned);
    return dataSet;
}

TField* FieldArg(lua_State* L, int least, int most)
{
    CheckArgs(L, least, most);
    void* handle = LuaGetPointerField(L, 1, kFieldHandle);
    // Unlike ObjectAt, a null handle raises here: it marks the table getfield returns when there
    // is no such field.
    if (!handle)
        Fail(kUnassignedField);
    TField* field = State().FieldOf(IntegerField(L, 1, kFieldRef));
    if (field != handle)
        Fail(kUnassignedField);
    return field;
}

void PushDatabase(lua_State* L, TDLSQLiteDatabase* db);
void PushDataSet(lua_State* L, TDataSet* dataSet);

// Pushes the one table of object, made with the methods when there is none
// yet (or the one remembered stands for an object that went away).
void PushObject(lua_State* L, QObject* object, const char* handleKey, const TMethod* methods, std::size_t count)
{
    // FindWrapper leaves the table it finds on the stack, so returning at once hands the script
    // the same table as before, and two requests for one object compare equal in Lua.
    if (object && FindWrapper(L, object)) {
        if (StandsFor(L, -1, handleKey, object))
            return;
        // Removes the outdated table, so that only the new one is left as the result.
        LuaPop(L, 1);
    }
    lua_newtable(L);
    LuaSetPointer(L, -1, handleKey, object);
    // A null object still gets a table with all the methods, but no number, and it is not
    // remembered. Methods that need the object then raise the unassigned text.
    if (object) {
        lua_pushstring(L, kObjectRef);
        lua_pushinteger(L, State().RefOf(object));
        // Key and value lie on top of the table, which puts it at -3; the call pops both and
        // leaves the table at -1 for the steps below.
        lua_settable(L, -3);
    }
    for (std::size_t i = 0; i < count; ++i)
        LuaSetFunction(L, -1, methods[i].Name, methods[i].Function);
    if (object)
        RememberWrapper(L, object);
}

// free: only what this run made is freed; the table loses its methods either way.
void FreeObject(lua_State* L, QObject* object)
{
    // The object leaves the engine's list before it is deleted. One that came from the host is not
    // on the list and stays alive; only its table is given up.
    if (Engine().RemoveCreatedObject(object))
        delete object;
    // After a delete above, object is a bare address here and must not be followed.
    ForgetWrapper(L, object);
    // Index 1 is the table that free was called on, so FreeObject can only be used from a method
    // with that table as its first argument. Emptying it also affects every other script variable
    // that holds the same table.
    ClearTable(L, 1);
}

// --- connections ---------------------------------------------------------

int DbExecute(lua_State* L)
{
    TDLSQLiteDatabase* db = DatabaseArg(L, 2, 2);
    db->Execute(LuaToText(L, 2));
    // A native function returns how many results it left on the stack; 0 gives the script no
    // value.
    return 0;
}

int DbBeginTransaction(lua_State* L)
{
    DatabaseArg(L, 1, 1)->BeginTransaction();
    return 0;
}

int DbCommit(lua_State* L)
{
    DatabaseArg(L, 1, 1)->Commit();
    return 0;
}

int DbRollback(lua_State* L)
{
    DatabaseArg(L, 1, 1)->Rollback();
    return 0;
}

int DbInTransaction(lua_State* L)
{
    LuaPushBoolean(L, DatabaseArg(L, 1, 1)->InTransaction());
    return 1;
}

int DbFileName(lua_State* L)
{
    TDLSQLiteDatabase* db = DatabaseArg(L, 1, 2);
    // Getter and setter in one, as in the other methods that take 1 or 2 arguments: a second
    // argument is stored first, then the property is read back, so the script sees what the object
    // holds and not what it passed.
    if (lua_gettop(L) == 2)
        db->SetFileName(LuaToText(L, 2));
    LuaPushText(L, db->FileName());
    return 1;
}

int DbConnected(lua_State* L)
{
    TDLSQLiteDatabase* db = DatabaseArg(L, 1, 2);
    if (lua_gettop(L) == 2)
        db->SetConnected(LuaToBoolean(L, 2));
    LuaPushBoolean(L, db->Connected());
    return 1;
}

int DbOpen(lua_State* L)
{
    // Does the same as connected(true), but returns nothing.
    DatabaseArg(L, 1, 1)->SetConnected(true);
    return 0;
}

int DbClose(lua_State* L)
{
    DatabaseArg(L, 1, 1)->SetConnected(false);
    return 0;
}

int DbFree(lua_State* L)
{
    // DatabaseArg raises for a null handle, so FreeObject never gets a null object.
    FreeObject(L, DatabaseArg(L, 1, 1, "Unassigned Database"));
    return 0;
}

// PushObject copies these entries into each new table, so a row added here is all it takes to
// publish another method.
constexpr TMethod kDatabaseMethods[] = {
    {"filename", &DbFileName}, {"connected", &DbConnected}, {"open", &DbOpen}, {"close", &DbClose},
    {"execute", &DbExecute}, {"begintransaction", &DbBeginTransaction}, {"commit", &DbCommit},
    {"rollback", &DbRollback}, {"intransaction", &DbInTransaction}, {"free", &DbFree},
};

void PushDatabase(lua_State* L, TDLSQLiteDatabase* db)
{
    PushObject(L, db, kDatabaseHandle, kDatabaseMethods, std::size(kDatabaseMethods));
}

// --- fields --------------------------------------------------------------

int FieldName(lua_State* L)
{
    LuaPushText(L, FieldArg(L, 1, 1)->DisplayName());
    return 1;
}

int FieldValue(lua_State* L)
{
    // Serves both value and asstring: the content passes as text either way, and a script that
    // wants a number uses asfloat.
    TField* field = FieldArg(L, 1, 2);
    if (lua_gettop(L) == 2)
        field->SetAsString(LuaToText(L, 2));
    LuaPushText(L, field->AsString());
    return 1;
}

int FieldAsFloat(lua_State* L)
{
    TField* field = FieldArg(L, 1, 2);
    // lua_tonumber also converts numeric text and gives 0 for what it can't convert: "2.5" stores
    // 2.5, "abc" stores 0.
    if (lua_gettop(L) == 2)
        field->SetAsFloat(double(lua_tonumber(L, 2)));
    lua_pushnumber(L, lua_Number(field->AsFloat()));
    return 1;
}

int FieldAsBoolean(lua_State* L)
{
    TField* field = FieldArg(L, 1, 2);
    if (lua_gettop(L) == 2)
        field->SetAsBoolean(LuaToBoolean(L, 2));
    LuaPushBoolean(L, field->AsBoolean());
    return 1;
}

int FieldVisible(lua_State* L)
{
    TField* field = FieldArg(L, 1, 2);
    if (lua_gettop(L) == 2)
        field->SetVisible(LuaToBoolean(L, 2));
    LuaPushBoolean(L, field->Visible());
    return 1;
}

// The SQL data set's definition of the field's column.
const TSQLiteFieldDef& FieldDefOf(lua_State* L)
{
    TField* field = FieldArg(L, 1, 1);
    TDataSet* dataSet = field->DataSet();
    if (!dataSet)
        Fail(kUnassignedDataSet);
    // Only the SQL data set is taken to carry SQLite column definitions; fields of other sets
    // raise here.
    if (!qobject_cast<TDLSQLDataSet*>(dataSet))
        Fail("DataSet type mismatch");
    const int index = field->Index();
    // The field's position serves as the position of its definition, so both lists must run in the
    // same order. With three definitions, 0 to 2 pass, while -1 and 3 raise.
    if (index < 0 || index >= dataSet->FieldDefs().Count())
        throw ERangeError();
    const auto* def = dynamic_cast<const TSQLiteFieldDef*>(&dataSet->FieldDefs()[index]);
    if (!def)
        Fail("DataSet type mismatch");
    // The reference points into the data set's own definitions; callers read one member at once
    // and don't keep it.
    return *def;
}

int FieldFullSQLType(lua_State* L)
{
    LuaPushText(L, FieldDefOf(L).FullSQLType);
    return 1;
}

int FieldSQLType(lua_State* L)
{
    LuaPushText(L, FieldDefOf(L).SQLType);
    return 1;
}

int FieldSize(lua_State* L)
{
    LuaPushInteger(L, FieldDefOf(L).Size);
    return 1;
}

int FieldPrecision(lua_State* L)
{
    LuaPushInteger(L, FieldDefOf(L).Precision);
    return 1;
}

constexpr TMethod kFieldMethods[] = {
    {"name", &FieldName}, {"value", &FieldValue}, {"asstring", &FieldValue}, {"asfloat", &FieldAsFloat},
    {"asboolean", &FieldAsBoolean}, {"fullsqltype", &FieldFullSQLType}, {"sqltype", &FieldSQLType},
    {"size", &FieldSize}, {"precision", &FieldPrecision}, {"visible", &FieldVisible},
};

// Every getfield makes a new table.
void PushField(lua_State* L, TField* field)
{
    lua_newtable(L);
    LuaSetPointer(L, -1, kFieldHandle, field);
    // No field still makes a table, with a null handle and no number, so the script gets an error
    // from its first method call and not from getfield. Several tables of one field share a number
    // as long as the generation lasts.
    if (field) {
        lua_pushstring(L, kFieldRef);
        lua_pushinteger(L, State().FieldRefOf(field));
        lua_settable(L, -3);
    }
    for (const TMethod& method : kFieldMethods)
        LuaSetFunction(L, -1, method.Name, method.Function);
}

// --- data sets -----------------------------------------------------------

int DsActive(lua_State* L)
{
    TDataSet* dataSet = DataSetArg(L, 1, 2);
    if (lua_gettop(L) == 2) {
        // Kept so that a failed change can be undone.
        const bool previous = dataSet->Active();
        try {
            dataSet->SetActive(LuaToBoolean(L, 2));
        } catch (...) {
            // Going back may fail as well; that second error is swallowed so that the script gets
            // the first one, which tells the cause.
            try {
                dataSet->SetActive(previous);
            } catch (...) {
            }
            // The inner handler has ended by now, so this rethrows the error from the first
            // SetActive.
            throw;
        }
    }
    LuaPushBoolean(L, dataSet->Active());
    return 1;
}

// Wraps a data set method without arguments or result. As the method is a template argument, each
// instance is an ordinary function whose address fits into TMethod.
template <void (TDataSet::*Operation)()>
int DsOperation(lua_State* L)
{
    (DataSetArg(L, 1, 1)->*Operation)();
    return 0;
}

int DsEof(lua_State* L)
{
    LuaPushBoolean(L, DataSetArg(L, 1, 1)->Eof());
    return 1;
}

int DsBof(lua_State* L)
{
    LuaPushBoolean(L, DataSetArg(L, 1, 1)->Bof());
    return 1;
}

int DsRecordCount(lua_State* L)
{
    LuaPushInteger(L, DataSetArg(L, 1, 1)->RecordCount());
    return 1;
}

int DsRecNo(lua_State* L)
{
    LuaPushInteger(L, DataSetArg(L, 1, 1)->RecNo());
    return 1;
}

int DsFieldCount(lua_State* L)
{
    LuaPushInteger(L, DataSetArg(L, 1, 1)->FieldCount());
    return 1;
}

int DsGetField(lua_State* L)
{
    TDataSet* dataSet = DataSetArg(L, 2, 2);
    TField* field = nullptr;
    // lua_isnumber also accepts numeric text, so getfield("2") means position 2 and not a field
    // named 2. Positions count from 0: with three fields, 0 to 2 find one, while 3 or -1 leave
    // field null without raising.
    if (lua_isnumber(L, 2)) {
        const int index = LuaToInteger(L, 2);
        if (index >= 0 && index < dataSet->FieldCount())
            field = dataSet->Fields()[index];
    } else if (lua_type(L, 2) == LUA_TSTRING) {
        field = dataSet->FindField(LuaToText(L, 2));
    } else {
        Fail("Parameter mismatch");
    }
    PushField(L, field);
    return 1;
}

int DsFree(lua_State* L)
{
    FreeObject(L, DataSetArg(L, 1, 1));
    return 0;
}

int DsDatabase(lua_State* L)
{
    auto* dataSet = qobject_cast<TDLSQLDataSet*>(DataSetArg(L, 1, 2, kUnassignedDataSetObject));
    if (!dataSet)
        throw EInvalidCast();
    // ObjectAt is used here instead of DatabaseArg because a null handle is allowed: it passes
    // nullptr to SetDatabase.
    if (lua_gettop(L) == 2)
        dataSet->SetDatabase(qobject_cast<TDLSQLiteDatabase*>(ObjectAt(L, 2, kDatabaseHandle, kUnassignedDatabase)));
    // A set without a connection gives a table with a null handle, not nil.
    PushDatabase(L, dataSet->Database());
    return 1;
}

int DsSQL(lua_State* L)
{
    auto* query = qobject_cast<TDLQuery*>(DataSetArg(L, 1, 2, kUnassignedDataSetObject));
    // Only a query has SQL text to read or set; any other data set raises, even when the script
    // merely reads.
    if (!query)
        throw EInvalidCast();
    if (lua_gettop(L) == 2)
        query->SetSQLText(LuaToText(L, 2));
    LuaPushText(L, QueryTextWithLineBreaks(*query));
    return 1;
}

constexpr TMethod kDataSetMethods[] = {
    {"active", &DsActive}, {"open", &DsOperation<&TDataSet::Open>}, {"close", &DsOperation<&TDataSet::Close>},
    {"eof", &DsEof}, {"bof", &DsBof}, {"first", &DsOperation<&TDataSet::First>},
    {"last", &DsOperation<&TDataSet::Last>}, {"next", &DsOperation<&TDataSet::Next>},
    {"prior", &DsOperation<&TDataSet::Prior>}, {"edit", &DsOperation<&TDataSet::Edit>},
    {"post", &DsOperation<&TDataSet::Post>}, {"cancel", &DsOperation<&TDataSet::Cancel>},
    {"insert", &DsOperation<&TDataSet::Insert>}, {"delete", &DsOperation<&TDataSet::Delete>},
    {"recordcount", &DsRecordCount}, {"recno", &DsRecNo}, {"fieldcount", &DsFieldCount},
    {"getfield", &DsGetField}, {"free", &DsFree}, {"database", &DsDatabase}, {"sql", &DsSQL},
};

void PushDataSet(lua_State* L, TDataSet* dataSet)
{
    PushObject(L, dataSet, kDatasetHandle, kDataSetMethods, std::size(kDataSetMethods));
}

// --- globals -------------------------------------------------------------

int GetDatabase(lua_State* L)
{
    CheckArgs(L, 1, 1);
    TDLSQLiteDatabase* db = ScriptGetDatabase(Engine(), LuaToText(L, 1));
    // No result at all, which a script receives as nil, so it can test the answer with a plain if.
    if (!db)
        return 0;
    PushDatabase(L, db);
    return 1;
}

int GetCurrentDatabase(lua_State* L)
{
    // Unlike getdatabase, a missing connection comes back as a table with a null handle. Such a
    // table counts as true in Lua, and the error appears only when one of its methods is called.
    PushDatabase(L, ScriptGetCurrentDatabase(Engine()));
    return 1;
}

int GetCurrentDataSet(lua_State* L)
{
    PushDataSet(L, ScriptGetCurrentDataSet(Engine()));
    return 1;
}

int DisplayData(lua_State* L)
{
    // Any other number of arguments is ignored without an error, unlike in the methods that use
    // CheckArgs.
    if (lua_gettop(L) != 1)
        return 0;
    // A table with a null handle passes nullptr on to the host.
    ScriptDisplayData(Engine(), qobject_cast<TDataSet*>(ObjectAt(L, 1, kDatasetHandle, kUnassignedDataSet)));
    return 0;
}

// The run takes the new object; a table remembered for a freed object at
// the same address must not be handed out for it.
void Adopt(lua_State* L, QObject* object)
{
    // Has to run before the object's table is pushed, since PushObject looks for a remembered one
    // first.
    ForgetWrapper(L, object);
    // From here on the object is on the engine's list, which is what lets free delete it.
    Engine().AddCreatedObject(object);
}

int NewQuery(lua_State* L)
{
    TDLQuery* query = nullptr;
    try {
        // Made without a parent, so no other object deletes it. Arguments are not counted here, so
        // new works with a dot or a colon.
        query = new TDLQuery(nullptr);
    } catch (const std::bad_alloc&) {
        throw Exception(LoadResString(u"Unable to create query"_s));
    }
    Adopt(L, query);
    PushDataSet(L, query);
    return 1;
}

int NewDatabase(lua_State* L)
{
    // To be called with a dot: sqlitedatabase.new(name) has 1 argument, while a colon would add
    // the class table as another and raise.
    CheckArgs(L, 0, 1);
    // Held by a unique_ptr because the steps up to the release can raise; until then the
    // connection is freed automatically. It is not opened here; that is left to the script.
    auto db = std::make_unique<TDLSQLiteDatabase>(nullptr);
    db->SetSQLite3Driver(SQLite3Drivers().SQLite3Driver());
    if (lua_gettop(L) == 1)
        db->SetFileName(LuaToText(L, 1));
    TDLSQLiteDatabase* made = db.release();
    Adopt(L, made);
    PushDatabase(L, made);
    return 1;
}

int ClassTable(lua_State* L, TLuaNativeFunction constructor)
{
    lua_newtable(L);
    // The constructor is the table's only entry; scripts reach it as sqlitequery.new or
    // sqlitedatabase.new.
    LuaSetFunction(L, -1, "new", constructor);
    return 1;
}

int QueryFactory(lua_State* L)
{
    return ClassTable(L, &NewQuery);
}

int DatabaseFactory(lua_State* L)
{
    return ClassTable(L, &NewDatabase);
}

void CreateGlobalObject(lua_State* L, const QString& name, const char* factory)
{
    QString messages;
    // Runs a line of Lua of the form name = factory(), so the factory is called at once and its
    // table becomes the global. Both names go in as source text and must be plain identifiers.
    if (!RunChunk(L, u"%1 = %2()"_s.arg(name, QString::fromLatin1(factory)), messages))
        throw Exception(LoadResString(u"Unable to create the Lua '%s' object: %s"_s, {name, messages}));
}

} // namespace

TLuaScriptEngineExt::TLuaScriptEngineExt() = default;

// Defined here because destroying FBindingState needs the full TLuaBindingState, which is declared
// only in this source.
TLuaScriptEngineExt::~TLuaScriptEngineExt() = default;

bool TLuaScriptEngineExt::DoRun(QString& Messages)
{
    // The state's watches go with the Lua state, before the run frees the
    // objects the script made.
    FBindingState = std::make_unique<TLuaBindingState>();
    // Its destructor runs on a normal return and on an exception alike, so no state is left for a
    // later run. It holds a reference because it has to empty the engine's own pointer.
    struct TReset
    {
        std::unique_ptr<TLuaBindingState>& State;
        ~TReset() { State.reset(); }
    } reset{FBindingState};
    return TLuaScriptEngine::DoRun(Messages);
}

void TLuaScriptEngineExt::RegisterFunctions(lua_State* L)
{
    TLuaScriptEngine::RegisterFunctions(L);
    RegisterLuaFunction(L, u"displaydata"_s, &DisplayData);
    RegisterLuaFunction(L, QString::fromLatin1(kQueryFactory), &QueryFactory);
    // The factory must already be registered, since the chunk calls it straight away; the same
    // holds for sqlitedatabase below.
    CreateGlobalObject(L, u"sqlitequery"_s, kQueryFactory);
    RegisterLuaFunction(L, u"getdatabase"_s, &GetDatabase);
    RegisterLuaFunction(L, u"getcurrentdatabase"_s, &GetCurrentDatabase);
    RegisterLuaFunction(L, u"getcurrentdataset"_s, &GetCurrentDataSet);
    RegisterLuaFunction(L, QString::fromLatin1(kDatabaseFactory), &DatabaseFactory);
    CreateGlobalObject(L, u"sqlitedatabase"_s, kDatabaseFactory);
}
