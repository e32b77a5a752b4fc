#pragma once
// The question asked before each replacement: "Replace this occurrence of
// "..."?" with Yes, No, Cancel and Yes to all, placed next to the line of
// the occurrence in the editor (above it in the editor's lower third, else
// below it). PrepareShow, then ShowModal. Main thread; one replace run
// keeps one instance for all its questions.

#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QRect>

class QLabel;
class TZelButton;
class TZelLabel;
class TZelPanel;

class TConfirmReplaceDialog : public TViewForm
{
    Q_OBJECT

public:
    explicit TConfirmReplaceDialog(QWidget* AOwner = nullptr);

    // AEditorRect: the editor's client rectangle on the screen; X, Y1, Y2:
    // the occurrence's left, its line's top and bottom on the screen.
    void PrepareShow(const QRect& AEditorRect, int X, int Y1, int Y2, const QString& AReplaceText);
    // Sizes the form and places it by the prepared rectangle (also when shown).
    void ArrangeControls();

    TZelLabel* ConfirmationLabel() const { return FConfirmationLabel; }
    TZelButton* ReplaceButton() const { return FReplaceButton; }
    TZelButton* SkipButton() const { return FSkipButton; }
    TZelButton* CancelButton() const { return FCancelButton; }
    TZelButton* ReplaceAllButton() const { return FReplaceAllButton; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    TZelPanel* FBottomPanel;
    TZelButton* FReplaceButton;
    TZelButton* FSkipButton;
    TZelButton* FCancelButton;
    TZelButton* FReplaceAllButton;
    TZelPanel* FTopPanel;
    QLabel* FImage;
    TZelLabel* FConfirmationLabel;
    QRect FEditorRect;
    int FX = 0;
    int FY1 = 0;
    int FY2 = 0;
};

// The question for Text, cut so that its pixel width in Font stays within
// (ScreenWidth - 80) x 8 / 10: the last two characters dropped, the rest
// shortened by the width ratio (rounded half to even), then ..."? added.
QString ConfirmReplaceQuestion(const QString& Text, const QFont& Font, int ScreenWidth);
