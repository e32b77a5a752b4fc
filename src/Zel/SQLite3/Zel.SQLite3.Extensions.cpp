/*
 * Keeps the SQLite extensions named in the settings and ties them to database files. Of the two
 * extension lists, one refuses an item that matches one already there and the other takes them
 * all; Assign fills either with fresh copies, so source and target never share an item. A profile
 * pairs a database file name with a list of the first kind. The profile list finds profiles by
 * file identity, adds or drops them as extensions are remembered or forgotten, and loads a
 * profile's items into an open database.
 */
#include "Zel.SQLite3.Extensions.h"

#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.DatabaseExt.h"
#include "Zel.System.Classes.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"

using namespace Qt::StringLiterals;

TSQLiteExtension::TSQLiteExtension(QObject* parent) : TNotifyPropertyChanged(parent) {}

void TSQLiteExtension::SetFileName(const QString& value)
{
    SetPropertyValue(FFileName, value, u"FileName"_s);
}

void TSQLiteExtension::SetEntryPoint(const QString& value)
{
    SetPropertyValue(FEntryPoint, value, u"EntryPoint"_s);
}

void TSQLiteExtension::SetAuto(bool value)
{
    SetPropertyValue(FAuto, value, u"Auto"_s);
}

TExtensionList::TExtensionList(QObject* parent) : TZelObjectList<TSQLiteExtension>(parent) {}

namespace {

// Goes through the setters of a new item without a parent, so the caller owns the copy until a
// list takes it. ExtensionHandle and EntryPointAddr stay null, because the copy has loaded nothing
// itself.
TSQLiteExtension* CopyOfExtension(const TSQLiteExtension& source)
{
    auto* item = new TSQLiteExtension;
    item->SetFileName(source.FileName());
    item->SetEntryPoint(source.EntryPoint());
    item->SetAuto(source.Auto());
    return item;
}

bool SameEntryPoint(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

bool SameLibraryFile(const QString& FileName1, const QString& FileName2)
{
    // One bare name is enough for the exact comparison: "mod" and "/lib/mod" count as different
    // libraries, and so do "mod" and "MOD".
    if (!FileName1.contains(u'/') || !FileName2.contains(u'/'))
        return FileName1 == FileName2;
    return SQLiteFileIdentity(FileName1) == SQLiteFileIdentity(FileName2);
}

qsizetype TExtensionList::Add(QObject* Item)
{
    // An Item that is null or of another type skips the duplicate test and goes straight to the
    // base list. Auto is part of the test, so one library and entry point can be listed twice,
    // once with Auto and once without.
    if (const auto* ext = qobject_cast<const TSQLiteExtension*>(Item)) {
        for (const TSQLiteExtension* present : *this)
            if (present->Auto() == ext->Auto() && SameEntryPoint(present->EntryPoint(), ext->EntryPoint())
                && SameLibraryFile(present->FileName(), ext->FileName()))
                return -1;
    }
    return TZelObjectListBase::Add(Item);
}

void TExtensionList::Assign(const TZelObjectList<TSQLiteExtension>& Source)
{
    // Without this test Clear would empty Source before its items could be copied.
    if (&Source == this)
        return;
    TListUpdateScope update(*this);
    Clear();
    for (const TSQLiteExtension* source : Source) {
        auto* item = CopyOfExtension(*source);
        // A refused copy still belongs to this method, and nothing else would free it.
        if (Add(item) < 0)
            delete item;
    }
}

TSQLiteExtension* TExtensionList::Find(const QString& FileName, const QString& EntryPoint) const
{
    for (TSQLiteExtension* item : *this)
        if (SameEntryPoint(item->EntryPoint(), EntryPoint) && SameLibraryFile(item->FileName(), FileName))
            return item;
    return nullptr;
}

TSQLiteExtension* TExtensionList::FindByEntryPointAddr(const void* EntryPointAddr) const
{
    for (TSQLiteExtension* item : *this)
        if (item->EntryPointAddr == EntryPointAddr)
            return item;
    return nullptr;
}

TExtensionListExt::TExtensionListExt(QObject* parent) : TZelObjectList<TSQLiteExtension>(parent) {}

void TExtensionListExt::Assign(const TZelObjectList<TSQLiteExtension>& Source)
{
    if (&Source == this)
        return;
    TListUpdateScope update(*this);
    Clear();
    for (const TSQLiteExtension* source : Source)
        Add(CopyOfExtension(*source));
}

TExtensionProfile::TExtensionProfile(QObject* parent)
    : TNotifyPropertyChanged(parent), FExtensions(new TExtensionList(this))
{
}

void TExtensionProfile::SetDatabaseFileName(const QString& value)
{
    SetPropertyValue(FDatabaseFileName, value, u"DatabaseFileName"_s);
}

// The list object made in the constructor stays and only its contents change, so a pointer taken
// from Extensions() remains good while the profile lives. Null is ignored, and so is the profile's
// own list.
void TExtensionProfile::SetExtensions(TExtensionList* value)
{
    if (value && value != FExtensions)
        FExtensions->Assign(*value);
}

bool IsFileDatabase(const QString& Name)
{
    return !Name.isEmpty() && Name.compare(u":memory:"_s, Qt::CaseInsensitive) != 0;
}

TExtensionProfileList::TExtensionProfileList(QObject* parent) : TZelObjectList<TExtensionProfile>(parent) {}

qsizetype TExtensionProfileList::IndexOfDatabase(const QString& DatabaseFileName) const
{
    if (!IsFileDatabase(DatabaseFileName))
        return -1;
    const QString identity = SQLiteFileIdentity(DatabaseFileName);
    for (qsizetype i = 0; i < Count(); ++i)
        if (SQLiteFileIdentity(Items(i)->DatabaseFileName()) == identity)
            return i;
    return -1;
}

TExtensionProfile* TExtensionProfileList::Find(const QString& DatabaseFileName) const
{
    const qsizetype index = IndexOfDatabase(DatabaseFileName);
    return index < 0 ? nullptr : Items(index);
}

bool TExtensionProfileList::Contains(const QString& DatabaseFileName, const QString& FileName,
    const QString& EntryPoint) const
{
    const TExtensionProfile* profile = Find(DatabaseFileName);
    return profile && profile->Extensions()->Find(FileName, EntryPoint);
}

void TExtensionProfileList::Remember(const QString& DatabaseFileName, const QString& FileName,
    const QString& EntryPoint)
{
    if (!IsFileDatabase(DatabaseFileName) || FileName.isEmpty())
        return;
    TExtensionProfile* profile = Find(DatabaseFileName);
    // An extension already listed, whatever its Auto, ends here before the update scope opens, so
    // nothing is announced.
    if (profile && profile->Extensions()->Find(FileName, EntryPoint))
        return;
    // One announcement however many steps: the settings save on each.
    TListUpdateScope update(*this);
    if (!profile) {
        profile = new TExtensionProfile;
        profile->SetDatabaseFileName(DatabaseFileName);
        Add(profile);
    }
    auto* item = new TSQLiteExtension;
    item->SetFileName(FileName);
    item->SetEntryPoint(EntryPoint);
    // The result needs no check: Find has just seen no item of this library and entry point with
    // either Auto, so Add's narrower test cannot refuse this one.
    profile->Extensions()->Add(item);
    CollectionChanged(nullptr, vnListModified);
}

void TExtensionProfileList::Forget(const QString& DatabaseFileName, const QString& FileName,
    const QString& EntryPoint)
{
    const qsizetype index = IndexOfDatabase(DatabaseFileName);
    if (index < 0)
        return;
    TExtensionList* extensions = Items(index)->Extensions();
    TSQLiteExtension* item = extensions->Find(FileName, EntryPoint);
    if (!item)
        return;
    TListUpdateScope update(*this);
    // The list owns its items, so item must not be used after this line. The index is still right
    // below, as only the inner list has changed.
    extensions->Delete(extensions->IndexOf(item));
    if (extensions->IsEmpty())
        Delete(index);
    CollectionChanged(nullptr, vnListModified);
}

void TExtensionProfileList::Apply(TDLSQLiteDatabaseExt* Database, TStringList* Failures) const
{
    if (!Database || !IsFileDatabase(Database->FileName()))
        return;
    const TExtensionProfile* profile = Find(Database->FileName());
    if (!profile)
        return;
    // The try block sits inside the loop so that one failing extension does not stop the rest.
    // Exceptions not derived from Exception still leave the method, and with Failures null the
    // message is dropped.
    for (const TSQLiteExtension* item : *profile->Extensions()) {
        try {
            Database->LoadExtension(item->FileName(), item->EntryPoint());
        } catch (const Exception& e) {
            if (Failures)
                Failures->Add(LoadResString(u"%s could not be loaded for this database: %s"_s,
                    {item->FileName(), e.Message()}));
        }
    }
}

ZEL_REGISTER_CLASS(TSQLiteExtension)
ZEL_REGISTER_CLASS(TExtensionList)
ZEL_REGISTER_CLASS(TExtensionListExt)
ZEL_REGISTER_CLASS(TExtensionProfile)
ZEL_REGISTER_CLASS(TExtensionProfileList)
