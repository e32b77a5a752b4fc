// The ER diagram over a file of 500 tables and 1,000 foreign keys in eight
// levels, with hub tables many refer to, some self-references and a few
// keys back up that close cycles: Rebuild to laid-out, routed and separated
// lines, the first frame painted, and a PNG of the whole diagram; beside it
// dot -Tplain on the same graph (same sizes and attributes). Then a deep,
// cyclic schema (a chain of 500 with keys back up every tenth table) under
// the layout's iteration limits. KORVANE_BENCH_SMOKE=1 runs 40 tables once.

#include "BenchProcess.h"
#include "BenchSchema.h"
#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.ERDiagramView.h"
#include "Korvane.ERLayeredLayout.h"
#include "Korvane.MetadataList.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <random>

using namespace Qt::StringLiterals;

namespace {

QString Name(int i)
{
    return u"t_%1"_s.arg(i, 3, 10, QChar(u'0'));
}

// Eight levels; two keys a table: mostly into the level before, one in four
// further down, one in three into a hub (the first three tables of a level);
// level 0 refers within itself, every 25th key to its own table, and every
// 40th key of the last level back to level 0 (a cycle).
QString LayeredSchema(int tables, std::mt19937& random)
{
    QString sql = u"begin;\n"_s;
    const int perLevel = std::max(1, tables / 8);
    const auto levelOf = [&](int i) { return std::min(7, i / perLevel); };
    const auto pick = [&](int level, bool hub) {
        const int first = level * perLevel;
        const int count = std::min(perLevel, tables - first);
        return first + int(random() % unsigned(hub ? std::min(3, count) : count));
    };
    int key = 0;
    for (int i = 0; i < tables; ++i) {
        QString columns = u"id integer primary key, name text not null, amount numeric(10, 2), note text"_s;
        QString keys;
        for (int k = 0; k < 2; ++k, ++key) {
            const int level = levelOf(i);
            int parent;
            if (key % 25 == 0)
                parent = i;
            else if (level == 7 && key % 40 == 1)
                parent = pick(0, false);
            else if (level == 0)
                parent = i > 0 ? int(random() % unsigned(i)) : i;
            else if (random() % 3 == 0)
                parent = pick(level - 1, true);
            else if (random() % 4 == 0)
                parent = pick(int(random() % unsigned(level)), false);
            else
                parent = pick(level - 1, false);
            columns += u", ref%1 integer"_s.arg(k);
            keys += u", foreign key (ref%1) references %2(id)"_s.arg(k).arg(Name(parent));
        }
        sql += u"create table %1 (%2%3);\n"_s.arg(Name(i), columns, keys);
    }
    return sql + u"commit;\n"_s;
}

QString DeepSchema(int tables)
{
    QString sql = u"begin;\n"_s;
    for (int i = 0; i < tables; ++i) {
        QString keys = u", up integer references %1(id)"_s.arg(Name(std::max(0, i - 1)));
        if (i % 10 == 0 && i + 50 < tables)
            keys += u", back integer references %1(id)"_s.arg(Name(i + 50));
        sql += u"create table %1 (id integer primary key, name text%2);\n"_s.arg(Name(i), keys);
    }
    return sql + u"commit;\n"_s;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InitializeUnits();
    const bool smoke = !qEnvironmentVariableIsEmpty("KORVANE_BENCH_SMOKE");
    const int tables = smoke ? 40 : 500;
    if (!SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)))
        return 1;
    KorvaneBaseSettings()->SetSortDatabases(false);
    std::mt19937 random(20261216);

    QTemporaryDir dir;
    TMetadataList list;
    list.OpenDatabase(MakeSchemaFile(dir, u"layered.db"_s, LayeredSchema(tables, random)), u"layered"_s, false, {}, nullptr);
    list.OpenDatabase(MakeSchemaFile(dir, u"deep.db"_s, DeepSchema(tables)), u"deep"_s, false, {}, nullptr);

    TKorvaneERDiagramView view;
    view.resize(1400, 900);
    view.show();
    QApplication::processEvents();

    // warm-up: the layout's plugins and the fonts
    view.SetCurrentMetadata(list.FindAlias(u"deep"_s));
    view.SetCurrentMetadata(nullptr);

    QElapsedTimer timer;
    timer.start();
    view.SetCurrentMetadata(list.FindAlias(u"layered"_s));
    view.DiagramLayout()->SeparateLines();   // the deferred step, now
    const double rebuild = ElapsedSeconds(timer);
    timer.restart();
    view.Chart()->viewport()->repaint();
    const double frame = ElapsedSeconds(timer);
    const size_t keys = view.DiagramLayout()->Schema().Relationships().size();

    timer.restart();
    view.SaveToPicture(dir.filePath(u"whole.png"_s));
    const double picture = ElapsedSeconds(timer);

    const QString dotFile = dir.filePath(u"layered.dot"_s);
    {
        QFile out(dotFile);
        if (!out.open(QIODevice::WriteOnly))
            return 1;
        out.write(DotLayoutSource(*view.DiagramLayout()->Chart(), view.DiagramLayout()->MarginObject()));
    }

    timer.restart();
    view.SetCurrentMetadata(list.FindAlias(u"deep"_s));
    view.DiagramLayout()->SeparateLines();
    const double deep = ElapsedSeconds(timer);

    const QSize size = view.Chart()->viewport()->size();
    std::printf("ER diagram: %d tables, %zu foreign keys, eight levels (window %d x %d)\n", tables, keys,
                size.width(), size.height());
    std::printf("Rebuild to laid-out, routed and separated lines: %.3f s\n", rebuild);
    std::printf("first frame painted:                             %.3f s\n", frame);
    std::printf("PNG of the whole diagram:                        %.3f s\n", picture);
    std::printf("deep cyclic schema (%d tables), Rebuild:        %.3f s\n", tables, deep);
    const QString dot = QStandardPaths::findExecutable(u"dot"_s);
    if (smoke || dot.isEmpty()) {
        std::printf("dot -Tplain: not run\n");
        return 0;
    }
    const TProcessRun dotRun = RunProcess(dot, {u"-Tplain"_s, dotFile}, QString(), dir.filePath(u"plain.txt"_s));
    std::printf("dot -Tplain on the same graph (whole process):   %.3f s\n", dotRun.Seconds);
    return dotRun.Ok ? 0 : 1;
}
