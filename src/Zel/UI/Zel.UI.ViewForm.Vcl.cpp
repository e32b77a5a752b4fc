/*
 * Runs a form as a modal dialog on a nested event loop and maps Enter, Escape and the close box to
 * its buttons and result. ShowModal puts its local loop in FLoop, and a set FLoop tells the other
 * methods that there is a loop to quit. SetModalResult and closeEvent store FModalResult before
 * they quit it, and ShowModal then returns the stored value. Selection is separate from this:
 * changeEvent copies the window's activation into Selected.
 */
#include "Zel.UI.ViewForm.Vcl.h"

#include "Zel.Binding.ActionHandlers.h"

#include "Zel.Binding.Events.h"
#include "Zel.Button.h"
#include "Zel.ComboBox.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QEventLoop>
#include <QtGui/QCloseEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>

namespace {

TZelButton* FindButton(QWidget* form, bool (*wanted)(const TZelButton*))
{
    // Takes the first match in findChildren order. isVisibleTo(form) leaves out a button on a
    // hidden page, so a key can't click what the user can't see.
    for (TZelButton* button : form->findChildren<TZelButton*>())
        if (wanted(button) && button->isVisibleTo(form) && button->isEnabled())
            return button;
    return nullptr;
}

} // namespace

TViewForm::TViewForm(QWidget* parent) : TZelForm(parent)
{
    const auto guide = UxGuide();
    if (guide->GetMainForm()) {
        resize(50 * guide->GetHorzBaseUnits(), 5 * guide->GetVertBaseUnits());
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Multiplies before dividing to stay in whole numbers: a 1920 x 1080 screen gives 1536 x
        // 864.
        resize(screen->size().width() * 4 / 5, screen->size().height() * 4 / 5);
    }
    SetPosition(poOwnerFormCenter);
}

TViewForm::~TViewForm()
{
    if (FLoop)
        FLoop->quit();
}

void TViewForm::SetHideBorder(bool Value)
{
    if (FHideBorder == Value)
        return;
    FHideBorder = Value;
    // Qt hides a visible window when its flags change, so a form already on screen has to be shown
    // again afterwards.
    setWindowFlag(Qt::FramelessWindowHint, Value);
}

void TViewForm::SetSelected(bool Value)
{
    if (FSelected == Value)
        return;
    FSelected = Value;
    if (OnSelectedChanged)
        OnSelectedChanged(this);
}

void TViewForm::SetModalResult(int Value)
{
    FModalResult = Value;
    if (FLoop && Value != 0)
        FLoop->quit();
}

int TViewForm::ShowModal()
{
    if (!parentWidget() && QApplication::activeWindow() && QApplication::activeWindow() != this) {
        // Forces the native window into being; until then windowHandle() is null and can't be
        // given an owner.
        winId();
        if (QWindow* owner = QApplication::activeWindow()->windowHandle())
            windowHandle()->setTransientParent(owner);
    }
    FModalResult = 0;
    setWindowModality(Qt::ApplicationModal);
    show();
    QEventLoop loop;
    FLoop = &loop;
    // FLoop is still null during show(), so a result set by a handler there is only stored.
    // Entering the loop after that would wait for a quit that has already been missed.
    if (FModalResult == 0 && isVisible())
        loop.exec(QEventLoop::DialogExec);
    FLoop = nullptr;
    hide();
    setWindowModality(Qt::NonModal);
    return FModalResult;
}

void TViewForm::Execute(QObject*)
{
    ShowModal();
    deleteLater();
}

void TViewForm::keyPressEvent(QKeyEvent* event)
{
    // The keypad's Enter carries KeypadModifier and still counts as plain; Ctrl+Enter goes to the
    // base class.
    if (event->modifiers() & ~(Qt::KeypadModifier)) {
        TZelForm::keyPressEvent(event);
        return;
    }
    TZelButton* button = nullptr;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        auto* combo = qobject_cast<TZelCustomComboBox*>(focusWidget());
        if (!combo || !combo->IsDroppedDown()) {
            // A focused button takes Enter ahead of the default one.
            button = qobject_cast<TZelButton*>(focusWidget());
            if (!button)
                button = FindButton(this, [](const TZelButton* b) { return b->isDefault(); });
        }
    } else if (event->key() == Qt::Key_Escape) {
        button = FindButton(this, [](const TZelButton* b) { return b->Cancel(); });
    }
    if (button) {
        button->click();
        event->accept();
        return;
    }
    TZelForm::keyPressEvent(event);
}

void TViewForm::closeEvent(QCloseEvent* event)
{
    if (OnCloseQuery) {
        // Qt's close event starts accepted: a query that raises must keep
        // the window open, not close it over what it could not settle.
        event->ignore();
        bool canClose = true;
        OnCloseQuery(this, canClose);
        if (!canClose)
            return;
        event->accept();
    }
    TZelForm::closeEvent(event);
    if (event->isAccepted() && OnClose)
        OnClose(this);
    if (FLoop && event->isAccepted()) {
        // A result already stored, for instance by an OnClose handler, is kept.
        if (FModalResult == 0)
            FModalResult = mrCancel;
        FLoop->quit();
    }
}

void TViewForm::changeEvent(QEvent* event)
{
    TZelForm::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        SetSelected(isActiveWindow());
}

ZEL_REGISTER_EVENTS(TViewForm, ZEL_EVENT(TViewForm, OnSelectedChanged), ZEL_EVENT(TViewForm, OnCloseQuery),
                    ZEL_EVENT(TViewForm, OnClose))
