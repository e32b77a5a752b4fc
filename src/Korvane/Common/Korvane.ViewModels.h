#pragma once
// What the object editor shows for each schema item the designers edit: a
// caption, the button and list flags, and the ordered property entries
// (page, group, label, hint, column title and the editor's shaping flags).
// The order of the entries is the order of the controls on each page and of
// the columns where items of a kind are listed in a grid. Constraint-name
// entries are added only while the process-wide ShowConstraintNames is on
// when a description is made. Main thread.

#include "Zel.ObjectEditor.ViewModel.h"

// True at start; the design views bind it to the user's setting.
bool ShowConstraintNames();
void SetShowConstraintNames(bool Value);

class TSQLiteViewModel : public TObjectViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE TSQLiteViewModel() = default;
};

class TSQLiteTableInfoViewModel : public TSQLiteViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE TSQLiteTableInfoViewModel();
    static TClass SourceClassType();
};

class TSQLiteViewInfoViewModel : public TSQLiteViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE TSQLiteViewInfoViewModel();
    static TClass SourceClassType();
};

class TSQLiteVirtualTableInfoViewModel : public TSQLiteViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE TSQLiteVirtualTableInfoViewModel();
    static TClass SourceClassType();
};

class TSQLiteFieldInfoViewModel : public TSQLiteViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE TSQLiteFieldInfoViewModel();
    static TClass SourceClassType();
};

class TSQLiteCheckConstraintInfoViewModel : public TSQLiteViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE TSQLiteCheckConstraintInfoViewModel();
    static TClass SourceClassType();
};

class TSQLiteIndexInfoViewModel : public TSQLiteViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE TSQLiteIndexInfoViewModel();
    static TClass SourceClassType();
};

class TSQLiteIndexFieldInfoViewModel : public TSQLiteViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE TSQLiteIndexFieldInfoViewModel();
    static TClass SourceClassType();
};

class TSQLitePrimaryKeyFieldInfoViewModel : public TSQLiteIndexFieldInfoViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE TSQLitePrimaryKeyFieldInfoViewModel();
    static TClass SourceClassType();
};

class TSQLiteTriggerInfoViewModel : public TSQLiteViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE TSQLiteTriggerInfoViewModel();
    static TClass SourceClassType();
};

class TSQLiteForeignKeyInfoViewModel : public TSQLiteViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE TSQLiteForeignKeyInfoViewModel();
    static TClass SourceClassType();
};

class TSQLiteUniqueConstraintInfoViewModel : public TSQLiteViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE TSQLiteUniqueConstraintInfoViewModel();
    static TClass SourceClassType();
};
