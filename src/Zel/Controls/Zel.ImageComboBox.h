#pragma once
// The combo box whose items carry an image: the same as TZelComboBox but
// filled item by item with icons. Main thread; owned by its parent.

#include "Zel.ComboBox.h"

class TZelImageComboBox : public TZelCustomComboBox
{
    Q_OBJECT

public:
    explicit TZelImageComboBox(QWidget* parent = nullptr);
};
