#pragma once
// The adapter of the connection's SQL events (Sender, SQL). Like every
// adapter it delivers from a snapshot and skips a target unbound meanwhile.

#include "Zel.Binding.Action.h"

class TSQLEventSourceInfo : public TActionSourceInfoOf<TSQLEventSourceInfo, QObject*, const QString&>
{
    Q_OBJECT
public:
    using TActionSourceInfoOf::TActionSourceInfoOf;
    Q_INVOKABLE void EventHandler(QObject* Sender, const QString& SQL) { Deliver(Sender, SQL); }
};
