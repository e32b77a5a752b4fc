#pragma once
// One file association as the options dialog shows it: whether the program
// opens the extension, and the extension. Main thread.

#include "Zel.ObjectEditor.ViewModel.h"

class TFileAssociationViewModel : public TObjectViewModel
{
    Q_OBJECT

public:
    Q_INVOKABLE TFileAssociationViewModel();
    static TClass SourceClassType();
};
