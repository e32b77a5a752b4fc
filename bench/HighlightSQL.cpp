// Styles a generated SQL script whole in an offscreen editor, once through
// the program's SQL lexer and once through QScintilla's own SQL lexer, then
// times one keystroke in the middle of the text in three parts: the edit,
// the styling the next paint asks for (from its line to the end of the
// visible lines) and the repaint. Then builds the completion list after
// "SELECT * FROM " over a database file with 10,000 tables, beside the
// sqlite3 shell's ".tables" on the same file. The script: CREATE TABLE,
// INSERT with strings and numbers, block comments over several lines, about
// 10 MB (KORVANE_BENCH_SMOKE=1: about 20 KB and 50 tables, once).
// Prints: lines/s of both lexers, the keystroke and its parts in ms, the
// list build in ms.

#include "Korvane.CompletionProposal.h"
#include "Korvane.CompletionProviders.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SynHighlighterSQL.Vcl.h"
#include "Zel.SynHighlighterSQLite.h"
#include "Zel.System.Initialization.h"

#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QKeyEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cstdio>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

QByteArray MakeScript(qsizetype bytes)
{
    QRandomGenerator random(20261216);
    QByteArray s;
    s.reserve(bytes + 1024);
    int n = 0;
    while (s.size() < bytes) {
        ++n;
        s += "/* table " + QByteArray::number(n) + " keeps the orders\n   of one shop,\n   oldest first */\n";
        s += "CREATE TABLE IF NOT EXISTS [orders_" + QByteArray::number(n)
             + "] (id INTEGER PRIMARY KEY, name TEXT NOT NULL, total REAL, note BLOB);\n";
        for (int i = 0; i < 20; ++i)
            s += "INSERT INTO orders_" + QByteArray::number(n) + " (id, name, total) VALUES ("
                 + QByteArray::number(i) + ", 'customer " + QByteArray::number(random.bounded(100000))
                 + "', " + QByteArray::number(random.bounded(100000) / 100.0) + "); -- row\n";
    }
    return s;
}

double StyleWhole(QsciScintilla& ed)
{
    ed.SendScintilla(QsciScintillaBase::SCI_CLEARDOCUMENTSTYLE);
    QElapsedTimer t;
    t.start();
    ed.SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0L, -1L);
    return double(t.nsecsElapsed()) / 1e9;
}

// One keystroke in the middle, taken apart: the edit itself (the key event
// into the buffer, with the editor's notifications), the styling the next
// paint asks for (from the first line the edit left unstyled to the end of
// the visible lines: what a paint's SCN_STYLENEEDED would style, started by
// hand so it can be timed alone), and the repaint that follows, which then
// finds nothing left to style. A repaint of the unchanged view is the floor.
// Offset times the character count from the start of the text to the caret:
// QScintilla reports every insertion to the accessibility layer as a
// character offset counted that way, whether or not a reader listens, so an
// edit costs time in proportion to the text before it.
struct TKeystroke
{
    double Edit = 1e9, Styling = 1e9, Paint = 1e9, Floor = 1e9, Offset = 1e9;
    double Total() const { return Edit + Styling + Paint; }
    void KeepBest(const TKeystroke& Other)
    {
        if (Other.Total() < Total())
            *this = Other;
        Floor = std::min(Floor, Other.Floor);
        Offset = std::min(Offset, Other.Offset);
    }
};

double Elapsed(QElapsedTimer& t)
{
    const double ms = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    return ms;
}

TKeystroke Keystroke(QsciScintilla& ed)
{
    const int middle = ed.lines() / 2;
    ed.setFirstVisibleLine(middle - 10);
    ed.setCursorPosition(middle, 0);
    ed.viewport()->repaint();
    TKeystroke k;
    QElapsedTimer t;
    t.start();
    ed.viewport()->repaint();
    k.Floor = Elapsed(t);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Slash, Qt::NoModifier, u"/"_s);
    QApplication::sendEvent(&ed, &press);
    k.Edit = Elapsed(t);
    const long last = ed.firstVisibleLine() + long(ed.SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN)) + 1;
    const long end = long(ed.SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, last));
    const long from = long(ed.SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED));
    t.restart();
    ed.SendScintilla(QsciScintillaBase::SCI_COLOURISE, from, end);
    k.Styling = Elapsed(t);
    ed.viewport()->repaint();
    k.Paint = Elapsed(t);
    ed.SendScintilla(QsciScintillaBase::SCI_COUNTCHARACTERS, 0L, long(ed.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS)));
    k.Offset = Elapsed(t);
    ed.undo();
    return k;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InitializeUnits();
    const bool smoke = !qEnvironmentVariableIsEmpty("KORVANE_BENCH_SMOKE");
    const QByteArray script = MakeScript(smoke ? 20 << 10 : 10 << 20);
    const int rounds = smoke ? 1 : 3;

    QsciScintilla ed;
    ed.resize(800, 600);
    ed.show();
    // a widget paints only once its window is exposed and the widget mapped,
    // which takes the event loop, even on the offscreen platform
    QElapsedTimer exposing;
    exposing.start();
    while (!(ed.windowHandle() && ed.windowHandle()->isExposed() && ed.viewport()->testAttribute(Qt::WA_Mapped))
           && exposing.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    ed.setText(QString::fromUtf8(script));
    const int lines = ed.lines();

    TZelSynSQLiteSyn highlighter;
    auto* ours = new TZelSynSQLLexer(&highlighter, &ed);
    ed.setLexer(ours);
    double oursSeconds = 1e9;
    TKeystroke keystroke;
    for (int r = 0; r < rounds; ++r) {
        oursSeconds = std::min(oursSeconds, StyleWhole(ed));
        keystroke.KeepBest(Keystroke(ed));
    }
    auto* reference = new QsciLexerSQL(&ed);
    ed.setLexer(reference);
    double referenceSeconds = 1e9;
    TKeystroke referenceKeystroke;
    for (int r = 0; r < rounds; ++r) {
        referenceSeconds = std::min(referenceSeconds, StyleWhole(ed));
        referenceKeystroke.KeepBest(Keystroke(ed));
    }
    std::printf("lines/s  %.0f   (%d lines, %.1f MB styled whole; QsciLexerSQL: %.0f)\n", lines / oursSeconds, lines,
                script.size() / 1048576.0, lines / referenceSeconds);
    for (const auto& [name, k] : {std::pair{"ours", keystroke}, std::pair{"QsciLexerSQL", referenceKeystroke}})
        std::printf("keystroke ms  %.2f  %s   (one key in the middle: edit %.2f, styling %.3f, repaint %.2f;"
                    " an unchanged repaint %.2f; counting the characters before the caret %.2f)\n",
                    k.Total(), name, k.Edit, k.Styling, k.Paint, k.Floor, k.Offset);

    // the completion list over a file with many tables
    QTemporaryDir dir;
    TSQLite3Driver driver;
    if (!driver.sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary))) {
        std::printf("no SQLite library\n");
        return 1;
    }
    const int tables = smoke ? 50 : 10000;
    const QString file = dir.path() + u"/tables.db"_s;
    TDLSQLiteDatabase db;
    db.SetSQLite3Driver(&driver);
    db.SetFileName(file);
    db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
    if (!db.Connected())
        db.SetConnected(true);
    QString ddl = u"BEGIN;"_s;
    for (int i = 0; i < tables; ++i)
        ddl += u"CREATE TABLE table_%1 (id INTEGER PRIMARY KEY, name TEXT);"_s.arg(i);
    db.Execute(ddl + u"COMMIT;"_s);
    TCompletionProposal proposal;
    TCompletionDatabaseProviders providers;
    providers.SetDatabase(&db);
    providers.Assign(&proposal);
    double build = 1e9;
    qsizetype entries = 0;
    for (int r = 0; r < rounds + 1; ++r) {   // the first round warms up
        QElapsedTimer t;
        t.start();
        proposal.CompletionProposalExecute({u"SELECT * FROM "_s}, 1, 15, {});
        if (r > 0 || rounds == 1)
            build = std::min(build, double(t.nsecsElapsed()) / 1e6);
        entries = proposal.ItemList().size();
    }
    QString shell = u"(no sqlite3 shell)"_s;
    const QString sqlite3 = QStandardPaths::findExecutable(u"sqlite3"_s);
    if (!sqlite3.isEmpty()) {
        db.SetConnected(false);
        QElapsedTimer t;
        t.start();
        QProcess p;
        p.start(sqlite3, {file, u".tables"_s});
        p.waitForFinished(60000);
        shell = u"sqlite3 .tables: %1 ms"_s.arg(double(t.nsecsElapsed()) / 1e6, 0, 'f', 1);
    }
    std::printf("list build ms  %.1f   (%lld entries after \"SELECT * FROM \", %d tables; %s)\n", build,
                static_cast<long long>(entries), tables, qPrintable(shell));
    return 0;
}
