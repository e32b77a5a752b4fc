#include "Zel.Dialogs.h"

#include "Zel.Button.h"
#include "Zel.Edit.h"
#include "Zel.SynMemo.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

TfrmInputQuery::TfrmInputQuery(const QString& Caption, const QString& Prompt, const QString& Value,
                               const QString& DefaultValue, bool AcceptSameValue, bool ShowGutter, bool Multiline,
                               QWidget* parent)
    : TViewForm(parent), FIncoming(Value), FAcceptSameValue(AcceptSameValue)
{
    setObjectName(u"frmInputQuery"_s);
    setWindowTitle(Caption);
    const auto ux = UxGuide();
    const int h = ux->GetSpacingDialogBoxMarginHorz(), v = ux->GetSpacingDialogBoxMarginVert();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(h, v, h, v);
    layout->setSpacing(ux->GetSpacingTextLabelVert() + ux->GetSpacingSmallestSpaceBetweenControlsVert());
    FPrompt = new QLabel(Prompt, this);
    FPrompt->setWordWrap(true);
    layout->addWidget(FPrompt);
    if (Multiline) {
        FMemo = new TZelSynMemo(this);
        FMemo->setObjectName(u"ValueMemo"_s);
        FMemo->setMarginLineNumbers(0, ShowGutter);
        FMemo->setMarginWidth(0, ShowGutter ? FMemo->fontMetrics().horizontalAdvance(u"00000"_s) : 0);
        FMemo->setMinimumSize(std::max(ux->GetCommandButtonWidth() * 5, 400), std::max(ux->GetDefaultMemoHeight() * 2, 120));
        layout->addWidget(FMemo, 1);
    } else {
        FEdit = new TZelEdit(this);
        FEdit->setObjectName(u"ValueEdit"_s);
        FEdit->setMinimumWidth(ux->GetCommandButtonWidth() * 4);
        layout->addWidget(FEdit);
    }
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(ux->GetSpacingBetweenButtonsHorz());
    buttons->addStretch(1);
    FOK = new TZelButton(this);
    FOK->setObjectName(u"OKButton"_s);
    FOK->SetCaption(LoadResString(u"OK"_s));
    FOK->SetModalResult(mrOk);
    FOK->setDefault(!Multiline);   // Enter in a multi-line text is a line break
    FCancel = new TZelButton(this);
    FCancel->setObjectName(u"CancelButton"_s);
    FCancel->SetCaption(LoadResString(u"Cancel"_s));
    FCancel->SetModalResult(mrCancel);
    FCancel->SetCancel(true);
    for (TZelButton* b : {FOK, FCancel}) {
        b->setMinimumSize(ux->GetCommandButtonWidth(), ux->GetCommandButtonHeight());
        buttons->addWidget(b);
    }
    layout->addSpacing(ux->GetSpacingUnrelatedControlsVert());
    layout->addLayout(buttons);
    SetText(DefaultValue);
    resize(minimumSizeHint());   // as small as its parts allow; the user may make it larger
    if (FMemo)
        connect(FMemo, &QsciScintilla::textChanged, this, &TfrmInputQuery::EnableOK);
    else
        connect(FEdit, &QLineEdit::textChanged, this, &TfrmInputQuery::EnableOK);
    EnableOK();
}

QString TfrmInputQuery::Text() const
{
    return FMemo ? FMemo->Text() : FEdit->text();
}

void TfrmInputQuery::SetText(const QString& Value)
{
    if (FMemo)
        FMemo->SetText(Value);
    else {
        FEdit->setText(Value);
        FEdit->selectAll();
    }
    EnableOK();
}

void TfrmInputQuery::EnableOK()
{
    FOK->setEnabled(FAcceptSameValue || Text() != FIncoming);
}

bool InputQuery(const QString& Caption, const QString& Prompt, QString& Value, const QString& DefaultValue,
                bool AcceptSameValue, bool ShowGutter, bool Multiline)
{
    TfrmInputQuery form(Caption, Prompt, Value, DefaultValue, AcceptSameValue, ShowGutter, Multiline);
    if (form.ShowModal() != mrOk)
        return false;
    Value = form.Text();
    return true;
}

QString InputBox(const QString& Caption, const QString& Prompt, const QString& Default, bool ShowGutter, bool Multiline)
{
    QString value = Default;
    return InputQuery(Caption, Prompt, value, Default, false, ShowGutter, Multiline) ? value : Default;
}
