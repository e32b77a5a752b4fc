#pragma once
// The editor memo that follows the editor theme: background, text, gutter
// and right edge colours, and the attached highlighter's scheme of the same
// darkness. The theme is applied at construction and at every change of
// look (the application's palette or style). Its scroll bars are the
// style-drawn TSynEditScrollBar. Main thread.

#include "Zel.UI.SyntaxHighlighters.h"

#include <Qsci/qsciscintilla.h>

#include <QtCore/QPointer>

class TSynEditScrollBar;

class TSynMemoDX : public QsciScintilla
{
    Q_OBJECT

public:
    explicit TSynMemoDX(QWidget* parent = nullptr);

    // The highlighter (not owned) colours the text through a lexer of its
    // language; nullptr shows plain text. It gets its scheme at the next
    // theme change, or when ApplyTheme is called.
    TSynCustomHighlighter* Highlighter() const { return FHighlighter; }
    void SetHighlighter(TSynCustomHighlighter* Value);

    void ApplyTheme();
    TSynEditScrollBar* VerticalBar() const { return FVertical; }
    TSynEditScrollBar* HorizontalBar() const { return FHorizontal; }

protected:
    void changeEvent(QEvent* e) override;

private:
    QPointer<TSynCustomHighlighter> FHighlighter;
    TSynEditScrollBar* FVertical;
    TSynEditScrollBar* FHorizontal;
    bool FApplying = false;
};
