#pragma once
// The "Page Setup" dialog of editor printing: the unit, the ten lengths of
// the page and the options on the first tab; the header's and footer's lines
// (three edits each, left, centre and right, one font per line), their frame
// and mirroring on the second. It edits an engine, and writes to it only
// when confirmed. OK reads all ten numbers first: one that does not read
// shows "Invalid number!", takes the focus and keeps the dialog open.
// Main thread.

#include "Zel.Printing.SynEdit.Vcl.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QPoint>

#include <memory>

class QAction;
class QLabel;
class QTextCursor;
class QWidget;
class TImageList;
class TZelButton;
class TZelComboBox;
class TZelEdit;
class TZelGroupBox;
class TZelLabel;
class TZelPageControl;
class TZelRichEdit;
class TZelTabSheet;
class TZelToggleSwitch;

// The explanatory picture of the margins tab, drawn from fixed proportions of
// Size on Background with Text in Font; the accent is yellow on a dark
// background, red on a light one.
QImage PageSetupPicture(const QSize& Size, const QFont& Font, const QColor& Background, const QColor& Text);

class TPageSetupDlg : public TViewForm
{
    Q_OBJECT

public:
    explicit TPageSetupDlg(QWidget* parent = nullptr);
    ~TPageSetupDlg() override;

    void SetValues(const TZelEditorPrinter& SynEditPrint);
    void GetValues(TZelEditorPrinter& SynEditPrint);

    // The rich edit the toolbar acts on, and the caret in it (0-based column X, line Y).
    TZelRichEdit* Editor() const { return FEditor; }
    QPoint CharPos() const { return FCharPos; }
    QList<QAction*> ToolbarActions() const;
    void UpdateActions();

    // The ten edits in the order of the rows (left, right, top, bottom,
    // gutter, header, footer, internal margin, left indent, right indent).
    QList<TZelEdit*> MarginEdits() const;

    QAction* FPageNumAction = nullptr;
    QAction* FPagesAction = nullptr;
    QAction* FTimeAction = nullptr;
    QAction* FDateAction = nullptr;
    QAction* FTitleAction = nullptr;
    QAction* FFontAction = nullptr;
    QAction* FBoldAction = nullptr;
    QAction* FItalicAction = nullptr;
    QAction* FUnderlineAction = nullptr;
    TZelPageControl* FPageControl = nullptr;
    TZelTabSheet* FMarginsTab = nullptr;
    TZelTabSheet* FHeaderFooterTab = nullptr;
    TZelComboBox* FUnitsComboBox = nullptr;
    TZelEdit* FLeftEdit = nullptr;
    TZelEdit* FRightEdit = nullptr;
    TZelEdit* FTopEdit = nullptr;
    TZelEdit* FBottomEdit = nullptr;
    TZelEdit* FGutterEdit = nullptr;
    TZelEdit* FHeaderEdit = nullptr;
    TZelEdit* FFooterEdit = nullptr;
    TZelEdit* FHFInternalMarginEdit = nullptr;
    TZelEdit* FLeftHFTextIndentEdit = nullptr;
    TZelEdit* FRightHFTextIndentEdit = nullptr;
    TZelToggleSwitch* FMirrorMarginsCheckBox = nullptr;
    TZelToggleSwitch* FLineNumbersCheckBox = nullptr;
    TZelToggleSwitch* FLineNumbersInMarginCheckBox = nullptr;
    TZelToggleSwitch* FHighlightCheckBox = nullptr;
    TZelToggleSwitch* FColorsCheckBox = nullptr;
    TZelToggleSwitch* FWrapCheckBox = nullptr;
    QLabel* FImage = nullptr;

    // One band's controls: the header's, then the footer's.
    struct TBandControls
    {
        TZelGroupBox* GroupBox = nullptr;
        TZelLabel* Labels[3] = {};
        TZelRichEdit* Edits[3] = {};   // left, centre, right
        TZelToggleSwitch* MirrorCheckBox = nullptr;
        TZelGroupBox* AppearanceGroupBox = nullptr;
        QWidget* LinePaintBox = nullptr;
        QWidget* ShadowPaintBox = nullptr;
        TZelToggleSwitch* LineCheckBox = nullptr;
        TZelToggleSwitch* BoxCheckBox = nullptr;
        TZelToggleSwitch* ShadowCheckBox = nullptr;
        TZelButton* LineColorButton = nullptr;
        TZelButton* ShadowColorButton = nullptr;
    };
    TBandControls FHeader;
    TBandControls FFooter;
    QWidget* FToolBar = nullptr;
    TZelButton* FToolButtons[9] = {};
    TZelButton* FOKButton = nullptr;
    TZelButton* FCancelButton = nullptr;

    // Tests answer the colour and font dialogs through these (nullptr: the real dialogs).
    static inline std::function<bool(QColor& Color)> ColorDialogHook;
    static inline std::function<bool(QFont& Font)> FontDialogHook;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildMarginsTab();
    void BuildHeaderFooterTab();
    void BuildBand(TBandControls& Band, QWidget* Parent, const QString& Caption, const QString& Prefix);
    void WriteMargins(const TSynEditPrintMargins& Margins);
    // False at the first text that does not read (message shown, focus on its edit when Focus).
    bool GetMargins(TSynEditPrintMargins& Margins, bool Focus);
    void UnitsChanged();
    void OKClick();
    void UpdateCharPos();
    void SelectCaretLine(QTextCursor& Cursor);
    void ReplaceSelection(const QString& Text);
    void ChangeLineFont(const std::function<void(QFont&)>& Change);
    void ChooseFont();
    void ReadBand(const TBandControls& Band, THeaderFooter& Target);
    void WriteBand(TBandControls& Band, const THeaderFooter& Source);
    void DrawPicture();

    std::unique_ptr<TImageList> FImageList;
    TZelRichEdit* FEditor = nullptr;
    QPoint FCharPos;
    int FOldStart = 0;
    TSynEditPrintMargins FMargins;
    bool FInternalCall = false;
    int FShownUnit = usMM;
};

// The dialog over SynEditPrint; what it shows is written back only on OK.
bool ShowPageSetupDialog(TZelEditorPrinter& SynEditPrint);
// Called with the dialog before it is shown modally (tests).
inline std::function<void(TPageSetupDlg* Dialog)> OnPageSetupShown;
