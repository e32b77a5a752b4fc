#pragma once
// The status bar: a row of text panels, SimplePanel and SimpleText for the
// one-panel use, and a text colour that follows the skin (ApplyTextColor,
// run after every font change and when the panels change). Main thread;
// owned by its parent.

#include "Zel.UI.ColorTools.h"

#include <QtWidgets/QStatusBar>

#include <vector>

class QLabel;

class TZelStatusBar : public QStatusBar
{
    Q_OBJECT
    Q_PROPERTY(bool SimplePanel READ SimplePanel WRITE SetSimplePanel)
    Q_PROPERTY(QString SimpleText READ SimpleText WRITE SetSimpleText)

public:
    explicit TZelStatusBar(QWidget* parent = nullptr);

    int PanelCount() const { return int(FPanels.size()); }
    QLabel* AddPanel(int Width = -1);
    void DeletePanel(int Index);
    QLabel* Panel(int Index) const { return FPanels.at(size_t(Index)); }

    // True with exactly one panel; writing either value leaves exactly one.
    bool SimplePanel() const { return PanelCount() == 1; }
    void SetSimplePanel(bool Value);
    QString SimpleText() const;
    void SetSimpleText(const QString& Value);

    // The colour the panels' text takes under the skin in force.
    static TColor SkinTextColor();
    void ApplyTextColor();

protected:
    void changeEvent(QEvent* event) override;

private:
    std::vector<QLabel*> FPanels;
    bool FApplyingTextColor = false;
};
