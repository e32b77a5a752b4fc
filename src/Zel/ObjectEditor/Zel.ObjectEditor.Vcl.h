#pragma once
// The widget host of the object editor: TVclObjectEditor builds the sixteen
// platform steps from the program's controls and the layout metrics;
// TVclHelper keeps the page list and the pages in step, sets the button
// states, runs the Cancel action (the one path of the Cancel button and of
// Esc), brackets large changes with a drawing lock and focuses the first
// editor; TValidator shows the context's validation messages;
// TVclPropertyEditor is the base of every widget property editor. Every size
// and margin that depends on the metrics is a rule of the view's layout
// notifier. The unit installs TVclObjectEditor as ObjectEditor() at unit
// initialisation. Main thread.

#include "Zel.ObjectEditor.Base.h"

#include <QtCore/QPointer>

#include <memory>
#include <vector>

class IAsync;
class QAction;
class QWidget;
class TZelButton;
class TZelForm;
class TZelMemo;
class TZelPageControl;
class TZelTreeList;

// The base of every widget property editor class.
class TVclPropertyEditor : public TPropertyEditor
{
    Q_OBJECT

public:
    // The height of the property's panel in text-box heights.
    static int GetHeightUnits(TProperty*) { return 1; }

protected:
    TVclPropertyEditor() = default;
};

// Layout rules the property editors register for their controls.
namespace ZelObjectEditorVcl {
// Margins that centre the control's text-box height in its parent's height.
void CenterInHost(QObject* Target);
// CenterInHost, then as wide as high.
void CenterSquareInHost(QObject* Target);
// Height: Tag text-box heights and the related-controls spacing (not for a
// panel aligned to a side or the client area).
void SizePropertyPanel(QObject* Target);
} // namespace ZelObjectEditorVcl

class TVclHelper : public TObjectEditorHelper
{
    Q_OBJECT
    Q_PROPERTY(int TabIndex READ TabIndex WRITE SetTabIndex)

public:
    explicit TVclHelper(QObject* Owner = nullptr);
    ~TVclHelper() override;

    TZelTreeList* TreeList() const { return FTreeList; }
    void SetTreeList(TZelTreeList* Value) { FTreeList = Value; }
    TZelPageControl* PageControl() const { return FPageControl; }
    void SetPageControl(TZelPageControl* Value) { FPageControl = Value; }
    // The dialog form, when the container is a form and has a Cancel button.
    TZelForm* Form() const;
    void SetForm(TZelForm* Value);
    TZelButton* OkButton() const { return FOkButton; }
    TZelButton* ApplyButton() const { return FApplyButton; }
    TZelButton* CancelButton() const { return FCancelButton; }
    TZelButton* ResetButton() const { return FResetButton; }
    void SetButtons(TZelButton* Ok, TZelButton* Apply, TZelButton* Cancel, TZelButton* Reset);
    QAction* CancelAction() const { return FCancelAction; }
    void SetCancelAction(QAction* Value) { FCancelAction = Value; }

    int TabIndex() const { return FTabIndex; }
    // A new index asks for FocusFirstEditor later (once) and fires OnChange;
    // a visible dialog focuses its first editor at once in every case.
    void SetTabIndex(int Value);
    // The page a view built late takes from what was remembered: as
    // SetTabIndex, but the focus stays where it is, as it did when such a
    // view was built before anything was shown.
    void RestoreTabIndex(int Value);

    void BeginVisualUpdate() override;
    void EndVisualUpdate() override;
    void UpdateButtons(QObject* Sender, const QString& PropertyName) override;
    void StopAsync() override;
    void MapListBoxToPageControl() override;

    // Esc or Cancel: an edited grid cell or an open combo list takes it;
    // else Cancel, and a dialog closes with mrCancel.
    Q_INVOKABLE void CancelClick();
    // The top, then left, editor of the active page (or of the form) takes
    // the focus; nothing while the page list has it or the page is not on
    // screen.
    void FocusFirstEditor();

    TNotifyEvent OnChange;

    // A page whose host stands in its tab sheet until the page first shows
    // (see TVclObjectEditor::CanDeferPageScrollArea).
    void AddWaitingPage(int Index, QWidget* Host);
    // A page's scroll area made with the view.
    void AddPageScrollArea(int Index, QWidget* ScrollArea);
    // The waiting page's scroll area, made and given the host, and placed in
    // the Tab order where it stands when made with the view: after the
    // scroll areas of the pages before it. Nothing for a page that has one.
    void MakePageScrollArea(int Index);

private:
    // After the rules ran for new metrics, the view is laid out again.
    void MetricsChanged(QObject* Sender, const QString& PropertyName);
    void ReservePages(int Count);

    TZelTreeList* FTreeList = nullptr;
    TZelPageControl* FPageControl = nullptr;
    QPointer<QWidget> FForm;
    TZelButton* FOkButton = nullptr;
    TZelButton* FApplyButton = nullptr;
    TZelButton* FCancelButton = nullptr;
    TZelButton* FResetButton = nullptr;
    int FTabIndex = 0;
    QAction* FCancelAction = nullptr;
    std::shared_ptr<IAsync> FAsync;
    int FVisualLock = 0;
    bool FVisualLocked = false;
    // By page: the host still waiting for its scroll area, and the scroll
    // area once made.
    std::vector<QPointer<QWidget>> FWaitingHosts;
    std::vector<QPointer<QWidget>> FScrollAreas;
};

// Shows the context's messages about the buffer: the memo is visible only
// while there is one. Observes every property change of the buffer, which
// must announce them (TNotifyPropertyChanged).
class TValidator : public TEditorHelper
{
    Q_OBJECT

public:
    explicit TValidator(QObject* Owner = nullptr);
    ~TValidator() override;

    const IObjectEditorContextPtr& Context() const { return FContext; }
    void SetContext(const IObjectEditorContextPtr& Value) { FContext = Value; }
    TZelMemo* Memo() const;
    void SetMemo(TZelMemo* Value);

    void Refresh(QObject* Sender);

protected:
    void BindSource() override;
    void UnbindSource() override;

private:
    void SourceChanged(QObject* Sender, const QString& PropertyName);

    IObjectEditorContextPtr FContext;
    QPointer<TZelMemo> FMemo;
};

class TVclObjectEditor : public TObjectEditor
{
public:
    // The framework's build, its steps' layout passes taken together.
    void MakeObjectView(TClass SourceClass, QObject* Container, const IObjectEditorContextPtr& Context,
                        TObjectEditorHelper*& Helper) const override;
    void CreatePageList(QObject* Container, TObjectEditorHelper* Helper) const override;
    void ClearContainer(QObject* Container) const override;
    QObject* AddPropertyEditor(QObject* GroupHost, TProperty* Property, TPropertyEditorClass EditorClass,
                               TObjectEditorHelper* Helper) const override;
    void CreatePages(QObject* Container, TObjectEditorHelper* Helper, bool ShowTabs,
                     const IObjectEditorContextPtr& Context) const override;
    QObject* AddLabel(TProperty* Property, QObject* Panel, TObjectEditorHelper* Helper) const override;
    void SetHint(TProperty* Property, QObject* Panel) const override;
    void AlignLabelWidths(const QList<QObject*>& Labels) const override;
    void SetFormCaption(QObject* Container, TObjectViewModel* ViewModel) const override;
    void AutoSizeContainer(QObject* Container, TObjectViewModel* ViewModel) const override;
    void CreateButtons(QObject* Container, TObjectEditorHelper* Helper, bool ShowOk, bool ShowCancel, bool ShowApply,
                       bool ShowReset) const override;
    QObject* AddGroup(QObject* PageHost, const QString& GroupName, bool AlignToClient,
                      TObjectEditorHelper* Helper) const override;
    TObjectEditorHelper* CreateHelper(QObject* Container) const override;
    void ExpandPanel(QObject* GroupHost, const QList<QObject*>& Panels) const override;
    void AddSeparator(QObject* GroupHost, TObjectEditorHelper* Helper) const override;
    QObject* CreateFormContainer(const QString& Name) const override;
    bool ShowFormContainer(QObject* Container) const override;
    // An editor whose unit registered an unbuilt measure.
    bool CanDeferPropertyEditor(TPropertyEditorClass EditorClass) const override;
    void MarkDeferredEditor(QObject* Panel, TProperty* Property, TPropertyEditorClass EditorClass) const override;
    // The page's tree is laid out once after them, as the whole view was
    // after its build; what they made under a shown panel is shown.
    void BuildDeferredEditors(TObjectEditorHelper* Helper, qsizetype PageIndex,
                              const std::vector<TObjectEditorHelper::TDeferredEditor>& Editors) const override;
    // Whether a page that waits for its first showing (the view binds its
    // pages then) also waits for its scroll area: its host stands in the
    // tab sheet until then (TVclHelper::MakePageScrollArea).
    virtual bool CanDeferPageScrollArea() const { return true; }
};
