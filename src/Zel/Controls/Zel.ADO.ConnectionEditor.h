#pragma once
// The "Connection string" dialog: the ODBC source to read is either a file
// DSN (a .dsn file of the file-DSN folder by its bare name, or anywhere by
// its path), answered as "FILEDSN=" and the path, or a connection string
// typed in or built with the "ODBC Data Source" dialog. Main thread.

#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QStringList>
class TZelButton;
class TZelComboBox;
class TZelEdit;
class TZelGroupBox;
class TZelRadioButton;

class TfrmConnEdit : public TViewForm
{
    Q_OBJECT

public:
    explicit TfrmConnEdit(QWidget* AOwner = nullptr);

    // Shows the dialog on ConnStr; the answer after OK, ConnStr after Cancel.
    QString Edit(const QString& ConnStr);
    // What OK answers for the dialog's current state.
    QString Answer() const;
    // Loads ConnStr into the controls as Edit does before showing.
    void Load(const QString& ConnStr);

    TZelRadioButton* UseFileDsnRadioButton() const { return FUseFileDsnRadioButton; }
    TZelRadioButton* UseConnectionStringRadioButton() const { return FUseConnectionStringRadioButton; }
    TZelComboBox* FileDsnComboBox() const { return FFileDsnComboBox; }
    TZelEdit* ConnectionStringEdit() const { return FConnectionStringEdit; }
    TZelButton* BrowseButton() const { return FBrowseButton; }
    TZelButton* BuildButton() const { return FBuildButton; }
    TZelButton* OKButton() const { return FOKButton; }
    TZelButton* CancelButton() const { return FCancelButton; }

private:
    void UpdateControls();
    void Browse();
    void Build();

    TZelGroupBox* FSourceOfConnectionGroupBox;
    TZelRadioButton* FUseFileDsnRadioButton;
    TZelComboBox* FFileDsnComboBox;
    TZelButton* FBrowseButton;
    TZelRadioButton* FUseConnectionStringRadioButton;
    TZelEdit* FConnectionStringEdit;
    TZelButton* FBuildButton;
    TZelButton* FOKButton;
    TZelButton* FCancelButton;
    QString FFolder;
};

// Runs the dialog; ConnStr takes the answer. True when it changed.
bool EditConnectionString(QString& ConnStr);
// The folder of file DSNs (OdbcFileDsnFolder).
QString DataLinkFolder();
// The .dsn files (names without path) of Folder, the file-DSN folder when
// empty, into Strings; their count.
int ListDataLinkFiles(QStringList& Strings, const QString& Folder = QString());
// The open dialog on "*.dsn" in the folder of FileName; the chosen path, or FileName.
QString PromptDataLinkFile(QWidget* ParentWindow, const QString& FileName);
