/*
 * Binds an SQLite library at run time and answers questions about it through the bound function
 * pointers. Loading opens the library, fills the pointers by symbol name and raises a load
 * generation; unloading shuts the engine down, closes the library and nulls the pointers, so a
 * null pointer means that the routine is absent. Features with no symbol to look for are found by
 * running a trial statement on a private in-memory database. Cached answers are tied to the load
 * generation or dropped on unload. The rest finds libraries on disk, turns engine errors into
 * exceptions and closes handles through the driver that made them.
 */
#include "Zel.SQLite3.Driver.h"

#include "Zel.SQLite3.Keywords.h"
#include "Zel.SQLite3.Types.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <atomic>

#include <dlfcn.h>
#include <fenv.h>
#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include <mutex>
#include <unordered_map>

using namespace Qt::StringLiterals;

namespace {

// The group decides how a missing symbol is treated: without an R entry the load fails, while E
// and O entries may stay null. E is bound before the check for missing R entries, O only after it
// has passed.
enum TEntryGroup { R, E, O };

// Each list entry expands to +1 or +0 behind a leading 0, so the sum is a compile-time count.
// Adding or removing an entry point without adjusting the constants in the header stops the build.
#define ZEL_COUNT_REQUIRED(group, ret, name, params) +(group == R ? 1 : 0)
#define ZEL_COUNT_OPTIONAL(group, ret, name, params) +(group == R ? 0 : 1)
static_assert(0 ZEL_SQLITE3_PUBLIC_ENTRY_POINTS(ZEL_COUNT_REQUIRED) ZEL_SQLITE3_PROTECTED_ENTRY_POINTS(ZEL_COUNT_REQUIRED)
    == TSQLite3Driver::kRequiredEntryPoints);
static_assert(0 ZEL_SQLITE3_PUBLIC_ENTRY_POINTS(ZEL_COUNT_OPTIONAL) ZEL_SQLITE3_PROTECTED_ENTRY_POINTS(ZEL_COUNT_OPTIONAL)
    == TSQLite3Driver::kOptionalEntryPoints);
#undef ZEL_COUNT_REQUIRED
#undef ZEL_COUNT_OPTIONAL

// Read and written under gLibraryNameLock only; empty means that no name is configured and
// ResolveSQLiteLibraryName has to search.
QString gLibraryName;
std::mutex gLibraryNameLock;

// The feature list of each driver's description, with the load generation
// and the count of automatic-extension changes it was probed at: five
// trial statements each create tables in a database of their own, and the
// status bar, the log and the options dialog ask again and again. Kept in
// this unit rather than in the driver, whose header nearly every unit
// includes; a driver's entries go with it.
struct TDescriptionProbe
{
    quint32 LoadGeneration = 0;
    quint64 ExtensionChanges = 0;
    QString Features;
};

struct TDescriptionProbes
{
    // Guards both maps. It is not recursive, so it must not be held while code runs that may ask
    // for a description.
    std::mutex Lock;
    std::unordered_map<const TSQLite3Driver*, TDescriptionProbe> Probes;
    // Kept apart from the probes because the set of extensions can change before a description was
    // ever asked for. A driver without an entry counts as 0 changes.
    std::unordered_map<const TSQLite3Driver*, quint64> ExtensionChanges;
};

TDescriptionProbes& DescriptionProbes()
{
    // Never destroyed, so a driver that is destroyed late in the process exit still finds the lock
    // and the maps its destructor uses.
    static auto* probes = new TDescriptionProbes();   // lives for the whole run
    return *probes;
}

// Drops the folder from the file name; with no features the brackets stay, empty.
QString Describe(const QString& fileName, const QString& version, const QString& features)
{
    return QFileInfo(fileName).fileName() + u' ' + version + u" ["_s + features + u']';
}

// Follows the link to the real executable, so a program started through a symbolic link still gets
// the folder it is installed in. The result ends in a slash, and callers append file names to it
// directly.
QString ProgramFolder()
{
    const QFileInfo exe(u"/proc/self/exe"_s);
    return QFileInfo(exe.canonicalFilePath()).absolutePath() + u'/';
}

// Looks for ".so" anywhere after the prefix, so that names with a version suffix such as
// libsqlite3.so.0 match too. It judges the name only; whether the file is a usable library shows
// when it is loaded.
bool IsSQLiteLibraryFileName(const QString& name)
{
    return (name.startsWith(u"libsqlite3"_s) || name.startsWith(u"libsqlcipher"_s)) && name.contains(u".so"_s);
}

void InitDriverUnit()
{
    // Floating-point faults stay masked, whatever a library or extension
    // expects: all six exceptions, the denormal one included, in the SSE and
    // x87 control words. Threads made later start from this thread's state.
    fedisableexcept(FE_ALL_EXCEPT);
#if defined(__x86_64__) || defined(__i386__)
    // 0x1F80 sets bits 7 to 12, the six exception masks of the SSE control register; the OR leaves
    // the rounding mode and other bits as they were. The x87 word below keeps its six masks in the
    // lowest bits, hence 0x3F.
    _mm_setcsr(_mm_getcsr() | 0x1F80);
    unsigned short x87 = 0;
    asm volatile("fnstcw %0" : "=m"(x87));
    x87 |= 0x3F;
    asm volatile("fldcw %0" : : "m"(x87));
#endif
    // Creates the list but no driver yet, so SetDriverClass can still be called afterwards.
    SQLite3Drivers();
}

const TUnitRegistration gUnit("Zel.SQLite3.Driver", uoRegistrations, &InitDriverUnit);

} // namespace

TSQLite3Driver::TSQLite3Driver() = default;

TSQLite3Driver::~TSQLite3Driver()
{
    // Inside a destructor virtual calls reach this class's versions only, so any unload work of a
    // derived class has to be done in its own destructor.
    sqlite3drv_unload_library();
    TDescriptionProbes& probes = DescriptionProbes();
    std::scoped_lock lock(probes.Lock);
    // The maps are keyed by address, which a later driver may get again. The temporary drivers of
    // a folder scan each reach load generation 1, so an entry left behind could pass for the next
    // library's features.
    probes.Probes.erase(this);
    probes.ExtensionChanges.erase(this);
}

// Must run after every dlclose: otherwise the fields would point into code that is no longer
// mapped, and the tests for optional routines would still report them as present.
void TSQLite3Driver::ClearEntryPoints()
{
#define ZEL_CLEAR(group, ret, name, params) name = nullptr;
    ZEL_SQLITE3_PROTECTED_ENTRY_POINTS(ZEL_CLEAR)
    ZEL_SQLITE3_PUBLIC_ENTRY_POINTS(ZEL_CLEAR)
#undef ZEL_CLEAR
}

// Asking for the library already bound changes nothing, so the load generation and the answers
// cached under it stay valid. In all other cases the old library is unloaded first and does not
// come back if the new one fails.
bool TSQLite3Driver::sqlite3drv_load_library(const QString& libraryName)
{
    if (FDriverLoaded && libraryName.compare(FDLLFileName, Qt::CaseInsensitive) == 0)
        return true;
    sqlite3drv_unload_library();
    // RTLD_NOW makes a library with unresolved symbols fail here instead of at some later call.
    // RTLD_LOCAL keeps its symbols out of the global scope, so that several SQLite libraries can
    // be loaded side by side, as a folder scan does, without mixing their functions.
    void* handle = dlopen(libraryName.toUtf8().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return false;
    FHandle = handle;
    bool missing = false;
// Stops looking after the first missing symbol. The field name doubles as the symbol name, and
// decltype gives the pointer its declared signature.
#define ZEL_BIND_REQUIRED(group, ret, name, params) \
    if (group == R && !missing) { \
        name = reinterpret_cast<decltype(name)>(dlsym(handle, #name)); \
        if (!name) \
            missing = true; \
    }
// Pastes the wanted group onto ZEL_BIND_OPTIONAL_, so E and O each select one of the two macros
// below. These may be defined later because the name is expanded only where the group is used.
#define ZEL_BIND_GROUP(wanted) \
    [&] { \
        ZEL_SQLITE3_PROTECTED_ENTRY_POINTS(ZEL_BIND_OPTIONAL_##wanted) \
        ZEL_SQLITE3_PUBLIC_ENTRY_POINTS(ZEL_BIND_OPTIONAL_##wanted) \
    }()
#define ZEL_BIND_OPTIONAL_E(group, ret, name, params) \
    if (group == E) \
        name = reinterpret_cast<decltype(name)>(dlsym(handle, #name));
#define ZEL_BIND_OPTIONAL_O(group, ret, name, params) \
    if (group == O) \
        name = reinterpret_cast<decltype(name)>(dlsym(handle, #name));
    ZEL_SQLITE3_PROTECTED_ENTRY_POINTS(ZEL_BIND_REQUIRED)
    ZEL_SQLITE3_PUBLIC_ENTRY_POINTS(ZEL_BIND_REQUIRED)
    ZEL_BIND_GROUP(E);
    if (missing) {
        // FDriverLoaded is still false here, so the unload skips the hook and sqlite3_shutdown; it
        // closes the handle and clears whatever was already bound.
        sqlite3drv_unload_library();
        return false;
    }
    ZEL_BIND_GROUP(O);
#undef ZEL_BIND_REQUIRED
#undef ZEL_BIND_GROUP
#undef ZEL_BIND_OPTIONAL_E
#undef ZEL_BIND_OPTIONAL_O
    FDLLFileName = libraryName;
    // The engine is initialized and the driver's state complete before DoAfterLoad, because the
    // hook already calls the library for its keywords.
    sqlite3_initialize();
    FDriverLoaded = true;
    ++FLoadGeneration;
    DoAfterLoad();
    return true;
}

// The order matters: the hook and sqlite3_shutdown need the library's code, so they come before
// dlclose. A repeated call finds nothing loaded or open and leaves the generation alone. Swapping
// libraries raises it twice: a first load makes it 1, the unload 2 and the next load 3.
void TSQLite3Driver::sqlite3drv_unload_library()
{
    const bool wasLoaded = FDriverLoaded;
    const bool wasOpen = FHandle != nullptr;
    if (FDriverLoaded) {
        DoBeforeUnload();
        sqlite3_shutdown();
    }
    if (FHandle) {
        dlclose(FHandle);
        FHandle = nullptr;
    }
    ClearEntryPoints();
    // This answer is not tagged with a generation, so it has to be forgotten here; otherwise the
    // next library would inherit it.
    FRefusesUnsafeLoadExtension = -1;
    if (wasLoaded || wasOpen)
        ++FLoadGeneration;
    FDriverLoaded = false;
}

QString TSQLite3Driver::sqlite3drv_libversion() const
{
    if (!sqlite3_libversion)
        return {};
    return QString::fromUtf8(sqlite3_libversion());
}

bool TSQLite3Driver::sqlite3drv_driver_present() const
{
    return sqlite3_libversion && sqlite3_libversion() && *sqlite3_libversion() != '\0';
}

// All the routines must be there, since a backup needs the whole set; a partial set counts as no
// support.
bool TSQLite3Driver::sqlite3drv_supports_backup() const
{
    return sqlite3_backup_init && sqlite3_backup_step && sqlite3_backup_finish && sqlite3_backup_remaining
        && sqlite3_backup_pagecount;
}

bool TSQLite3Driver::sqlite3drv_supports_recover() const
{
    return sqlite3_recover_init && sqlite3_recover_init_sql && sqlite3_recover_config && sqlite3_recover_step
        && sqlite3_recover_run && sqlite3_recover_errmsg && sqlite3_recover_errcode && sqlite3_recover_finish;
}

bool TSQLite3Driver::sqlite3drv_supports_column_metadata() const
{
    return sqlite3_column_table_name16 && sqlite3_column_origin_name16;
}

// Tells only that the library exports the key routines; nothing is encrypted to try them.
bool TSQLite3Driver::sqlite3drv_supports_encryption() const { return sqlite3_key && sqlite3_rekey; }
bool TSQLite3Driver::sqlite3drv_supports_encryption_v2() const { return sqlite3_key_v2 && sqlite3_rekey_v2; }
bool TSQLite3Driver::sqlite3drv_supports_profile() const { return sqlite3_profile != nullptr; }

bool TSQLite3Driver::sqlite3drv_supports_keywords() const
{
    return sqlite3_keyword_count && sqlite3_keyword_name && sqlite3_keyword_check;
}

bool TSQLite3Driver::sqlite3drv_can_execute(const QString& sql) const
{
    if (!FDriverLoaded)
        return false;
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open(":memory:", &raw);
    // Takes ownership before the result is checked, because sqlite3_open can hand back a handle
    // even when it fails. The handle is not marked as counted, so probes do not show up in
    // OpenConnectionCount.
    TSQLiteDB db(raw, TSQLiteDBCloser{this});
    if (rc != SQLITE_OK)
        return false;
    char* error = nullptr;
    const bool ok = sqlite3_exec(raw, sql.toUtf8().constData(), nullptr, nullptr, &error) == SQLITE_OK;
    // The text was allocated by the engine and must go back to the same library's sqlite3_free.
    if (error)
        sqlite3_free(error);
    return ok;
}

bool TSQLite3Driver::sqlite3drv_supports_fts3() const
{
    // The table lives in the private database and vanishes with it, so nothing has to be dropped.
    // The probes for the other modules work the same way.
    return sqlite3drv_can_execute(u"create virtual table test using fts3(a, b, c)"_s);
}

bool TSQLite3Driver::sqlite3drv_supports_fts4() const
{
    return sqlite3drv_can_execute(u"create virtual table test using fts4(a, b, c)"_s);
}

bool TSQLite3Driver::sqlite3drv_supports_fts5() const
{
    return sqlite3drv_can_execute(u"create virtual table test using fts5(a, b, c)"_s);
}

bool TSQLite3Driver::sqlite3drv_supports_rtree() const
{
    return sqlite3drv_can_execute(u"create virtual table test using rtree(a, b, c)"_s);
}

bool TSQLite3Driver::sqlite3drv_supports_icu() const
{
    return sqlite3drv_can_execute(u"SELECT icu_load_collation('pl_PL', 'POLISH')"_s);
}

bool TSQLite3Driver::sqlite3drv_supports_table_list() const
{
    return sqlite3drv_can_execute(u"select 1 from pragma_table_list limit 1"_s);
}

bool TSQLite3Driver::sqlite3drv_refuses_unsafe_load_extension() const
{
    if (!FDriverLoaded)
        return false;
    // Holds -1 for unknown, 0 for no and 1 for yes. A failed open below returns without storing
    // anything, so the next call tries again.
    if (FRefusesUnsafeLoadExtension >= 0)
        return FRefusesUnsafeLoadExtension == 1;
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open(":memory:", &raw);
    TSQLiteDB db(raw, TSQLiteDBCloser{this});
    if (rc != SQLITE_OK)
        return false;
    sqlite3_enable_load_extension(raw, 1);
    // A path that cannot exist: a library that does not refuse tries to load
    // it and fails differently, so nothing is ever loaded here.
    char* error = nullptr;
    sqlite3_exec(raw,
        "create view probe as select load_extension('/nonexistent-zel-probe/none.so'); select * from probe;",
        nullptr, nullptr, &error);
    const QString message = error ? QString::fromUtf8(error) : QString();
    if (error)
        sqlite3_free(error);
    // Only the engine's own wording for unsafe use counts as a refusal; any other outcome, such as
    // a failed attempt to open the file, is stored as 0.
    FRefusesUnsafeLoadExtension = message.contains(u"unsafe use of load_extension"_s, Qt::CaseInsensitive) ? 1 : 0;
    return FRefusesUnsafeLoadExtension == 1;
}

bool TSQLite3Driver::sqlite3drv_supports_jsonb() const
{
    if (!FDriverLoaded)
        return false;
    // The stored generation is signed and wider, so its initial -1 never equals a real one. After
    // a first load, -1 differs from 1 and the probe runs; later calls compare 1 with 1 and reuse
    // the answer.
    if (FJsonbGeneration != qint64(FLoadGeneration)) {
        // Libraries without JSONB refuse the two-argument json_valid.
        FSupportsJsonb = sqlite3drv_can_execute(u"select json_valid(x'', 8)"_s);
        FJsonbGeneration = FLoadGeneration;
    }
    return FSupportsJsonb;
}

// Runs the trial statements on every call, without the cache GetDescription uses. With no library
// bound it gives an empty version, false for each feature and 0 for threadSafe.
void TSQLite3Driver::GetCapabilities(QString& version, bool& fts3, bool& fts4, bool& fts5, bool& rtree, bool& icu,
    bool& encryption, bool& encryptionV2, int& threadSafe) const
{
    version = sqlite3drv_libversion();
    fts3 = sqlite3drv_supports_fts3();
    fts4 = sqlite3drv_supports_fts4();
    fts5 = sqlite3drv_supports_fts5();
    rtree = sqlite3drv_supports_rtree();
    icu = sqlite3drv_supports_icu();
    encryption = sqlite3drv_supports_encryption();
    encryptionV2 = sqlite3drv_supports_encryption_v2();
    threadSafe = sqlite3_threadsafe ? sqlite3_threadsafe() : 0;
}

QString TSQLite3Driver::GetDescription() const
{
    if (!FDriverLoaded)
        return {};
    // Probed once per library loaded and set of automatic extensions
    // registered (an extension may bring a feature); a suspension of the
    // extensions is no change of the set.
    TDescriptionProbes& probes = DescriptionProbes();
    quint64 extensionChanges = 0;
    {
        // The lock covers only the lookup and is released before the probes, which open databases
        // and may take a while. Two threads may therefore probe at the same time; each then stores
        // its own result.
        std::scoped_lock lock(probes.Lock);
        const auto changes = probes.ExtensionChanges.find(this);
        extensionChanges = changes == probes.ExtensionChanges.end() ? 0 : changes->second;
        const auto found = probes.Probes.find(this);
        if (found != probes.Probes.end() && found->second.LoadGeneration == FLoadGeneration
            && found->second.ExtensionChanges == extensionChanges)
            return Describe(FDLLFileName, sqlite3drv_libversion(), found->second.Features);
    }
    QString features;
    if (sqlite3drv_supports_fts3())
        features += u" FTS3"_s;
    if (sqlite3drv_supports_fts4())
        features += u" FTS4"_s;
    if (sqlite3drv_supports_fts5())
        features += u" FTS5"_s;
    if (sqlite3drv_supports_rtree())
        features += u" RTREE"_s;
    if (sqlite3drv_supports_icu())
        features += u" ICU"_s;
    // The newer key interface takes precedence, so a library with both is listed as ENC2 alone.
    if (sqlite3drv_supports_encryption_v2())
        features += u" ENC2"_s;
    else if (sqlite3drv_supports_encryption())
        features += u" ENC"_s;
    // Each name was added with a space in front; " FTS3 RTREE" becomes "FTS3 RTREE".
    features = features.trimmed();
    {
        std::scoped_lock lock(probes.Lock);
        // Stored with the change count read before probing. If the extensions changed meanwhile,
        // the count no longer matches and the next call probes again.
        probes.Probes[this] = TDescriptionProbe{FLoadGeneration, extensionChanges, features};
    }
    return Describe(FDLLFileName, sqlite3drv_libversion(), features);
}

// When the library cannot list its keywords, the result is false and the caller's list stays
// untouched.
bool TSQLite3Driver::GetKeywords(QStringList& keywords) const
{
    if (!sqlite3drv_supports_keywords())
        return false;
    keywords.clear();
    const int count = sqlite3_keyword_count();
    for (int i = 0; i < count; ++i) {
        const char* name = nullptr;
        int length = 0;
        // The engine's keyword text is not zero-terminated, so the length has to be passed on.
        if (sqlite3_keyword_name(i, &name, &length) == SQLITE_OK && name && length > 0)
            keywords.append(QString::fromUtf8(name, length));
    }
    return true;
}

void TSQLite3Driver::DoAfterLoad()
{
    if (!FOwnsKeywordList)
        return;
    QStringList keywords;
    // A library that cannot name its keywords gets the default list, so that words of an earlier
    // library do not linger.
    if (GetKeywords(keywords))
        ReplaceSQLKeywords(keywords);
    else
        LoadDefaultKeywords();
}

void TSQLite3Driver::DoBeforeUnload()
{
    if (FOwnsKeywordList)
        LoadDefaultKeywords();
}

QString TSQLite3Driver::sqlite3drv_get_error_msg(sqlite3* db, int errorCode) const
{
    if (errorCode == SQLITE_ROW || errorCode == SQLITE_DONE)
        return {};
    QString message;
    if (db && sqlite3_errmsg16) {
        message = SQLiteText16(sqlite3_errmsg16(db));
        // The connection reports this text when it holds no error of its own; it is dropped so
        // that the text for the result code is used instead.
        if (message.compare(u"not an error"_s, Qt::CaseInsensitive) == 0)
            message.clear();
        while (!message.isEmpty() && message.back().unicode() <= 0x20)
            message.chop(1);
    }
    const int extended = sqlite3drv_get_extended_error_code(db, errorCode);
    if (message.isEmpty())
        return ResultCodeText(extended);
    // A message ending in a colon lacks its detail, so the text of the result code is appended
    // after a space.
    if (message.endsWith(u':'))
        return message + u' ' + ResultCodeText(extended);
    return message;
}

int TSQLite3Driver::sqlite3drv_get_extended_error_code(sqlite3* db, int errorCode) const
{
    if (db && sqlite3_extended_errcode) {
        const int extended = sqlite3_extended_errcode(db);
        // The low byte of an extended code is its primary code: for error 19 and extended code
        // 2067, 2067 & 0xFF is 19, so 2067 is returned. If the low byte differs, the connection's
        // last error belongs to something else and the given code stands.
        if (extended != errorCode && errorCode == (extended & 0xFF))
            return extended;
    }
    return errorCode;
}

// Returns -1 when there is no connection or the library lacks the routine, the same value the
// engine uses for an error without a position.
int TSQLite3Driver::sqlite3drv_get_error_byte_offset(sqlite3* db) const
{
    if (!db || !sqlite3_error_offset)
        return -1;
    return sqlite3_error_offset(db);
}

void TSQLite3Driver::sqlite3drv_check_error_msg(sqlite3* db, int errorCode, char* errorMessage) const
{
    if (IsSQLiteSuccess(errorCode)) {
        if (errorMessage && sqlite3_free)
            sqlite3_free(errorMessage);
        return;
    }
    QString message;
    if (errorMessage) {
        // Copied before the engine's text is freed, and freed before anything is thrown, so the
        // exception neither leaks nor refers to it.
        message = QString::fromUtf8(errorMessage);
        if (sqlite3_free)
            sqlite3_free(errorMessage);
    } else {
        message = sqlite3drv_get_error_msg(db, errorCode);
    }
    if (message.isEmpty())
        return;
    ESQLiteException e(message);
    e.SetParam(u"ErrorCode"_s, QString::number(errorCode));
    const int extended = sqlite3drv_get_extended_error_code(db, errorCode);
    // The extended code is added only when it says more than the primary one, for example 2067
    // beside ErrorCode 19.
    if (extended != errorCode)
        e.SetParam(u"ExtendedErrorCode"_s, QString::number(extended));
    throw e;
}

qint64 TSQLite3Driver::sqlite3drv_changes(sqlite3* db) const
{
    if (!db)
        return 0;
    // Prefers the 64-bit counter; libraries without it give the int count, widened.
    return sqlite3_changes64 ? sqlite3_changes64(db) : sqlite3_changes(db);
}

qint64 TSQLite3Driver::sqlite3drv_total_changes(sqlite3* db) const
{
    if (!db)
        return 0;
    return sqlite3_total_changes64 ? sqlite3_total_changes64(db) : sqlite3_total_changes(db);
}

void TSQLite3Driver::sqlite3drv_auto_load_extension(const QString& fileName, const QString& entryPoint)
{
    // Checked before the library is opened, so that a call without an engine leaves no extension
    // library loaded behind.
    RequireAutoExtensionRoutines();
    void* library = nullptr;
    void* entry = OpenExtensionLibrary(fileName, entryPoint, library);
    sqlite3_auto_extension(reinterpret_cast<void (*)(void)>(entry));
    DoAutoExtensionsChanged();
}

void* TSQLite3Driver::OpenExtensionLibrary(const QString& fileName, const QString& entryPoint, void*& library)
{
    library = dlopen(fileName.toUtf8().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        throw Exception(LoadResString(u"Could not load library: "_s) + fileName + u"\r\n"_s
            + (reason ? QString::fromLocal8Bit(reason) : QString()));
    }
    void* entry = dlsym(library, entryPoint.toUtf8().constData());
    if (!entry) {
        // Cleared after closing, so the caller is not left with a handle it could use or close
        // again.
        dlclose(library);
        library = nullptr;
        throw Exception(LoadResString(u"Entry point %s not found in library: %s"_s, {entryPoint, fileName}));
    }
    return entry;
}

void TSQLite3Driver::sqlite3drv_reset_auto_extension()
{
    RequireAutoExtensionRoutines();
    sqlite3_reset_auto_extension();
    DoAutoExtensionsChanged();
}

void TSQLite3Driver::RequireAutoExtensionRoutines() const
{
    // Unbound, the entry points are null: calling one would crash the program.
    if (!sqlite3_auto_extension || !sqlite3_reset_auto_extension)
        throw Exception(LoadResString(u"SQLite Library not loaded"_s));
}

void TSQLite3Driver::DoAutoExtensionsChanged()
{
    {
        TDescriptionProbes& probes = DescriptionProbes();
        std::scoped_lock lock(probes.Lock);
        // Counted before the handler runs, so a handler that asks for the description gets a fresh
        // probe. The block ends first because GetDescription takes the same lock and would
        // otherwise deadlock.
        ++probes.ExtensionChanges[this];
    }
    if (OnAutoExtensionsChanged)
        OnAutoExtensionsChanged(this);
}

// ---------------------------------------------------------------- driver list

TSQLite3Driver* TSQLite3DriverList::SQLite3Driver()
{
    if (!FInstance)
        FInstance = FDriverClass();
    return FInstance.get();
}

void TSQLite3DriverList::SetDriverClass(TSQLite3DriverClass value)
{
    // An existing driver would keep its old class, so the class must be chosen before the first
    // SQLite3Driver call.
    if (FInstance)
        throw EAssertionFailed(LoadResString(u"Cannot change driver class: at least one driver is already loaded"_s),
            "Zel.SQLite3.Driver");
    FDriverClass = value;
}

TSQLite3DriverList& SQLite3Drivers()
{
    // Lives for the whole run; the process ends without destroying it.
    static TSQLite3DriverList* list = new TSQLite3DriverList;
    return *list;
}

// When descriptions is given, both lists grow together, so equal positions belong to the same
// library. Files that match by name but do not load are left out.
void ScanSQLiteLibraries(const QString& folder, QStringList& names, QStringList* descriptions)
{
    names.clear();
    if (descriptions)
        descriptions->clear();
    QString dir = folder.isEmpty() ? ProgramFolder() : folder;
    if (!dir.endsWith(u'/'))
        dir += u'/';
    TSQLite3Driver* process = SQLite3Drivers().SQLite3Driver();
    const QStringList files = QDir(dir).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::NoSort);
    for (const QString& file : files) {
        if (!IsSQLiteLibraryFileName(file))
            continue;
        const QString path = dir + file;
        // The loaded library is recognised by the module the loader already
        // holds, so a second name for it (a link) never loads it twice.
        bool isLoaded = false;
        if (process->DLLHandle() != 0) {
            // RTLD_NOLOAD returns a handle only if the module is already in memory, and the same
            // module gives the same handle whatever path named it. A successful call still adds a
            // reference, which the dlclose below gives back.
            void* existing = dlopen(path.toUtf8().constData(), RTLD_NOW | RTLD_NOLOAD);
            if (existing) {
                isLoaded = quintptr(existing) == process->DLLHandle();
                dlclose(existing);
            }
        }
        if (isLoaded) {
            names.append(process->DLLFileName());
            if (descriptions)
                descriptions->append(process->GetDescription());
            continue;
        }
        TSQLite3Driver temporary;
        // Must come before the load, since DoAfterLoad would otherwise replace the process-wide
        // keyword list with that of a library that is merely being examined. The driver unloads
        // its library at the end of each pass.
        temporary.SetOwnsKeywordList(false);
        if (temporary.sqlite3drv_load_library(path)) {
            names.append(file);
            if (descriptions)
                descriptions->append(temporary.GetDescription());
        }
    }
}

void SetSQLiteLibraryName(const QString& name)
{
    std::scoped_lock lock(gLibraryNameLock);
    gLibraryName = name;
}

QString SQLiteLibraryName()
{
    // The name is copied while the lock is held, so the caller's text is unaffected by a later
    // change.
    std::scoped_lock lock(gLibraryNameLock);
    return gLibraryName;
}

QString ResolveSQLiteLibraryName()
{
    const QString configured = SQLiteLibraryName();
    if (!configured.isEmpty())
        return configured;
    const QString folder = ProgramFolder();
    // Sorted by name so that the choice among several matches does not depend on the order of the
    // directory.
    const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
    for (const QString& file : files) {
        if (file.startsWith(u"libsqlite3"_s) && file.contains(u".so"_s))
            return folder + file;
    }
    // A bare name without a slash, so dlopen looks for it along the system's library search path.
    return QString::fromLatin1(kSystemSQLiteLibrary);
}

// ---------------------------------------------------------------- handles

namespace {
// Atomic because connections may be opened and closed on any thread.
std::atomic<int> gOpenConnections{0};
} // namespace

TSQLiteDB AdoptConnectionHandle(sqlite3* db, const TSQLite3Driver* driver)
{
    if (db)
        ++gOpenConnections;
    // Counted is set exactly when the counter was raised, so each increase is matched by one
    // decrease in the closer.
    return TSQLiteDB(db, TSQLiteDBCloser{driver, db != nullptr});
}

int OpenConnectionCount()
{
    return gOpenConnections.load();
}

void TSQLiteDBCloser::operator()(sqlite3* db) const
{
    // Comes before the check for a driver, so that the count stays balanced even for a handle
    // without one.
    if (db && Counted)
        --gOpenConnections;
    if (!db || !Driver)
        return;
    // sqlite3_close_v2 is preferred because it accepts a connection with statements still open and
    // finishes closing once they are gone; sqlite3_close would refuse and leave the connection
    // open.
    if (Driver->sqlite3_close_v2)
        Driver->sqlite3_close_v2(db);
    else if (Driver->sqlite3_close)
        Driver->sqlite3_close(db);
}

void TSQLiteStmtFinalizer::operator()(sqlite3_stmt* stmt) const
{
    if (stmt && Driver && Driver->sqlite3_finalize)
        Driver->sqlite3_finalize(stmt);
}

QString SQLiteText16(const void* text)
{
    if (!text)
        return {};
    // Without a length the text is read up to its terminating zero.
    return QString::fromUtf16(static_cast<const char16_t*>(text));
}

QString SQLiteText16(const void* text, int bytes)
{
    if (!text || bytes <= 0)
        return {};
    // The engine counts bytes and QString counts UTF-16 units, so 10 bytes give 5 units. The text
    // is copied, so the engine may reuse its buffer afterwards, and zeros inside it are kept.
    return QString(reinterpret_cast<const QChar*>(text), bytes / 2);
}
