#pragma once
// A progress sink that records every report as "text position/total" while
// it is installed (the scope object puts the earlier sink back), and can
// fail on a chosen report to provoke a failure part way through.

#include "Zel.System.Exceptions.h"
#include "Zel.UI.Progress.h"

#include <QtCore/QStringList>

#include <memory>

namespace ZelTest {

class TProgressLog : public IProgress
{
public:
    void DoProgress(const QString& Message, int Value, int Total) override
    {
        Seen.append(Message + u' ' + QString::number(Value) + u'/' + QString::number(Total));
        if (FailAt > 0 && Seen.size() == FailAt)
            throw Exception(QStringLiteral("progress sink failed"));
    }
    // The texts alone, in order, each once where it repeats in a row.
    QStringList Texts() const
    {
        QStringList texts;
        for (const QString& line : Seen) {
            const QString text = line.left(line.lastIndexOf(u' '));
            if (texts.isEmpty() || texts.constLast() != text)
                texts.append(text);
        }
        return texts;
    }
    QStringList Seen;
    qsizetype FailAt = 0;   // 1-based report that raises; 0 never
};

struct TProgressScope
{
    TProgressScope() : Log(std::make_shared<TProgressLog>()) { SetProgress(Log); }
    ~TProgressScope() { SetProgress(nullptr); }
    std::shared_ptr<TProgressLog> Log;
};

} // namespace ZelTest
