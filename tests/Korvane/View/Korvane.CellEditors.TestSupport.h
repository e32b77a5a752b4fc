#pragma once
// Drives a modal cell editor window from a timer: the action runs once a
// window of the class is showing and must close it; the file dialogs it
// opens are answered and files dropped on it as a user does.

#include "../../Zel/SQLite3/Zel.SQLite3.SQLDataSet.Fixture.h"
#include "Zel.Button.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QDropEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>

#include <functional>

using namespace Qt::StringLiterals;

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

// One row of a table t(id, v) on a real database file, open in q, and a main
// form on the UX guide so the layout metrics are those of a font.
class CellEditorFixture : public SQLDataSetFixture
{
protected:
    TDLQuery q;
    QWidget MainForm;

    void SetUp() override
    {
        SQLDataSetFixture::SetUp();
        UxGuide()->SetMainForm(&MainForm);
    }
    void TearDown() override { UxGuide()->SetMainForm(nullptr); }

    // The column's declared type and the value as an SQL literal.
    void OpenRow(const QString& type, const QString& literal)
    {
        FDb.Execute(u"create table t(id integer primary key, v "_s + type + u")"_s);
        FDb.Execute(u"insert into t values(1, "_s + literal + u")"_s);
        q.SetDatabase(&FDb);
        q.SetSQLText(u"select id, v from t"_s);
        q.Open();
    }
    TField* V() { return q.FieldByName(u"v"_s); }
    // The test library that knows JSONB, on a new file.
    void UseJsonbLibrary()
    {
        FDb.SetConnected(false);
        FDriver.sqlite3drv_unload_library();
        ASSERT_TRUE(FDriver.sqlite3drv_load_library(QString::fromUtf8(ZEL_SQLITE_JSONB_SHIM)));
        FDb.SetFileName(Path(u"jsonb.db"_s));
        FDb.CreateDatabase(0, 4096, u"UTF-8"_s, {});
        if (!FDb.Connected())
            FDb.SetConnected(true);
    }
};

// Answers the next file dialog as a user does: into the file's folder, its
// name typed into the name box, then the dialog's own accept.
inline void ChooseFile(const QString& path)
{
    WhenShown<QFileDialog>([path](QFileDialog* d) {
        d->setDirectory(QFileInfo(path).path());
        d->findChild<QLineEdit*>(u"fileNameEdit"_s)->setText(QFileInfo(path).fileName());
        static_cast<QDialog*>(d)->accept();
    });
}

// Drags the files onto the middle of the target and drops them there, the
// events sent to the window so that Qt picks the widget under the point as
// it does for a real drag.
inline void DropFiles(QWidget* target, const QStringList& paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    data.setUrls(urls);
    QWidget* form = target->window();
    const QPoint at = target->mapTo(form, target->rect().center());
    QWindow* window = form->windowHandle();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
}

// Save to one file, then Load from another, both chosen in the file dialog.
inline void SaveThenLoad(QWidget* form, const QString& saveAs, const QString& load)
{
    ChooseFile(saveAs);
    PressButton(form, u"SaveButton"_s);
    ChooseFile(load);
    PressButton(form, u"LoadButton"_s);
}
