/*
 * Shows the settings' import question as a modal message box and hands that function to the
 * settings as a pointer.
 */
#include "Korvane.Settings.ImportQuestion.Vcl.h"

#include "Korvane.Settings.h"
#include "Zel.System.Initialization.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

void Init()
{
    SetImportQuestion(&AskImportPreviousSettings);
}

const TUnitRegistration unitReg("Korvane.Settings.ImportQuestion.Vcl", uoRegistrations, &Init);

} // namespace

bool AskImportPreviousSettings(const QString& text)
{
    std::unique_ptr<QApplication> temporary;
    if (!QCoreApplication::instance()) {
        // Static because QApplication keeps referring to argc and argv for as long as it lives.
        static int argc = 1;
        static char name[] = "korvane";
        static char* argv[] = {name, nullptr};
        temporary = std::make_unique<QApplication>(argc, argv);
    }
    // Declared after the temporary application, so the box is destroyed before it. Closing the box
    // with Escape counts as No.
    QMessageBox box(QMessageBox::Question, u"Korvane"_s, text, QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    box.setWindowModality(Qt::ApplicationModal);
    return box.exec() == QMessageBox::Yes;
}
