// The widget side of the main view model on real controls, offscreen: the
// SQL editor's comment toggle as one undo step, clearing a code editor, the
// tree list, the objects clipboard format and the grid's filter row.
#include "Korvane.MainViewModel.Vcl.h"

#include "Korvane.MainViewModel.h"
#include "Zel.DBGrid.h"
#include "Zel.SynMemo.h"
#include "Zel.TreeList.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(MainViewModelVcl, TheCommentToggleChangesTheSelectedLinesAsOneUndoStep)
{
    TZelSynMemo memo;
    memo.SetText(u"select 1\r\n--from t\r\n  where x"_s);
    const QString original = memo.Text();
    memo.setSelection(0, 3, 2, 1);   // lines 0 to 2, partly
    TKorvaneMainViewModel vm;
    vm.SetActiveControl(&memo);
    vm.acCommentTextExecute(nullptr);
    EXPECT_EQ(memo.Text(), u"--select 1\r\n----from t\r\n--  where x"_s);
    vm.acCommentTextExecute(nullptr);   // the range stays selected: undone again
    EXPECT_EQ(memo.Text(), u"select 1\r\n--from t\r\n  where x"_s);
    memo.undo();
    EXPECT_EQ(memo.Text(), u"--select 1\r\n----from t\r\n--  where x"_s);
    memo.undo();
    EXPECT_EQ(memo.Text(), original);

    // Without a selection: the caret's line.
    memo.setCursorPosition(1, 2);
    vm.acCommentTextExecute(nullptr);
    EXPECT_EQ(memo.Text(), u"select 1\r\nfrom t\r\n  where x"_s);

    // A read-only memo or another control is left alone.
    memo.setReadOnly(true);
    EXPECT_FALSE(ChangeSQLEditorLines(&memo, &ToggleLineComments));
    QLineEdit edit;
    EXPECT_FALSE(ChangeSQLEditorLines(&edit, &ToggleLineComments));
    vm.SetActiveControl(nullptr);
}

TEST(MainViewModelVcl, ClearEmptiesACodeEditorOnly)
{
    TZelSynMemo memo;
    memo.SetText(u"print(1)"_s);
    QLineEdit edit(u"kept"_s);
    TKorvaneMainViewModel vm;
    vm.SetActiveControl(&edit);
    vm.acClearTextExecute(nullptr);
    EXPECT_EQ(edit.text(), u"kept"_s);
    vm.SetActiveControl(&memo);
    vm.acClearTextExecute(nullptr);
    EXPECT_EQ(memo.Text(), QString());
    memo.undo();
    EXPECT_EQ(memo.Text(), u"print(1)"_s);
    vm.SetActiveControl(nullptr);
}

TEST(MainViewModelVcl, TreeListsClipboardObjectsAndTheFilterRowAreRecognised)
{
    const TMainViewModelHooks& hooks = MainViewModelHooks();
    TZelTreeList tree;
    QLineEdit edit;
    EXPECT_TRUE(hooks.IsTreeList(&tree));
    EXPECT_FALSE(hooks.IsTreeList(&edit));

    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kKorvaneObjectsMimeType), "objects");
    QGuiApplication::clipboard()->setMimeData(data);
    EXPECT_TRUE(hooks.ClipboardHasObjects());
    QGuiApplication::clipboard()->setText(u"plain"_s);
    EXPECT_FALSE(hooks.ClipboardHasObjects());

    TZelDBGrid grid;
    grid.resize(400, 200);
    grid.show();
    EXPECT_FALSE(hooks.FilterRowFocused(&grid));
    EXPECT_EQ(hooks.GridDataSet(&grid), nullptr);
    EXPECT_TRUE(hooks.GridHasActiveView(&grid));
    EXPECT_FALSE(hooks.GridHasActiveView(&edit));
}
