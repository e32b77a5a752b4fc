#pragma once
// The SQL editor a document tab shows: a sunken panel holding a code editor
// with a 10-digit line-number gutter and its own SQLite highlighter coloured
// by the editor theme's scheme. Main thread; owned by its parent.

#include "Zel.SynMemo.h"

#include <QtWidgets/QFrame>

class TFont;
class TZelSynSQLiteSyn;

class TKorvaneSQLEditorPanel : public QFrame
{
    Q_OBJECT

public:
    explicit TKorvaneSQLEditorPanel(QWidget* parent = nullptr);

    TZelSynMemo* SynMemo() const { return FSynMemo; }
    TZelSynSQLiteSyn* Highlighter() const { return FHighlighter; }
    // The editor's, its highlighter's and its gutter's font.
    void SetEditorFont(const TFont& Font);
    // The editor theme's scheme again (the stored schemes changed).
    void ApplyScheme();

private:
    TZelSynMemo* FSynMemo;
    TZelSynSQLiteSyn* FHighlighter;
};
