/*
 * Keeps a list of extensions in step with the driver's automatic ones and those of a database
 * connection. Update first builds a fresh list without probing, then removes entries that are
 * gone, corrects the flags of those that stay and probes the newcomers through the driver. Entries
 * are matched by library file and entry point, so one that stays keeps its object and its probed
 * records.
 */
#include "Korvane.SQLite3.Extensions.h"

#include "Korvane.SQLite3.Driver.Hack.Extension.Detail.h"
#include "Zel.SQLite3.DatabaseExt.h"
#include "Zel.System.Exceptions.h"

#include <memory>

namespace KorvaneExtensions {

TExtensionList::TExtensionList(QObject* parent) : TZelObjectList<TSQLiteExtensionInfo>(parent) {}

TSQLiteExtensionInfo* TExtensionList::Find(const QString& FileName, const QString& EntryPoint) const
{
    for (qsizetype i = 0; i < Count(); ++i) {
        TSQLiteExtensionInfo* item = (*this)[i];
        if (SameLibraryFile(item->FileName(), FileName)
            && item->EntryPoint().compare(EntryPoint, Qt::CaseInsensitive) == 0)
            return item;
    }
    return nullptr;
}

bool TExtensionList::Update(TDLSQLiteDatabaseExt* Database)
{
    auto* detail = Database ? dynamic_cast<TSQLite3DriverHackExtensionDetail*>(Database->SQLite3Driver()) : nullptr;
    // Fixed before the fallback below replaces detail: a database whose driver is of another class
    // contributes no extensions, and only the automatic ones are listed.
    const bool withDatabase = detail != nullptr;
    if (!detail) {
        detail = dynamic_cast<TSQLite3DriverHackExtensionDetail*>(SQLite3Drivers().SQLite3Driver());
        if (!detail)
            throw EInvalidCast();
    }

    TExtensionList fresh;
    auto addFrom = [&fresh](const TZelObjectList<TSQLiteExtension>& source, bool loaded) {
        for (qsizetype i = 0; i < source.Count(); ++i) {
            const TSQLiteExtension* item = source[i];
            const bool isAuto = loaded ? item->Auto() : true;
            // An identity met again keeps the later flags, so that a second
            // update with nothing changed finds nothing to change.
            if (TSQLiteExtensionInfo* seen = fresh.Find(item->FileName(), item->EntryPoint())) {
                // A library first met as automatic has Auto true and Loaded false; if the
                // connection lists it with Auto false, it ends with false and true.
                seen->SetAuto(isAuto);
                seen->SetLoaded(loaded);
                continue;
            }
            fresh.Add(new TSQLiteExtensionInfo(item->FileName(), item->EntryPoint(), isAuto, loaded));
        }
    };
    addFrom(detail->AutoExtensions(), false);
    if (withDatabase && Database->Extensions())
        addFrom(*Database->Extensions(), true);

    bool changed = false;
    // Runs backwards so that Delete does not shift entries still to be visited.
    for (qsizetype i = Count() - 1; i >= 0; --i) {
        const TSQLiteExtensionInfo* item = (*this)[i];
        if (!fresh.Find(item->FileName(), item->EntryPoint())) {
            Delete(i);
            changed = true;
        }
    }
    for (qsizetype i = 0; i < fresh.Count(); ++i) {
        const TSQLiteExtensionInfo* item = fresh[i];
        if (TSQLiteExtensionInfo* present = Find(item->FileName(), item->EntryPoint())) {
            if (present->Auto() != item->Auto()) {
                present->SetAuto(item->Auto());
                changed = true;
            }
            if (present->Loaded() != item->Loaded()) {
                present->SetLoaded(item->Loaded());
                changed = true;
            }
            continue;
        }
        // The pointer owns the entry while it is probed, so an exception there frees it; the list
        // gets it with its records filled in.
        auto entry = std::make_unique<TSQLiteExtensionInfo>(item->FileName(), item->EntryPoint(), item->Auto(),
                                                            item->Loaded());
        detail->UpdateExtensionInfo(entry.get());
        Add(entry.release());
        changed = true;
    }
    return changed;
}

} // namespace KorvaneExtensions
