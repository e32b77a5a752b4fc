/*
 * Binds properties of different types and compares what arrives at the target, or the text of the
 * error. Add copies the source's value at once; after that a TBindModel source passes on its
 * changes by notification, while TBindControl has plain setters, so its value is set before Add.
 * The last case registers a converter for integer pairs and does not take it back, so a case that
 * binds integer to integer belongs before it.
 */
#include "Zel.Binding.Converters.h"

#include "Zel.Binding.Converters.EnumToOrdinal.h"
#include "Zel.Binding.Converters.Objects.h"
#include "Zel.Binding.Exceptions.h"
#include "Zel.Binding.Fixtures.h"
#include "Zel.Binding.Properties.h"
#include "Zel.Test.Support.h"

using namespace Qt::StringLiterals;

namespace {

// Lets a case call a converter or the search for one directly, without a binding.
QMetaProperty Prop(const QObject* obj, const char* name)
{
    return RequireBindableProperty(obj, QString::fromLatin1(name));
}

// E is the class the case expects. Another std::exception is caught too but marked with a prefix,
// so the right text from the wrong class does not pass.
template<class E>
QString MessageOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const E& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return u"other error: "_s + QString::fromUtf8(e.what());
    }
    return u"no error"_s;
}

} // namespace

TEST(PropertyConverters, BooleansAndEnumerationsMeetIntegersByOrdinal)
{
    TPropertyBinding binding;
    TBindModel model;
    TBindControl control;
    model.SetFlag(true);
    binding.Add(&model, u"Flag"_s, &control, u"Value"_s);
    EXPECT_EQ(control.Value(), 1);
    model.SetFlag(false);
    EXPECT_EQ(control.Value(), 0);

    TBindModel back;
    control.SetValue(1);
    binding.Add(&control, u"Value"_s, &back, u"Flag"_s);
    EXPECT_TRUE(back.Flag());
    // TMode has the ordinals 0 to 2, so 3 names no value.
    control.SetValue(3);
    EXPECT_EQ(MessageOf<EConvertError>([&] { binding.Add(&control, u"Value"_s, &back, u"Mode"_s); }),
              u"'3' is not a valid value of TBindModel::TMode"_s);
    // A bool accepts 0 and 1; 7 is refused, not taken as true.
    control.SetValue(7);
    EXPECT_EQ(MessageOf<EConvertError>([&] { binding.Add(&control, u"Value"_s, &back, u"Flag"_s); }),
              u"'7' is not a valid value of bool"_s);
    // 5 is 1 + 4, opA and opC. The 9 below needs a bit of 8, which TOption lacks.
    control.SetValue(5);
    EXPECT_EQ(MessageOf<EConvertError>([&] { binding.Add(&control, u"Value"_s, &back, u"Options"_s); }),
              u"no error"_s);
    EXPECT_EQ(back.Options(), TBindModel::opA | TBindModel::opC);
    control.SetValue(9);
    EXPECT_EQ(MessageOf<EConvertError>([&] { binding.Add(&control, u"Value"_s, &back, u"Options"_s); }),
              u"'9' is not a valid value of TBindModel::TOptions"_s);
}

TEST(PropertyConverters, TextListsShowAsTextWithoutAFinalLineBreakAndSplitBack)
{
    TPropertyBinding binding;
    TBindModel model, other;
    TBindControl memo;
    model.Lines()->SetLines({u"a"_s, u"b"_s});
    binding.Add(&model, u"Lines"_s, &memo, u"Caption"_s);
    EXPECT_EQ(memo.Caption(), u"a\r\nb"_s);

    // Both CR LF and a bare LF split lines, and the final break adds no empty fourth line.
    other.SetText(u"x\r\ny\nz\r\n"_s);
    binding.Add(&other, u"Text"_s, &model, u"Lines"_s);
    EXPECT_EQ(model.Lines()->Lines(), (QStringList {u"x"_s, u"y"_s, u"z"_s}));
    EXPECT_EQ(memo.Caption(), u"x\r\ny\r\nz"_s);   // the list notified its change

    TBindModel copy;
    // The source holds x, y, z; this list adds a blank line and an empty one. SetLines would count
    // in Writes, and a change of the list in changes, so two zeros mean nothing was written.
    copy.Lines()->SetLines({u"x"_s, u"y"_s, u"z"_s, u" "_s, QString()});
    copy.Writes = 0;
    int changes = 0;
    copy.Lines()->SetOnChange([&] { ++changes; });
    binding.Add(&model, u"Lines"_s, &copy, u"Lines"_s);   // differs only by trailing blanks
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(copy.Writes, 0);   // the list converter, not the object copy
    // Now the lists differ by more than trailing blanks, so the whole content is replaced and the
    // blank lines go.
    model.Lines()->Add(u"w"_s);
    EXPECT_EQ(copy.Lines()->Lines(), (QStringList {u"x"_s, u"y"_s, u"z"_s, u"w"_s}));
}

TEST(PropertyConverters, ObjectPropertiesGetTheReferenceAndMeetNothingElse)
{
    TPropertyBinding binding;
    TBindModel model;
    TBindControl control;
    QObject held;
    model.SetRef(&held);
    binding.Add(&model, u"Ref"_s, &control, u"Ref"_s);
    EXPECT_EQ(control.Ref(), &held);
    EXPECT_EQ(MessageOf<EBindingException>([&] { binding.Add(&model, u"Ref"_s, &control, u"Value"_s); }),
              u"Unhandled conversion from QObject* to int"_s);
    EXPECT_EQ(MessageOf<EBindingException>([&] { binding.Add(&control, u"Height"_s, &model, u"Ref"_s); }),
              u"Unhandled conversion from int to QObject*"_s);
    // A text list never reaches the reference copy.
    EXPECT_EQ(MessageOf<EAssertionFailed>([&] {
                  TPropertyConverterObject::UpdateProperty(&model, Prop(&model, "Lines"), &control, Prop(&control, "Ref"));
              }).contains(u"Zel.Binding.Converters.Objects"_s),
              true);
    EXPECT_EQ(MessageOf<EBindingException>([&] {
                  // Text to integer works through the fallback, as the next case shows, but this
                  // converter must refuse it.
                  TPropertyConverterEnumToOrdinal::UpdateProperty(&model, Prop(&model, "Text"), &control, Prop(&control, "Value"));
              }),
              u"Unhandled conversion from QString to int"_s);
}

TEST(PropertyConverters, TheFallbackConvertsInTheCLocale)
{
    TPropertyBinding binding;
    TBindModel model;
    TBindControl control;
    model.SetText(u"12"_s);
    binding.Add(&model, u"Text"_s, &control, u"Value"_s);
    EXPECT_EQ(control.Value(), 12);
    model.SetRatio(1.5);
    binding.Add(&model, u"Ratio"_s, &control, u"Caption"_s);
    EXPECT_EQ(control.Caption(), u"1.5"_s);
    model.SetMode(TBindModel::mdThird);
    binding.Add(&model, u"Mode"_s, &control, u"Caption"_s);
    EXPECT_EQ(control.Caption(), u"mdThird"_s);
    TBindModel target;
    // Enumeration names are matched without case: mdsecond gives mdSecond.
    control.SetCaption(u"mdsecond"_s);
    binding.Add(&control, u"Caption"_s, &target, u"Mode"_s);
    EXPECT_EQ(target.Mode(), TBindModel::mdSecond);
    // The first binding, Text to Value, is still active, so setting the source converts at once
    // and the error reaches the caller of SetText.
    EXPECT_EQ(MessageOf<EConvertError>([&] { model.SetText(u"abc"_s); }), u"'abc' is not a valid integer value"_s);
    control.SetCaption(u"mdFourth"_s);
    EXPECT_EQ(MessageOf<EConvertError>([&] { binding.Add(&control, u"Caption"_s, &target, u"Mode"_s); }),
              u"Invalid property element: mdFourth"_s);
}

namespace {

// Serves integer pairs by writing a fixed number.
class TFortyTwoConverter : public TPropertyConverter
{
public:
    static bool Handles(const QMetaProperty& s, const QMetaProperty& t)
    {
        return BindKind(s) == bkInteger && BindKind(t) == bkInteger;
    }
    static void UpdateProperty(QObject*, const QMetaProperty&, QObject* Target, const QMetaProperty& TargetProperty)
    {
        // Ignores the source, so a 42 in the target shows that this converter ran.
        TargetProperty.write(Target, 42);
    }
};

} // namespace

TEST(PropertyConverters, TheNewestRegistrationWins)
{
    TBindModel model;
    TBindControl control;
    // Before the registration an integer pair falls to the general TPropertyConverter; afterwards
    // the new one must be found ahead of it.
    EXPECT_STREQ(FindPropertyConverter(Prop(&model, "Count"), Prop(&control, "Value"))->Name, "TPropertyConverter");
    EXPECT_STREQ(FindPropertyConverter(Prop(&model, "Flag"), Prop(&control, "Value"))->Name,
                 "TPropertyConverterEnumToOrdinal");
    EXPECT_STREQ(FindPropertyConverter(Prop(&model, "Lines"), Prop(&model, "Lines"))->Name, "TPropertyConverterStrings");
    RegisterPropertyConverter(ZEL_PROPERTY_CONVERTER(TFortyTwoConverter));
    TPropertyBinding binding;
    binding.Add(&model, u"Count"_s, &control, u"Value"_s);
    EXPECT_EQ(control.Value(), 42);
}
