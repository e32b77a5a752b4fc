// The edit-target registry: the first factory that answers wins.
#include "Korvane.EditTarget.h"

#include <QtCore/QObject>

#include <gtest/gtest.h>

namespace {

struct TTarget : IEditTarget
{
    explicit TTarget(int from) : From(from) {}
    void CopyToClipboard() override {}
    void CutToClipboard() override {}
    void PasteFromClipboard() override {}
    void SelectAll() override {}
    void ClearSelection() override {}
    int From;
};

// Two factories for the same kind of control (named "both"), one of them
// also for "second"; the registry is process-wide, so the names keep other
// tests' controls out.
std::shared_ptr<IEditTarget> First(QObject* control)
{
    return control->objectName() == QStringLiteral("both") ? std::make_shared<TTarget>(1) : nullptr;
}

std::shared_ptr<IEditTarget> Second(QObject* control)
{
    const QString name = control->objectName();
    return name == QStringLiteral("both") || name == QStringLiteral("second") ? std::make_shared<TTarget>(2) : nullptr;
}

} // namespace

TEST(EditTargetRegistry, TheFirstAnsweringFactoryInRegistrationOrderGivesTheTarget)
{
    RegisterEditTargetFactory(nullptr);   // ignored
    RegisterEditTargetFactory(&First);
    RegisterEditTargetFactory(&Second);
    EXPECT_EQ(GetEditTarget(nullptr), nullptr);
    QObject both, second, other;
    both.setObjectName(QStringLiteral("both"));
    second.setObjectName(QStringLiteral("second"));
    const auto from = [](QObject* control) {
        const auto target = std::dynamic_pointer_cast<TTarget>(GetEditTarget(control));
        return target ? target->From : 0;
    };
    EXPECT_EQ(from(&both), 1);
    EXPECT_EQ(from(&second), 2);
    EXPECT_EQ(GetEditTarget(&other), nullptr);
}
