#pragma once
// Records the property notices of one observable object, in order, for as
// long as the recorder lives.

#include "Zel.System.NotifyProperty.h"

#include <QtCore/QObject>
#include <QtCore/QStringList>

namespace ZelTest {

class TNoticeLog : public QObject
{
public:
    explicit TNoticeLog(TNotifyPropertyChanged* target) : FTarget(target)
    {
        target->AddObserver(TPropertyChangedEvent::Of<&TNoticeLog::Changed>(this));
    }
    ~TNoticeLog() override { FTarget->RemoveObserver(TPropertyChangedEvent::Of<&TNoticeLog::Changed>(this)); }

    int Count(const QString& name) const { return int(Names.count(name)); }
    QStringList Names;

private:
    void Changed(QObject*, const QString& name) { Names.append(name); }
    TNotifyPropertyChanged* FTarget;
};

} // namespace ZelTest
