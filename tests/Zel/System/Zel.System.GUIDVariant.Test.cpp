/*
 * Checks the variant type that carries a GUID inside a QVariant. Casting accepts braced text in
 * either letter case, as a string or as bytes, and refuses other input with an exception; casting
 * back gives upper-case braced text. Comparison follows the order of the stored bytes, not of the
 * printed digits. The cases build their GUID variants with G and work on one shared type instance.
 */
#include "Zel.System.GUIDVariant.h"

#include "Zel.Test.Support.h"
#include "Zel.System.Exceptions.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const TGUIDVariantType& type = TGUIDVariantType::Instance();

QVariant G(const char* text) { return VarGUIDCreate(TGUID::FromText(text)); }

} // namespace

TEST(GUIDVariant, CastFromTextAndBack)
{
    const QString text = u"{6DF9189A-F474-4132-B69C-AABDA03A3DBF}"_s;
    const struct { const char* what; QVariant source; } cases[] = {
        {"upper-case text", QVariant(text)},
        {"lower-case text", QVariant(text.toLower())},
        {"bytes converted to text", QVariant(text.toLatin1())},
        {"a GUID variant", G("{6DF9189A-F474-4132-B69C-AABDA03A3DBF}")},
    };
    // Each source is compared with the same upper-case text, so lower-case input must come back in
    // upper case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QVariant v = type.Cast(c.source);
        EXPECT_TRUE(VarIsGUID(v));
        EXPECT_EQ(v.userType(), type.VarType());
        EXPECT_EQ(type.CastTo(v, QMetaType::fromType<QString>()), QVariant(text));
        EXPECT_EQ(v.toString(), text);
    }
    EXPECT_EQ(type.CastTo(G("{6DF9189A-F474-4132-B69C-AABDA03A3DBF}"), QMetaType::fromType<QByteArray>()),
              QVariant(text.toLatin1()));
    // CastTo also takes a source that is not a GUID: 5 becomes the string "5".
    EXPECT_EQ(type.CastTo(QVariant(5), QMetaType::fromType<QString>()), QVariant(u"5"_s));
}

TEST(GUIDVariant, CastOfOtherTextFails)
{
    // The first text has the right digits but no braces. The empty variant converts to an empty
    // string, so its message has two quotes in a row.
    const QVariant bad[] = {QVariant(u"6DF9189A-F474-4132-B69C-AABDA03A3DBF"_s), QVariant(42), QVariant()};
    for (const QVariant& v : bad) {
        SCOPED_TRACE(v.toString().toStdString());
        try {
            type.Cast(v);
            ADD_FAILURE() << "accepted";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), u"'"_s + v.toString() + u"' is not a valid GUID value"_s);
        }
    }
}

TEST(GUIDVariant, CompareGoesByStoredBytes)
{
    const struct { QVariant left, right; TVarCompareResult result; } cases[] = {
        // The first field is stored little-endian: 256 begins with byte 0, 1 with byte 1.
        {G("{00000001-0000-0000-0000-000000000000}"), G("{00000100-0000-0000-0000-000000000000}"), crGreaterThan},
        {G("{00000100-0000-0000-0000-000000000000}"), G("{00000001-0000-0000-0000-000000000000}"), crLessThan},
        {G("{6DF9189A-F474-4132-B69C-AABDA03A3DBF}"), G("{6DF9189A-F474-4132-B69C-AABDA03A3DBF}"), crEqual},
        {G("{00000000-0000-0000-0000-0000000000FF}"), G("{00000000-0000-0000-0000-000000000001}"), crGreaterThan},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left.toString().toStdString() + " " + c.right.toString().toStdString());
        EXPECT_EQ(type.Compare(c.left, c.right), c.result);
    }
    const QVariant g = G("{6DF9189A-F474-4132-B69C-AABDA03A3DBF}");
    // The same GUID held as text is refused as well, and so is a non-GUID on the left: both
    // operands must already be GUID variants.
    EXPECT_THROW(type.Compare(g, QVariant(g.toString())), EVariantInvalidOpError);
    EXPECT_THROW(type.Compare(QVariant(1), g), EVariantInvalidOpError);
}

TEST(GUIDVariant, CopiesAreIndependentValues)
{
    QVariant a = G("{6DF9189A-F474-4132-B69C-AABDA03A3DBF}");
    QVariant b = a;
    a = G("{00000000-0000-0000-0000-000000000001}");
    // b was copied before a got its new value, so it must still hold the first GUID.
    EXPECT_EQ(VarToGUID(b), TGUID::FromText("{6DF9189A-F474-4132-B69C-AABDA03A3DBF}"));
    b.clear();
    EXPECT_FALSE(VarIsGUID(b));
}
