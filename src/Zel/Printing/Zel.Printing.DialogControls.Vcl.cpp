#include "Zel.Printing.DialogControls.Vcl.h"

#include "Zel.GroupBox.h"
#include "Zel.Labels.h"
#include "Zel.RadioButton.h"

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

TZelLabel* MakeDialogLabel(QWidget* Parent, const QString& Caption, const QString& Name)
{
    auto* label = new TZelLabel(Caption, Parent);
    label->setObjectName(Name);
    label->SetLayout(tlCenter);
    return label;
}
