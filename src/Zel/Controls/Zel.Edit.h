#pragma once
// The one-line text editor: ReadOnly, BorderStyle (kept, the skin draws the
// look), Color (the base colour) and the named event OnChange. Main thread;
// owned by its parent.

#include "Zel.System.Classes.h"
#include "Zel.UI.ColorTools.h"

#include <QtWidgets/QLineEdit>

enum TBorderStyle { bsNone, bsSingle };

// The base colour of an editor, as a colour value.
void SetEditorColor(QWidget* Editor, TColor Value);
TColor EditorColor(const QWidget* Editor);

class TZelEdit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(QString Text READ text WRITE setText)
    Q_PROPERTY(bool ReadOnly READ isReadOnly WRITE setReadOnly)

public:
    explicit TZelEdit(QWidget* parent = nullptr);

    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle Value) { FBorderStyle = Value; }
    TColor Color() const { return EditorColor(this); }
    void SetColor(TColor Value) { SetEditorColor(this, Value); }

    TNotifyEvent OnChange;

private:
    TBorderStyle FBorderStyle = bsSingle;
};
