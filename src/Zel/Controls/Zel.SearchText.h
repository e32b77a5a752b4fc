#pragma once
// The search dialog: a search text with its history, five options and a
// direction. It only collects input: the caller presets the properties,
// calls ShowModal and reads them back on OK. Laid out from the layout
// metrics when shown. The replace and data search dialogs extend it through
// the three virtual steps. Main thread; made for one use by its caller.

#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QStringList>

class QComboBox;
class QRadioButton;
class TZelButton;
class TZelCheckBox;
class TZelComboBox;
class TZelGroupBox;
class TZelLabel;
class TZelPanel;

class TfrmTextSearchDialog : public TViewForm
{
    Q_OBJECT
    Q_PROPERTY(QString SearchText READ SearchText WRITE SetSearchText)
    Q_PROPERTY(QString SearchTextHistory READ SearchTextHistory WRITE SetSearchTextHistory)
    Q_PROPERTY(bool SearchCaseSensitive READ SearchCaseSensitive WRITE SetSearchCaseSensitive)
    Q_PROPERTY(bool SearchWholeWords READ SearchWholeWords WRITE SetSearchWholeWords)
    Q_PROPERTY(bool SearchFromCursor READ SearchFromCursor WRITE SetSearchFromCursor)
    Q_PROPERTY(bool SearchInSelectionOnly READ SearchInSelectionOnly WRITE SetSearchInSelectionOnly)
    Q_PROPERTY(bool SearchRegularExpression READ SearchRegularExpression WRITE SetSearchRegularExpression)
    Q_PROPERTY(bool SearchBackwards READ SearchBackwards WRITE SetSearchBackwards)

public:
    explicit TfrmTextSearchDialog(QWidget* AOwner = nullptr);

    QString SearchText() const;
    void SetSearchText(const QString& Value);
    // The first 10 items joined by CR LF; written as lines.
    QString SearchTextHistory() const;
    void SetSearchTextHistory(const QString& Value);
    bool SearchCaseSensitive() const;
    void SetSearchCaseSensitive(bool Value);
    bool SearchWholeWords() const;
    void SetSearchWholeWords(bool Value);
    bool SearchFromCursor() const;
    void SetSearchFromCursor(bool Value);
    bool SearchInSelectionOnly() const;
    void SetSearchInSelectionOnly(bool Value);
    bool SearchRegularExpression() const;
    void SetSearchRegularExpression(bool Value);
    bool SearchBackwards() const;
    void SetSearchBackwards(bool Value);

    // The modal loop; closing with OK first updates the histories (the
    // close-query step).
    int ShowModal();

    TZelComboBox* SearchTextComboBox() const { return FSearchTextComboBox; }
    TZelButton* OKButton() const { return FOKButton; }
    TZelButton* CancelButton() const { return FCancelButton; }

    // Shared by the dialogs' history lists.
    static QString HistoryText(const QComboBox* Box);
    static void SetHistoryText(QComboBox* Box, const QString& Value);
    // Moves Text to the top of the box's list (Sensitivity decides which
    // entry is the same text) and sets it again as the box's text.
    static void MoveToHistoryTop(QComboBox* Box, const QString& Text, Qt::CaseSensitivity Sensitivity);

protected:
    // For subclasses: builds nothing, so the subclass's constructor calls
    // CreateControls itself once its own override can run.
    struct TDeferControls {};
    TfrmTextSearchDialog(QWidget* AOwner, TDeferControls);

    virtual void CreateControls();
    virtual void ArrangeControls();
    // A row of a caption and a history box placed right below the search
    // text row (the replace and data search dialogs' rows).
    TZelPanel* AddTextRow(const QString& Caption, TZelLabel*& Label, TZelComboBox*& Box);
    // Such a row as tall as a text box plus the unrelated spacing, its label
    // as wide as "Search for:" (or the other way round) and its box starting
    // where the search box starts.
    void ArrangeTextRow(TZelPanel* Row, TZelLabel* Label, QWidget* Box, int BoxRightMargin);
    virtual void UpdateSearchTextHistory();
    void showEvent(QShowEvent* event) override;

    TZelGroupBox* FSearchOptionsGroupBox = nullptr;
    TZelCheckBox* FSearchCaseSensitiveCheckBox = nullptr;
    TZelCheckBox* FSearchWholeWordsCheckBox = nullptr;
    TZelCheckBox* FSearchFromCursorCheckBox = nullptr;
    TZelCheckBox* FSearchSelectedOnlyCheckBox = nullptr;
    TZelCheckBox* FRegularExpressionCheckBox = nullptr;
    TZelPanel* FTopPanel = nullptr;
    TZelPanel* FMiddlePanel = nullptr;
    TZelLabel* FSearchForLabel = nullptr;
    TZelComboBox* FSearchTextComboBox = nullptr;
    TZelPanel* FRightPanel = nullptr;
    TZelGroupBox* FSearchDirectionRadioGroup = nullptr;
    QRadioButton* FForwardRadioButton = nullptr;
    QRadioButton* FBackwardRadioButton = nullptr;
    TZelPanel* FBottomPanel = nullptr;
    TZelButton* FOKButton = nullptr;
    TZelButton* FCancelButton = nullptr;

};

// An editable history box whose completion keeps the letter case typed.
void KeepTypedLetterCase(QComboBox* Box);
TZelComboBox* NewHistoryBox(QWidget* Parent);

// The index of the first item equal to Text (exact, letter case counts), or -1.
int IndexOfExact(const QStringList& Strings, const QString& Text);
