#pragma once
// Driving modal windows from a test: the action runs from a timer once a
// visible top-level window of the class is up, inside its modal loop.
// Widget tests only.

#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QTimer>
#include <QtCore/QFileInfo>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QWidget>

#include <functional>

#include <gtest/gtest.h>

namespace ZelTest {

template<class T>
T* VisibleTopLevel()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible())
            return t;
    return nullptr;
}

// Polls every 10 ms (for at most 10 s) for the window Find answers, then
// runs Action once. The wait ends with the test that started it, so a
// dialog a test expected but never saw is not answered in the next test.
template<class T>
void WhenFound(std::function<T*()> Find, std::function<void(T*)> Action)
{
    auto* timer = new QTimer();
    auto tries = std::make_shared<int>(0);
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QObject::connect(timer, &QTimer::timeout, [timer, tries, test, Find, Action] {
        if (::testing::UnitTest::GetInstance()->current_test_info() != test) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        T* window = Find();
        if (!window && ++*tries < 1000)
            return;
        timer->stop();
        timer->deleteLater();
        if (window)
            Action(window);
    });
    timer->start(10);
}

// The first visible top-level window of the class.
template<class T>
void WhenShown(std::function<void(T*)> Action)
{
    WhenFound<T>([] { return VisibleTopLevel<T>(); }, std::move(Action));
}

// Chooses Path in a shown file dialog of Qt's own widgets as a user does:
// into its folder, the name typed into the name box, then Open (or Save).
// Not selectFile: on a shown dialog it leaves the name box alone while the
// box has the keyboard focus, and the box takes the focus when the dialog is
// activated, which on the offscreen platform comes a pass or more of the
// dialog's event loop after it is shown. A poll that came after that left
// the box empty, and the dialog stays up on Open with an empty box. A dialog
// that stays up anyway is a failure here and is closed, not a hung test.
inline void AcceptFileIn(QFileDialog* Dialog, const QString& Path)
{
    const QFileInfo info(Path);
    Dialog->setDirectory(info.path());
    auto* name = Dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (name)
        name->setText(info.fileName());
    if (!name || name->text() != info.fileName()) {
        ADD_FAILURE() << "no name box took " << info.fileName().toStdString();
        Dialog->reject();
        return;
    }
    static_cast<QDialog*>(Dialog)->accept();   // as the dialog's own button does
    if (Dialog->isVisible()) {
        ADD_FAILURE() << "the file dialog did not take " << Path.toStdString();
        Dialog->reject();
    }
}

// A visible top-level window by its object name (an object-editor dialog is
// named after its edited class).
inline QWidget* VisibleNamed(const QString& Name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == Name)
            return w;
    return nullptr;
}
inline void WhenNamedShown(const QString& Name, std::function<void(QWidget*)> Action)
{
    WhenFound<QWidget>([Name] { return VisibleNamed(Name); }, std::move(Action));
}

// A main form on the layout metrics while the scope lasts, so dialogs built
// from them get the sizes of a font (without one the metrics are those of
// no font at all).
class TMainFormScope
{
public:
    TMainFormScope() { UxGuide()->SetMainForm(&FForm); }
    ~TMainFormScope() { UxGuide()->SetMainForm(nullptr); }
    TMainFormScope(const TMainFormScope&) = delete;
    TMainFormScope& operator=(const TMainFormScope&) = delete;

private:
    QWidget FForm;
};

} // namespace ZelTest
