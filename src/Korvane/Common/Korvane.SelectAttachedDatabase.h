#pragma once
// "Select Attached Database": which attached database to detach, chosen
// from a list that never holds main or temp. Main thread.

#include "Zel.ObjectEditor.Base.h"
#include "Zel.ObjectEditor.ViewModel.h"
#include "Zel.System.NotifyProperty.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

class TSelectAttachedDatabase : public TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(QString Alias READ Alias WRITE SetAlias)

public:
    Q_INVOKABLE explicit TSelectAttachedDatabase(QObject* parent = nullptr) : TNotifyPropertyChanged(parent) {}
    const QString& Alias() const { return FAlias; }
    void SetAlias(const QString& Value);

private:
    QString FAlias;
};

class TSelectAttachedDatabaseContext : public TObjectEditorContext
{
public:
    QStringList& Aliases() { return FAliases; }
    const QStringList& Aliases() const { return FAliases; }
    std::unique_ptr<TObjectViewModel> CreateViewModel(TClass SourceClass) override;

private:
    QStringList FAliases;
};

class TSelectAttachedDatabaseViewModel : public TObjectViewModel
{
    Q_OBJECT

public:
    Q_INVOKABLE TSelectAttachedDatabaseViewModel() = default;
    static TClass SourceClassType() { return &TSelectAttachedDatabase::staticMetaObject; }
};

// The schema names less main and temp (any letter case).
QStringList AttachedDatabaseNames(const QStringList& SchemaNames);
// The picker through the object editor; false on Cancel or with nothing chosen.
bool SelectAttachedDatabaseWithEditor(const QStringList& Aliases, QString& Alias);
