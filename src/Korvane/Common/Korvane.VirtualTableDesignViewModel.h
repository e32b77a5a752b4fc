#pragma once
// The virtual-table designer of the Design tab. A change that re-creates
// the table runs in two halves with the copy of the rows between them
// (CarryOverSQL), all inside the one savepoint, so a failing copy or second
// half rolls the whole change back; any other change runs at once. Main
// thread; owned by the Design tab's view model.

#include "Korvane.BaseDesignViewModel.h"

class TSQLiteVirtualTableEditor;
class TSQLiteVirtualTableInfo;

class TKorvaneVirtualTableDesignViewModel : public TKorvaneBaseDesignViewModel
{
    Q_OBJECT

public:
    Q_INVOKABLE explicit TKorvaneVirtualTableDesignViewModel(QObject* parent = nullptr);

    TClass SourceClass() const override;
    TSQLiteVirtualTableEditor* VirtualTableEditor() const;

    // The statement that fills the re-created table from its old one (Info's
    // OldTableName): an external-content full-text table is rebuilt from its
    // content; otherwise the columns both have (rowid aside) are copied, in
    // the old table's order and letter case; empty when they share none.
    static QString CarryOverSQL(TDLSQLiteDatabase* Database, const TSQLiteVirtualTableInfo* Info);

    Q_INVOKABLE void EditorApply(QObject* Sender, QObject* Source, QObject* Target) override;

protected:
    QString ObjectNameOf(const QObject* Item) const override;
    void EditorSourceChanged() override;
    void EditorTargetChanged() override;
};
