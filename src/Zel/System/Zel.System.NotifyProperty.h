#pragma once
// TNotifyPropertyChanged: the observable model base. A liveness-tested object
// that tells its observers, by property name, that one of its properties
// changed; a published property's setter compares, stores and then calls
// NotifyPropertyChanged(name) once. Observers that are QObjects are dropped
// automatically when they are destroyed (destruction broadcast).
// Main thread (not locked); owned by its parent, list or unique_ptr.

#include "Zel.System.NotifyProperty.Intf.h"
#include "Zel.System.ValidObject.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVarLengthArray>

#include <utility>

class TNotifyPropertyChanged : public TValidObject, public INotifyPropertyChanged
{
    Q_OBJECT

public:
    explicit TNotifyPropertyChanged(QObject* parent = nullptr);
    ~TNotifyPropertyChanged() override;

    // Whether the object takes part in the destruction broadcast (dropping
    // the handlers of destroyed observers); fixed at construction.
    bool ObserveDestruction() const { return FObserveDestruction; }

    // With no observers nothing happens, not even the two-argument form.
    // Virtual so that a model can react to its own changes (the schema items
    // regenerate their SQL text) whether or not anyone observes it.
    virtual void NotifyPropertyChanged(const QString& PropertyName);
    // Calls the handlers in order of addition. The walk reads the list's
    // length before each call: a handler added during the walk is called in
    // it; when a handler at or before the current position is removed, the
    // one that moves into that position is skipped in this walk. An error
    // raised by a handler ends the walk and reaches the caller.
    void NotifyPropertyChanged(QObject* Sender, const QString& PropertyName) override;

    void AddObserver(const TPropertyChangedEvent& Handler) override;
    // AddObserver for a handler whose object ends the observation itself
    // before it goes (an owning list observing its items, which it frees or
    // lets go of first): no destruction watch is kept for it.
    void AddOwnerObserver(const TPropertyChangedEvent& Handler);
    // Safe on an object that is already destroyed: the liveness test on its
    // identity comes before anything of the object is read. Call it through a
    // pointer to this class (or a descendant): the function is final, so the
    // call does not go through the released object's virtual table.
    void RemoveObserver(const TPropertyChangedEvent& Handler) final;

    qsizetype ObserverCount() const { return FOnPropertyChanged.size(); }

protected:
    // For descendants that keep out of the destruction broadcast.
    TNotifyPropertyChanged(QObject* parent, bool observeDestruction);

    // The rule of every published property's setter: compare, store, then
    // notify once under the property's name; false when nothing changed.
    template <class T, class V>
    bool SetPropertyValue(T& field, V&& value, const QString& name)
    {
        if (field == value)
            return false;
        field = std::forward<V>(value);
        NotifyPropertyChanged(name);
        return true;
    }

private:
    void OnObjectDestroyed(QObject* Obj);
    bool HasObserverOf(const void* Obj) const;
    struct TWalk;

    // Most models have one observer, the list that holds them: it is kept
    // in place, so a large schema's items take no handler block each.
    QVarLengthArray<TPropertyChangedEvent, 1> FOnPropertyChanged;
    bool FObserveDestruction = true;
    bool FWatchesObservers = false;   // a destruction watch was ever asked for
    TWalk* FWalks = nullptr;   // the notifications running on this object, innermost first
};
