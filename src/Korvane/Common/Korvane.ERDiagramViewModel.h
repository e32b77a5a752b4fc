#pragma once
// The Diagram tab's view model: the database whose schema the diagram
// draws, that database's layout text (kept in the layout cache under
// ErDiagramLayoutKey(alias), so it comes back after switching databases and
// after a restart), and the schema item last activated in the diagram.
// Main thread.

#include "Zel.SQLite3.Metadata.h"
#include "Zel.UI.ViewModel.h"

#include <QtCore/QPointer>

class TKorvaneERDiagramViewModel : public TViewModel
{
    Q_OBJECT
    Q_PROPERTY(TDLSQLiteMetadata* CurrentMetadata READ CurrentMetadata WRITE SetCurrentMetadata)
    Q_PROPERTY(QString Layout READ Layout WRITE SetLayout)
    Q_PROPERTY(QObject* ActivatedObject READ ActivatedObject WRITE SetActivatedObject)

public:
    Q_INVOKABLE explicit TKorvaneERDiagramViewModel(QObject* parent = nullptr);

    TDLSQLiteMetadata* CurrentMetadata() const { return FCurrentMetadata; }
    // Another database: its cached layout (empty for none), then the notice
    // and OnMetadataChange.
    void SetCurrentMetadata(TDLSQLiteMetadata* Value);
    const QString& Layout() const { return FLayout; }
    // Kept in the cache under the current database's key.
    void SetLayout(const QString& Value);
    QObject* ActivatedObject() const { return FActivatedObject; }
    void SetActivatedObject(QObject* Value);

    TNotifyEvent OnMetadataChange;

private:
    QPointer<TDLSQLiteMetadata> FCurrentMetadata;
    QString FLayout;
    QPointer<QObject> FActivatedObject;
};
