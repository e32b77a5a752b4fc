#pragma once
// What Load Extension asks before it loads a library: the file, its entry
// point (proposed from the file's exported symbols, read without loading
// it, whenever the file changes), whether it becomes an automatic extension
// and whether it is remembered for the current database; with the object
// editor's description of the dialog and its check. Main thread.

#include "Zel.ObjectEditor.Base.h"
#include "Zel.ObjectEditor.ViewModel.h"
#include "Zel.System.FileNameTypes.h"
#include "Zel.System.NotifyProperty.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

// The dynamic symbols a shared library of this machine's class and
// architecture exports (defined ones only); empty for any other file.
QStringList ExportedSymbols(const QString& FileName);
// "sqlite3_<name>_init" from the file name: cut before the first ".", a
// leading lower-case "lib" dropped, letters lowered, all but a-z removed.
QString EntryPointFromFileName(const QString& FileName);
// The entry point to propose for a library file: the first of the usual
// fixed names it exports, else the name from its file name when exported,
// else empty.
QString ProposedEntryPoint(const QString& FileName);

class TExtensionOptions : public TNotifyPropertyChanged
{
    Q_OBJECT
    // A file name type, so that the editor offers the file dialog.
    Q_PROPERTY(TFileName FileName READ FileNameValue WRITE SetFileNameValue)
    Q_PROPERTY(QString EntryPoint READ EntryPoint WRITE SetEntryPoint)
    Q_PROPERTY(bool Auto READ Auto WRITE SetAuto)
    Q_PROPERTY(bool LoadWithDatabase READ LoadWithDatabase WRITE SetLoadWithDatabase)

public:
    Q_INVOKABLE explicit TExtensionOptions(QObject* parent = nullptr) : TNotifyPropertyChanged(parent) {}

    const QString& FileName() const { return FFileName; }
    // Also proposes the entry point when the name changed.
    void SetFileName(const QString& Value);
    TFileName FileNameValue() const { return TFileName(FFileName); }
    void SetFileNameValue(const TFileName& Value) { SetFileName(Value); }
    const QString& EntryPoint() const { return FEntryPoint; }
    void SetEntryPoint(const QString& Value);
    bool Auto() const { return FAuto; }
    void SetAuto(bool Value);
    bool LoadWithDatabase() const { return FLoadWithDatabase; }
    void SetLoadWithDatabase(bool Value);

private:
    QString FFileName;
    QString FEntryPoint;
    bool FAuto = false;
    bool FLoadWithDatabase = false;
};

class TExtensionOptionsViewModel : public TObjectViewModel
{
    Q_OBJECT

public:
    Q_INVOKABLE TExtensionOptionsViewModel();
    static TClass SourceClassType() { return &TExtensionOptions::staticMetaObject; }
};

// Refuses options without a file name, then without an entry point.
class TExtensionOptionsContext : public TObjectEditorContext
{
public:
    void Validate(QObject* Source, QStringList& Errors) override;
};
