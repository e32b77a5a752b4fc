// The data-aware multi-line text editor on a real list dataset: plain text
// both ways, edits that only a user's typing starts.
#include "Zel.DBRichEdit.h"

#include "Zel.DataSet.ListStore.h"
#include "Zel.Test.Support.h"

#include <QtGui/QFocusEvent>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(DBRichEdit, MarkupStaysTextAndOnlyTypingEdits)
{
    TDLListDataSet ds;
    ds.FieldDefs().Add(u"note"_s, ftWideMemo);
    ds.Open();
    ds.Append();
    ds.FieldByName(u"note"_s)->SetAsString(u"<b>bold?</b>\nsecond line"_s);
    ds.Post();
    TDataSource source;
    source.SetDataSet(&ds);
    TZelDBRichEdit edit;
    edit.SetDataSource(&source);
    edit.SetDataField(u"note"_s);
    EXPECT_EQ(edit.PlainText(), u"<b>bold?</b>\nsecond line"_s);

    // Layout changes are no edit.
    edit.document()->setDocumentMargin(1);
    edit.setLineWrapMode(QTextEdit::NoWrap);
    EXPECT_EQ(ds.State(), dsBrowse);

    edit.setPlainText(u"<i>new</i>"_s);   // as typing does: the dataset goes into edit
    EXPECT_EQ(ds.State(), dsEdit);
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(&edit, &out);   // leaving the editor writes the text
    EXPECT_EQ(ds.FieldByName(u"note"_s)->AsString(), u"<i>new</i>"_s);
    edit.clear();
    QApplication::sendEvent(&edit, &out);
    EXPECT_TRUE(ds.FieldByName(u"note"_s)->IsNull());   // an emptied text is NULL
    ds.Cancel();
    EXPECT_EQ(edit.PlainText(), u"<b>bold?</b>\nsecond line"_s);
}
