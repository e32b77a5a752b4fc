#pragma once
// The kind of TDirectoryName properties: the caption and start folder of the
// folder browser that the folder-name editor shows.

#include "Zel.ObjectEditor.ViewModel.h"

class TDirectoryNameProperty : public TProperty
{
    Q_OBJECT

public:
    Q_INVOKABLE TDirectoryNameProperty() = default;
    static bool HandlesProperty(const QMetaProperty& PropInfo);

    const QString& Title() const { return FTitle; }
    void SetTitle(const QString& Value) { FTitle = Value; }
    const QString& InitialDir() const { return FInitialDir; }
    void SetInitialDir(const QString& Value) { FInitialDir = Value; }

private:
    QString FTitle;
    QString FInitialDir;
};
