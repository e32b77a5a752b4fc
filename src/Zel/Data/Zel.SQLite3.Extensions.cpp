/*
 * Models SQLite extensions to load, lists of them, and profiles that tie a list to a database file
 * name. Setters notify only on a real change, so writing the same value back raises nothing. Each
 * profile makes its own list as a child and keeps that object for life.
 */
#include "Zel.SQLite3.Extensions.h"

using namespace Qt::StringLiterals;

TSQLiteExtension::TSQLiteExtension(QObject* parent) : TNotifyPropertyChanged(parent) {}

void TSQLiteExtension::SetFileName(const QString& value)
{
    if (FFileName == value)
        return;
    FFileName = value;
    NotifyPropertyChanged(u"FileName"_s);
}

void TSQLiteExtension::SetEntryPoint(const QString& value)
{
    if (FEntryPoint == value)
        return;
    FEntryPoint = value;
    NotifyPropertyChanged(u"EntryPoint"_s);
}

void TSQLiteExtension::SetAuto(bool value)
{
    if (FAuto == value)
        return;
    FAuto = value;
    NotifyPropertyChanged(u"Auto"_s);
}

TExtensionList::TExtensionList(QObject* parent) : TZelObjectList<TSQLiteExtension>(parent) {}

// Two entries are duplicates when file name and entry point match without regard to case and Auto
// is equal: "A.dll" after "a.dll" gives -1, unless Auto differs. A refused item is left untouched,
// so it stays with the caller.
qsizetype TExtensionList::Add(QObject* Item)
{
    if (const auto* ext = qobject_cast<const TSQLiteExtension*>(Item)) {
        for (const TSQLiteExtension* present : *this)
            if (present->FileName().compare(ext->FileName(), Qt::CaseInsensitive) == 0
                && present->EntryPoint().compare(ext->EntryPoint(), Qt::CaseInsensitive) == 0
                && present->Auto() == ext->Auto())
                return -1;
    }
    return TZelObjectListBase::Add(Item);
}

TExtensionListExt::TExtensionListExt(QObject* parent) : TZelObjectList<TSQLiteExtension>(parent) {}

TExtensionProfile::TExtensionProfile(QObject* parent)
    : TNotifyPropertyChanged(parent), FExtensions(new TExtensionList(this))
{
}

void TExtensionProfile::SetDatabaseFileName(const QString& value)
{
    if (FDatabaseFileName == value)
        return;
    FDatabaseFileName = value;
    NotifyPropertyChanged(u"DatabaseFileName"_s);
}

// Copies the entries into the profile's own list rather than taking over value. Null and the list
// itself change nothing.
void TExtensionProfile::SetExtensions(TExtensionList* value)
{
    if (value && value != FExtensions)
        FExtensions->CopyFrom(*value);
}

TExtensionProfileList::TExtensionProfileList(QObject* parent) : TZelObjectList<TExtensionProfile>(parent) {}

ZEL_REGISTER_CLASS(TSQLiteExtension)
ZEL_REGISTER_CLASS(TExtensionList)
ZEL_REGISTER_CLASS(TExtensionListExt)
ZEL_REGISTER_CLASS(TExtensionProfile)
ZEL_REGISTER_CLASS(TExtensionProfileList)
