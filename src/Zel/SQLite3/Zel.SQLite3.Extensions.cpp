#include "Zel.SQLite3.Extensions.h"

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
    SetPropertyValue(FDatabaseFileName, value, u"DatabaseFileName"_s);
}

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
