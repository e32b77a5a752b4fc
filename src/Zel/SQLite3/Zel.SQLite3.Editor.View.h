#pragma once
// The view change-script editor: a view has no data of its own, so every
// change, a new name included, drops the view and creates it again with all
// its triggers. Main thread.

#include "Zel.SQLite3.Editor.Base.h"
#include "Zel.SQLite3.Metadata.h"

class TSQLiteViewEditor : public TSQLiteBaseEditor
{
    Q_OBJECT
    Q_PROPERTY(TSQLiteViewInfo* DestViewInfo READ DestViewInfo WRITE SetDestViewInfo)
    Q_PROPERTY(TSQLiteViewInfo* SourceViewInfo READ SourceViewInfo WRITE SetSourceViewInfo)

public:
    Q_INVOKABLE explicit TSQLiteViewEditor(QObject* parent = nullptr);
    ~TSQLiteViewEditor() override;

    // Not owned; setting it (also to the same value) asks for an update.
    TSQLiteViewInfo* DestViewInfo() const { return FDestViewInfo; }
    void SetDestViewInfo(TSQLiteViewInfo* value);
    // Not owned; nil for a new view.
    TSQLiteViewInfo* SourceViewInfo() const { return FSourceViewInfo; }
    void SetSourceViewInfo(TSQLiteViewInfo* value);

    void GetSQL(QStringList& SQL) override;
    void Refresh() override;

protected:
    void UpdateScript() override;
    void ObjectDestroyed(QObject* Obj) override;

private:
    bool HasChange() const;

    TSQLiteViewInfo* FDestViewInfo = nullptr;
    TSQLiteViewInfo* FSourceViewInfo = nullptr;
};
