/*
 * Checks that a colour property has a type of its own yet is stored as a plain number and can be
 * bound to an integer. TPainted carries one property of each kind; the tests reach them by name,
 * through the JSON writer, SameObjects and the property binding.
 */
#include "Zel.UI.PublishedColor.h"

#include "Zel.Binding.Properties.h"
#include "Zel.System.JSON.Serialization.h"
#include "Zel.System.Rtti.h"
#include "Zel.Test.Support.h"

#include <QtCore/QObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class TPainted : public QObject
{
    Q_OBJECT
    Q_PROPERTY(TPublishedColor Color READ Color WRITE SetColor)
    Q_PROPERTY(int Plain READ Plain WRITE SetPlain)

public:
    Q_INVOKABLE explicit TPainted(QObject* parent = nullptr) : QObject(parent) {}
    TPublishedColor Color() const { return FColor; }
    void SetColor(TPublishedColor v) { FColor = v; }
    int Plain() const { return FPlain; }
    void SetPlain(int v) { FPlain = v; }

private:
    TPublishedColor FColor;
    int FPlain = 0;
};

} // namespace

TEST(PublishedColor, IsATypeOfItsOwnWrittenAsANumber)
{
    EXPECT_NE(QMetaType::fromType<TPublishedColor>(), QMetaType::fromType<int>());
    for (const TColor color : {RGBColor(0x12, 0x34, 0x56), clNone, clDefault, clWindow}) {
        SCOPED_TRACE(color);
        TPainted painted;
        painted.SetColor(color);
        const QString json = ObjectToJSONString(&painted);
        EXPECT_TRUE(json.contains(u"\"Color\":"_s + QString::number(color))) << json.toStdString();
        TPainted back;
        JSONStringToObject(json, &back);
        EXPECT_EQ(TColor(back.Color()), color);
        EXPECT_TRUE(SameObjects(&painted, &back));
        // The counterpart to the check above: a differing colour has to make the two objects
        // unequal.
        back.SetColor(clBlack);
        EXPECT_FALSE(SameObjects(&painted, &back));
    }
}

TEST(PublishedColor, BindsToAnIntegerPropertyBothWays)
{
    TPainted a;
    TPainted b;
    a.SetColor(RGBColor(1, 2, 3));
    // One Add covers one direction, so two are needed. Nothing is set afterwards, so b gets the
    // colour from the binding being added.
    PropertyBinding().Add(&a, u"Color"_s, &b, u"Plain"_s);
    PropertyBinding().Add(&b, u"Plain"_s, &a, u"Color"_s);
    EXPECT_EQ(b.Plain(), RGBColor(1, 2, 3));
    // The bindings are held outside both objects and are removed while these still exist.
    PropertyBinding().RemoveBindingsForObject(&a);
    PropertyBinding().RemoveBindingsForObject(&b);
}

#include "Zel.UI.PublishedColor.Test.moc"
