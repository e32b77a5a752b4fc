#pragma once
// The "ODBC Data Source" dialog: the connection string built from a data
// source (SQLDataSources) or a driver (SQLDrivers) and a Name/Value grid of
// further attributes, filled from the string it starts with. It answers
// "DSN=name;" or "DRIVER={name};" followed by the attributes, the password
// included. Main thread.

#include "Zel.UI.ViewForm.Vcl.h"

class QListWidget;
class QTableWidget;
class TZelButton;
class TZelRadioButton;

class TfrmOdbcDataSource : public TViewForm
{
    Q_OBJECT

public:
    explicit TfrmOdbcDataSource(QWidget* AOwner = nullptr);

    // Selects the source or driver the string names and lists its other attributes.
    void Fill(const QString& ConnStr);
    // The string of the current choices; empty when nothing is chosen.
    QString Answer() const;

    TZelRadioButton* UseDataSourceRadioButton() const { return FUseDataSourceRadioButton; }
    TZelRadioButton* UseDriverRadioButton() const { return FUseDriverRadioButton; }
    QListWidget* DataSourceList() const { return FDataSourceList; }
    QListWidget* DriverList() const { return FDriverList; }
    QTableWidget* AttributeGrid() const { return FAttributeGrid; }
    TZelButton* OKButton() const { return FOKButton; }
    TZelButton* CancelButton() const { return FCancelButton; }

private:
    void UpdateControls();
    // A last empty row is always there to add an attribute.
    void EnsureEmptyRow();

    TZelRadioButton* FUseDataSourceRadioButton;
    QListWidget* FDataSourceList;
    TZelRadioButton* FUseDriverRadioButton;
    QListWidget* FDriverList;
    QTableWidget* FAttributeGrid;
    TZelButton* FOKButton;
    TZelButton* FCancelButton;
};

// Runs the dialog on ConnStr; the new string, or ConnStr when cancelled.
QString PromptConnectionString(QWidget* ParentWindow, const QString& ConnStr);
