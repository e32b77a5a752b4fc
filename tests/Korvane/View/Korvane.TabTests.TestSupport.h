#pragma once
// What the document tabs' tests share: the library and the quoting they
// run with, waiting with the event loop running, and a stand-in main view
// model that publishes the names the tabs bind to (bindings are by name).

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.MetadataList.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.DX.h"
#include "Zel.UI.ViewModel.h"

#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>

#include <functional>

namespace ZelTest {

// The process driver on the system library, double-quoted names, databases
// in the order they were opened.
inline bool PrepareTabTest()
{
    using namespace Qt::StringLiterals;
    SetIdentifierQuotePair(u"\"\""_s);
    KorvaneBaseSettings()->SetSortDatabases(false);
    return SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary));
}

// Polls with the event loop running, so queued calls and timers arrive.
inline bool Settle(const std::function<bool()>& condition)
{
    return WaitFor([&] {
        QApplication::processEvents();
        return condition();
    });
}

// Runs the event loop for a while, so that what should not come has its chance.
inline void RunFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Triggers the main window's action of that name, failing the test when it has none.
inline void TriggerMainAction(QWidget* Form, const QString& Action)
{
    auto* actions = Form->findChild<TPlatformActionList*>();
    ASSERT_NE(actions, nullptr);
    QAction* action = actions->Find(Action);
    ASSERT_NE(action, nullptr) << Action.toStdString();
    action->trigger();
}

// Triggers the action once the window's idle update has enabled it: a test
// that has just changed what the action depends on must not race that update
// (on a busy machine it comes later, and a disabled action does nothing).
inline void TriggerEnabledMainAction(QWidget* Form, const QString& Action)
{
    auto* actions = Form->findChild<TPlatformActionList*>();
    ASSERT_NE(actions, nullptr);
    QAction* action = actions->Find(Action);
    ASSERT_NE(action, nullptr) << Action.toStdString();
    ASSERT_TRUE(Settle([&] { return action->isEnabled(); })) << Action.toStdString() << " stayed disabled";
    action->trigger();
}

} // namespace ZelTest

// The names the tabs bind to on the main view model, and nothing else.
class TTabsMainFixture : public TViewModel
{
    Q_OBJECT
    Q_PROPERTY(TMetadataList* MetadataList READ MetadataList)
    Q_PROPERTY(QString SQL MEMBER FSQL)
    Q_PROPERTY(QString SelectedSQL MEMBER FSelectedSQL)
    Q_PROPERTY(QString CurrentSQLLine MEMBER FCurrentSQLLine)
    Q_PROPERTY(QString QueryStatus MEMBER FQueryStatus)
    Q_PROPERTY(QString RecordNumberStatus MEMBER FRecordNumberStatus)
    Q_PROPERTY(QString RowsAffectedStatus MEMBER FRowsAffectedStatus)

public:
    explicit TTabsMainFixture(TMetadataList* List) : FList(List) {}
    TMetadataList* MetadataList() const { return FList; }

    Q_INVOKABLE void GridDblClick(QObject*) { Calls.append(QStringLiteral("GridDblClick")); }
    Q_INVOKABLE void OpenRecentSQLScript(QObject*, const QString& FileName) { Calls.append(QStringLiteral("Open ") + FileName); }
    Q_INVOKABLE void NewSQLTabWithSQL(QObject*, const QString& SQL) { Calls.append(QStringLiteral("New ") + SQL); }
    Q_INVOKABLE void QueryStarted(QObject*) { Calls.append(QStringLiteral("QueryStarted")); }

    TNotifyEvent OnTypeMappingsChanged;
    QStringList Calls;
    QString FSQL, FSelectedSQL, FCurrentSQLLine, FQueryStatus, FRecordNumberStatus, FRowsAffectedStatus;

private:
    TMetadataList* FList;
};
