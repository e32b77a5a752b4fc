/*
 * Two-way binding between a multi-line editor and a field through the callbacks of FLink. Loading
 * runs under FLoading and records FShown, and the textChanged handler compares against both, so
 * only a real change of text puts the dataset in edit. Text goes back to the field through
 * OnUpdateData.
 */
#include "Zel.DBRichEdit.h"

TZelDBRichEdit::TZelDBRichEdit(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
    FLink.OnDataChange = [this] {
        TField* field = FLink.Field();
        FLoading = true;
        setPlainText(field ? (FLink.Editing() ? field->Text() : field->DisplayText()) : QString());
        // Read back from the document, so later comparisons see text in the same form.
        FShown = PlainText();
        FLoading = false;
        setReadOnly(FLink.FieldReadOnly());
        if (OnTextShown)
            OnTextShown();
    };
    FLink.OnUpdateData = [this] {
        if (TField* field = FLink.Field()) {
            const QString text = PlainText();
            // Empty text clears a field that is not required.
            if (text.isEmpty() && !field->Required())
                field->Clear();
            else
                field->SetText(text);
        }
    };
    connect(this, &QTextEdit::textChanged, this, [this] {
        // A layout change (margins, wrapping) is no edit of the text.
        if (FLoading || PlainText() == FShown)
            return;
        FShown = PlainText();
        if (FLink.Edit())
            FLink.SetModified();
        if (OnTextShown)
            OnTextShown();
    });
    FLink.OnDataChange();
}

QString TZelDBRichEdit::PlainText() const
{
    QString s = document()->toRawText();
    s.replace(QChar::ParagraphSeparator, u'\n');
    return s;
}

void TZelDBRichEdit::focusOutEvent(QFocusEvent* event)
{
    QTextEdit::focusOutEvent(event);
    if (FLink.Modified())
        FLink.UpdateRecord();
}
