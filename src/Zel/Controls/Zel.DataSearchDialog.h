#pragma once
// The data search dialog: the search dialog with the fields to search (a
// box with its history and a "..." button that opens the field chooser);
// "Selected text only" is hidden. The unit fills the data search's hooks:
// its dialog, and focusing a match's column in a data grid. Main thread;
// made for one use by the data search.

#include "Zel.SearchText.h"

#include <QtCore/QStringList>

class TfrmDataSearchDialog : public TfrmTextSearchDialog
{
    Q_OBJECT
    Q_PROPERTY(QString FieldsText READ FieldsText WRITE SetFieldsText)
    Q_PROPERTY(QString FieldsTextHistory READ FieldsTextHistory WRITE SetFieldsTextHistory)

public:
    explicit TfrmDataSearchDialog(QWidget* AOwner = nullptr);

    QString FieldsText() const;
    void SetFieldsText(const QString& Value);
    QString FieldsTextHistory() const;
    void SetFieldsTextHistory(const QString& Value);
    QStringList& AvailableFields() { return FAvailableFields; }
    QStringList& DisplayNames() { return FDisplayNames; }
    QStringList& SelectedFields() { return FSelectedFields; }

    // The "..." button: the chooser over the available fields, then the
    // box shows the chosen list quoted, confirmed or not.
    void SelectFieldsClick();

    TZelComboBox* FieldsComboBox() const { return FFieldsComboBox; }
    TZelButton* SelectFieldsButton() const { return FSelectFieldsButton; }

protected:
    void CreateControls() override;
    void ArrangeControls() override;
    void UpdateSearchTextHistory() override;

    TZelPanel* FFieldsPanel = nullptr;
    TZelComboBox* FFieldsComboBox = nullptr;
    TZelLabel* FSearchInFieldsLabel = nullptr;
    TZelButton* FSelectFieldsButton = nullptr;
    QStringList FDisplayNames;
    QStringList FSelectedFields;
    QStringList FAvailableFields;
};
