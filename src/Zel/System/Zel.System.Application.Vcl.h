#pragma once
// The program's application object. Its notify() runs the hook chains of
// watched objects (Zel.WndProcHook) around Qt's delivery, and hands an error
// escaping any event's delivery to HandleApplicationException, so that no
// C++ exception unwinds Qt's event loop. Made once by the main routine (and
// the widget test main) in place of a plain QApplication. Main thread.

#include <QtWidgets/QApplication>

class TZelApplication : public QApplication
{
    Q_OBJECT

public:
    TZelApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
