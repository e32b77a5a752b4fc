#include "Korvane.Settings.FontQuestions.Vcl.h"

#include "Korvane.Settings.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.Fonts.Vcl.h"

#include <QtGui/QFontDatabase>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(FontQuestions, SettingsMadeBeforeTheApplicationTakeTheSystemFont)
{
    // The settings were made while the units initialised, before this
    // program's application object: a short-lived one answered then.
    TKorvaneSettings* settings = SettingsObject();
    ASSERT_TRUE(settings);
    const QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    EXPECT_EQ(settings->GetApplicationFont()->Name(), system.family());
    EXPECT_EQ(settings->GetMenuFont()->Name(), system.family());
    EXPECT_EQ(DefaultEditorFontName(), IsFontInstalled(u"Consolas"_s) ? u"Consolas"_s : u"Courier New"_s);
}
