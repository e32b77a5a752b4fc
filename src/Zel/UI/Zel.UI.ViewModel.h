#pragma once
// The base of every view model: the state and commands of a window or tab,
// with no widget. Its view comes from the view-factory registry
// (Zel.UI.ViewFactory). Main thread; owned like every model object.

#include "Zel.System.NotifyProperty.h"

class TViewModel : public TNotifyPropertyChanged
{
    Q_OBJECT

public:
    explicit TViewModel(QObject* parent = nullptr);
};
