/*
 * Drives a TDragDrop with synthetic drags over a shown window and checks what its drop handler
 * receives. The fixture builds the window, writes three small files and installs a handler that
 * records count, position and paths. Tests pick a target, switch acceptance on and send mime data
 * through the window, then read those records or the hook table. The same window, files and
 * TDragDrop serve a whole test, so the order of SetDropTarget and SetAcceptDrag calls is part of
 * what is tested.
 */
#include "Zel.UI.DragDrop.h"

#include "Zel.System.Application.h"
#include "Zel.System.Exceptions.h"
#include "Zel.Test.Support.h"

#include <Qsci/qsciscintilla.h>
#include <QtCore/QDir>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QDropEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A window with the three kinds of target the program uses: a tree, a plain
// text editor and the SQL editor.
class DragDropTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto* layout = new QHBoxLayout(&Host);
        Tree = new QTreeWidget(&Host);
        Tree->setHeaderLabel(u"Schema"_s);
        Tree->addTopLevelItem(new QTreeWidgetItem(QStringList {u"main"_s}));
        Text = new QPlainTextEdit(u"SELECT 1;"_s, &Host);
        Sql = new QsciScintilla(&Host);
        Sql->setText(u"SELECT 2;"_s);
        for (QWidget* w : {static_cast<QWidget*>(Tree), static_cast<QWidget*>(Text), static_cast<QWidget*>(Sql)})
            layout->addWidget(w);
        Host.resize(600, 200);
        Host.show();
        // Lets pending layout and show events run, so the sizes and positions used for aiming
        // drops are the final ones.
        QCoreApplication::processEvents();
        ASSERT_TRUE(Host.windowHandle());
        // The names are deliberately out of alphabetical order: a list that got sorted on its way
        // to the handler would differ from Paths.
        for (const QString& name : {u"b.db"_s, u"a.sqlite"_s, u"c.sql"_s}) {
            const QString path = Dir.filePath(name);
            ZelTest::WriteFile(path, "x");
            Paths << path;
        }
        // The lines are copied into LastFiles, so tests can compare them after the handler has
        // returned. A test that sets its own handler replaces this one, and Drops then stays 0.
        Drop.SetOnDrop([this](QObject* sender, const QPoint& pos, TStringList* value) {
            EXPECT_EQ(sender, &Drop);
            ++Drops;
            LastPos = pos;
            LastFiles = value->Lines();
        });
    }

    // The caller owns the result; the tests hand it to DragOnto, which deletes it.
    QMimeData* FilesData(const QStringList& paths)
    {
        auto* data = new QMimeData();
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls << QUrl::fromLocalFile(p);
        data->setUrls(urls);
        return data;
    }

    // Enter, move and drop sent to the top-level window, so that Qt picks
    // the widget under the point as it does for a real drag; answers whether
    // the drop was accepted.
    bool DragOnto(QWidget* target, const QPoint& local, QMimeData* data)
    {
        // Host is the top-level widget, so its coordinates are also those of the window that gets
        // the events.
        const QPointF at = target->mapTo(&Host, local);
        QWindow* window = Host.windowHandle();
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &enter);
        QDragMoveEvent move(at.toPoint(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &move);
        QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &drop);
        // The events keep only a pointer to the data, so it must live until the last one is sent.
        // The accepted flag is stored in the event itself and can still be read.
        delete data;
        return drop.isAccepted();
    }

    QTemporaryDir Dir;
    QStringList Paths;
    QWidget Host;
    QTreeWidget* Tree = nullptr;
    QPlainTextEdit* Text = nullptr;
    QsciScintilla* Sql = nullptr;
    // Declared after Host, so it is destroyed first, while the target widgets still exist.
    TDragDrop Drop;
    int Drops = 0;
    QPoint LastPos;
    QStringList LastFiles;
};

TEST_F(DragDropTest, ThreeFilesArriveInOrderWithTheDropPointOnEachKindOfTarget)
{
    TStringList copy;
    Drop.SetTargetStrings(&copy);
    for (QWidget* target : {static_cast<QWidget*>(Tree), static_cast<QWidget*>(Text), static_cast<QWidget*>(Sql)}) {
        SCOPED_TRACE(target->metaObject()->className());
        Drop.SetDropTarget(target);
        // From the second pass on, acceptance is still on from the previous target; switching it
        // off and on again covers hooking afresh for each kind of widget.
        Drop.SetAcceptDrag(false);
        Drop.SetAcceptDrag(true);
        Drops = 0;
        const QPoint local(target->width() / 2, target->height() / 2);
        EXPECT_TRUE(DragOnto(target, local, FilesData(Paths)));
        EXPECT_EQ(Drops, 1);
        EXPECT_EQ(LastFiles, Paths);
        EXPECT_EQ(copy.Lines(), Paths);
        // The point is expected in the target's own coordinates, give or take a pixel of rounding.
        // Viewport coordinates would fail for the tree, whose header moves the viewport down by
        // more than that.
        EXPECT_LE((LastPos - local).manhattanLength(), 1);
    }
    // the editors' own file drop never ran: no path was inserted as text
    EXPECT_EQ(Text->toPlainText(), u"SELECT 1;"_s);
    EXPECT_EQ(Sql->text(), u"SELECT 2;"_s);
    Host.grab().save(ZelTest::ScreenshotPath(u"DragDropTargets"_s));
}

TEST_F(DragDropTest, DragWithoutLocalFilesIsRefused)
{
    Drop.SetDropTarget(Tree);
    Drop.SetAcceptDrag(true);
    auto* data = new QMimeData();
    // The data does carry a URL, but not one of a local file, so having URLs is not enough to be
    // accepted.
    data->setUrls({QUrl(u"https://example.org/a.db"_s)});
    EXPECT_FALSE(DragOnto(Tree, QPoint(20, 20), data));
    EXPECT_EQ(Drops, 0);
}

TEST_F(DragDropTest, SwitchingOffAndOnKeepsOneHook)
{
    Drop.SetDropTarget(Tree);
    Drop.SetAcceptDrag(true);
    Drop.SetAcceptDrag(false);
    EXPECT_FALSE(Drop.IsHooked());
    EXPECT_FALSE(DragOnto(Tree, QPoint(20, 20), FilesData(Paths)));
    Drop.SetAcceptDrag(true);
    Drop.SetAcceptDrag(true);
    // For a scrolling widget the hook sits on the viewport, which is what lies under the mouse.
    // Switching on twice must still leave one hook, or one drop would be reported twice.
    THookInfos* infos = WndProcHooks().Find(Tree->viewport());
    ASSERT_TRUE(infos);
    EXPECT_EQ(infos->HookCount(hoBeforeMsg), 1);
    EXPECT_TRUE(DragOnto(Tree, QPoint(20, 20), FilesData(Paths)));
    EXPECT_EQ(Drops, 1);
}

TEST_F(DragDropTest, DeletingTheTargetClearsDropTargetAndLeavesNoHook)
{
    auto* tree = new QTreeWidget(&Host);
    // Taken before the deletion because it serves afterwards as a lookup key; the test doesn't
    // dereference it then.
    QWidget* viewport = tree->viewport();
    Drop.SetDropTarget(tree);
    Drop.SetAcceptDrag(true);
    ASSERT_TRUE(WndProcHooks().Find(viewport));
    delete tree;
    EXPECT_EQ(Drop.DropTarget(), nullptr);
    EXPECT_FALSE(Drop.IsHooked());
    EXPECT_EQ(WndProcHooks().Find(viewport), nullptr);
    Drop.SetAcceptDrag(false);   // nothing left to unhook
}

TEST_F(DragDropTest, TargetSetAfterAcceptDragAcceptsAtOnce)
{
    Drop.SetAcceptDrag(true);
    // Without a target there is nothing to hook; the request is remembered and takes effect in
    // SetDropTarget.
    EXPECT_FALSE(Drop.IsHooked());
    Drop.SetDropTarget(Text);
    EXPECT_TRUE(Drop.IsHooked());
    EXPECT_TRUE(Text->viewport()->acceptDrops());
    EXPECT_TRUE(DragOnto(Text, QPoint(10, 10), FilesData(Paths.mid(0, 1))));
    EXPECT_EQ(LastFiles, Paths.mid(0, 1));
}

TEST_F(DragDropTest, RaisingDropHandlerIsReportedLikeARaisingHook)
{
    QStringList messages;
    // The hook is application-wide and captures a local by reference, so it is cleared below
    // before messages goes out of scope.
    SetApplicationExceptionHook([&](std::exception_ptr e, quintptr) { messages << ExceptionMessage(e); });
    Drop.SetOnDrop([](QObject*, const QPoint&, TStringList*) { throw ECustomException(u"cannot open"_s); });
    Drop.SetDropTarget(Tree);
    Drop.SetAcceptDrag(true);
    DragOnto(Tree, QPoint(20, 20), FilesData(Paths));
    SetApplicationExceptionHook({});
    EXPECT_EQ(messages, QStringList {u"cannot open"_s});
    // The dropped paths stay readable even though the handler threw.
    EXPECT_EQ(Drop.Files()->Lines(), Paths);
}

} // namespace
