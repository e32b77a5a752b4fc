#pragma once
// The editor of multi-line texts and string lists: a memo filling a
// bevelled panel. With a Syntax attribute it is the syntax memo ("SQL" gets
// the SQL highlighter in the editor theme's colours, recoloured when the
// schemes change; a 10-digit line-number gutter unless ShowGutter is
// "False"; the program's text popup on a right click); without one a plain
// memo. The settings' editor font, tab width, smart tabs and word wrap
// follow at once. A string list is written line by line.

#include "Zel.ObjectEditor.Vcl.h"

#include <QtCore/QPointer>

class QWidget;
class TSynCustomHighlighter;

namespace ZelVclMemoProp {

class TPropertyHelper : public TPropertyEditorHelper
{
    Q_OBJECT

public:
    explicit TPropertyHelper(QObject* Owner);
    ~TPropertyHelper() override;

    QWidget* Memo() const { return FMemo; }
    void SetMemo(QWidget* Value) { FMemo = Value; }
    void SetHighlighter(TSynCustomHighlighter* Value) { FHighlighter = Value; }
    // The schemes changed: the highlighter takes the editor theme's again.
    Q_INVOKABLE void HighlightersChange(QObject* Sender);

protected:
    void BindSource() override;
    void UnbindSource() override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QPointer<QWidget> FMemo;
    QPointer<TSynCustomHighlighter> FHighlighter;
};

} // namespace ZelVclMemoProp

class TVclMemoPropertyEditor : public TVclPropertyEditor
{
    Q_OBJECT

public:
    static bool HandlesProperty(const QMetaProperty& PropInfo, TProperty* Property);
    static void AddPropertyEditor(TClass SourceClass, const QString& PropertyName, TProperty* Property,
                                  QObject* Container, TObjectEditorHelper* Helper);
    static int GetHeightUnits(TProperty*) { return 10; }
};
