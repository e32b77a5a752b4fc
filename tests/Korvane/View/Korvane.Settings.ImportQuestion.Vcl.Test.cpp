/*
 * Runs the real modal question and has a timer answer it, once with Yes and once with No. The
 * helper must be called before the question is asked, because the question returns only after its
 * box is closed; what the box showed is copied out before the click and checked afterwards.
 */
#include "Korvane.Settings.ImportQuestion.Vcl.h"

#include "Zel.Test.Support.h"

#include <QtCore/QTimer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

using namespace Qt::StringLiterals;

namespace {

struct TSeenBox
{
    QString Caption;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons Buttons;
};

// Answers the next question box with button once it shows, noting what it showed.
void AnswerNextBox(QMessageBox::StandardButton button, TSeenBox& seen)
{
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, button, &seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen = {box->windowTitle(), box->text(), box->icon(), box->standardButtons()};
        box->button(button)->click();
        // Deleted later because this code runs inside the timer's own signal. The record is held
        // by reference, so it must outlive the question.
        poll->deleteLater();
    });
    poll->start(5);
}

} // namespace

TEST(ImportQuestion, AsksYesOrNoInAQuestionBoxAndReportsTheAnswer)
{
    const QString question = u"Import your settings and registered databases from a previous version of Korvane?"_s;
    const struct { QMessageBox::StandardButton button; bool answer; } cases[] = {
        {QMessageBox::Yes, true}, {QMessageBox::No, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer ? "Yes" : "No");
        TSeenBox seen;
        AnswerNextBox(c.button, seen);
        EXPECT_EQ(AskImportPreviousSettings(question), c.answer);
        EXPECT_EQ(seen.Caption, u"Korvane"_s);
        EXPECT_EQ(seen.Text, question);
        EXPECT_EQ(seen.Icon, QMessageBox::Question);
        EXPECT_EQ(seen.Buttons, QMessageBox::Yes | QMessageBox::No);
    }
}
