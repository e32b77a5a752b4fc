#pragma once
// The panel that hosts the object editor of one designer (table, view or
// virtual table) inside the Design tab. It builds the editor for its
// source class and context, relays the editor's edited copy as Target and
// its apply and cancel events, remembers the page shown under its
// identifier (Identifier + "_TabIndex" in the key-value settings), and
// rebuilds the editor when the read-only state or the constraint-name
// setting changes; with unapplied edits the latter waits for the next
// source, so the edits are not lost. The editor is built when it is first
// needed: the panel's first showing, a source to edit, or a call of Helper();
// until then a source of none and the remembered page wait for it, and the
// editor it builds then is the one the panel would have built at once.
// Main thread; owned by the design view.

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

    // Builds the editor when it waits for its first use.
    TObjectEditorHelper* Helper();
    // The editor waits for its first use (nothing built yet).
    bool EditorPending() const { return FEditorPending; }
    // Off, every panel made afterwards builds its editor at once (the
    // reference a test compares with). On by default.
    static void SetEditorOnFirstUse(bool Value);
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

protected:
    void showEvent(QShowEvent* event) override;

private:
    void RecreateEditor();
    // Builds the editor now when the panel shows, else leaves it to its first use.
    void RequestEditor();
    // The page remembered under the identifier (0 for none).
    int RememberedTabIndex() const;
    // Builds the editor, with the source of none and the page its first
    // build would have had.
    void BuildPendingEditor();
    // The editor's own actions (their shortcuts) answer only while the panel shows.
    void EnableEditorActions(bool Enabled);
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
    // The source class and context are known, the editor is not built yet.
    bool FEditorPending = false;
    // A source of none was set while the editor waited.
    bool FNoSourceSet = false;
    bool FNoSourceSetShown = false;   // and whether the panel showed then
};
