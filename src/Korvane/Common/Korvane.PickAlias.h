#pragma once
// "Select Alias": the name under which the program knows an open database,
// asked when a database is opened or attached without taking its computed
// alias, and when the user renames the current database's alias. The
// aliases in use are offered and refused (letter case aside), except the
// proposal itself; a blank alias is refused. Main thread.

#include "Zel.ObjectEditor.Base.h"
#include "Zel.ObjectEditor.ViewModel.h"
#include "Zel.System.NotifyProperty.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

class TPickAlias : public TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(QString Alias READ Alias WRITE SetAlias)

public:
    Q_INVOKABLE explicit TPickAlias(QObject* parent = nullptr) : TNotifyPropertyChanged(parent) {}
    const QString& Alias() const { return FAlias; }
    // A different text (exact comparison) is stored and notified.
    void SetAlias(const QString& Value);

private:
    QString FAlias;
};

class TPickAliasContext : public TObjectEditorContext
{
public:
    QStringList& Aliases() { return FAliases; }
    const QStringList& Aliases() const { return FAliases; }
    const QString& DefaultAlias() const { return FDefaultAlias; }
    void SetDefaultAlias(const QString& Value) { FDefaultAlias = Value; }

    std::unique_ptr<TObjectViewModel> CreateViewModel(TClass SourceClass) override;
    // "Alias already exists" or "Alias is blank", replacing Errors.
    void Validate(QObject* Source, QStringList& Errors) override;
    void SetDefault(QObject* Source) override;
    int GetValidatorRows() override { return 1; }

private:
    void GetAliasItems(QObject* Sender, QObject* Source, QStringList& Items);

    QStringList FAliases;
    QString FDefaultAlias;
};

class TPickAliasViewModel : public TObjectViewModel
{
    Q_OBJECT

public:
    Q_INVOKABLE TPickAliasViewModel() = default;
    static TClass SourceClassType() { return &TPickAlias::staticMetaObject; }
};

// The picker through the object editor: Alias comes in as the proposal and
// goes out as the choice; false on Cancel (Alias unchanged).
bool PickAliasWithEditor(QString& Alias, const QStringList& Aliases, const QString& DefaultAlias);
