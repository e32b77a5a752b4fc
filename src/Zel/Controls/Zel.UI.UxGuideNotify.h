#pragma once
// The layout notifier of a view built in code: rules applied to their
// controls at once and again, in order of addition, after every change of
// the layout metrics. An item whose target is gone is dropped, so no rule
// runs on a freed control. The unit installs itself as the maker of
// CreateUxGuideNotify. Main thread; held by its view's helper.

#include "Zel.UI.UxGuideNotify.Intf.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <memory>
#include <vector>

class TNotifyItem
{
public:
    TNotifyItem(QObject* Target, TControlAlignProc Proc) : FTarget(Target), FProc(Proc) {}
    QObject* Target() const { return FTarget; }
    TControlAlignProc Proc() const { return FProc; }
    bool Alive() const { return !FTarget.isNull(); }
    void Execute() const { FProc(FTarget); }

private:
    QPointer<QObject> FTarget;
    TControlAlignProc FProc;
};

class TUxGuideNotify : public QObject, public IUxGuideNotify
{
    Q_OBJECT

public:
    TUxGuideNotify();
    ~TUxGuideNotify() override;

    void Add(QObject* Target, TControlAlignProc Proc) override;
    void Remove(QObject* Target, TControlAlignProc Proc) override;
    // Runs every live item in order (what a metrics change does).
    void ExecuteAll();
    qsizetype Count() const { return qsizetype(FObservers.size()); }

private:
    void MetricsChanged(QObject* Sender, const QString& PropertyName);

    std::vector<std::unique_ptr<TNotifyItem>> FObservers;
};
