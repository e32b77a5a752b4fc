#pragma once
// The view model of the about box, which is also the splash screen of the
// start: the caption line and the version line of the program. Execute asks
// the view to show itself (modally, through OnExecute); the view's closing
// frees the view model. Main thread; owned by whoever made it until
// ViewClose, after which it frees itself.

#include "Zel.UI.ViewModel.h"

class TKorvaneHelpAboutViewModel : public TViewModel
{
    Q_OBJECT
    Q_CLASSINFO("IsSplashScreen", "true")
    Q_PROPERTY(QString Version READ Version WRITE SetVersion)

public:
    Q_INVOKABLE explicit TKorvaneHelpAboutViewModel(QObject* parent = nullptr);

    const QString& Version() const { return FVersion; }
    void SetVersion(const QString& Value);

    // Fires OnExecute with this view model as sender.
    Q_INVOKABLE void Execute();
    // The view closed: the view model goes (later, so the closing event
    // that called it finishes first).
    Q_INVOKABLE void ViewClose(QObject* Sender);

    TNotifyEvent OnExecute;

private:
    QString FVersion;
};
