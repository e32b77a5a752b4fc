#pragma once
// The Schema tab: the schema report of the current database in a read-only
// code memo with a ten-digit line-number gutter, framed by a bevelled panel
// and kept off the tab's edges by the layout metrics' smallest spacings.
// A right click opens the main window's text popup menu. Main thread; owned
// by its tab sheet.

#include "Zel.UI.ViewPanel.Vcl.h"

#include <memory>

class IAsync;
class TFont;
class TZelSynMemo;

class TKorvaneSchemaView : public TViewPanel
{
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(TFont* Font READ Font WRITE SetFont)

public:
    // Sheet is the tab the view fills; its Tag becomes 1, so the tab stays
    // reachable while a design has unsaved changes.
    explicit TKorvaneSchemaView(QWidget* Sheet);
    ~TKorvaneSchemaView() override;

    // The report shown, or given last while hidden.
    QString Text() const;
    // A report of more than a page's worth is handed to the memo in slices
    // from the event loop: the first page at once, the rest a slice of at
    // most kHandSliceMs a turn (a ten-thousand-table report took the memo a
    // third of a second in one piece). Text() answers the whole report all along.
    void SetText(const QString& Value);
    // Part of the report given last is still to reach the memo.
    bool Handing() const { return FHandedTo > 0; }
    TFont* Font() const { return FFont; }
    // Copies the font; the memo follows.
    void SetFont(const TFont* Value);
    TZelSynMemo* Memo() const { return FSynMemo; }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    void HandSlice();
    void StopHanding();
    void ApplyMargins();
    void UxGuideChanged(QObject* Sender, const QString& PropertyName);

    QWidget* FSynMemoPanel;
    TZelSynMemo* FSynMemo;
    TFont* FFont;
    // The last text given while the view was hidden; the memo takes it when shown.
    QString FHiddenText;
    bool FTextWhileHidden = false;
    // The report being handed to the memo, and how much of it the memo has (0: none pending).
    QString FHandedText;
    qsizetype FHandedTo = 0;
    std::shared_ptr<IAsync> FAsync;
};
