// The find-target registry: the first factory that answers wins.
#include "Korvane.FindTarget.h"

#include <QtCore/QObject>

#include <gtest/gtest.h>

namespace {

struct TTarget : IFindTarget
{
    explicit TTarget(int from) : From(from) {}
    bool SearchesBeforeData() override { return false; }
    bool CanFind() override { return true; }
    bool CanFindNext() override { return false; }
    bool CanFindPrev() override { return false; }
    bool CanReplace() override { return false; }
    void ShowFind() override {}
    void FindNext() override {}
    void FindPrev() override {}
    void ShowReplace() override {}
    int From;
};

// Two factories for the same kind of control (named "both"), one of them
// also for "second"; the registry is process-wide, so the names keep other
// tests' controls out.
std::shared_ptr<IFindTarget> First(QObject* control)
{
    return control->objectName() == QStringLiteral("both") ? std::make_shared<TTarget>(1) : nullptr;
}

std::shared_ptr<IFindTarget> Second(QObject* control)
{
    const QString name = control->objectName();
    return name == QStringLiteral("both") || name == QStringLiteral("second") ? std::make_shared<TTarget>(2) : nullptr;
}

} // namespace

TEST(FindTargetRegistry, TheFirstAnsweringFactoryInRegistrationOrderGivesTheTarget)
{
    RegisterFindTargetFactory(nullptr);   // ignored
    RegisterFindTargetFactory(&First);
    RegisterFindTargetFactory(&Second);
    EXPECT_EQ(GetFindTarget(nullptr), nullptr);
    QObject both, second, other;
    both.setObjectName(QStringLiteral("both"));
    second.setObjectName(QStringLiteral("second"));
    const auto from = [](QObject* control) {
        const auto target = std::dynamic_pointer_cast<TTarget>(GetFindTarget(control));
        return target ? target->From : 0;
    };
    EXPECT_EQ(from(&both), 1);
    EXPECT_EQ(from(&second), 2);
    EXPECT_EQ(GetFindTarget(&other), nullptr);
}
