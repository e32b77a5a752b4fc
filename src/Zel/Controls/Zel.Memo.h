#pragma once
// The plain multi-line editor: Text, Font, WordWrap, ReadOnly and the named
// event OnChange; TabWidth always reads 2 and SmartTabs false (writing them
// changes nothing). Main thread; owned by its parent.

#include "Zel.System.Classes.h"

#include <QtWidgets/QPlainTextEdit>

class TZelMemo : public QPlainTextEdit
{
    Q_OBJECT
    Q_PROPERTY(QString Text READ toPlainText WRITE setPlainText)
    Q_PROPERTY(bool ReadOnly READ isReadOnly WRITE setReadOnly)
    Q_PROPERTY(bool WordWrap READ WordWrap WRITE SetWordWrap)

public:
    explicit TZelMemo(QWidget* parent = nullptr);

    bool WordWrap() const { return lineWrapMode() != NoWrap; }
    void SetWordWrap(bool Value) { setLineWrapMode(Value ? WidgetWidth : NoWrap); }
    int TabWidth() const { return 2; }
    void SetTabWidth(int) {}
    bool SmartTabs() const { return false; }
    void SetSmartTabs(bool) {}

    TNotifyEvent OnChange;
};
