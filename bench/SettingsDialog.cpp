// The options dialog and the skin switch: building the settings editor into
// its form with its first showing, beside 71 labelled controls on 17 tab
// pages built by hand; and DeepWhite to DeepBlack over the main window with
// a 1,000-table tree, beside setting plain Fusion with the same palette.
// Medians of five rounds. KORVANE_BENCH_SMOKE=1 runs 20 tables once. A
// round of either dialog is a function of its own, so that an instruction
// count can be taken of it alone (callgrind --toggle-collect=BuildAndShow*
// --toggle-collect=FreeReplacedView*, or HandBuiltDialog*);
// KORVANE_BENCH_ROUNDS sets the number of rounds.

#include "BenchSchema.h"
#include "Korvane.MainViewModel.h"
#include "Korvane.Settings.h"
#include "Korvane.Skins.Vcl.h"
#include "Zel.System.Initialization.h"
#include "Zel.UI.Bootstrap.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStyleFactory>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// The reference: the same number of labelled controls on tab pages, by hand.
[[gnu::noinline]] double HandBuiltDialog()
{
    QElapsedTimer t;
    t.start();
    QWidget dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* tabs = new QTabWidget(&dialog);
    layout->addWidget(tabs);
    for (int page = 0; page < 17; ++page) {
        auto* sheet = new QWidget;
        auto* form = new QFormLayout(sheet);
        for (int row = page; row < 71; row += 17)
            form->addRow(new QLabel(u"Option %1"_s.arg(row)), new QCheckBox);
        tabs->addTab(sheet, u"Page %1"_s.arg(page));
    }
    dialog.show();
    QApplication::processEvents();
    const double ms = Ms(t);
    dialog.hide();
    return ms;
}

// The program's dialog: the view built anew (the old one freed) and shown.
[[gnu::noinline]] double BuildAndShowSettingsDialog(TKorvaneMainViewModel* main)
{
    QElapsedTimer t;
    t.start();
    main->BuildSettingsView();
    auto* form = qobject_cast<QWidget*>(main->SettingsForm());
    form->show();
    QApplication::processEvents();
    const double ms = Ms(t);
    form->hide();
    return ms;
}

// What the program's event loop frees after the show: the view the build
// replaced. Run after the hand-built round, so that the reference does not
// pay for returning that memory (its pages come back to the next build);
// an instruction count of a round counts this function with the build.
[[gnu::noinline]] void FreeReplacedView()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The settings of this run live and go with a folder of its own.
    QTemporaryDir home;
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "ZEL_DIAG_DIR"})
        qputenv(name, home.filePath(QString::fromLatin1(name)).toUtf8());
    QApplication app(argc, argv);
    InitializeUnits();
    const bool smoke = !qEnvironmentVariableIsEmpty("KORVANE_BENCH_SMOKE");
    const int tables = smoke ? 20 : 1000;
    int rounds = smoke ? 1 : 5;
    // More rounds for an instruction count of the steady ones.
    if (const int asked = qEnvironmentVariableIntValue("KORVANE_BENCH_ROUNDS"); asked > 0)
        rounds = asked;

    if (!SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)))
        return 1;
    QTemporaryDir dir;
    const QString file = MakeSchemaFile(dir, u"schema.db"_s, LargeSchemaScript(tables, 4));
    TKorvaneSettings* settings = SettingsObject();
    settings->SetSingleInstance(false);
    settings->SetThemeMode(u"Light"_s);
    TViewModel* vm = nullptr;
    QObject* view = nullptr;
    CreateViewModelAndView(&TKorvaneMainViewModel::staticMetaObject, vm, view);
    auto* main = static_cast<TKorvaneMainViewModel*>(vm);
    auto* window = qobject_cast<QWidget*>(view);
    window->resize(1200, 800);
    window->show();
    if (!main->OpenDatabase(file, u"schema"_s, false))
        return 1;
    for (int i = 0; i < 50; ++i)
        QApplication::processEvents();

    std::vector<double> build, hand;
    for (int i = 0; i < rounds; ++i) {
        build.push_back(BuildAndShowSettingsDialog(main));
        hand.push_back(HandBuiltDialog());
        FreeReplacedView();
    }
    std::printf("settings view built and first shown  %.1f ms   (71 labelled controls on 17 tab pages by hand: "
                "%.1f ms)\n", Median(build), Median(hand));

    std::vector<double> skin, plain;
    for (int i = 0; i < rounds; ++i) {
        settings->SetThemeMode(u"Light"_s);
        for (int k = 0; k < 5; ++k)
            QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        settings->SetThemeMode(u"Dark"_s);
        while (!qobject_cast<TOurSkinStyle*>(QApplication::style())
               || qobject_cast<TOurSkinStyle*>(QApplication::style())->SkinName() != u"DeepBlack"_s)
            QApplication::processEvents();
        window->repaint();
        skin.push_back(Ms(t));

        const QPalette palette = QApplication::palette();
        t.restart();
        QApplication::setStyle(QStyleFactory::create(u"Fusion"_s));
        QApplication::setPalette(palette);
        window->repaint();
        plain.push_back(Ms(t));
        ApplySkinStyle(QString());   // the next round starts from what the program set
    }
    std::printf("DeepWhite to DeepBlack  %.1f ms   (main window, %d tables in the tree; plain Fusion with the same "
                "palette: %.1f ms)\n", Median(skin), tables, Median(plain));
    delete window;
    delete main;
    return 0;
}
