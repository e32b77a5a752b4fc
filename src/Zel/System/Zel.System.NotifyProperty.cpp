#include "Zel.System.NotifyProperty.h"

#include "Zel.System.SmartReferences.h"

using namespace Qt::StringLiterals;

// A running notification; the destructor marks every open walk so that a
// handler that destroys the object ends the walk instead of reading freed memory.
struct TNotifyPropertyChanged::TWalk
{
    bool Alive = true;
    TWalk* Outer = nullptr;
};

TNotifyPropertyChanged::TNotifyPropertyChanged(QObject* parent) : TNotifyPropertyChanged(parent, true) {}

TNotifyPropertyChanged::TNotifyPropertyChanged(QObject* parent, bool observeDestruction)
    : TValidObject(parent), FObserveDestruction(observeDestruction)
{
}

TNotifyPropertyChanged::~TNotifyPropertyChanged()
{
    if (FWatchesObservers)
        RemoveSmartReferenceObserver(TNotifyEvent::Of<&TNotifyPropertyChanged::OnObjectDestroyed>(this));
    for (TWalk* w = FWalks; w; w = w->Outer)
        w->Alive = false;
}

void TNotifyPropertyChanged::NotifyPropertyChanged(const QString& PropertyName)
{
    if (!FOnPropertyChanged.isEmpty())
        NotifyPropertyChanged(this, PropertyName);
}

void TNotifyPropertyChanged::NotifyPropertyChanged(QObject* Sender, const QString& PropertyName)
{
    TWalk walk;
    walk.Outer = FWalks;
    FWalks = &walk;
    struct TPop
    {
        TNotifyPropertyChanged* Self;
        TWalk& Walk;
        ~TPop()
        {
            if (Walk.Alive)
                Self->FWalks = Walk.Outer;
        }
    } pop {this, walk};

    for (qsizetype i = 0; walk.Alive && i < FOnPropertyChanged.size(); ++i) {
        const TPropertyChangedEvent handler = FOnPropertyChanged.at(i);   // the list may change under the call
        handler(Sender, PropertyName);
    }
}

void TNotifyPropertyChanged::AddObserver(const TPropertyChangedEvent& Handler)
{
    if (!Handler || FOnPropertyChanged.contains(Handler))
        return;
    FOnPropertyChanged.append(Handler);
    // Asks about this observer's end only: a broadcast then reaches the models
    // that hold its handlers, not every model of the process.
    if (FObserveDestruction && Handler.QObjectTarget()) {
        FWatchesObservers = true;
        AddSmartReferenceObserver(TNotifyEvent::Of<&TNotifyPropertyChanged::OnObjectDestroyed>(this),
                                  Handler.QObjectTarget());
    }
}

void TNotifyPropertyChanged::AddOwnerObserver(const TPropertyChangedEvent& Handler)
{
    if (Handler && !FOnPropertyChanged.contains(Handler))
        FOnPropertyChanged.append(Handler);
}

void TNotifyPropertyChanged::RemoveObserver(const TPropertyChangedEvent& Handler)
{
    if (!IsValidObject(this, QString(), u"TNotifyPropertyChanged.RemoveObserver"_s))
        return;
    try {
        for (qsizetype i = FOnPropertyChanged.size() - 1; i >= 0; --i)
            if (FOnPropertyChanged.at(i) == Handler)
                FOnPropertyChanged.remove(i);
        if (FWatchesObservers && Handler.QObjectTarget() && !HasObserverOf(Handler.Object()))
            RemoveSmartReferenceObserver(TNotifyEvent::Of<&TNotifyPropertyChanged::OnObjectDestroyed>(this),
                                         Handler.QObjectTarget());
    } catch (...) {
        // Removing is clean-up; a failure must not stop the caller's own clean-up.
    }
}

bool TNotifyPropertyChanged::HasObserverOf(const void* Obj) const
{
    for (const TPropertyChangedEvent& h : FOnPropertyChanged)
        if (h.Object() == Obj)
            return true;
    return false;
}

void TNotifyPropertyChanged::OnObjectDestroyed(QObject* Obj)
{
    for (qsizetype i = FOnPropertyChanged.size() - 1; i >= 0; --i)
        if (FOnPropertyChanged.at(i).Object() == static_cast<const void*>(Obj))
            FOnPropertyChanged.remove(i);
}

ZEL_REGISTER_CLASS(TNotifyPropertyChanged, INotifyPropertyChanged)
