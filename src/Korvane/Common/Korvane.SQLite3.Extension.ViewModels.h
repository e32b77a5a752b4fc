#pragma once
// The column titles of the Extensions tab's three grids; a property not
// named here is hidden.

#include "Korvane.SQLite3.Extension.Classes.h"
#include "Zel.ObjectEditor.ViewModel.h"

class TSQLiteExtensionInfoViewModel : public TObjectViewModel
{
    Q_OBJECT

public:
    Q_INVOKABLE TSQLiteExtensionInfoViewModel();
    static TClass SourceClassType() { return &TSQLiteExtensionInfo::staticMetaObject; }
};

class TSQLiteFunctionViewModel : public TObjectViewModel
{
    Q_OBJECT

public:
    Q_INVOKABLE TSQLiteFunctionViewModel();
    static TClass SourceClassType() { return &TSQLiteFunction::staticMetaObject; }
};

class TSQLiteCollationViewModel : public TObjectViewModel
{
    Q_OBJECT

public:
    Q_INVOKABLE TSQLiteCollationViewModel();
    static TClass SourceClassType() { return &TSQLiteCollation::staticMetaObject; }
};
