#pragma once
// The SQL builder tab's view model: the database the builder works on, the
// SQL it generated last, and its layout text, kept in the layout cache under
// the database's alias (so it comes back after switching databases and
// after a restart) and loaded from or saved to XML files. Saved is true
// after a load or save until the layout changes. Main thread.

#include "Zel.SQLite3.Metadata.h"
#include "Zel.UI.ViewModel.h"

#include <QtCore/QPointer>

class TKorvaneQueryBuilderViewModel : public TViewModel
{
    Q_OBJECT
    Q_PROPERTY(TDLSQLiteMetadata* CurrentMetadata READ CurrentMetadata WRITE SetCurrentMetadata)
    Q_PROPERTY(QString SQL READ SQL WRITE SetSQL)
    Q_PROPERTY(QString Layout READ Layout WRITE SetLayout)
    Q_PROPERTY(bool Saved READ Saved WRITE SetSaved)

public:
    Q_INVOKABLE explicit TKorvaneQueryBuilderViewModel(QObject* parent = nullptr);

    TDLSQLiteMetadata* CurrentMetadata() const { return FCurrentMetadata; }
    // Another database: its cached layout (empty for none), the notice, then OnMetadataChange.
    void SetCurrentMetadata(TDLSQLiteMetadata* Value);
    const QString& SQL() const { return FSQL; }
    void SetSQL(const QString& Value);
    const QString& Layout() const { return FLayout; }
    // Kept in the cache under the current database's alias; Saved becomes false.
    void SetLayout(const QString& Value);
    bool Saved() const { return FSaved; }
    void SetSaved(bool Value);

    // With no name it asks (a cancelled dialog loads nothing); the text's
    // encoding is detected.
    Q_INVOKABLE void Load(const QString& FileName);
    // With no name it asks; writes UTF-8 with a byte-order mark, making the
    // folder ("Failed to create folder: " + folder when it cannot); answers Saved.
    Q_INVOKABLE bool Save(const QString& FileName);
    // The file dialog: XML files, the folder of FileName when that file
    // exists, else LastLayoutFolder; the chosen folder is remembered.
    bool SelectLayoutFile(QString& FileName, bool IsSave);

    TNotifyEvent OnMetadataChange;

private:
    QPointer<TDLSQLiteMetadata> FCurrentMetadata;
    QString FSQL;
    QString FLayout;
    bool FSaved = false;
};
