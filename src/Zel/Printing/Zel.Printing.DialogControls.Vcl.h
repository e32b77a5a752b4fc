#pragma once
// The controls the report dialogs place by hand: named, captioned, and at
// the rectangle their layout computed. Main thread.

#include <QtCore/QRect>
#include <QtCore/QString>

class QWidget;
class TZelGroupBox;
class TZelLabel;
class TZelRadioButton;

TZelGroupBox* MakeDialogGroupBox(QWidget* Parent, const QString& Name, const QString& Caption);
TZelRadioButton* MakeDialogRadioButton(QWidget* Parent, const QString& Name, const QString& Caption,
                                       const QRect& Bounds);
// A label whose text stands centred on the height of the control beside it.
TZelLabel* MakeDialogLabel(QWidget* Parent, const QString& Caption, const QString& Name);
