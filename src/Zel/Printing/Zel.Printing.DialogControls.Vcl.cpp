/*
 * Builds controls and commands for the print dialogs as children of the widget passed in, so Qt
 * deletes them with it. The dialog makers set names and captions, and a radio button's rectangle.
 * MakeWindowCommand makes an action that runs an effect; MakeCommandBarButton puts a button in
 * front of an action and copies its state, so the command must exist before its button.
 */
#include "Zel.Printing.DialogControls.Vcl.h"

#include "Zel.Button.h"
#include "Zel.GroupBox.h"
#include "Zel.Labels.h"
#include "Zel.RadioButton.h"
#include "Zel.UI.ImageTools.Intf.h"
#include "Zel.UI.ImageTools.h"
#include "Zel.UI.Scaling.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtGui/QAction>

TZelGroupBox* MakeDialogGroupBox(QWidget* Parent, const QString& Name, const QString& Caption)
{
    auto* group = new TZelGroupBox(Parent);
    group->setObjectName(Name);
    group->setTitle(Caption);
    return group;
}

TZelRadioButton* MakeDialogRadioButton(QWidget* Parent, const QString& Name, const QString& Caption,
                                       const QRect& Bounds)
{
    auto* radio = new TZelRadioButton(Caption, Parent);
    radio->setObjectName(Name);
    radio->setGeometry(Bounds);
    return radio;
}

// Caption comes before Name here, the reverse of the two makers above; both are strings, so a
// swapped pair still compiles.
TZelLabel* MakeDialogLabel(QWidget* Parent, const QString& Caption, const QString& Name)
{
    auto* label = new TZelLabel(Caption, Parent);
    label->setObjectName(Name);
    label->SetLayout(tlCenter);
    return label;
}

QAction* MakeWindowCommand(QWidget* Owner, TImageList& Images, const QString& Caption, const QString& Hint, const QString& Image,
                                      const QKeySequence& Key, std::function<void()> Effect)
{
    auto* action = new QAction(Owner);
    action->setText(Caption);
    // The hint "Print|Prints the report" gives the tool tip "Print" and the status tip "Prints the
    // report"; without a bar both tips take the whole hint.
    const qsizetype bar = Hint.indexOf(u'|');
    action->setToolTip(bar < 0 ? Hint : Hint.left(bar));
    action->setStatusTip(bar < 0 ? Hint : Hint.mid(bar + 1));
    if (!Image.isEmpty()) {
        const int index = ImageTools()->AddImageToImageList(Images, Image, itNormal);
        action->setIcon(QIcon(QPixmap::fromImage(Images.GetBitmap(index))));
        action->setObjectName(Image);
    }
    if (!Key.isEmpty()) {
        action->setShortcut(Key);
        action->setShortcutContext(Qt::WindowShortcut);
    }
    QObject::connect(action, &QAction::triggered, Owner, [Effect] { Effect(); });
    // The shortcut works only once the action is added to a widget; having Owner as its parent
    // does not do that.
    Owner->addAction(action);
    return action;
}

TZelButton* MakeCommandBarButton(QWidget* Panel, QAction* Command)
{
    auto* button = new TZelButton(Panel);
    const int height = UxGuide()->GetCommandButtonHeight();
    button->setFocusPolicy(Qt::NoFocus);
    button->setFlat(true);
    button->setIcon(Command->icon());
    button->setIconSize(QSize(SmallIconSize(), SmallIconSize()));
    // Icon and checkability are copied once, outside follow, so set them on the command before
    // making its button.
    button->setCheckable(Command->isCheckable());
    auto follow = [button, Command] {
        button->setEnabled(Command->isEnabled());
        button->setToolTip(Command->toolTip());
        button->setStatusTip(Command->statusTip());
        if (!Command->text().isEmpty())
            button->SetCaption(Command->text());
        if (Command->isCheckable())
            button->setChecked(Command->isChecked());
    };
    follow();
    // With the button as context the connection ends when the button is deleted, so follow never
    // runs on a dead one.
    QObject::connect(Command, &QAction::changed, button, follow);
    QObject::connect(button, &QPushButton::clicked, Command, [Command] {
        if (Command->isCheckable())
            Command->setChecked(!Command->isChecked());
        Command->trigger();
    });
    // The shape is decided by the caption the command has now; a text set later does not undo the
    // square size.
    if (Command->text().isEmpty())
        button->setFixedSize(height, height);
    else
        button->setFixedHeight(height);
    return button;
}
