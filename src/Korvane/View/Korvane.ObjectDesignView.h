#pragma once
// The panel that hosts the object editor of one designer (table, view or
// virtual table) inside the Design tab. It builds the editor for its
// source class and context, relays the editor's edited copy as Target and
// its apply and cancel events, remembers the page shown under its
// identifier (Identifier + "_TabIndex" in the key-value settings), and
// rebuilds the editor when the read-only state or the constraint-name
// setting changes; with unapplied edits the latter waits for the next
// source, so the edits are not lost. Main thread; owned by the design view.

#include "Zel.ObjectEditor.Base.h"
#include "Zel.UI.ViewPanel.Vcl.h"

#include <QtCore/QPointer>

class TKorvaneObjectDesignView : public TViewPanel
{
    Q_OBJECT
    Q_PROPERTY(QObject* Source READ Source WRITE SetSource)
    Q_PROPERTY(QObject* Target READ Target WRITE SetTarget)
    Q_PROPERTY(QString Identifier READ Identifier WRITE SetIdentifier)
    Q_PROPERTY(bool ShowConstraintNames READ ShowConstraintNames WRITE SetShowConstraintNames)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    // The page shown, stored under the identifier at each change: the
    // program may end without destroying its views.
    Q_PROPERTY(int StoredTabIndex READ StoredTabIndex WRITE StoreTabIndex)

public:
    explicit TKorvaneObjectDesignView(QWidget* Owner);
    ~TKorvaneObjectDesignView() override;

    TObjectEditorHelper* Helper() const { return FHelper; }
    QObject* Source() const;
    // Needs the editor (an assertion). The same source does nothing.
    void SetSource(QObject* Value);
    QObject* Target() const { return FTarget; }
    void SetTarget(QObject* Value);
    TClass SourceClass() const { return FSourceClass; }
    void SetSourceClass(TClass Value);
    const IObjectEditorContextPtr& Context() const { return FContext; }
    void SetContext(const IObjectEditorContextPtr& Value);
    const QString& Identifier() const { return FIdentifier; }
    // Restores the page remembered under the identifier.
    void SetIdentifier(const QString& Value);
    bool ShowConstraintNames() const;
    void SetShowConstraintNames(bool Value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value);
    // The page shown (0 without an editor).
    int TabIndex() const;
    int StoredTabIndex() const { return FStoredTabIndex; }
    void StoreTabIndex(int Value);

    Q_INVOKABLE void EditorBeforeApplyChanges(QObject* Sender, QObject* Source, QObject* Target);
    Q_INVOKABLE void EditorApplyChanges(QObject* Sender, QObject* Source, QObject* Target);
    Q_INVOKABLE void EditorAfterApplyChanges(QObject* Sender, QObject* Source, QObject* Target);
    Q_INVOKABLE void EditorCancelChanges(QObject* Sender);
    // Shows the first page.
    Q_INVOKABLE void ResetTab(QObject* Sender);

    TNotifyEvent OnChange;
    TApplyChangesEvent BeforeApplyChanges;
    TApplyChangesEvent OnApplyChanges;
    TApplyChangesEvent AfterApplyChanges;
    TNotifyEvent OnCancelChanges;

private:
    void RecreateEditor();
    // Rebuilds the editor around the current source.
    void RebuildKeepingSource();
    QString TabIndexKey() const { return FIdentifier + QStringLiteral("_TabIndex"); }

    QPointer<TObjectEditorHelper> FHelper;
    TClass FSourceClass = nullptr;
    IObjectEditorContextPtr FContext;
    QPointer<QObject> FTarget;
    QString FIdentifier;
    bool FRecreate = false;
    bool FReadOnly = false;
    int FStoredTabIndex = -1;
};
