// What a fresh GUI application of this machine says about fonts, for the
// program's tests: the general system font's family on the first line and
// "1" or "0" on the second for whether the Consolas family is installed.
// The platform comes from QT_QPA_PLATFORM, as for the program.
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QByteArray family = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family().toUtf8();
    bool consolas = false;
    for (const QString& name : QFontDatabase::families())
        consolas = consolas || name.compare(QStringLiteral("Consolas"), Qt::CaseInsensitive) == 0;
    std::printf("%s\n%d\n", family.constData(), consolas ? 1 : 0);
    return 0;
}
