// The main view model's settings-backed properties: each setter stores the
// value and passes it on to the connections, grids and editors it governs.
#include "Korvane.MainViewModel.h"

#include "Korvane.DatabaseLifecycle.h"
#include "Korvane.MainViewModel.Internal.h"
#include "Zel.AppFolders.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.DatabaseExt.h"
#include "Zel.SQLite3.Editor.Table.h"
#include "Zel.SQLite3.SQLClasses.h"
#include "Zel.System.Application.h"
#include "Zel.System.Rtti.h"
#include "Zel.UI.Bootstrap.h"

#include <QtCore/QFileInfo>

using namespace Qt::StringLiterals;

// ---------------------------------------------------------------- settings-backed properties

void TKorvaneMainViewModel::SetDblClickOpensRecordEditor(bool Value)
{
    // GridDblClick reads the field at each double-click, so a new value needs no further passing
    // on.
    SetPropertyValue(FDblClickOpensRecordEditor, Value, u"DblClickOpensRecordEditor"_s);
}

void TKorvaneMainViewModel::SetSQLiteLibrary(const QString& Value)
{
    // A library whose file cannot be found is ignored without a message: the former library stays
    // in force and no notification is sent.
    if (FSQLiteLibrary == Value || !LibraryFileExists(Value))
        return;
    // Stored and announced before the test for FLifecycle, so the choice is kept even while there
    // is no lifecycle object to carry out the change.
    FSQLiteLibrary = Value;
    NotifyPropertyChanged(u"SQLiteLibrary"_s);
    if (!FLifecycle)
        return;
    // The open databases go through the cache and come back under the new library.
    struct TAfter
    {
        TKorvaneMainViewModel* Self;
        // Work placed in a destructor runs on both ways out of ChangeLibrary, on return and on an
        // exception, so encryption support, driver description and actions are brought up to date
        // in either case.
        ~TAfter()
        {
            Self->UpdateEncryptionSupport();
            Self->UpdateDriverDescription();
            Self->RequestActionUpdate();
        }
    } after{this};
    // Must stay below the declaration of the guard, or a raised error would skip the updates.
    FLifecycle->ChangeLibrary(LibraryPath(Value));
}

void TKorvaneMainViewModel::SetSortDatabases(bool Value)
{
    if (FSortDatabases == Value)
        return;
    FSortDatabases = Value;
    // Only switching on touches the list. Switching off clears the flag and leaves the databases
    // in the order they have at that moment.
    if (Value && FMetadataList)
        FMetadataList->AlphaSort();
}

void TKorvaneMainViewModel::SetCellSelect(bool Value)
{
    // A false result ends the setter before the caption is touched.
    if (!SetPropertyValue(FCellSelect, Value, u"CellSelect"_s))
        return;
    // The caption names the mode the command would switch to, not the present one: with cell
    // select on it offers row select. The setter may run before the actions are there, hence the
    // two tests.
    if (FActions && !FActionByIndex.empty())
        FActionByIndex[acToggleCellSelect]->SetCaption(
            Res(Value ? u"Switch to Row Select Mode"_s : u"Switch to Cell Select Mode"_s));
}

void TKorvaneMainViewModel::SetShowImages(bool Value)
{
    SetPropertyValue(FShowImages, Value, u"ShowImages"_s);
}

int TKorvaneMainViewModel::MaxBlobSize() const
{
    // No field of the view model holds this limit. Getter and setter both go to the shared
    // default, so they cannot drift apart from it.
    return DefaultMaxBlobSize();
}

void TKorvaneMainViewModel::SetMaxBlobSize(int Value)
{
    if (DefaultMaxBlobSize() == Value)
        return;
    SetDefaultMaxBlobSize(Value);
    NotifyPropertyChanged(u"MaxBlobSize"_s);
}

int TKorvaneMainViewModel::TabWidth() const
{
    // The tab width is the SQL formatter's indent size itself, so changing one changes the other.
    return SQLFormatOptions.IndentSize.load();
}

void TKorvaneMainViewModel::SetTabWidth(int Value)
{
    if (SQLFormatOptions.IndentSize.load() == Value)
        return;
    SQLFormatOptions.IndentSize.store(Value);
    NotifyPropertyChanged(u"TabWidth"_s);
}

// The four options of generated SQL always write and refresh the designer,
// so that an open design follows even a repeated value.
void TKorvaneMainViewModel::SetCapitalization(TCapitalization Value)
{
    FCapitalization = Value;
    // Every value other than cpLowerCase gives 0. Keywords and function names share the one
    // choice, so the two options are written together.
    const std::uint8_t lower = Value == cpLowerCase ? 1 : 0;
    SQLFormatOptions.KeywordCase.store(lower);
    SQLFormatOptions.FunctionCase.store(lower);
    RefreshDesignChangeScript();
}

void TKorvaneMainViewModel::SetQuoteChars(TQuoteChars Value)
{
    FQuoteChars = Value;
    // The pair is one string holding the opening and then the closing character. Any value other
    // than qcDoubleQuotes selects square brackets. It has to be set before the refresh, which
    // rebuilds the script from the new setting.
    SetIdentifierQuotePair(Value == qcDoubleQuotes ? u"\"\""_s : u"[]"_s);
    RefreshDesignChangeScript();
}

bool TKorvaneMainViewModel::RestoreQuotingStyle() const
{
    // The leading :: reaches the free function of the same name. Without it the method would call
    // itself without end.
    return ::RestoreQuotingStyle();
}

void TKorvaneMainViewModel::SetRestoreQuotingStyle(bool Value)
{
    ::SetRestoreQuotingStyle(Value);
    RefreshDesignChangeScript();
}

TTableRestructureMode TKorvaneMainViewModel::TableRestructureMode() const
{
    // The mode is kept as a plain yes or no: trmRebuild is stored as true and any other mode as
    // false, which reads back as trmAlterTable.
    return AlwaysRebuildTables() ? trmRebuild : trmAlterTable;
}

void TKorvaneMainViewModel::SetTableRestructureMode(TTableRestructureMode Value)
{
    SetAlwaysRebuildTables(Value == trmRebuild);
    RefreshDesignChangeScript();
}

TTimeType TKorvaneMainViewModel::TimeType() const
{
    return SQLiteStorageSettings()->TimeType.load();
}

void TKorvaneMainViewModel::SetTimeType(TTimeType Value)
{
    // exchange stores the value and hands back the former one, so writing and comparing are a
    // single step, and a repeated value sends no notification. The number and GUID settings below
    // work the same way.
    if (SQLiteStorageSettings()->TimeType.exchange(Value) != Value)
        NotifyPropertyChanged(u"TimeType"_s);
}

TNumTimeType TKorvaneMainViewModel::NumTimeType() const
{
    return SQLiteStorageSettings()->NumTimeType.load();
}

void TKorvaneMainViewModel::SetNumTimeType(TNumTimeType Value)
{
    if (SQLiteStorageSettings()->NumTimeType.exchange(Value) != Value)
        NotifyPropertyChanged(u"NumTimeType"_s);
}

TGuidType TKorvaneMainViewModel::GuidType() const
{
    return SQLiteStorageSettings()->GuidType.load();
}

void TKorvaneMainViewModel::SetGuidType(TGuidType Value)
{
    if (SQLiteStorageSettings()->GuidType.exchange(Value) != Value)
        NotifyPropertyChanged(u"GuidType"_s);
}

QString TKorvaneMainViewModel::BooleanTrueValues() const
{
    return SQLiteStorageSettings()->BooleanTrueValues.Get();
}

void TKorvaneMainViewModel::SetBooleanTrueValues(const QString& Value)
{
    // Compared through the getter first, so a repeated value neither writes the shared setting nor
    // notifies.
    if (BooleanTrueValues() == Value)
        return;
    SQLiteStorageSettings()->BooleanTrueValues = Value;
    NotifyPropertyChanged(u"BooleanTrueValues"_s);
}

QString TKorvaneMainViewModel::BooleanFalseValues() const
{
    return SQLiteStorageSettings()->BooleanFalseValues.Get();
}

void TKorvaneMainViewModel::SetBooleanFalseValues(const QString& Value)
{
    if (BooleanFalseValues() == Value)
        return;
    SQLiteStorageSettings()->BooleanFalseValues = Value;
    NotifyPropertyChanged(u"BooleanFalseValues"_s);
}

void TKorvaneMainViewModel::SetHorzAlignment(TZelHorzAlignment Value)
{
    SetPropertyValue(FHorzAlignment, Value, u"HorzAlignment"_s);
}

void TKorvaneMainViewModel::SetVertAlignment(TZelVertAlignment Value)
{
    SetPropertyValue(FVertAlignment, Value, u"VertAlignment"_s);
}

void TKorvaneMainViewModel::SetTypeMappings(TDLTypeMappingsExt* Value)
{
    // Value is only a source: its contents are assigned to FTypeMappings, which stays the same
    // object. That matters because the databases are handed FTypeMappings itself further down.
    if (!Value || !FTypeMappings || SameObjects(FTypeMappings, Value))
        return;
    {
        // The block ends the update scope before any database is given the list, with copying and
        // sorting both inside the one update.
        const TListUpdateScope update(*FTypeMappings);
        FTypeMappings->Assign(*Value);
        FTypeMappings->Sort();
    }
    if (FMetadataList) {
        QString alias, item;
        // The selection is remembered by alias and item name, so it can be looked up again once
        // each metadata object has been refreshed.
        FMetadataList->GetCurrentItemName(alias, item);
        try {
            for (TDLSQLiteMetadata* metadata : *FMetadataList) {
                // A database of another class takes no mappings, but its metadata is refreshed all
                // the same.
                if (auto* db = qobject_cast<TDLSQLiteDatabaseExt*>(FMetadataList->DatabaseOf(metadata)))
                    db->SetTypeMappingsExt(FTypeMappings);
                metadata->Refresh();
            }
        } catch (...) {
            // The selection is put back on failure too. The error then goes on to the caller, and
            // OnTypeMappingsChanged is not called.
            FMetadataList->SelectItem(alias, item);
            throw;
        }
        FMetadataList->SelectItem(alias, item);
    }
    if (OnTypeMappingsChanged)
        OnTypeMappingsChanged(this);
}

void TKorvaneMainViewModel::SetFileAssociations(TFileAssociationList* Value)
{
    // Only the very same object is skipped. A different list with equal contents is copied and
    // applied again.
    if (!Value || !FFileAssociations || Value == FFileAssociations)
        return;
    FFileAssociations->CopyFrom(*Value);
    // The desktop's file-type folders may be unwritable; that is shown, and
    // must not keep the program from starting.
    try {
        // Runs after the copy, so a failure here leaves the new associations in the list even
        // though the desktop did not take them.
        FFileAssociations->Apply();
    } catch (...) {
        HandleApplicationException();
    }
}

bool TKorvaneMainViewModel::LibraryFileExists(const QString& FileName)
{
    if (FileName.isEmpty())
        return false;
    // A name with a slash is checked as the path it is, a bare name in the program folder:
    // lib/a.so is looked up as written, a.so as the program folder plus a.so. The folder is joined
    // without a separator, so it must end in one.
    if (FileName.contains(u'/'))
        return QFileInfo::exists(FileName);
    return QFileInfo::exists(GetProgramFolder() + FileName);
}

void TKorvaneMainViewModel::RefreshDesignChangeScript()
{
    // Settings can be applied while the tab list does not exist yet; there is then no designer to
    // refresh.
    if (!FViewModels)
        return;
    // The designer is reached by class name and method name, so this code needs no header of its
    // class. RefreshChangeScript must stay invokable under that exact name.
    if (TViewModel* design = FindViewModel(kDesignClass))
        QMetaObject::invokeMethod(design, "RefreshChangeScript");
}
