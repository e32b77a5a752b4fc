#pragma once
// The ground of the repair and recover dialog tests: a real database file
// connected through a driver of the test's own, the dialog shown modally
// with an action run inside its modal loop, the questions it asks answered
// from a list, and the errors it hands to the application's handler kept.

#include "Korvane.RebuildDialog.h"

#include "Zel.Button.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.Memo.h"
#include "Zel.System.Application.h"
#include "Zel.Test.Database.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.Dialogs.Intf.h"

#include <QtCore/QTimer>

#include <functional>

namespace ZelTest {

class TRebuildDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FOldPair = IdentifierQuotePair();
        SetIdentifierQuotePair(QStringLiteral("[]"));
        T.Open();
        FPreviousDlg = SetMessageDlgProc(
            [this](const QString& msg, TMsgDlgType, TMsgDlgButtons, int, std::optional<TMsgDlgBtn>) {
                Questions << msg;
                return Answers.isEmpty() ? int(mrNo) : Answers.takeFirst();
            });
        SetApplicationExceptionHook(
            [this](std::exception_ptr error, quintptr) { Errors << ExceptionMessage(error); });
    }
    void TearDown() override
    {
        SetApplicationExceptionHook(nullptr);
        SetMessageDlgProc(FPreviousDlg);
        SetIdentifierQuotePair(FOldPair);
    }

    // Shows the dialog over the test's database, runs Action inside its
    // modal loop, then closes it.
    template <class F>
    int Show(F& form, const std::function<void(F*)>& Action)
    {
        form.SetDatabase(&T.Db);
        WhenShown<F>([&](F* f) {
            Action(f);
            if (f->isVisible())
                f->CloseButton()->click();
        });
        return form.ShowModal();
    }

    // While the run started by Start goes on: Check runs once from the
    // event processing of the engine's log lines.
    static void DuringRun(TfrmRebuild* f, const std::function<void()>& Check)
    {
        auto done = std::make_shared<bool>(false);
        auto* timer = new QTimer(f);
        QObject::connect(timer, &QTimer::timeout, f, [f, timer, done, Check] {
            if (*done || !f->Running())
                return;
            *done = true;
            timer->stop();
            Check();
        });
        timer->start(0);
    }

    static QStringList LogLines(TfrmRebuild* f)
    {
        return f->LogMemo()->toPlainText().split(QLatin1Char('\n'));
    }

    TMainFormScope FMainForm;
    TTestDatabase T;
    QStringList Questions;
    QList<int> Answers;
    QStringList Errors;
    QString FOldPair;
    TMessageDlgProc FPreviousDlg;
};

} // namespace ZelTest
