/*
 * Finds out which functions and collations an extension library registers by running its entry
 * routine on a throwaway in-memory connection. UpdateExtensionInfo takes the driver lock, loads
 * the library and hands the routine a copy of the engine's routine table whose registration
 * entries point at the hooks. Each hook forwards to the engine first, then adds a record to the
 * probed extension's lists if the call was for the scratch connection. At start-up the unit also
 * sets its driver class as the one to create.
 */
#include "Korvane.SQLite3.Driver.Hack.Extension.Detail.h"

#include "Korvane.SQLite3.Extension.Classes.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QStringList>

#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <dlfcn.h>

using namespace Qt::StringLiterals;

namespace {

// Positions in the engine's published layout of its extension routine table.
enum : int {
    // Each number serves twice: to fetch the engine's routine and to overwrite the same entry in
    // the copy. A wrong one would both call and replace some other routine.
    posCreateCollation = 43,
    posCreateCollation16 = 44,
    posCreateFunction = 45,
    posCreateFunction16 = 46,
    posCreateCollationV2 = 126,
    posCreateFunctionV2 = 162,
    posCreateWindowFunction = 239,
};

using TCompare = int (*)(void*, int, const void*, int, const void*);
using TDestroy = void (*)(void*);
using TScalar = void (*)(sqlite3_context*, int, sqlite3_value**);
using TFinal = void (*)(sqlite3_context*);

using TCreateCollation = int (*)(sqlite3*, const char*, int, void*, TCompare);
using TCreateCollation16 = int (*)(sqlite3*, const void*, int, void*, TCompare);
using TCreateCollationV2 = int (*)(sqlite3*, const char*, int, void*, TCompare, TDestroy);
using TCreateFunction = int (*)(sqlite3*, const char*, int, int, void*, TScalar, TScalar, TFinal);
using TCreateFunction16 = int (*)(sqlite3*, const void*, int, int, void*, TScalar, TScalar, TFinal);
using TCreateFunctionV2 = int (*)(sqlite3*, const char*, int, int, void*, TScalar, TScalar, TFinal, TDestroy);
using TCreateWindowFunction = int (*)(sqlite3*, const char*, int, int, void*, TScalar, TFinal, TFinal, TScalar, TDestroy);
using TEntryRoutine = int (*)(sqlite3*, char**, const void*);

// The engine's routines the hooks forward to, the scratch connection whose
// calls they record, and where they record (written under the driver lock).
void* const* gEngineTable = nullptr;
std::atomic<sqlite3*> gScratch{nullptr};
TSQLiteFunctionList* gFunctions = nullptr;
TSQLiteCollationList* gCollations = nullptr;

template<class F>
F Engine(int position)
{
    // Reads the engine's own table, not the patched copy, so a hook cannot end up calling itself.
    // gEngineTable has to be set before a library receives a hooked table.
    return reinterpret_cast<F>(gEngineTable[position]);
}

QString Utf16Name(const void* name)
{
    return name ? QString::fromUtf16(static_cast<const char16_t*>(name)) : QString();
}

// Hooks run inside the library's C code: nothing may escape them.
void RecordFunction(sqlite3* db, QString name, const char* routine, int textRep, int args)
{
    if (db != gScratch.load() || !gFunctions)
        return;
    try {
        gFunctions->Add(new TSQLiteFunction(name, QString::fromLatin1(routine), textRep, args));
    } catch (...) {
    }
}

void RecordCollation(sqlite3* db, QString name, const char* routine, int textRep)
{
    if (db != gScratch.load() || !gCollations)
        return;
    try {
        gCollations->Add(new TSQLiteCollation(name, QString::fromLatin1(routine), textRep));
    } catch (...) {
    }
}

// The pattern of every hook: the engine's routine runs first and its result code goes back
// unchanged, so the library behaves as it would with the plain table. The call is recorded
// whatever that code is, with the encoding argument exactly as passed.
int HookCreateCollation(sqlite3* db, const char* name, int rep, void* arg, TCompare cmp)
{
    const int rc = Engine<TCreateCollation>(posCreateCollation)(db, name, rep, arg, cmp);
    RecordCollation(db, QString::fromUtf8(name), "sqlite3_create_collation", rep);
    return rc;
}

int HookCreateCollation16(sqlite3* db, const void* name, int rep, void* arg, TCompare cmp)
{
    const int rc = Engine<TCreateCollation16>(posCreateCollation16)(db, name, rep, arg, cmp);
    RecordCollation(db, Utf16Name(name), "sqlite3_create_collation16", rep);
    return rc;
}

int HookCreateCollationV2(sqlite3* db, const char* name, int rep, void* arg, TCompare cmp, TDestroy destroy)
{
    // destroy is passed through, so the engine may call into the library when the registration
    // goes, at the latest when the connection closes.
    const int rc = Engine<TCreateCollationV2>(posCreateCollationV2)(db, name, rep, arg, cmp, destroy);
    RecordCollation(db, QString::fromUtf8(name), "sqlite3_create_collation_v2", rep);
    return rc;
}

int HookCreateFunction(sqlite3* db, const char* name, int args, int rep, void* arg, TScalar fn, TScalar step, TFinal final)
{
    const int rc = Engine<TCreateFunction>(posCreateFunction)(db, name, args, rep, arg, fn, step, final);
    RecordFunction(db, QString::fromUtf8(name), "sqlite3_create_function", rep, args);
    return rc;
}

int HookCreateFunction16(sqlite3* db, const void* name, int args, int rep, void* arg, TScalar fn, TScalar step, TFinal final)
{
    const int rc = Engine<TCreateFunction16>(posCreateFunction16)(db, name, args, rep, arg, fn, step, final);
    RecordFunction(db, Utf16Name(name), "sqlite3_create_function16", rep, args);
    return rc;
}

int HookCreateFunctionV2(sqlite3* db, const char* name, int args, int rep, void* arg, TScalar fn, TScalar step,
                         TFinal final, TDestroy destroy)
{
    const int rc = Engine<TCreateFunctionV2>(posCreateFunctionV2)(db, name, args, rep, arg, fn, step, final, destroy);
    RecordFunction(db, QString::fromUtf8(name), "sqlite3_create_function_v2", rep, args);
    return rc;
}

int HookCreateWindowFunction(sqlite3* db, const char* name, int args, int rep, void* arg, TScalar step, TFinal final,
                             TFinal value, TScalar inverse, TDestroy destroy)
{
    const int rc = Engine<TCreateWindowFunction>(posCreateWindowFunction)(db, name, args, rep, arg, step, final, value,
                                                                          inverse, destroy);
    RecordFunction(db, QString::fromUtf8(name), "sqlite3_create_window_function", rep, args);
    return rc;
}

// The order of the pairs does not matter, since each carries its position, but the array size
// does: a surplus element would be {0, nullptr} and clear the table's first entry.
const std::array<std::pair<int, void*>, 7> kHooks{{
    {posCreateCollation, reinterpret_cast<void*>(&HookCreateCollation)},
    {posCreateCollationV2, reinterpret_cast<void*>(&HookCreateCollationV2)},
    {posCreateCollation16, reinterpret_cast<void*>(&HookCreateCollation16)},
    {posCreateFunction, reinterpret_cast<void*>(&HookCreateFunction)},
    {posCreateFunction16, reinterpret_cast<void*>(&HookCreateFunction16)},
    {posCreateFunctionV2, reinterpret_cast<void*>(&HookCreateFunctionV2)},
    {posCreateWindowFunction, reinterpret_cast<void*>(&HookCreateWindowFunction)},
}};

// The hooked copy of each engine table met. A library keeps the last table
// it was given and calls through it later, on real connections too, so the
// copies are never freed.
void* const* HookedTable(void* const* engineTable, int count)
{
    static std::map<void* const*, std::unique_ptr<void*[]>>* copies = new std::map<void* const*, std::unique_ptr<void*[]>>;
    auto& copy = (*copies)[engineTable];
    if (!copy) {
        copy.reset(new void*[size_t(count)]);
        std::memcpy(copy.get(), engineTable, sizeof(void*) * size_t(count));
        // Entries past the end of an older engine's table are left out: with count 239 the window
        // function hook at 239 is not written, with 240 it is.
        for (const auto& [position, hook] : kHooks)
            if (position < count)
                copy[size_t(position)] = hook;
    }
    return copy.get();
}

int VersionNumber(const char* version)
{
    if (!version)
        return 0;
    // "3.40.1" becomes 3, then 3040, then 3040001. A missing or non-numeric part counts as 0, so
    // "3.40" gives 3040000.
    const QStringList parts = QString::fromLatin1(version).split(u'.');
    int number = 0;
    for (int i = 0; i < 3; ++i)
        number = number * 1000 + (i < parts.size() ? parts[i].toInt() : 0);
    return number;
}

struct TScratchTarget
{
    TScratchTarget(sqlite3* db, TSQLiteExtensionInfo* info)
    {
        // The lists are set before the connection is published, so a hook that sees the scratch
        // connection also sees its lists.
        gFunctions = info->Functions();
        gCollations = info->Collations();
        gScratch.store(db);
    }
    // Recording stops before the connection closes, so a later connection given the same address
    // is not taken for the scratch one.
    ~TScratchTarget() { gScratch.store(nullptr); }
};

void InitDetailUnit()
{
    SQLite3Drivers().SetDriverClass(&CreateDriverOfClass<TSQLite3DriverHackExtensionDetail>);
}

// After the automatic-extension driver, so that this class is the one created.
const TUnitRegistration gUnit("Korvane.SQLite3.Driver.Hack.Extension.Detail", uoRegistrations + 12, &InitDetailUnit);

} // namespace

int SQLiteApiRoutineCount(int VersionNumber)
{
    // The table's length after each release that grew it, as the engine publishes it.
    static const std::pair<int, int> kHistory[] = {
        {3007016, 192}, {3008007, 204}, {3008011, 208}, {3009000, 210}, {3010000, 213}, {3012000, 214},
        {3014000, 216}, {3018000, 217}, {3020000, 225}, {3024000, 239}, {3025000, 240}, {3026000, 241},
        {3028000, 243}, {3030000, 244}, {3031000, 249}, {3032000, 252}, {3034000, 253}, {3036001, 255},
        {3037000, 256}, {3038000, 262}, {3039000, 265}, {3040000, 266}, {3041000, 267}, {3043000, 268},
        {3044000, 270},
    };
    int count = 0;
    // The history ascends, so the last release not above VersionNumber decides: 3040001 gives the
    // 266 of 3040000, while 3036000 falls back to 3034000 and gives 253. Anything below 3007016
    // gives 0.
    for (const auto& [version, length] : kHistory)
        if (VersionNumber >= version)
            count = length;
    // A release newer than the history may have grown it further.
    if (VersionNumber >= 3045000)
        return 0;
    return count;
}

void TSQLite3DriverHackExtensionDetail::UpdateExtensionInfo(TSQLiteExtensionInfo* Info)
{
    // Cleared first, so that an early return below leaves no records of an earlier probe.
    Info->Functions()->Clear();
    Info->Collations()->Clear();
    Lock();
    struct TUnlock
    {
        ~TUnlock() { TSQLite3DriverHack::Unlock(); }
    } unlock;

    if (!sqlite3_api_routines || !sqlite3_libversion)
        return;
    // The exact length matters: one too large would copy beyond the engine's table, one too small
    // would leave the library reading beyond the copy. An unknown version therefore ends the
    // probe.
    const int count = SQLiteApiRoutineCount(VersionNumber(sqlite3_libversion()));
    if (count == 0 || Info->EntryPoint().isEmpty())
        return;
    const QByteArray file = Info->FileName().toUtf8();
    void* library = dlopen(file.constData(), RTLD_NOW);
    if (!library)
        return;
    // Declared before the connection, so it is destroyed after it: closing may run destroy
    // callbacks that live in the library, which must still be mapped.
    struct TRelease
    {
        void* Library;
        ~TRelease() { dlclose(Library); }
    } release{library};
    auto entry = reinterpret_cast<TEntryRoutine>(dlsym(library, Info->EntryPoint().toUtf8().constData()));
    if (!entry)
        return;

    gEngineTable = reinterpret_cast<void* const*>(sqlite3_api_routines);
    void* const* table = HookedTable(gEngineTable, count);
    sqlite3* raw = nullptr;
    sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Takes the handle before the null test, since SQLite can return one that needs closing even
    // when opening fails.
    TSQLiteDB db(raw, TSQLiteDBCloser{this});
    if (!raw)
        return;
    TScratchTarget target(raw, Info);
    char* message = nullptr;
    // The routine's result is not used: calls made before it failed stay recorded. By SQLite's
    // convention an error message comes from its own allocator, hence sqlite3_free.
    entry(raw, &message, table);
    if (message)
        sqlite3_free(message);
}
