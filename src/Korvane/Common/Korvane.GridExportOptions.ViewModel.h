#pragma once
// The option pages of the XML, HTML, Excel and ODS exports, found by the
// object editor through their option classes. Main thread.

#include "Korvane.GridExportOptions.h"
#include "Zel.ObjectEditor.ViewModel.h"

class TXmlExportOptionsViewModel : public TObjectViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE TXmlExportOptionsViewModel();
    static TClass SourceClassType() { return &TXmlExportOptions::staticMetaObject; }
};

class THtmlExportOptionsViewModel : public TObjectViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE THtmlExportOptionsViewModel();
    static TClass SourceClassType() { return &THtmlExportOptions::staticMetaObject; }
};

class TExcelExportOptionsViewModel : public TObjectViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE TExcelExportOptionsViewModel();
    static TClass SourceClassType() { return &TExcelExportOptions::staticMetaObject; }
};

class TOdsExportOptionsViewModel : public TObjectViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE TOdsExportOptionsViewModel();
    static TClass SourceClassType() { return &TOdsExportOptions::staticMetaObject; }
};
