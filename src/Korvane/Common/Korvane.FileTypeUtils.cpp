/*
 * Sorts files into kinds by comparing the extension with fixed lists. Only the database check goes
 * further, asking the system's associations and finally the file itself.
 */
#include "Korvane.FileTypeUtils.h"

#include "Korvane.Tools.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.AppFolders.h"
#include "Zel.System.Unicode.Tools.h"

#include <QtCore/QFileInfo>
#include <QtCore/QStringList>

#include <initializer_list>

using namespace Qt::StringLiterals;

namespace {

// The extension from the last dot of the name (the folder never counts).
QString ExtensionOf(const QString& FileName)
{
    const QString name = QFileInfo(FileName).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // The dot stays in the result: "a.tar.gz" gives ".gz", and a file named just ".db" gives
    // ".db". A name without a dot gives an empty string, which HasExtension matches with nothing.
    return dot < 0 ? QString() : name.mid(dot);
}

bool HasExtension(const QString& FileName, std::initializer_list<QStringView> extensions)
{
    const QString ext = ExtensionOf(FileName);
    if (ext.isEmpty())
        return false;
    for (QStringView e : extensions)
        if (UnicodeSameText(ext, e))
            return true;
    return false;
}

} // namespace

bool IsSQLFile(const QString& FileName) { return HasExtension(FileName, {u".sql"}); }
bool IsPascalScriptFile(const QString& FileName) { return HasExtension(FileName, {u".pas"}); }
bool IsLuaFile(const QString& FileName) { return HasExtension(FileName, {u".lua"}); }
bool IsCSVFile(const QString& FileName) { return HasExtension(FileName, {u".csv"}); }
bool IsTSVFile(const QString& FileName) { return HasExtension(FileName, {u".tsv"}); }

bool IsDatabaseFile(const QString& FileName)
{
    // The steps go from cheap to costly: a fixed list, then a lookup of the associations on every
    // call, then a look at the file, reached only when no extension matched.
    if (HasExtension(FileName, {u".db3", u".db", u".sqlite"}))
        return true;
    const QString ext = ExtensionOf(FileName);
    if (!ext.isEmpty()) {
        QStringList associated;
        GetAssociatedExtensions(associated, FileAssociationProgID, GetProgramPath());
        for (const QString& a : std::as_const(associated))
            if (UnicodeSameText(a, ext))
                return true;
    }
    return TDLSQLiteDatabase::GetSQLiteFileVersion(FileName) == 3;
}
