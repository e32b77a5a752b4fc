// The cell editors offscreen: the BLOB editor on 64 MiB and the text editor
// on 16 MiB in 200,000 lines, each from construction to the first paint,
// then one keystroke (the BLOB editor's modified test compares the whole
// array) and one Page Down or word-wrap toggle; and ShortestRealText calls
// per second (KORVANE_BENCH_SMOKE=1: 64 KiB and 2,000 lines, once).
// Prints: ms to first paint, per keystroke, per Page Down / toggle, calls/s.

#include "Korvane.BlobView.h"
#include "Korvane.MemoView.h"
#include "Zel.HexEditor.h"
#include "Zel.SQLite3.ValueInfo.h"
#include "Zel.System.Initialization.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPlainTextEdit>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

double Ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

void Key(QWidget* w, int key, const QString& text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(w, &press);
}

// Until the window has painted once.
void Paint(QWidget* w)
{
    w->show();
    w->repaint();
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InitializeUnits();
    const bool smoke = !qEnvironmentVariableIsEmpty("KORVANE_BENCH_SMOKE");
    QWidget mainForm;
    UxGuide()->SetMainForm(&mainForm);

    {
        const QByteArray bytes(smoke ? 64 << 10 : 64 << 20, '\x5A');
        QElapsedTimer t;
        t.start();
        TfrmBlobView form;
        form.SetSourceData(bytes);
        Paint(&form);
        const double first = Ms(t);
        t.restart();
        Key(form.HexEditor(), Qt::Key_A, u"a"_s);
        form.HexEditor()->viewport()->repaint();
        const double keystroke = Ms(t);
        t.restart();
        Key(form.HexEditor(), Qt::Key_PageDown);
        form.Refresh();
        form.HexEditor()->viewport()->repaint();
        const double pageDown = Ms(t);
        std::printf("BLOB editor, %lld bytes: first paint %.1f ms, keystroke %.2f ms, Page Down %.2f ms\n",
                    static_cast<long long>(bytes.size()), first, keystroke, pageDown);
    }
    {
        const int lines = smoke ? 2000 : 200000;
        QString text;
        const QString line = QString(80, u'x') + u' ' + QString(3, u'y');   // 84 characters and a break
        text.reserve(qsizetype(lines) * (line.size() + 2));
        for (int i = 0; i < lines; ++i)
            text += line + u"\r\n"_s;
        QElapsedTimer t;
        t.start();
        TfrmMemoView form;
        form.SetSourceText(text);
        Paint(&form);
        const double first = Ms(t);
        t.restart();
        Key(form.Memo(), Qt::Key_Z, u"z"_s);
        form.Memo()->viewport()->repaint();
        const double keystroke = Ms(t);
        t.restart();
        form.SetWordWrap(!form.WordWrap());
        form.Memo()->viewport()->repaint();
        QCoreApplication::processEvents();
        const double toggle = Ms(t);
        std::printf("Text editor, %lld characters in %d lines: first paint %.1f ms, keystroke %.2f ms, "
                    "word-wrap toggle %.1f ms\n",
                    static_cast<long long>(text.size()), lines, first, keystroke, toggle);
    }
    {
        const int calls = smoke ? 1000 : 2000000;
        double x = 0.1;
        qsizetype total = 0;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < calls; ++i) {
            total += ShortestRealText(x).size();
            x = x * 1.0000001 + 1.0 / 3.0;
        }
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        std::printf("ShortestRealText: %.0f calls/s (%lld characters)\n", calls / seconds,
                    static_cast<long long>(total));
    }
    UxGuide()->SetMainForm(nullptr);
    return 0;
}
