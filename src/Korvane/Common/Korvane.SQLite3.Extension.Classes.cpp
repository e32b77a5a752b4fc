/*
 * Gives the registration records and the extension entry their values and turns an encoding number
 * into a display name.
 */
#include "Korvane.SQLite3.Extension.Classes.h"

using namespace Qt::StringLiterals;

QString SQLiteTextRepName(int TextRep)
{
    // Flag bits are not masked off: 1 is UTF-8, but 1 combined with 2048 is 2049 and gives an
    // empty name.
    switch (TextRep) {
    case 1: return u"UTF-8"_s;
    case 2: return u"UTF16-LE"_s;
    case 3: return u"UTF16-BE"_s;
    case 4: return u"UTF-16"_s;
    case 5: return u"ANY"_s;
    default: return QString();
    }
}

TSQLiteFunction::TSQLiteFunction(const QString& Name, const QString& InstallFunction, int TextRep, int Args)
    : FName(Name), FInstallFunction(InstallFunction), FArgs(Args), FTextRep(TextRep)
{
}

TSQLiteCollation::TSQLiteCollation(const QString& Name, const QString& InstallFunction, int TextRep)
    : FName(Name), FInstallFunction(InstallFunction), FTextRep(TextRep)
{
}

TSQLiteExtensionInfo::TSQLiteExtensionInfo(QObject* parent)
    : TSQLiteExtension(parent), FFunctions(new TSQLiteFunctionList(this)), FCollations(new TSQLiteCollationList(this))
{
}

// The delegated constructor has already created both lists. FLoaded is written directly, without
// SetPropertyValue, and FLoadWithDatabase keeps its default of false.
TSQLiteExtensionInfo::TSQLiteExtensionInfo(const QString& FileName, const QString& EntryPoint, bool Auto, bool Loaded)
    : TSQLiteExtensionInfo()
{
    SetFileName(FileName);
    SetEntryPoint(EntryPoint);
    SetAuto(Auto);
    FLoaded = Loaded;
}

void TSQLiteExtensionInfo::SetLoaded(bool value)
{
    SetPropertyValue(FLoaded, value, u"Loaded"_s);
}

void TSQLiteExtensionInfo::SetLoadWithDatabase(bool value)
{
    SetPropertyValue(FLoadWithDatabase, value, u"LoadWithDatabase"_s);
}
