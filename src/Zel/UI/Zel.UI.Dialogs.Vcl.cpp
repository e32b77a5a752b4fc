/*
 * Builds and runs a modal dialog with one button per option. GetOption creates a TfrmOptionDialog,
 * whose constructor lays out prompt and buttons and ends with FitWidth; Execute then shows it. A
 * click stores the button's index in FResult, and the modal result tells Execute whether to return
 * that index or FCancelAction. FitWidth runs again on show and lets the button row alone decide
 * the width.
 */
#include "Zel.UI.Dialogs.Vcl.h"

#include "Zel.Button.h"
#include "Zel.Labels.h"
#include "Zel.System.Services.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <memory>

TfrmOptionDialog::TfrmOptionDialog(QWidget* AOwner, const QString& Caption, const QString& Prompt,
                                   const QStringList& Options, int DefaultAction, int CancelAction)
    : TViewForm(AOwner), FCancelAction(CancelAction), FDefaultAction(DefaultAction), FPrompt(Prompt)
{
    auto guide = UxGuide();
    setFont(guide->GetMainFont());
    SetPosition(poOwnerFormCenter);
    setWindowTitle(Caption);
    auto* formLayout = new QVBoxLayout(this);
    formLayout->setContentsMargins(0, 0, 0, 0);
    FPromptPanel = new QWidget(this);
    formLayout->addWidget(FPromptPanel);
    auto* promptLayout = new QVBoxLayout(FPromptPanel);
    promptLayout->setContentsMargins(0, 0, 0, 0);
    promptLayout->setSpacing(0);
    FPromptLabel = new TZelLabel(Prompt, FPromptPanel);
    FPromptLabel->SetAlignment(Qt::AlignHCenter);
    FPromptLabel->SetLayout(tlCenter);
    // a long prompt wraps instead of widening the dialog
    FPromptLabel->setWordWrap(true);
    FPromptLabel->setFixedHeight(5 * guide->GetTextLabelHeight());
    FPromptLabel->setMinimumWidth(0);
    // With the horizontal policy Ignored and no minimum width, the label's text has no say in the
    // layout's width.
    FPromptLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    promptLayout->addWidget(FPromptLabel);
    FButtonPanel = new QWidget(FPromptPanel);
    FButtonPanel->setFixedHeight(guide->GetCommandButtonHeight());
    promptLayout->addSpacing(guide->GetSpacingSmallestSpaceBetweenControlsVert());
    promptLayout->addWidget(FButtonPanel);
    promptLayout->addSpacing(guide->GetSpacingDialogBoxMarginVert());
    auto* row = new QHBoxLayout(FButtonPanel);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch(1);
    const int margin = guide->GetSpacingDialogBoxMarginHorz();
    const int between = guide->GetSpacingBetweenButtonsHorz();
    for (int i = 0; i < Options.size(); ++i) {
        auto* button = new TZelButton(FButtonPanel);
        button->setProperty("Tag", i);
        button->SetAutoWidth(true);
        button->SetCaption(Options[i]);
        // A CancelAction outside the options marks no button, yet Execute still returns it when
        // the dialog is cancelled.
        button->SetCancel(i == CancelAction);
        button->setDefault(i == DefaultAction);
        if (i == DefaultAction)
            button->setFocus();
        button->SetModalResult(i == CancelAction ? mrCancel : mrOk);
        // The index is captured by value because i changes as the loop goes on.
        connect(button, &QPushButton::clicked, this, [this, i] { FResult = i; });
        if (i > 0)
            row->addSpacing(between);
        else
            row->addSpacing(margin);
        button->setFixedHeight(guide->GetCommandButtonHeight());
        row->addWidget(button);
        FButtons.append(button);
    }
    row->addSpacing(margin);
    FitWidth();
}

TfrmOptionDialog::~TfrmOptionDialog() = default;

void TfrmOptionDialog::FitWidth()
{
    auto guide = UxGuide();
    const int margin = guide->GetSpacingDialogBoxMarginHorz();
    const int between = guide->GetSpacingBetweenButtonsHorz();
    int rowWidth = 0;
    for (int i = 0; i < FButtons.size(); ++i) {
        TZelButton* button = FButtons[i];
        button->AdjustWidth();
        button->setFixedWidth(button->width());
        // The first button adds the left margin, the last the right margin, the others the gap
        // after them. With margin 10, gap 6 and widths 80 and 90 the sum is (80 + 10 + 6) + (90 +
        // 10) = 196.
        rowWidth += button->width() + (i == 0 ? margin : 0) + (i + 1 == FButtons.size() ? margin : between);
    }
    // A prompt longer than the five lines the label has makes it taller, never
    // wider: cut-off text would leave the question unreadable.
    FPromptLabel->setContentsMargins(margin, 0, margin, 0);
    const int lines = 5 * guide->GetTextLabelHeight();
    // The wrapped height depends on the width, so rowWidth must be final here. With a label line
    // of 15 the floor is 75; text needing 90 gives 90 + 30 = 120.
    FPromptLabel->setFixedHeight(std::max(lines, FPromptLabel->heightForWidth(rowWidth) + 2 * guide->GetTextLabelHeight()));
    // the client area is exactly the button row; Qt's frame lies outside it
    setFixedWidth(rowWidth);
    adjustSize();
    // The size hint follows the label height set above, so this comes last; fixing both dimensions
    // also stops the user from resizing the form.
    setFixedSize(rowWidth, sizeHint().height());
}

void TfrmOptionDialog::showEvent(QShowEvent* event)
{
    // Done before the base class handles the event, so that it meets the final size.
    FitWidth();
    TViewForm::showEvent(event);
}

int TfrmOptionDialog::Execute()
{
    // FResult counts only with mrOk; the cancel button ends with mrCancel, and its index is
    // FCancelAction anyway.
    return ShowModal() == mrOk ? FResult : FCancelAction;
}

int TOptionDialogVcl::GetOption(const QString& Caption, const QString& Prompt, const QStringList& Options,
                                int DefaultAction, int CancelAction)
{
    const auto form = std::make_unique<TfrmOptionDialog>(nullptr, Caption, Prompt, Options, DefaultAction, CancelAction);
    return form->Execute();
}

std::shared_ptr<IInterface> TOptionDialogVclFactory::CreateService()
{
    return std::make_shared<TOptionDialogVcl>();
}

ZEL_REGISTER_CLASS(TOptionDialogVcl, IOptionDialog)
ZEL_REGISTER_SERVICE_FACTORY(TOptionDialogVclFactory)
