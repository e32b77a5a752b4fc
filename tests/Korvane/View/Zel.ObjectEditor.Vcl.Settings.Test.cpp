// The object editor's page list keeps its width in the program's own
// settings: the real settings object, its file in the test's folder.

#include "Zel.ObjectEditor.Vcl.h"

#include "Korvane.Settings.h"
#include "Zel.Controls.h"
#include "Zel.ObjectEditor.StringProp.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Support.h"
#include "Zel.TreeList.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QFile>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Checks that a width given to the editor's page list survives both a save to file and a new
// editor. A two-property options class and its view model give the editor something to show, and a
// unit registration makes the pair known. The test widens the list in one form, compares the
// stored text with the width, saves, reads the file into a second settings object, then opens
// another form and expects the same width.
class TListWidthOptions : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString First READ First WRITE SetFirst)
    Q_PROPERTY(QString Second READ Second WRITE SetSecond)

public:
    Q_INVOKABLE explicit TListWidthOptions(QObject* parent = nullptr) : QObject(parent) {}
    QString First() const { return FFirst; }
    void SetFirst(const QString& v) { FFirst = v; }
    QString Second() const { return FSecond; }
    void SetSecond(const QString& v) { FSecond = v; }

private:
    QString FFirst, FSecond;
};

class TListWidthViewModel : public TObjectViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE TListWidthViewModel()
    {
        // The properties name different pages, so the editor has two to list.
        Add<TStringProperty>(u"First"_s, u"Page=One,Label=First"_s);
        Add<TStringProperty>(u"Second"_s, u"Page=Two,Label=Second"_s);
    }
    // The same meta-object the test passes to MakeObjectView, which pairs this view model with the
    // options class.
    static TClass SourceClassType() { return &TListWidthOptions::staticMetaObject; }
};

namespace {

const TUnitRegistration reg("Zel.ObjectEditor.Vcl.Settings.Test", uoRegistrations + 60,
                            [] { RegisterObjectViewModelClass<TListWidthViewModel>(); });

// Gives the text after the first equals sign, "245" for "ObjectEditorListWidth=245". With no such
// line the result is empty, which equals no number, so a missing entry fails the comparison.
QString StoredWidth(const TKorvaneSettings* settings)
{
    for (const QString& line : settings->GetStoredProperties()->Lines())
        if (line.startsWith(u"ObjectEditorListWidth="_s))
            return line.section(u'=', 1);
    return QString();
}

} // namespace

TEST(ObjectEditorListWidth, TheWidthTheUserGaveIsStoredAndServesTheNextEditor)
{
    // Declared first, so it outlives both forms.
    ZelTest::TMainFormScope mainForm;
    TKorvaneSettings* settings = SettingsObject();
    ASSERT_NE(settings, nullptr);
    TListWidthOptions source;
    // Kept outside the block, since the first form is destroyed before the later comparisons.
    int dragged = 0;
    {
        TViewForm form;
        TObjectEditorHelper* helper = nullptr;
        ObjectEditor()->MakeObjectView(&TListWidthOptions::staticMetaObject, &form, nullptr, helper);
        helper->SetSource(&source);
        form.show();
        QApplication::processEvents();
        TZelTreeList* list = static_cast<TVclHelper*>(helper)->TreeList();
        ASSERT_NE(list, nullptr);
        // what dragging the splitter does: the list's panel grows
        QWidget* panel = list->parentWidget();
        panel->resize(panel->width() + 45, panel->height());
        // Outer before inner: the panel settles in its parent, then the list in the panel.
        RealignControls(panel->parentWidget());
        RealignControls(panel);
        QApplication::processEvents();
        dragged = list->width();
        EXPECT_EQ(StoredWidth(settings), QString::number(dragged));
    }
    SaveSettings();
    // A fresh object, so the value must come from the file and not from memory.
    TKorvaneSettings reloaded;
    ASSERT_TRUE(LoadSettingsFile(&reloaded, UserSettingsFileName()));
    EXPECT_EQ(StoredWidth(&reloaded), QString::number(dragged));

    TViewForm form;
    TObjectEditorHelper* helper = nullptr;
    ObjectEditor()->MakeObjectView(&TListWidthOptions::staticMetaObject, &form, nullptr, helper);
    helper->SetSource(&source);
    form.show();
    QApplication::processEvents();
    EXPECT_EQ(static_cast<TVclHelper*>(helper)->TreeList()->width(), dragged);
}

#include "Zel.ObjectEditor.Vcl.Settings.Test.moc"
