#pragma once
// Combo boxes under the platform's names: Style (drop-down, simple,
// drop-down list, owner-draw kinds), AutoComplete, DropDownCount, the named
// events OnDropDown and OnChange, and IsDroppedDown, which still answers
// true while the key or click that closed the list is handled (the flag is
// cleared by a queued call), so a dialog can tell that Enter or Escape
// closed a list rather than the dialog. Main thread; owned by its parent.

#include "Zel.System.Classes.h"

#include <QtWidgets/QComboBox>

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };

class TZelCustomComboBox : public QComboBox
{
    Q_OBJECT
    Q_PROPERTY(int ItemIndex READ currentIndex WRITE setCurrentIndex)
    Q_PROPERTY(QString Text READ currentText WRITE setCurrentText)

public:
    explicit TZelCustomComboBox(QWidget* parent = nullptr);
    // Made in the given style at once: a drop-down list never builds the
    // edit line (and its completer and list frame) only to free it again.
    TZelCustomComboBox(QWidget* parent, TComboBoxStyle Style);

    // Drop-down list reads back as itself, every other style as drop-down.
    TComboBoxStyle Style() const { return isEditable() ? csDropDown : csDropDownList; }
    void SetStyle(TComboBoxStyle Value);
    // Whether the drop-down can be resized (owner-draw variable only).
    bool SizableDropDown() const { return FSizable; }
    bool AutoComplete() const;
    void SetAutoComplete(bool Value);
    int DropDownCount() const { return maxVisibleItems(); }
    void SetDropDownCount(int Value) { setMaxVisibleItems(Value); }
    bool IsDroppedDown() const { return FDroppedDown; }
    void CloseUp() { hidePopup(); }

    void showPopup() override;
    void hidePopup() override;

    TNotifyEvent OnDropDown;
    TNotifyEvent OnChange;

private:
    void HookChanges();

    bool FDroppedDown = false;
    bool FSizable = false;
    // A list made without the edit line still owes what leaving the edit
    // line sets on the list frame; the first drop-down pays it.
    bool FListFramePending = false;
};

class TZelComboBox : public TZelCustomComboBox
{
    Q_OBJECT

public:
    explicit TZelComboBox(QWidget* parent = nullptr);
    TZelComboBox(QWidget* parent, TComboBoxStyle Style);
    // The item texts.
    QStringList Items() const;
    void SetItems(const QStringList& Value);
};
