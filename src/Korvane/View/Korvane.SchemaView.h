#pragma once
// The Schema tab: the schema report of the current database in a read-only
// code memo with a ten-digit line-number gutter, framed by a bevelled panel
// and kept off the tab's edges by the layout metrics' smallest spacings.
// A right click opens the main window's text popup menu. Main thread; owned
// by its tab sheet.

#include "Zel.UI.ViewPanel.Vcl.h"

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

    // The report given last, shown or still being built for the memo.
    QString Text() const;
    void SetText(const QString& Value);
    TFont* Font() const { return FFont; }
    // Copies the font; the memo follows.
    void SetFont(const TFont* Value);
    TZelSynMemo* Memo() const { return FSynMemo; }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void ApplyMargins();
    void UxGuideChanged(QObject* Sender, const QString& PropertyName);

    QWidget* FSynMemoPanel;
    TZelSynMemo* FSynMemo;
    TFont* FFont;
};
