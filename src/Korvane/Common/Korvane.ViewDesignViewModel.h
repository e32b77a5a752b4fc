#pragma once
// The view designer of the Design tab: a view has no rows, so its change
// script (drop and create again, with its triggers) runs in one piece
// inside its savepoint; a failure is rolled back and reaches the user as
// the engine raised it. Main thread; owned by the Design tab's view model.

#include "Korvane.BaseDesignViewModel.h"

class TSQLiteViewEditor;

class TKorvaneViewDesignViewModel : public TKorvaneBaseDesignViewModel
{
    Q_OBJECT

public:
    Q_INVOKABLE explicit TKorvaneViewDesignViewModel(QObject* parent = nullptr);

    TClass SourceClass() const override;
    TSQLiteViewEditor* ViewEditor() const;

    Q_INVOKABLE void EditorApply(QObject* Sender, QObject* Source, QObject* Target) override;

protected:
    QString ObjectNameOf(const QObject* Item) const override;
    void EditorSourceChanged() override;
    void EditorTargetChanged() override;
};
