/*
 * Supplies objects whose properties can be read, written and listed through Qt's meta-object
 * system. A setter of TEditedOptions hands its field, the new value and the property's name to
 * SetPropertyValue of the base class, and TDerivedOptions sends its one extra property the same
 * way. TRatedOptions is a plain QObject whose setter just stores the value. The enumerations
 * belong to a Q_NAMESPACE, so their names are known at run time and the properties can be declared
 * with them.
 */
#pragma once
// Edited classes of the object editor's tests: an options object with one
// published property of every kind the editor tells apart, announcing its
// changes and resettable; a class derived from it; and one whose
// enumeration does not start at 0.

#include "Zel.Data.Identifier.h"
#include "Zel.ObjectEditor.Resetable.h"
#include "Zel.System.FileNameTypes.h"
#include "Zel.System.NotifyProperty.h"

namespace ZelObjectEditorFixtures {
Q_NAMESPACE
enum TColorMode { cmLight, cmDark, cmSystem };
Q_ENUM_NS(TColorMode)
enum TStyleFlag { sfBold = 1, sfItalic = 2, sfUnderline = 4 };
// The flags are single bits, so bold with underline is 1 | 4 = 5 and each can be tested alone.
Q_DECLARE_FLAGS(TStyleFlags, TStyleFlag)
Q_FLAG_NS(TStyleFlags)
enum TRating { raGood = 1, raBetter = 2 };
Q_ENUM_NS(TRating)
} // namespace ZelObjectEditorFixtures
// Makes or-ing two TStyleFlag values give a TStyleFlags; without it the result would be a plain
// int.
Q_DECLARE_OPERATORS_FOR_FLAGS(ZelObjectEditorFixtures::TStyleFlags)
using ZelObjectEditorFixtures::TColorMode;
using ZelObjectEditorFixtures::TStyleFlags;
using ZelObjectEditorFixtures::TRating;

class TEditedOptions : public TNotifyPropertyChanged, public IResetable
{
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(TIdentString TableName READ TableName WRITE SetTableName)
    Q_PROPERTY(TFileName LogFile READ LogFile WRITE SetLogFile)
    Q_PROPERTY(TDirectoryName Folder READ Folder WRITE SetFolder)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(int Count READ Count WRITE SetCount)
    Q_PROPERTY(ZelObjectEditorFixtures::TColorMode Mode READ Mode WRITE SetMode)
    Q_PROPERTY(ZelObjectEditorFixtures::TStyleFlags Styles READ Styles WRITE SetStyles)
    Q_PROPERTY(QString Notes READ Notes WRITE SetNotes)

public:
    // Q_INVOKABLE lets the meta-object create an instance without knowing the class at compile
    // time.
    Q_INVOKABLE explicit TEditedOptions(QObject* parent = nullptr);

    const QString& Title() const { return FTitle; }
    // The literal repeats the name in the Q_PROPERTY line; renaming one means renaming the other,
    // here and in the setters below.
    void SetTitle(const QString& v) { SetPropertyValue(FTitle, v, QStringLiteral("Title")); }
    const TIdentString& TableName() const { return FTableName; }
    void SetTableName(const TIdentString& v) { SetPropertyValue(FTableName, v, QStringLiteral("TableName")); }
    const TFileName& LogFile() const { return FLogFile; }
    void SetLogFile(const TFileName& v) { SetPropertyValue(FLogFile, v, QStringLiteral("LogFile")); }
    const TDirectoryName& Folder() const { return FFolder; }
    void SetFolder(const TDirectoryName& v) { SetPropertyValue(FFolder, v, QStringLiteral("Folder")); }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool v) { SetPropertyValue(FEnabled, v, QStringLiteral("Enabled")); }
    int Count() const { return FCount; }
    void SetCount(int v) { SetPropertyValue(FCount, v, QStringLiteral("Count")); }
    TColorMode Mode() const { return FMode; }
    void SetMode(TColorMode v) { SetPropertyValue(FMode, v, QStringLiteral("Mode")); }
    TStyleFlags Styles() const { return FStyles; }
    void SetStyles(TStyleFlags v) { SetPropertyValue(FStyles, v, QStringLiteral("Styles")); }
    const QString& Notes() const { return FNotes; }
    void SetNotes(const QString& v) { SetPropertyValue(FNotes, v, QStringLiteral("Notes")); }

    // Back to the defaults without a single notice, as a settings reset does.
    void Reset() override;

private:
    QString FTitle;
    TIdentString FTableName;
    TFileName FLogFile;
    TDirectoryName FFolder;
    // A new object does not start with the defaults of Reset: Enabled is false, Count 0 and Mode
    // cmLight until Reset makes them true, 10 and cmSystem.
    bool FEnabled = false;
    int FCount = 0;
    TColorMode FMode = ZelObjectEditorFixtures::cmLight;
    TStyleFlags FStyles;
    QString FNotes;
};

class TDerivedOptions : public TEditedOptions
{
    Q_OBJECT
    Q_PROPERTY(QString Extra READ Extra WRITE SetExtra)

public:
    Q_INVOKABLE explicit TDerivedOptions(QObject* parent = nullptr) : TEditedOptions(parent) {}
    const QString& Extra() const { return FExtra; }
    void SetExtra(const QString& v) { SetPropertyValue(FExtra, v, QStringLiteral("Extra")); }

private:
    QString FExtra;
};

class TRatedOptions : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ZelObjectEditorFixtures::TRating Rating READ Rating WRITE SetRating)

public:
    Q_INVOKABLE explicit TRatedOptions(QObject* parent = nullptr) : QObject(parent) {}
    TRating Rating() const { return FRating; }
    // Stores without any notice, unlike the setters of TEditedOptions.
    void SetRating(TRating v) { FRating = v; }

private:
    // Starts at raGood because 0 names no rating. Position and value differ by one here: raBetter
    // comes second, at index 1, but has the value 2.
    TRating FRating = ZelObjectEditorFixtures::raGood;
};
