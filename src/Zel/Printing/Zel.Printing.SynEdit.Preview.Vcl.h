#pragma once
// The "Print Preview" window of an editor print job: the engine's pages in
// Qt's preview control, a command bar (print, printer and page set-up,
// pages, zoom) and a status bar of two halves (the current hint, the page
// number). It shows the manager's engine; page set-up, printer set-up and
// printing act on that engine, so what they change lasts while the window
// is open. Main thread.

#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QList>

#include <memory>

class QAction;
class QPrintPreviewWidget;
class QVBoxLayout;
class TImageList;
class TZelButton;
class TZelComboBox;
class TZelEditorPrinter;
class TZelStatusBar;

class TPrintPreviewDlg : public TViewForm
{
    Q_OBJECT

public:
    explicit TPrintPreviewDlg(QWidget* parent = nullptr);
    ~TPrintPreviewDlg() override;

    // The engine shown (not owned); set before the window is shown.
    void SetSynEditPrint(TZelEditorPrinter* Value);
    TZelEditorPrinter* SynEditPrint() const { return FSynEditPrint; }
    QPrintPreviewWidget* Preview() const { return FSynEditPrintPreview; }

    // In the order of the command bar's table: print, page set-up, printer
    // set-up, first, previous, next, last, zoom in, zoom out, close.
    QList<QAction*> Commands() const;
    // The preview's scale in percent (the effective one in the fitting modes).
    int ScalePercent() const;
    void ZoomIn();
    void ZoomOut();
    // Items 0 to 6 are fixed scales, 7 the page width, 8 the whole page.
    void SelectZoom(int Index);
    // The box's text without "%" as a number in the user's locale; 100 when it does not read.
    void ApplyZoomText();
    // Lays the pages out again (after a change of the engine).
    void RefreshPreview();

    QAction* FFirstCmd = nullptr;
    QAction* FPrevCmd = nullptr;
    QAction* FNextCmd = nullptr;
    QAction* FLastCmd = nullptr;
    QAction* FPrintCmd = nullptr;
    QAction* FCloseCmd = nullptr;
    QAction* FZoomInCmd = nullptr;
    QAction* FZoomOutCmd = nullptr;
    QAction* FPageSetupCmd = nullptr;
    QAction* FPrintSetupCmd = nullptr;
    TZelStatusBar* FStatusBar = nullptr;
    QWidget* FTopPanel = nullptr;
    TZelComboBox* FZoomComboBox = nullptr;
    TZelButton* FFirstButton = nullptr;
    TZelButton* FPrevButton = nullptr;
    TZelButton* FNextButton = nullptr;
    TZelButton* FLastButton = nullptr;
    TZelButton* FPrintButton = nullptr;
    TZelButton* FCloseButton = nullptr;
    TZelButton* FZoomInButton = nullptr;
    TZelButton* FZoomOutButton = nullptr;
    TZelButton* FPageSetupButton = nullptr;
    TZelButton* FPrintSetupButton = nullptr;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void GoToPage(int Page);
    void ShowHint(const QString& Hint);
    void UpdatePrintHint();
    void PreviewChanged();
    void UpdateZoomText();

    std::unique_ptr<TImageList> FImageList;
    QVBoxLayout* FRows = nullptr;
    QPrintPreviewWidget* FSynEditPrintPreview = nullptr;
    TZelEditorPrinter* FSynEditPrint = nullptr;
    bool FZoomTextPosted = false;
};
