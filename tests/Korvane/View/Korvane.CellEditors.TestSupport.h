#pragma once
// Drives a modal cell editor window from a timer: the action runs once a
// window of the class is showing and must close it.

#include "Zel.Button.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <functional>

template <class TForm>
void WhenShown(std::function<void(TForm*)> action)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* form = qobject_cast<TForm*>(w); form && form->isVisible()) {
                timer->stop();
                timer->deleteLater();
                action(form);
                return;
            }
    });
    timer->start();
}

// Clicks the window's button of that name.
inline void PressButton(QWidget* form, const QString& name)
{
    form->findChild<TZelButton*>(name)->click();
}
