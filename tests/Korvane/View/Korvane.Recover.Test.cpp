// The "Recover database" dialog driven offscreen from timers: on Debian's
// library (no recover extension) it explains why and never starts; its
// options and what the engine gets of them; and, with a test library built
// with the extension, a run over a damaged file during which nothing but
// Stop can be changed.
#include "Korvane.Recover.h"

#include "Korvane.RebuildDialog.TestSupport.h"
#include "Zel.Edit.h"
#include "Zel.GroupBox.h"
#include "Zel.ProgressBar.h"
#include "Zel.RadioButton.h"
#include "Zel.Test.DamagedFile.h"
#include "Zel.Test.RebuildCorpus.h"
#include "Zel.ToggleSwitch.h"

#include <QtCore/QFileInfo>
#include <QtWidgets/QApplication>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

// Covers the recover dialog in three steps: refusal without the extension, the options as the
// engine would get them, and a full run over a damaged file. ShowRecover shows the member Form and
// runs the action in its modal loop. A click on Start returns only when the run is over, so checks
// made during a run go through DuringRun, which has to be set up before the click.
class RecoverDialogTest : public TRebuildDialogTest
{
protected:
    int ShowRecover(const std::function<void(TfrmRecover*)>& Action) { return Show<TfrmRecover>(Form, Action); }
    TfrmRecover Form;
};

} // namespace

TEST_F(RecoverDialogTest, WithoutTheExtensionTheLogSaysWhyAndStartStaysDisabled)
{
    // Whether the extension exists depends on the machine's library, so the test applies only
    // where it is absent.
    if (T.Driver.sqlite3drv_supports_recover())
        GTEST_SKIP() << "this system's library has the recover extension";
    ShowRecover([&](TfrmRecover* f) {
        EXPECT_EQ(f->windowTitle(), u"Recover database"_s);
        EXPECT_FALSE(f->Supported());
        EXPECT_EQ(f->LogMemo()->toPlainText(),
                  u"This SQLite library was built without the recover extension. Choose a library that has it on"
                  " the \"SQLite library\" page of the options."_s);
        EXPECT_EQ(f->FileNameEdit()->text(), T.Path(u"1_recovered.db"_s));
        // Both destinations are tried, since a valid destination must not be enough to enable
        // Start.
        for (const bool sameFile : {false, true}) {
            (sameFile ? f->SameFileButton() : f->NewFileButton())->setChecked(true);
            f->UpdateControls();
            EXPECT_FALSE(f->StartButton()->isEnabled());
        }
        // Qt ignores a click on a disabled button, so nothing may start.
        f->StartButton()->click();
        EXPECT_FALSE(f->Running());
    });
}

TEST_F(RecoverDialogTest, TheLostAndFoundTableIsGivenOnlyWhenSwitchedOnAndTrimmed)
{
    ShowRecover([&](TfrmRecover* f) {
        EXPECT_FALSE(f->LostAndFoundToggle()->isChecked());
        EXPECT_FALSE(f->FreelistToggle()->isChecked());
        EXPECT_TRUE(f->RowIDsToggle()->isChecked());
        EXPECT_EQ(f->LostAndFoundEdit()->text(), u"lost_and_found"_s);
        struct TCase
        {
            bool On;
            QString Text;
            QString Given;
        };
        // The name is empty when the switch is off, whatever the edit holds. When on, it is
        // trimmed: "  orphans  " gives "orphans", and three spaces give an empty name.
        const TCase cases[] = {
            {false, u"lost_and_found"_s, QString()},
            {true, u"lost_and_found"_s, u"lost_and_found"_s},
            {true, u"  orphans  "_s, u"orphans"_s},
            {true, u"   "_s, QString()},
        };
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Text.toStdString());
            f->LostAndFoundToggle()->setChecked(c.On);
            f->LostAndFoundEdit()->setText(c.Text);
            f->UpdateControls();
            EXPECT_EQ(f->LostAndFoundName(), c.Given);
            // Both controls follow the switch and not the resulting name: with three spaces the
            // name is empty, yet they stay enabled.
            EXPECT_EQ(f->LostAndFoundEdit()->isEnabled(), c.On);
            EXPECT_EQ(f->FreelistToggle()->isEnabled(), c.On);
        }
    });
}

TEST_F(RecoverDialogTest, ARunWithTheExtensionRebuildsADamagedFileWhileOnlyStopCanBePressed)
{
#ifdef ZEL_SQLITE_RECOVER_LIBRARY_MISSING
    GTEST_SKIP() << "no SQLite library with the recover extension could be built: "
                 << ZEL_SQLITE_RECOVER_LIBRARY_MISSING;
#else
    T.Open(QString::fromUtf8(ZEL_SQLITE_RECOVER_LIBRARY));
    // The connection is closed while the file is replaced and damaged, and opened only afterwards,
    // so it works on the damaged file.
    T.Db.SetConnected(false);
    QFile::remove(T.Db.FileName());
    TRebuildCorpus::Make(T.Driver, T.Db.FileName());
    TRebuildCorpus::Damage(T.Driver, T.Db.FileName(), dmZeroedTablePage);
    T.Db.SetConnected(true);
    const QStringList digests = TRebuildCorpus::Digests(T.Db.FileName());
    ShowRecover([&](TfrmRecover* f) {
        f->resize(900, 600);
        EXPECT_TRUE(f->Supported());
        EXPECT_TRUE(f->LogMemo()->toPlainText().startsWith(u"Reads the file page by page rather than through SQL"_s));
        f->LostAndFoundToggle()->setChecked(true);
        // Shows that the checks below really ran. If the run ended before the timer fired, they
        // would be passed over in silence.
        bool checked = false;
        DuringRun(f, [&] {
            checked = true;
            EXPECT_FALSE(f->DestinationGroup()->isEnabled());
            EXPECT_FALSE(f->OptionsGroup()->isEnabled());
            // Disabled although its switch is on: a run overrides the rule that the edit follows
            // the switch.
            EXPECT_FALSE(f->LostAndFoundEdit()->isEnabled());
            EXPECT_FALSE(f->CloseButton()->isEnabled());
            EXPECT_TRUE(f->StartButton()->isEnabled());
            EXPECT_EQ(f->StartButton()->text(), u"Stop"_s);
        });
        f->StartButton()->click();
        EXPECT_TRUE(checked);
        const QStringList lines = LogLines(f);
        EXPECT_TRUE(lines.contains(u"Orphaned pages will be written to lost_and_found"_s))
            << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines.contains(u"Recovering "_s + T.Db.FileName()));
        // The log ends with the result and then the total time, so the result is the last line but
        // one.
        EXPECT_EQ(lines.at(lines.size() - 2), u"Recovery successful!"_s);
        EXPECT_TRUE(lines.constLast().startsWith(u"Total time: "_s));
        QApplication::processEvents();
        f->grab().save(ScreenshotPath(u"RecoverDialog"_s));
    });
    // The same digests as before the run show that the source was read and not changed.
    EXPECT_EQ(TRebuildCorpus::Digests(T.Db.FileName()), digests);
    std::map<QString, int> rows;
    // completeBaseName drops the last suffix, so 1.db leads to 1_recovered.db.
    TRebuildCorpus::CheckCopy(T.Driver, T.Path(QFileInfo(T.Db.FileName()).completeBaseName() + u"_recovered.db"_s), rows);
    // The zeroed page may cost some rows of t1, but fewer than 40.
    EXPECT_GT(rows[u"t1"_s], TRebuildCorpus::kRows - 40);
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
#endif
}
