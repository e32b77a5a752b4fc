#pragma once
// The edit target: what the main window's text commands (cut, copy, paste,
// select all, delete) do on whichever control has the focus. A registry of
// factories turns a control into a target; the widget side registers one
// factory per kind of control when its unit initialises, so this unit knows
// no control class. A target is made for one command or one enabling
// decision and released at once: its control may go away (tabs close).
// The registry is filled at unit initialisation and only read afterwards;
// main thread.

#include "Zel.System.Interfaces.h"

#include <QtCore/QObject>

#include <memory>

class IEditTarget : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{6A3F2D41-9C7E-4B58-A0D2-7E1B4C935F86}")
    virtual ~IEditTarget() = default;
    virtual void CopyToClipboard() = 0;
    virtual void CutToClipboard() = 0;
    virtual void PasteFromClipboard() = 0;
    virtual void SelectAll() = 0;
    // Deletes the selected text.
    virtual void ClearSelection() = 0;
};

// A target for the control, or nullptr when the factory does not handle it.
using TEditTargetFactory = std::shared_ptr<IEditTarget> (*)(QObject* AControl);

// Appends the factory; nullptr is ignored.
void RegisterEditTargetFactory(TEditTargetFactory Factory);
// The first target a factory gives, in registration order; nullptr for a
// null control or when no factory answers.
std::shared_ptr<IEditTarget> GetEditTarget(QObject* AControl);
