#pragma once
// What the three designers of the Design tab (table, view, virtual table)
// have alike: the object the tab passes in, the stored object (Source) and
// the object editor's edited copy (Target) handed to a change-script
// editor, visibility, the modified state that only a visible designer has,
// and the bookkeeping of the last change script. Each designer adds its
// class, its editor and how it applies a design. Main thread; owned by the
// Design tab's view model.

#include "Zel.SQLite3.Metadata.h"
#include "Zel.UI.ViewModel.h"

#include <QtCore/QPointer>

#include <functional>
#include <memory>

class TSQLiteBaseEditor;

class TKorvaneBaseDesignViewModel : public TViewModel
{
    Q_OBJECT
    Q_PROPERTY(QObject* CurrentObject READ CurrentObject WRITE SetCurrentObject)
    Q_PROPERTY(QObject* Source READ Source WRITE SetSource)
    Q_PROPERTY(QObject* Target READ Target WRITE SetTarget)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(TDLSQLiteMetadata* CurrentMetadata READ CurrentMetadata WRITE SetCurrentMetadata)
    Q_PROPERTY(bool Modified READ Modified WRITE SetModified)

public:
    ~TKorvaneBaseDesignViewModel() override;

    // The class of the objects this designer edits.
    virtual TClass SourceClass() const = 0;

    QObject* CurrentObject() const { return FCurrentObject; }
    // Loads the designer: Source becomes the object when it is of
    // SourceClass (its last change script shown with it), else none.
    void SetCurrentObject(QObject* Value);
    QObject* Source() const { return FSource; }
    void SetSource(QObject* Value);
    QObject* Target() const { return FTarget; }
    void SetTarget(QObject* Value);
    bool Visible() const { return FVisible; }
    // Hiding clears Modified.
    void SetVisible(bool Value);
    TDLSQLiteMetadata* CurrentMetadata() const { return FCurrentMetadata; }
    void SetCurrentMetadata(TDLSQLiteMetadata* Value);
    bool Modified() const { return FModified; }
    // Stores the value only while visible.
    void SetModified(bool Value);

    TSQLiteBaseEditor* Editor() const { return FEditor.get(); }
    // Applies the design: Target must be of SourceClass (an assertion).
    Q_INVOKABLE virtual void EditorApply(QObject* Sender, QObject* Source, QObject* Target) = 0;
    // Raises OnResetTab.
    Q_INVOKABLE void ResetTab();
    // A deferred recomputation of the change script.
    void RefreshChangeScript();

    // Source's name, else Target's, else empty.
    QString DesignedObjectName() const;

    TNotifyEvent OnResetTab;

protected:
    TKorvaneBaseDesignViewModel(std::unique_ptr<TSQLiteBaseEditor> Editor, QObject* parent);

    // The name the last change script is kept under.
    virtual QString ObjectNameOf(const QObject* Item) const = 0;
    // The editor takes the new source or destination.
    virtual void EditorSourceChanged() = 0;
    virtual void EditorTargetChanged() = 0;
    // Before Source is set from a new CurrentObject.
    virtual void BeforeLoad(QObject* Object);

    // Target's schema model, else CurrentMetadata.
    TDLSQLiteMetadata* MetadataOf(QObject* Target) const;
    // Source's LastChangeScript := Text when there is a source; then the
    // process-wide store under the model's alias and ObjectName.
    void RecordLastChangeScript(TDLSQLiteMetadata* Metadata, const QString& ObjectName, const QString& Text);
    // The schema model Target's change script is to run in; nullptr when
    // there is nothing to apply (an empty script, no model, no connection).
    // A Target not of SourceClass is the unit's assertion failure.
    TDLSQLiteMetadata* ApplyTargetMetadata(QObject* Target, const char* UnitName) const;
    // The name of a failed change that gave the object a new name: the
    // engine's message, or the rename explanation in its place.
    [[noreturn]] void RaiseApplyFailure(const std::exception_ptr& Error, const QString& Message,
                                        const QString& NewName) const;

private:
    std::unique_ptr<TSQLiteBaseEditor> FEditor;
    QPointer<QObject> FCurrentObject;
    QPointer<QObject> FSource;
    QPointer<QObject> FTarget;
    QPointer<TDLSQLiteMetadata> FCurrentMetadata;
    bool FVisible = false;
    bool FModified = false;
};

// Rolls back to the savepoint and releases it; a failure of either ends
// the clean-up silently (the release is not tried after a failed rollback).
void RollBackSavepointQuietly(TDLSQLiteDatabase* Database, const QString& Savepoint);
// Body inside the schema model's update bracket, which closes (re-reading
// the schema when it moved) also after a failure; the body's error is then
// the one that passes on.
void InSchemaUpdate(TDLSQLiteMetadata* Metadata, const std::function<void()>& Body);
