#pragma once
// The push button of every dialog built in code. With AutoWidth it is as
// wide as its caption needs (GetOptimalWidth), and as a command button never
// narrower than the layout metrics' command-button width. A button with a
// menu is the drop-down kind. ModalResult, when not 0, becomes its window's
// modal result on a click; Default and Cancel answer Enter and Escape in a
// view form. Main thread; owned by its parent.

#include <QtWidgets/QPushButton>

class TZelButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ text WRITE SetCaption)
    Q_PROPERTY(bool AutoWidth READ AutoWidth WRITE SetAutoWidth)
    Q_PROPERTY(bool CommandButton READ CommandButton WRITE SetCommandButton)
    Q_PROPERTY(int ModalResult READ ModalResult WRITE SetModalResult)
    Q_PROPERTY(bool Default READ isDefault WRITE setDefault)
    Q_PROPERTY(bool Cancel READ Cancel WRITE SetCancel)

public:
    explicit TZelButton(QWidget* parent = nullptr);
    TZelButton(const QString& caption, QWidget* parent = nullptr);

    // Sets the text, then AdjustWidth when AutoWidth is on.
    void SetCaption(const QString& Value);
    bool AutoWidth() const { return FAutoWidth; }
    void SetAutoWidth(bool Value);
    bool CommandButton() const { return FCommandButton; }
    void SetCommandButton(bool Value);
    int ModalResult() const { return FModalResult; }
    void SetModalResult(int Value) { FModalResult = Value; }
    bool Cancel() const { return FCancel; }
    void SetCancel(bool Value) { FCancel = Value; }

    // Keeps left, top and height; the width becomes GetOptimalWidth.
    void AdjustWidth();
    // Caption width (accelerators removed, "&&" one "&", a last "&" as "_",
    // empty as " ") + 3 x width of "R" + 14; the drop-down kind 2 "R" more;
    // a command button at least the command-button width.
    int GetOptimalWidth() const;
    // The caption as it is measured.
    static QString MeasuredCaption(const QString& Caption);

    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    bool FAutoWidth = false;
    bool FCommandButton = true;
    int FModalResult = 0;
    bool FCancel = false;
};
