#pragma once
// One declared-type mapping as the options dialog shows it: a grid row or
// a dialog of its own with the declared type and the data type, the latter
// chosen from the types the record store can hold. Main thread.

#include "Zel.ObjectEditor.ViewModel.h"

class TTypeMappingViewModel : public TObjectViewModel
{
    Q_OBJECT

public:
    Q_INVOKABLE TTypeMappingViewModel();
    static TClass SourceClassType();
};
