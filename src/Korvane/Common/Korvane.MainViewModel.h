#pragma once
// The main window's view model: for now only what the start of the program
// needs of it. Its constructor runs the single-instance check when the
// SingleInstance setting is on (a second instance hands its arguments over
// and ends there) and shows the splash screen when this process stays.
// Made once by the main routine through the view-factory registry and never
// freed. Main thread.

#include "Zel.UI.ViewModel.h"

#include <QtCore/QStringList>

class TOneInstance;

class TKorvaneMainViewModel : public TViewModel
{
    Q_OBJECT
    Q_CLASSINFO("IsMainViewModel", "true")

public:
    Q_INVOKABLE explicit TKorvaneMainViewModel(QObject* parent = nullptr);

    // Whether this process handed its arguments to a running instance and
    // must not show its main window.
    bool HandedOver() const;
    // The command lines handed over by later starts, in order.
    const QList<QStringList>& HandedOverArguments() const { return FHandedOverArguments; }

private:
    void InstanceStarted(QObject* sender, const QStringList& arguments);

    TOneInstance* FOneInstance = nullptr;   // never freed: it serves the whole run
    QList<QStringList> FHandedOverArguments;
};
