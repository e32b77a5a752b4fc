#pragma once
// The view form: the window of a dialog or tool view. It runs the modal
// loop itself: a ModalResult other than 0 ends it, Enter clicks the default
// button (not while a combo box's list is open), Escape the cancel button
// (or nothing), and the close box gives 2. Selected follows the window's
// activation. HideBorder gives a window without title bar that its frame
// band (all four edges) still resizes. Main thread; owned by its creator,
// or by itself under Execute.

#include "Zel.System.Classes.h"
#include "Zel.UI.Dialogs.Intf.h"   // the modal results
#include "Zel.UI.FormPlacement.h"

class QEventLoop;


class TViewForm : public TZelForm
{
    Q_OBJECT
    Q_PROPERTY(bool HideBorder READ HideBorder WRITE SetHideBorder)
    Q_PROPERTY(bool Selected READ Selected WRITE SetSelected)
    Q_PROPERTY(int ModalResult READ ModalResult WRITE SetModalResult)

public:
    explicit TViewForm(QWidget* parent = nullptr);
    ~TViewForm() override;

    bool HideBorder() const { return FHideBorder; }
    void SetHideBorder(bool Value);
    bool Selected() const { return FSelected; }
    void SetSelected(bool Value);
    int ModalResult() const { return FModalResult; }
    // Inside the modal loop a value other than 0 ends it.
    void SetModalResult(int Value);

    // Shows the form modally (owned by the active window) and answers the
    // modal result.
    int ShowModal();
    // ShowModal, then the form frees itself. Sender: an event's (bound to a
    // view model's OnExecute), unused.
    Q_INVOKABLE void Execute(QObject* Sender = nullptr);
    bool InModalLoop() const { return FLoop != nullptr; }

    TNotifyEvent OnSelectedChanged;
    // Asked before the window closes; CanClose arrives true, false keeps it open.
    TEvent<QObject*, bool&> OnCloseQuery;   // a TCloseQueryEvent
    // The window closes (the close was not refused).
    TNotifyEvent OnClose;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool BandOnAllEdges() const override { return FHideBorder; }

private:
    bool FHideBorder = false;
    bool FSelected = false;
    int FModalResult = 0;
    QEventLoop* FLoop = nullptr;
};
