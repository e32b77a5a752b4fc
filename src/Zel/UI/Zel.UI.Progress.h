#pragma once
// A progress sink: long work reports a message and a position through
// Progress(). The default sink drops everything; the main view installs
// itself while it lives (SetProgress) and clears it when it goes.
// Main thread.

#include "Zel.System.Interfaces.h"

#include <QtCore/QString>

#include <memory>

class IProgress : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{51F8614E-D55E-4FE2-8A52-14813A9975A8}")
    virtual void DoProgress(const QString& Message, int Value, int Total) = 0;
};

// Does nothing.
class TProgress : public IProgress
{
public:
    void DoProgress(const QString& Message, int Value, int Total) override;
};

// The installed sink, else the process-wide TProgress made on first use.
std::shared_ptr<IProgress> Progress();
// nullptr puts the do-nothing sink back.
void SetProgress(std::shared_ptr<IProgress> Sink);
