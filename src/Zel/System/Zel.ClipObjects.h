#pragma once
// The schema objects a copy in the schema tree puts on the clipboard: their
// names and the alias of the database they come from. Streamable by name
// (Zel.ObjectPersist) from unit initialisation on.

#include "Zel.System.Classes.h"

#include <QtCore/QObject>
#include <QtCore/QString>

class TClipObjects : public QObject
{
    Q_OBJECT
    Q_PROPERTY(TStringList* Items READ Items WRITE SetItems)
    Q_PROPERTY(QString DatabaseAlias READ DatabaseAlias WRITE SetDatabaseAlias)

public:
    Q_INVOKABLE explicit TClipObjects(QObject* parent = nullptr);

    TStringList* Items() const { return FItems; }
    void SetItems(const TStringList* value) { FItems->Assign(value); }
    const QString& DatabaseAlias() const { return FDatabaseAlias; }
    void SetDatabaseAlias(const QString& value) { FDatabaseAlias = value; }

private:
    TStringList* FItems;
    QString FDatabaseAlias;
};
