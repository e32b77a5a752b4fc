#pragma once
// The view designer's link between the object editor and the database:
// the trigger description with its UPDATE OF column list, and the checks of
// the view's triggers (the view's own name and body are left to the engine
// when the change is applied). Main thread.

#include "Korvane.Context.SQLiteTable.h"
#include "Zel.SQLite3.DesignValidation.h"

#include <QtCore/QObject>

class TSQLiteViewEditorContext : public TSQLiteCheckingEditorContext
{
    Q_OBJECT

public:
    explicit TSQLiteViewEditorContext(QObject* parent = nullptr);

    std::unique_ptr<TObjectViewModel> CreateViewModel(TClass SourceClass) override;
    void Check(QObject* Source, QStringList& Errors, QStringList& Warnings) override;

    void GetTriggerColumnNames(QObject* Sender, QObject* Source, QStringList& Items);

private:
    // The engine's answers, kept while the schema stays.
    TDesignProbeCache FProbes;
};
