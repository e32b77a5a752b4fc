#pragma once
// Two texts side by side with their differences marked: the diff view under
// a tool row of navigation buttons and comparison options, with a note line
// between them that explains texts which differ although nothing is marked.
// The options live in the key/value settings, so every diff panel of the
// program uses the same ones (each reads them again at every Compare). With
// ExactValues the comparison ignores the case and whitespace options and
// their controls are hidden. Main thread; owned by its parent.

#include "Zel.TextCompare.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <vector>

class TFont;
class TTextDiffView;
class TZelButton;
class TZelComboBox;
class TZelLabel;
class TZelToggleSwitch;

class TKorvaneDiffPanel : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(TFont* EditorFont READ EditorFont WRITE SetEditorFont)
    Q_PROPERTY(QString LeftCaption READ LeftCaption WRITE SetLeftCaption)
    Q_PROPERTY(QString RightCaption READ RightCaption WRITE SetRightCaption)
    Q_PROPERTY(bool ExactValues READ ExactValues WRITE SetExactValues)

public:
    explicit TKorvaneDiffPanel(QWidget* parent);
    ~TKorvaneDiffPanel() override;

    void Compare(const QString& LeftText, const QString& RightText);
    void Clear();
    void RefreshSkin();
    int CurrentDifference() const;
    int DifferenceCount() const;

    TFont* EditorFont() const { return FEditorFont; }
    void SetEditorFont(TFont* Value);
    QString Statistics() const { return FStatistics; }
    const TTextDiffStats& Stats() const;
    QString LeftCaption() const;
    void SetLeftCaption(const QString& Value);
    QString RightCaption() const;
    void SetRightCaption(const QString& Value);
    TTextDiffView* View() const { return FView; }
    bool ExactValues() const { return FExactValues; }
    void SetExactValues(bool Value);

    // The note line's text ("" while hidden).
    QString Note() const;
    // The tool row's controls in placement order, and its height.
    const std::vector<QWidget*>& ToolItems() const { return FToolItems; }
    QWidget* ToolRow() const { return FToolRow; }

    // The note's text for two texts the comparison marked nothing in.
    static QString NoteFor(const QString& LeftText, const QString& RightText, int DifferenceCount);

    std::function<void(QObject* Sender)> OnStatisticsChange;
    std::function<void(QObject* Sender)> OnStateChange;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TTextCompareOptions CurrentOptions() const;
    void LoadOptions();
    void SaveOptions();
    void OptionsChanged();
    void WordWrapChanged();
    void StateChanged();
    void LayoutToolRow();
    void PlaceChildren();
    void UxGuideChanged(QObject* Sender, const QString& PropertyName);

    TTextDiffView* FView = nullptr;
    QWidget* FToolRow = nullptr;
    TZelButton* FFirstChange = nullptr;
    TZelButton* FPreviousChange = nullptr;
    TZelButton* FNextChange = nullptr;
    TZelButton* FLastChange = nullptr;
    TZelToggleSwitch* FIgnoreCase = nullptr;
    TZelToggleSwitch* FWordWrap = nullptr;
    TZelLabel* FWhitespaceLabel = nullptr;
    TZelLabel* FInlineLabel = nullptr;
    TZelLabel* FNote = nullptr;
    TZelComboBox* FWhitespace = nullptr;
    TZelComboBox* FInlineMode = nullptr;
    std::vector<QWidget*> FToolItems;
    int FOptionsFirst = 0;
    TFont* FEditorFont = nullptr;
    QString FStatistics;
    bool FBuilt = false;
    bool FExactValues = false;
    bool FLoading = false;
};
