/*
 * Calls the popup and layout cache accessors with no service registered: one answers with null,
 * the others throw an exception naming the service's GUID. The key for a diagram's layout is
 * checked as well.
 */
#include "Korvane.LayoutCache.Intf.h"

#include "Korvane.DataPopup.Intf.h"
#include "Korvane.MainDataPopup.Intf.h"
#include "Korvane.TextPopup.Intf.h"
#include "Zel.System.Exceptions.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.TextPopup.Intf.h"

using namespace Qt::StringLiterals;

TEST(PopupAndLayoutServices, WithoutTheMainWindowOnlyTheTextPopupIsOptional)
{
    EXPECT_EQ(ZelTextPopup(), nullptr);
    const struct { std::function<void()> call; QString guid; } cases[] = {
        {[] { KorvaneTextPopup(); }, u"{D7483327-3AC9-4ABC-8550-DE434DA99E50}"_s},
        {[] { KorvaneDataPopup(); }, u"{2C3A88CB-7084-4ABC-8733-599D9D6A84B8}"_s},
        {[] { KorvaneMainDataPopup(); }, u"{EF9CF393-6C7B-4C70-9D7D-A2799AE7A704}"_s},
        {[] { LayoutCache(); }, u"{A866EA1B-3556-4C6C-88EC-D117AC9A533B}"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.guid.toStdString());
        try {
            c.call();
            // This records the failure without leaving the loop, so the remaining accessors are
            // still tried.
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), u"Service factory not found for "_s + c.guid);
        }
    }
}

TEST(PopupAndLayoutServices, TheDiagramKeyFollowsTheAlias)
{
    const QString key = ErDiagramLayoutKey(u"shop"_s);
    EXPECT_EQ(key.size(), 14);
    EXPECT_EQ(key, u"shop\u0001erdiagram"_s);
}
