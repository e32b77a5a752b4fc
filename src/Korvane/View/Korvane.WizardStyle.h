#pragma once
// The wizard control of the program's wizards and the routines that style
// its header. The control is Qt's QWizard, embedded in the form as a child,
// under a header of our own: the wizard's title with the window's icon as
// its glyph, then the current page's title and description. Pages are
// shown or hidden (Next and Back skip hidden pages); Next follows the
// page's own Next rule; every page change, either way, is announced before
// it happens and may be refused; Cancel, Escape and Finish reach the
// owner's button handler instead of ending a dialog. Main thread; owned by
// its form.

#include "Zel.System.Classes.h"

#include <QtGui/QFont>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>
#include <QtWidgets/QWizard>

#include <functional>

class QLabel;
class TWizardControl;

class TWizardPage : public QWizardPage
{
    Q_OBJECT

public:
    explicit TWizardPage(QWidget* parent = nullptr);

    // The header's texts while the page is current.
    QString Title() const { return FTitle; }
    void SetTitle(const QString& Value);
    QString Description() const { return FDescription; }
    void SetDescription(const QString& Value);
    // Hidden pages are skipped by Next and Back.
    bool PageVisible() const { return FPageVisible; }
    void SetPageVisible(bool Value) { FPageVisible = Value; }
    // The page's Next rule.
    bool NextEnabled() const { return FNextEnabled; }
    void SetNextEnabled(bool Value);
    bool isComplete() const override { return FNextEnabled; }

signals:
    void HeaderChanged();

private:
    QString FTitle;
    QString FDescription;
    bool FPageVisible = true;
    bool FNextEnabled = true;
};

// The QWizard inside the control: the next page is the next visible one,
// and its Cancel and Finish (and Escape, which means Cancel) go to the
// control's button handler.
class TZelWizard : public QWizard
{
    Q_OBJECT

public:
    explicit TZelWizard(TWizardControl* Owner);
    int nextId() const override;
    void reject() override;
    void accept() override;

private:
    TWizardControl* FOwner;
};

enum TWizardButton { wbBack, wbNext, wbCancel, wbFinish };

class TWizardControl : public QWidget
{
    Q_OBJECT

public:
    explicit TWizardControl(QWidget* parent = nullptr);

    QWizard* Wizard() const { return FWizard; }
    // Appends a page; its id is its index.
    int AddPage(TWizardPage* Page);
    TWizardPage* Page(int Index) const;
    TWizardPage* ActivePage() const;
    int ActivePageIndex() const { return FWizard->currentId(); }
    // Makes the page current without page events (the first page at start).
    void SetActivePage(int Index);
    QAbstractButton* Button(TWizardButton Which) const;

    // The wizard's own title, above the page header, and its glyph.
    QString AeroTitle() const;
    void SetAeroTitle(const QString& Value);
    QPixmap AeroGlyph() const { return FGlyph; }
    void SetAeroGlyph(const QPixmap& Value);
    QFont TitleFont() const;
    void SetTitleFont(const QFont& Value);
    // The width every button gets.
    void SetCommonButtonWidth(int Value);

    // Goes one visible page forward or back as the buttons do, with the
    // page events; false when there was no page or the change was refused.
    bool GoNext();
    bool GoBack();

    // Before a change to NewPage (forward or back): false or a raise keeps
    // the current page (a raise also reaches the error report).
    std::function<bool(int NewPage, bool Forward)> OnPageChanging;
    std::function<void(int Page)> OnPageChanged;
    std::function<void(TWizardButton Which)> OnButtonClick;

private:
    friend class TZelWizard;
    void UpdateHeader();
    bool Change(int NewPage, bool Forward);

    TZelWizard* FWizard = nullptr;
    QWidget* FHeader = nullptr;
    QLabel* FGlyphLabel = nullptr;
    QLabel* FAeroTitleLabel = nullptr;
    QLabel* FTitleLabel = nullptr;
    QLabel* FDescriptionLabel = nullptr;
    QPixmap FGlyph;
};

// The form's caption becomes the wizard's title and the form's small icon
// its glyph (a form without an icon gives no glyph). The form keeps its own
// caption, since a window without one shows as nameless here.
void ApplyWizardStyle(QWidget* Form, TWizardControl* Wizard);
// The page title's font: Font at 4/3 of its size (whole numbers,
// truncating), in the default colour.
void ApplyWizardTitleFont(TWizardControl* Wizard, const QFont& Font);
// Makes Form a wizard window: Caption, a sizeable dialog frame with system
// menu, maximise and close boxes, the guide's main font, a client size of
// Width x Height layout base units, and a wizard control filling it, styled
// (header, title font, button width). Returns the control.
TWizardControl* CreateWizardWindow(QWidget* Form, const QString& Caption, int Width, int Height);
// One width for every button: the widest caption (hot-key marks removed)
// in Font and three "R"s, at least 75 pixels at the screen's dpi.
void ApplyWizardButtonWidth(TWizardControl* Wizard, const QFont& Font);
