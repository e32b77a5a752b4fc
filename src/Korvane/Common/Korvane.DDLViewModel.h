#pragma once
// The DDL tab's view model: the SQL that creates the schema item selected
// in the schema tree, or the whole database's SQL when no item is selected
// (empty without a database), optionally rewritten by the SQL formatter.
// A formatting error propagates to the caller of the change and leaves the
// shown text as it was. Main thread.

#include "Zel.SQLite3.Metadata.h"
#include "Zel.UI.ViewModel.h"

#include <QtCore/QPointer>

class TKorvaneDDLViewModel : public TViewModel
{
    Q_OBJECT
    Q_PROPERTY(TDLSQLiteMetadata* CurrentMetadata READ CurrentMetadata WRITE SetCurrentMetadata)
    Q_PROPERTY(QObject* CurrentObject READ CurrentObject WRITE SetCurrentObject)
    Q_PROPERTY(QString DDL READ DDL WRITE SetDDL)
    Q_PROPERTY(bool ShowFormatted READ ShowFormatted WRITE SetShowFormatted)

public:
    Q_INVOKABLE explicit TKorvaneDDLViewModel(QObject* parent = nullptr);

    TDLSQLiteMetadata* CurrentMetadata() const { return FCurrentMetadata; }
    void SetCurrentMetadata(TDLSQLiteMetadata* Value);
    QObject* CurrentObject() const { return FCurrentObject; }
    void SetCurrentObject(QObject* Value);
    const QString& DDL() const { return FDDL; }
    void SetDDL(const QString& Value);
    bool ShowFormatted() const { return FShowFormatted; }
    void SetShowFormatted(bool Value);

    // A schema refresh of any database builds the text again.
    Q_INVOKABLE void MetadataAfterRefresh(QObject* Sender);
    void BuildText();

private:
    QString FDDL;
    QPointer<QObject> FCurrentObject;
    QPointer<TDLSQLiteMetadata> FCurrentMetadata;
    bool FShowFormatted = false;
};
