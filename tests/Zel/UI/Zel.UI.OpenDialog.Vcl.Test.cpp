/*
 * Runs the file and folder dialogs and answers them from callbacks, checking the overwrite
 * question, the options, the filter conversion and the chosen path. Callbacks are registered with
 * WhenShown before the call that opens the dialog, since Execute and BrowseForFolder return only
 * after it has closed. The fixture supplies a folder with one existing file and collects the texts
 * of the questions asked.
 */
#include "Zel.UI.OpenDialog.Vcl.h"

#include "Zel.Button.h"
#include "Zel.FolderDialog.h"
#include "Zel.Labels.h"
#include "Zel.MessageDlg.h"
#include "Zel.System.Services.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Support.h"

#include <QtCore/QDir>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Prepares the answer to the next file dialog; call it before that dialog opens. The path is
// captured by value because the callback runs after this function has returned.
void ChooseFile(const QString& path)
{
    ZelTest::WhenShown<QFileDialog>([path](QFileDialog* d) {
        // as a user does: into the folder, the name typed into the name box
        d->setDirectory(QFileInfo(path).path());
        d->findChild<QLineEdit*>(u"fileNameEdit"_s)->setText(QFileInfo(path).fileName());
        // QFileDialog declares accept as protected, so it is called through QDialog; being
        // virtual, it still runs the file dialog's own version.
        static_cast<QDialog*>(d)->accept();   // as the dialog's own button does
    });
}

class OpenDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Existing = Dir.filePath(u"orders.sqlite"_s);
        ZelTest::WriteFile(Existing, "SQLite format 3");
    }
    IOpenDialogRef Dialog(bool save, TOpenOptions options)
    {
        // The kind is set before anything else, because changing it once the dialog has been made
        // raises an assertion.
        IOpenDialogRef d = GetService<IOpenDialog>();
        d->SetIsSaveDialog(save);
        d->SetOptions(options);
        d->SetFilter(u"SQLite databases (*.sqlite;*.db)|*.sqlite;*.db|All files|*.*"_s);
        d->SetDefaultExt(u".sqlite"_s);
        d->SetInitialDir(Dir.path());
        return d;
    }

    QTemporaryDir Dir;
    QString Existing;
    // Texts of the message boxes that appeared, in order; empty means that no question was asked.
    QStringList Questions;
};

TEST_F(OpenDialogTest, OverwriteQuestionNoShowsTheDialogAgainYesAccepts)
{
    IOpenDialogRef d = Dialog(true, ofOverwritePrompt | ofHideReadOnly);
    ChooseFile(Existing);
    // Answering No brings the file dialog back, so the handlers for the second round are
    // registered from within the first question. They nest in the order the windows appear: file,
    // question, file, question.
    ZelTest::WhenShown<TMessageForm>([this](TMessageForm* f) {
        Questions << f->Message()->text() + u" / "_s + f->windowTitle();
        f->grab().save(ZelTest::ScreenshotPath(u"OpenDialogOverwriteQuestion"_s));
        f->findChild<TZelButton*>(u"No"_s)->click();
        ChooseFile(Existing);
        ZelTest::WhenShown<TMessageForm>([this](TMessageForm* again) {
            Questions << again->Message()->text();
            again->findChild<TZelButton*>(u"Yes"_s)->click();
        });
    });
    EXPECT_TRUE(d->Execute());
    EXPECT_EQ(Questions, (QStringList {u"Overwrite existing file? / Warning"_s, u"Overwrite existing file?"_s}));
    EXPECT_EQ(d->GetFileName(), Existing);
    EXPECT_TRUE(d->GetOptions().testFlag(ofOverwritePrompt));
    EXPECT_TRUE(d->GetOptions().testFlag(ofHideReadOnly));
}

TEST_F(OpenDialogTest, NoQuestionWithoutThePromptOrInAnOpenDialog)
{
    // The first case saves without the prompt option; the second has the option but is an open
    // dialog, where it has no effect.
    const struct { bool Save; TOpenOptions Options; } cases[] = {
        {true, {}}, {false, ofOverwritePrompt | ofFileMustExist},
    };
    for (const auto& c : cases) {
        IOpenDialogRef d = Dialog(c.Save, c.Options);
        ChooseFile(Existing);
        // Expected not to run. Should a question appear, it is noted and closed, so the test fails
        // instead of waiting for an answer.
        ZelTest::WhenShown<TMessageForm>([this](TMessageForm* f) {
            Questions << f->Message()->text();
            f->close();
        });
        EXPECT_TRUE(d->Execute());
        EXPECT_EQ(d->GetFileName(), Existing);
        EXPECT_EQ(d->GetOptions(), c.Options);
    }
    EXPECT_TRUE(Questions.isEmpty());
}

TEST_F(OpenDialogTest, CancelAnswersFalseAndRestoresTheOptions)
{
    IOpenDialogRef d = Dialog(true, ofOverwritePrompt);
    ZelTest::WhenShown<QFileDialog>([](QFileDialog* f) {
        EXPECT_TRUE(f->testOption(QFileDialog::DontConfirmOverwrite));   // our own question, not Qt's
        EXPECT_EQ(f->acceptMode(), QFileDialog::AcceptSave);
        // The extension was set as ".sqlite"; Qt keeps the suffix without its dot.
        EXPECT_EQ(f->defaultSuffix(), u"sqlite"_s);
        f->grab().save(ZelTest::ScreenshotPath(u"OpenDialogSave"_s));
        f->reject();
    });
    EXPECT_FALSE(d->Execute());
    EXPECT_EQ(d->GetOptions(), TOpenOptions(ofOverwritePrompt));
}

TEST_F(OpenDialogTest, IsSaveDialogAfterFirstUseIsAnAssertion)
{
    IOpenDialogRef d = GetService<IOpenDialog>();
    EXPECT_NE(d, GetService<IOpenDialog>());   // a fresh one per request
    d->SetIsSaveDialog(true);
    d->SetTitle(u"Save database as"_s);
    // After the title has been set, switching the kind raises, and the earlier value stays in
    // force.
    EXPECT_EQ(ZelTest::RaisedMessage([&] { d->SetIsSaveDialog(false); }),
              u"IsSaveDialog written after the dialog was made (Zel.UI.OpenDialog.Vcl)"_s);
    EXPECT_TRUE(d->GetIsSaveDialog());
    d->SetOptionsEx(1);
    EXPECT_EQ(d->GetOptionsEx(), 1u);
}

TEST(FilterToNameFilters, PairsBecomeQtFiltersMatchingEitherCase)
{
    // Labels and patterns alternate between the bars. Letters become two-case sets, so PNG turns
    // into [pP][nN][gG]; *.* becomes * and so also takes names without a dot; "Broken" has no
    // pattern after it and is dropped.
    EXPECT_EQ(FilterToNameFilters(u"Pictures|*.PNG;*.jpg|All files|*.*|Broken"_s),
              (QStringList {u"Pictures (*.[pP][nN][gG] *.[jJ][pP][gG])"_s, u"All files (*)"_s}));
    // Cuts out what stands between the parentheses, here *.[pP][nN][gG], to try it as a real
    // wildcard.
    const QString pattern = FilterToNameFilters(u"Pictures|*.PNG"_s).constFirst().section(u'(', 1).chopped(1);
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern));
    EXPECT_TRUE(re.match(u"photo.png"_s).hasMatch());
    EXPECT_TRUE(re.match(u"PHOTO.PNG"_s).hasMatch());
    EXPECT_FALSE(re.match(u"photo.jpg"_s).hasMatch());
}

TEST(BrowseForFolder, CancelLeavesDirectoryEmptyAndAChoiceComesBackWhole)
{
    QTemporaryDir root;
    QString deep = root.path();
    // Each pass adds 20 characters, so a shorter temporary path ends up at 200 to 219, long enough
    // to show a path cut off on its way back.
    while (deep.size() < 200)
        deep += u"/schema_exports_2026"_s;
    ASSERT_TRUE(QDir().mkpath(deep));
    // Not empty at the start, so the empty result after Cancel is the call's own doing.
    QString directory = root.path();
    ZelTest::WhenShown<QFileDialog>([](QFileDialog* f) { f->reject(); });
    EXPECT_FALSE(BrowseForFolder(u"Export folder"_s, directory));
    EXPECT_TRUE(directory.isEmpty());

    directory = root.path();
    ZelTest::WhenShown<QFileDialog>([&](QFileDialog* f) {
        EXPECT_EQ(f->windowTitle(), u"Export folder"_s);
        EXPECT_EQ(f->windowModality(), Qt::ApplicationModal);
        // Nothing is selected afterwards: accepting the dialog in this folder answers the folder
        // itself.
        f->setDirectory(deep);
        f->grab().save(ZelTest::ScreenshotPath(u"BrowseForFolder"_s));
        static_cast<QDialog*>(f)->accept();
    });
    EXPECT_TRUE(BrowseForFolder(u"Export folder"_s, directory));
    EXPECT_EQ(directory, deep);
    EXPECT_GE(directory.size(), 200);
}

} // namespace
