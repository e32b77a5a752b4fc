#pragma once
// The property-change notification interface and its handler type.

#include "Zel.System.Classes.h"
#include "Zel.System.Interfaces.h"

#include <QtCore/QString>

class QObject;

// A handler (Sender, PropertyName): TPropertyChangedEvent::Of<&TFoo::OnChanged>(this).
using TPropertyChangedEvent = TEvent<QObject*, const QString&>;

class INotifyPropertyChanged : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{0ACCB905-CF8D-4E86-B0E5-552BC7D4DE4F}")
    virtual void NotifyPropertyChanged(QObject* Sender, const QString& PropertyName) = 0;
    virtual void AddObserver(const TPropertyChangedEvent& Handler) = 0;
    virtual void RemoveObserver(const TPropertyChangedEvent& Handler) = 0;
};
