#pragma once
// The file open and save dialog as a service: callers fetch a fresh one from
// the services registry by its GUID, write IsSaveDialog first, then the
// other properties, call Execute and read FileName. A save dialog with
// ofOverwritePrompt asks its own overwrite question and shows the file
// dialog again when the user declines. Filter is pairs of a description and
// a pattern, all separated by vertical bars ("SQL files|*.sql|All files|*.*").
// Main thread.

#include "Zel.System.Interfaces.h"

#include <QtCore/QFlags>
#include <QtCore/QString>

#include <memory>

// The options the dialogs understand; the others are stored and read back.
enum TOpenOption : quint32 {
    ofReadOnly = 1u << 0,
    ofOverwritePrompt = 1u << 1,
    ofHideReadOnly = 1u << 2,
    ofNoChangeDir = 1u << 3,
    ofAllowMultiSelect = 1u << 9,
    ofPathMustExist = 1u << 11,
    ofFileMustExist = 1u << 12,
    ofCreatePrompt = 1u << 13,
    ofEnableSizing = 1u << 23,
};
Q_DECLARE_FLAGS(TOpenOptions, TOpenOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TOpenOptions)
// Extended options: stored and read back, no effect of their own here.
using TOpenOptionsEx = quint32;

class IOpenDialog : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{3DE36EB0-516D-4E70-BB13-EEEDCC28DA92}")
    virtual QString GetDefaultExt() = 0;
    virtual QString GetFileName() = 0;
    virtual QString GetFilter() = 0;
    virtual QString GetInitialDir() = 0;
    virtual TOpenOptions GetOptions() = 0;
    virtual QString GetTitle() = 0;
    virtual void SetDefaultExt(const QString& Value) = 0;
    virtual void SetFileName(const QString& Value) = 0;
    virtual void SetFilter(const QString& Value) = 0;
    virtual void SetInitialDir(const QString& Value) = 0;
    virtual void SetOptions(TOpenOptions Value) = 0;
    virtual void SetTitle(const QString& Value) = 0;
    virtual bool GetIsSaveDialog() = 0;
    // Before any other property is used; later it is an EAssertionFailed.
    virtual void SetIsSaveDialog(bool Value) = 0;
    virtual TOpenOptionsEx GetOptionsEx() = 0;
    virtual void SetOptionsEx(TOpenOptionsEx Value) = 0;
    // True when a file was chosen (and, for an existing file in a save
    // dialog with the overwrite prompt, the user agreed to overwrite it).
    virtual bool Execute() = 0;
};

using IOpenDialogRef = std::shared_ptr<IOpenDialog>;
