#pragma once
// The controls the report dialogs place by hand: named, captioned, and at
// the rectangle their layout computed. Main thread.

#include <QtCore/QRect>
#include <QtCore/QString>

#include <functional>

class QAction;
class QKeySequence;
class TImageList;
class TZelButton;

class QWidget;
class TZelGroupBox;
class TZelLabel;
class TZelRadioButton;

TZelGroupBox* MakeDialogGroupBox(QWidget* Parent, const QString& Name, const QString& Caption);
TZelRadioButton* MakeDialogRadioButton(QWidget* Parent, const QString& Name, const QString& Caption,
                                       const QRect& Bounds);
// A label whose text stands centred on the height of the control beside it.
TZelLabel* MakeDialogLabel(QWidget* Parent, const QString& Caption, const QString& Name);
// A window command: the tool tip is the hint before "|", the status tip the
// part after it; its image from the program's images (into Images), its
// shortcut for the whole window.
QAction* MakeWindowCommand(QWidget* Owner, TImageList& Images, const QString& Caption, const QString& Hint,
                           const QString& Image, const QKeySequence& Key, std::function<void()> Effect);
// A flat command-bar button that never takes the focus and follows its
// command; square (a command button high) when the command has no caption.
TZelButton* MakeCommandBarButton(QWidget* Panel, QAction* Command);
