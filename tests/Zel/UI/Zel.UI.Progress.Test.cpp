/*
 * Sends messages through the process-wide progress sink and checks that they reach an installed
 * one, and that the default comes back when it is removed.
 */
#include "Zel.UI.Progress.h"

#include "Zel.Test.Support.h"

using namespace Qt::StringLiterals;

namespace {

// Keeps messages as text, such as "Updating tree... 3/4".
class TRecordingProgress : public IProgress
{
public:
    void DoProgress(const QString& Message, int Value, int Total) override
    {
        Seen.append(Message + u' ' + QString::number(Value) + u'/' + QString::number(Total));
    }
    QStringList Seen;
};

} // namespace

TEST(Progress, TheDefaultSinkDropsAndAnInstalledOneReceives)
{
    const auto fallback = Progress();
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(Progress(), fallback);   // one process-wide sink
    fallback->DoProgress(u"Reading metadata objects"_s, 1, 2);
    auto sink = std::make_shared<TRecordingProgress>();
    SetProgress(sink);
    Progress()->DoProgress(u"Updating tree..."_s, 3, 4);
    // Null restores the default sink, so the third message is missing from Seen.
    SetProgress(nullptr);
    Progress()->DoProgress(u"Finished updating tree."_s, 4, 4);
    EXPECT_EQ(sink->Seen, QStringList {u"Updating tree... 3/4"_s});
    EXPECT_EQ(Progress(), fallback);
}
