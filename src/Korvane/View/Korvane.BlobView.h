#pragma once
// The BLOB cell editor: the complete value in the hex editor, with an
// outside scroll bar, loading and saving files, copy, paste and clear; OK
// writes the bytes back when they differ from what was loaded, an empty
// result as NULL. Main thread; EditBlob creates, shows modally and frees it.

#include "Korvane.CellEditorForm.h"

#include <QtCore/QByteArray>

class QLabel;
class QTimer;
class TField;
class TZelButton;
class TZelHexEditor;
class TZelScrollBar;
class TZelStatusBar;

class TfrmBlobView : public TCellEditorForm
{
    Q_OBJECT

public:
    explicit TfrmBlobView(QWidget* parent = nullptr);

    // ReadOnly: a read-only view opened it; the value is shown, never written.
    static void EditBlob(TField* field, bool ReadOnly = false);

    TZelHexEditor* HexEditor() const { return FHexEditor; }
    TZelScrollBar* ScrollBar() const { return FScrollBar; }
    void SetSourceData(const QByteArray& data);
    void SetReadOnly(bool value) { FReadOnly = value; }
    bool Modified() const;
    // Shows the scroll bar exactly when not every line fits.
    void UpdateScrollBar();
    // The 100 ms refresh: Copy and Paste enabled, the scroll bar following a
    // top row the keyboard moved.
    void Refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void Layout() override;
    void UpdateStatus();
    void UpdateCaret() override;
    void ScrollTo(int position);
    void LoadClicked();
    void SaveClicked();

    QWidget* FPanelLeft = nullptr;
    TZelButton* FLoadButton = nullptr;
    TZelButton* FSaveButton = nullptr;
    TZelButton* FCopyButton = nullptr;
    TZelButton* FPasteButton = nullptr;
    TZelButton* FClearButton = nullptr;
    TZelButton* FOKButton = nullptr;
    TZelButton* FCancelButton = nullptr;
    TZelHexEditor* FHexEditor = nullptr;
    TZelScrollBar* FScrollBar = nullptr;
    QTimer* FRefreshTimer = nullptr;
    TField* FField = nullptr;
    QByteArray FSourceData;
    int FLastTopRow = 0;
    bool FReadOnly = false;
    bool FInitialized = false;
};
