// The grid cell tools offscreen on real files: the random data dialog
// filling 100,000 rows of t(id INTEGER PRIMARY KEY, name VARCHAR(20), note
// TEXT, amount REAL, day DATE, flag BOOLEAN) beside `sqlite3 file <
// script.sql` with 100,000 literal INSERTs in one transaction, with the keys
// in order and with the generated keys shuffled (random keys land all over
// the table, which costs the engine page reads and writes); the JSON
// editor's validity step on a 5 MB text (one change) beside `sqlite3
// :memory: "select json_valid(readfile('big.json'))"`; and the foreign-key
// selector on a 1,000,000-row parent whose last row holds the value, from
// the call to the window shown (KORVANE_BENCH_SMOKE=1: 1,000 rows, 50 KB,
// 1,000 parent rows, once).

#include "BenchProcess.h"
#include "Korvane.GenerateRandomData.h"
#include "Korvane.JsonView.h"
#include "Korvane.TableValueSelector.h"
#include "Zel.Button.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.SynMemo.h"
#include "Zel.System.Initialization.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QString kTable = u"create table t(id INTEGER PRIMARY KEY, name VARCHAR(20), note TEXT, amount REAL, "
                       u"day DATE, flag BOOLEAN)"_s;

double Ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// Runs action once a visible top-level window of the class shows.
template <class TForm>
void WhenShown(std::function<void(TForm*)> action)
{
    auto* timer = new QTimer;
    timer->setInterval(0);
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

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InitializeUnits();
    const bool smoke = !qEnvironmentVariableIsEmpty("KORVANE_BENCH_SMOKE");
    const int rows = smoke ? 1000 : 100000;
    const int jsonBytes = smoke ? 50000 : 5000000;
    const int parentRows = smoke ? 1000 : 1000000;
    QWidget mainForm;
    UxGuide()->SetMainForm(&mainForm);
    QTemporaryDir dir;
    TSQLite3Driver driver;
    if (!driver.sqlite3drv_load_library(ResolveSQLiteLibraryName()))
        return 1;
    TDLSQLiteDatabase db;
    db.SetSQLite3Driver(&driver);
    db.SetFileName(dir.filePath(u"bench.db"_s));
    db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
    if (!db.Connected())
        db.SetConnected(true);
    const QString shell = QStandardPaths::findExecutable(u"sqlite3"_s);

    // 1. Random rows, one insert each inside the savepoint.
    db.Execute(kTable);
    {
        TfrmGenerateRandomData form;
        form.Seed = 1;
        form.SetTableName(u"t"_s);
        form.SetDatabase(&db);
        form.SetRandomRecordCount(rows);
        double seconds = 0;
        WhenShown<TfrmGenerateRandomData>([&](TfrmGenerateRandomData* f) {
            QElapsedTimer t;
            t.start();
            f->StartButton()->click();
            seconds = double(t.nsecsElapsed()) / 1e9;
            f->CloseButton()->click();
        });
        form.ShowModal();
        const double ours = form.InsertedCount() / seconds;
        // The shell inserts literal rows in one transaction: once with the
        // keys 1, 2, 3... (each row appended at the end of the table), and
        // once with the generator's own keys in a shuffled order, which lands
        // each row somewhere in the table as the generator's random keys do.
        const auto shellRate = [&](const std::function<qint64(int)>& key, const QString& name) {
            if (shell.isEmpty())
                return 0.0;
            QString script = kTable + u";\nBEGIN;\n"_s;
            for (int i = 1; i <= rows; ++i)
                script += u"INSERT INTO t(id, name, note, amount, day, flag) VALUES(%1, 'abcdefghijklmnopqrst', "
                          u"'%2', %3, %4, %5);\n"_s
                              .arg(key(i))
                              .arg(QString(100, QChar(u'a' + i % 26)))
                              .arg(double(i % 1000000) / 100.0)
                              .arg(45000 - i % 30000)
                              .arg(i % 2);
            script += u"COMMIT;\n"_s;
            const QString scriptFile = dir.filePath(name + u".sql"_s);
            if (!WriteFile(scriptFile, script.toUtf8()))
                return 0.0;
            const TProcessRun run = RunProcess(shell, {dir.filePath(name + u".db"_s)}, scriptFile);
            return run.Ok ? rows / run.Seconds : 0.0;
        };
        const double inOrder = shellRate([](int i) { return qint64(i); }, u"shell"_s);
        std::vector<qint64> keys;
        for (const QString& id : db.QueryFirstValue(u"select group_concat(id) from t"_s).split(u','))
            keys.push_back(id.toLongLong());
        std::shuffle(keys.begin(), keys.end(), std::mt19937(1));
        const double sameKeys = keys.size() == std::size_t(rows)
            ? shellRate([&](int i) { return keys[std::size_t(i - 1)]; }, u"shell-keys"_s)
            : 0.0;
        std::printf("rows/s        %.0f   (%d random rows, one INSERT each in a savepoint; sqlite3 shell, "
                    "literal INSERTs in one transaction: %.0f; with the generated keys: %.0f)\n",
                    ours, form.InsertedCount(), inOrder, sameKeys);
    }

    // 2. The JSON editor's validity test after one change of a 5 MB text.
    {
        QString json = u"["_s;
        for (int i = 0; json.size() < jsonBytes; ++i)
            json += u"{\"id\": %1, \"name\": \"item %1\", \"tags\": [\"a\", \"b\"]},"_s.arg(i);
        json.chop(1);
        json += u"]"_s;
        db.Execute(u"create table j(id integer primary key, v text)"_s);
        db.Execute(u"insert into j values(1, ?)"_s, QVariantList{json});
        TDLQuery q;
        q.SetDatabase(&db);
        q.SetSQLText(u"select id, v from j"_s);
        q.Open();
        double change = 0;
        WhenShown<TfrmJsonView>([&](TfrmJsonView* form) {
            QElapsedTimer t;
            t.start();
            form->Memo()->insertAt(u" "_s, 0, 1);   // the status runs json_valid over the whole text
            change = Ms(t);
            form->findChild<TZelButton*>(u"CancelButton"_s)->click();
        });
        TfrmJsonView::EditJson(q.FieldByName(u"v"_s), &db, jfText);
        double shellMs = 0;
        if (!shell.isEmpty()) {
            const QString file = dir.filePath(u"big.json"_s);
            WriteFile(file, json.toUtf8());
            const TProcessRun run = Best(3, [&] {
                return RunProcess(shell, {u":memory:"_s, u"select json_valid(readfile('%1'))"_s.arg(file)}, {});
            });
            if (run.Ok)
                shellMs = run.Seconds * 1000.0;
        }
        std::printf("ms/change     %.1f   (validity of %lld characters of JSON after one change; sqlite3 shell "
                    "json_valid(readfile()): %.1f)\n",
                    change, static_cast<long long>(json.size()), shellMs);
    }

    // 3. The selector placed on the last of a million parent rows.
    {
        db.Execute(u"create table parent(id integer primary key, name text)"_s);
        db.Execute(u"with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                   u"insert into parent select i, 'parent ' || i from n"_s.arg(parentRows));
        double shown = 0;
        QElapsedTimer t;
        WhenShown<TfrmTableValueSelector>([&](TfrmTableValueSelector* form) {
            shown = Ms(t);
            form->findChild<TZelButton*>(u"CancelButton"_s)->click();
        });
        QVariant value = parentRows;
        t.start();
        TfrmTableValueSelector::SelectTableValue(&db, u"parent"_s, u"id"_s, value);
        std::printf("ms to shown   %.0f   (selector over %d parent rows, the value in the last)\n", shown, parentRows);
    }
    UxGuide()->SetMainForm(nullptr);
    return 0;
}
