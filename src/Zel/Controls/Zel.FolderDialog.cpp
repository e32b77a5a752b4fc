#include "Zel.FolderDialog.h"

#include "Zel.Controls.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>

bool BrowseForFolder(const QString& Caption, QString& Directory)
{
    const QString start = Directory;
    Directory.clear();
    // the widget dialog: alike on every desktop, and modal to the whole application
    const QString chosen = QFileDialog::getExistingDirectory(ApplicationMainForm(), Caption, start,
                                                             QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (chosen.isEmpty())
        return false;
    Directory = chosen;
    return true;
}
