/*
 * Edits a numeric field in a small fixed-size calculator form that works in double. EditNumber
 * first asks CanEdit whether the value survives the trip through a double, then shows the form and
 * writes back when the number differs from the starting one. Integer fields are checked a second
 * time on the way out, since the calculation may have left the exact range.
 */
#include "Korvane.CalcView.h"

#include "Korvane.CellEditors.h"
#include "Zel.Button.h"
#include "Zel.CalcEdit.h"
#include "Zel.Controls.h"
#include "Zel.Data.DB.h"
#include "Zel.Data.DateTime.h"
#include "Zel.UI.Fonts.Vcl.h"
#include "Zel.UI.Scaling.h"
#include "Zel.UI.Settings.Intf.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QTimer>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// 2^53. From here on a double no longer holds each whole number: 2^53 + 1 becomes 2^53.
constexpr double kTwoPow53 = 9007199254740992.0;

const QString kCannotHoldMessage =
    u"The calculator works in floating point and cannot hold this value exactly -- it loses whole "
    u"numbers above about 9,000,000,000,000,000.\r\n\r\nThe value has been left as it was. Edit the "
    u"cell directly."_s;

// NaN counts as different from everything, itself included.
bool Differs(double a, double b)
{
    return std::isnan(a) || std::isnan(b) || a != b;
}

} // namespace

TfrmCalcView::TfrmCalcView(QWidget* parent)
    : TCellEditorForm(u"Calculator"_s, false, parent)
{
    FEditPanel = new QWidget(this);
    FEdit = new TZelCalcEdit(FEditPanel);
    FEdit->setObjectName(u"Edit"_s);
    FOKButton = AddButton(u"OK"_s, u"OKButton"_s, u"Save changes and close"_s, mrOk);
    FOKButton->setDefault(true);
    FCancelButton = AddButton(u"Cancel"_s, u"CancelButton"_s, u"Close without saving"_s, mrCancel);

    // Fixed size, once.
    const auto ux = UxGuide();
    const int mv = ux->GetSpacingDialogBoxMarginVert();
    // The taller of the edit with its margins and the column of two buttons decides the height.
    const int clientHeight = std::max(FEdit->sizeHint().height() + 2 * mv,
                                      2 * ux->GetCommandButtonHeight() + ux->GetSpacingBetweenButtonsVert() + 2 * mv);
    setFixedSize(ScaleByDpi(240) + ButtonColumnWidth(), clientHeight);
    FInitialized = true;
    Layout();
}

void TfrmCalcView::Layout()
{
    if (!FInitialized)
        return;
    const auto ux = UxGuide();
    const int mh = ux->GetSpacingDialogBoxMarginHorz();
    LayoutFrame();
    FEditPanel->setGeometry(0, 0, width() - ButtonColumnWidth(), height());
    FEdit->setGeometry(mh, ux->GetSpacingDialogBoxMarginVert(), FEditPanel->width() - mh, FEdit->sizeHint().height());
}

void TfrmCalcView::showEvent(QShowEvent* event)
{
    TViewForm::showEvent(event);
    // Posted to the event loop so that the list drops after the show event is done. FEdit is the
    // timer's context, so the call is dropped if the edit is destroyed first.
    if (!FReadOnly)
        QTimer::singleShot(0, FEdit, [edit = FEdit] {
            if (edit->isVisible())
                edit->DropDown();
        });
}

// A read-only field is refused here even if its type is numeric.
bool TfrmCalcView::IsNumericField(TField* field)
{
    return field && kNumericFieldTypes.Contains(field->DataType()) && !field->ReadOnly();
}

bool TfrmCalcView::IsIntegerField(TField* field)
{
    return field && kIntegerFieldTypes.Contains(field->DataType());
}

bool TfrmCalcView::CanEdit(TField* field)
{
    if (!field)
        return false;
    if (!IsIntegerField(field) || field->IsNull())
        return true;
    const qint64 v = field->AsLargeInt();
    // Both bounds are exclusive: 9007199254740991 passes, 9007199254740992 does not, since its
    // neighbour 9007199254740993 would become the same double.
    return v > -qint64(kTwoPow53) && v < qint64(kTwoPow53);
}

void TfrmCalcView::EditNumber(TField* field, bool ReadOnly)
{
    if (!field)
        return;
    if (!CanEdit(field)) {
        MessageDlg(kCannotHoldMessage, mtInformation, {mbOK});
        return;
    }
    TfrmCalcView form;
    form.setWindowTitle(u"Numeric Editor"_s + u": "_s + field->FieldName());
    form.FReadOnly = ReadOnly || CellEditorReadOnly(field);
    form.FOKButton->setEnabled(!form.FReadOnly);
    form.FEdit->setReadOnly(form.FReadOnly);
    // NULL starts as 0, so OK on an untouched 0 counts as no change and the field stays NULL.
    const double start = field->IsNull() ? 0.0 : field->AsFloat();
    form.FEdit->SetValue(start);
    if (form.ShowModal() != mrOk || form.FReadOnly)
        return;
    const std::optional<double> value = form.FEdit->Value();
    // An edit without a value also leaves the field alone.
    if (!value || !Differs(*value, start))
        return;
    if (IsIntegerField(field)) {
        // Past 2^53 typed digits are lost and past 2^63 nothing fits: the
        // value stays as it was.
        if (!std::isfinite(*value) || std::fabs(*value) >= kTwoPow53) {
            MessageDlg(kCannotHoldMessage, mtInformation, {mbOK});
            return;
        }
        BeginCellEdit(field);
        // The range test above keeps this cast within qint64; a fraction is rounded to a whole
        // number first.
        field->SetAsLargeInt(static_cast<qint64>(RoundHalfEven(*value)));
        return;
    }
    // Other numeric types take the double as it is, without the 2^53 limit.
    BeginCellEdit(field);
    field->SetAsFloat(*value);
}
