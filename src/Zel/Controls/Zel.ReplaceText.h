#pragma once
// The replace dialog: the search dialog with a replacement text and its
// history between the search text and the options. The caption stays the
// search dialog's. Main thread; made for one use by its caller.

#include "Zel.SearchText.h"

class TfrmTextReplaceDialog : public TfrmTextSearchDialog
{
    Q_OBJECT
    Q_PROPERTY(QString ReplaceText READ ReplaceText WRITE SetReplaceText)
    Q_PROPERTY(QString ReplaceTextHistory READ ReplaceTextHistory WRITE SetReplaceTextHistory)

public:
    explicit TfrmTextReplaceDialog(QWidget* AOwner = nullptr);

    QString ReplaceText() const;
    void SetReplaceText(const QString& Value);
    QString ReplaceTextHistory() const;
    void SetReplaceTextHistory(const QString& Value);

    TZelComboBox* ReplaceTextComboBox() const { return FReplaceTextComboBox; }

protected:
    void CreateControls() override;
    void ArrangeControls() override;
    // After the search text's step: a replacement text entered on OK moves
    // to the top of its list, an entry differing only in letter case replaced.
    void UpdateSearchTextHistory() override;

    TZelPanel* FReplacePanel = nullptr;
    TZelComboBox* FReplaceTextComboBox = nullptr;
    TZelLabel* FReplaceWithLabel = nullptr;
};
