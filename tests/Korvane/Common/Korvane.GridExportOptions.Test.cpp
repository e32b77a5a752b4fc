/*
 * Checks how export options travel between the option objects, the key-value settings and the
 * editor pages that show them. The fixture empties the listed keys before a test and puts the old
 * values back afterwards, so Load reads just what the test itself stored. The tests cover Load
 * alone, Save followed by Load, the check of the file name, and the titles and rows of the pages.
 * The settings are reached through a global function, so a key that a test changes has to be in
 * the fixture's list.
 */
#include "Korvane.GridExportOptions.h"

#include "Korvane.ExportFileNameProp.h"
#include "Korvane.GridExportOptions.ViewModel.h"
#include "Korvane.JsonExportOptions.h"
#include "Korvane.JsonExportOptions.ViewModel.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.ObjectEditor.FileNameProp.h"
#include "Zel.ObjectEditor.PickListProp.h"
#include "Zel.Test.Support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The order matters within a run: SetUp saves the old values in this order and TearDown writes
// them back by the same index. A key missing here would keep what a test stored.
const QStringList kKeys{u"ExcelExportIncludeBlobs"_s, u"ODSExportIncludeBlobs"_s, u"XMLExportContent"_s,
                        u"HTMLExportContent"_s, u"JSONExportValues"_s, u"JSONExportIncludeBlobs"_s,
                        u"JSONExportIndented"_s, u"LastJSONFileFolder"_s};

// Every key of the option sets empty while a test runs, as it was after.
class ExportOptionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The old value has to be read before it is overwritten. One entry is added for each key,
        // also when the value is empty, so that FSaved stays in step with kKeys.
        for (const QString& key : kKeys) {
            FSaved << KeyValueSettings()->GetValues(key);
            KeyValueSettings()->SetValues(key, QString());
        }
    }
    void TearDown() override
    {
        for (qsizetype i = 0; i < kKeys.size(); ++i)
            KeyValueSettings()->SetValues(kKeys[i], FSaved[i]);
    }
    static void Store(const QString& Key, const QString& Value) { KeyValueSettings()->SetValues(Key, Value); }
    static QString Stored(const QString& Key) { return KeyValueSettings()->GetValues(Key); }

private:
    QStringList FSaved;
};

} // namespace

// With the keys emptied by SetUp, Load must fall back to the default of each option.
TEST_F(ExportOptionsTest, WithoutStoredKeysLoadGivesTheDefaults)
{
    TJsonExportOptions json;
    json.Load();
    EXPECT_EQ(json.JsonValues(), jevEmbedded);
    EXPECT_TRUE(json.IncludeBlobs());
    EXPECT_TRUE(json.Indented());
    EXPECT_FALSE(json.ValueFormat());
    TExcelExportOptions excel;
    // The option is set to the opposite of its default first. Otherwise a Load that did nothing
    // would pass as well; the XML and HTML options below are treated the same way.
    excel.SetIncludeBlobs(true);
    excel.Load();
    EXPECT_FALSE(excel.IncludeBlobs());
    TXmlExportOptions xml;
    xml.SetContent(xecFormatted);
    xml.Load();
    EXPECT_EQ(xml.Content(), xecData);
    THtmlExportOptions html;
    html.SetContent(hecData);
    html.Load();
    EXPECT_EQ(html.Content(), hecStyled);
}

TEST_F(ExportOptionsTest, StoredTextsReadByThePlatformRules)
{
    // A number is true unless it is zero, so -1, 1 and 2.5 are all true. True and FALSE are read
    // in other letter cases. Text that is neither, and the empty text, gives the default: "abc"
    // answers true with the default true and false with the default false.
    const struct { QString Text; bool Default, Expected; } booleans[] = {
        {u"-1"_s, false, true}, {u"0"_s, true, false}, {u"1"_s, false, true}, {u"2.5"_s, false, true},
        {u"True"_s, false, true}, {u"FALSE"_s, true, false}, {u"abc"_s, true, true}, {u"abc"_s, false, false},
        {QString(), true, true}, {u"yes"_s, false, false},
    };
    for (const auto& c : booleans) {
        SCOPED_TRACE(c.Text.toStdString());
        EXPECT_EQ(SettingsTextToBool(c.Text, c.Default), c.Expected);
    }
    // Enumeration words are exact: another letter case is another word.
    Store(u"XMLExportContent"_s, u"Formatted"_s);
    // An exact word, which replaces the default hecStyled. "Formatted" above and "Text" below
    // differ from the stored words by a capital letter, so those two options come back as their
    // defaults, xecData and jevEmbedded.
    Store(u"HTMLExportContent"_s, u"data"_s);
    Store(u"JSONExportValues"_s, u"Text"_s);
    // Not readable as a boolean, so Indented keeps its default true, while the "0" on the next
    // line does turn IncludeBlobs off.
    Store(u"JSONExportIndented"_s, u"abc"_s);
    Store(u"JSONExportIncludeBlobs"_s, u"0"_s);
    TXmlExportOptions xml;
    xml.Load();
    EXPECT_EQ(xml.Content(), xecData);
    THtmlExportOptions html;
    html.Load();
    EXPECT_EQ(html.Content(), hecData);
    TJsonExportOptions json;
    json.Load();
    EXPECT_EQ(json.JsonValues(), jevEmbedded);
    EXPECT_TRUE(json.Indented());
    EXPECT_FALSE(json.IncludeBlobs());
}

// Saves values that differ from the defaults and loads them into a second object, so an option
// that was not stored would show up as its default.
TEST_F(ExportOptionsTest, SavedValuesLoadBackUnderTheirKeys)
{
    TJsonExportOptions json;
    json.SetJsonValues(jevText);
    json.SetIncludeBlobs(false);
    json.SetIndented(false);
    json.Save();
    EXPECT_EQ(Stored(u"JSONExportValues"_s), u"text"_s);
    EXPECT_EQ(Stored(u"JSONExportIncludeBlobs"_s), u"0"_s);
    TJsonExportOptions back;
    back.Load();
    EXPECT_EQ(back.JsonValues(), jevText);
    EXPECT_FALSE(back.IncludeBlobs());
    EXPECT_FALSE(back.Indented());
    // ValueFormat is not set anywhere in these tests. It is false with jevEmbedded and true once
    // jevText has been loaded.
    EXPECT_TRUE(back.ValueFormat());

    TOdsExportOptions ods;
    ods.SetIncludeBlobs(true);
    ods.Save();
    // True is stored as -1 and false as 0, as the JSON key above shows.
    EXPECT_EQ(Stored(u"ODSExportIncludeBlobs"_s), u"-1"_s);
    // The Excel key was emptied by SetUp and must still be empty, which shows that the two
    // spreadsheet formats do not share a key.
    EXPECT_TRUE(Stored(u"ExcelExportIncludeBlobs"_s).isEmpty());
    TXmlExportOptions xml;
    xml.SetContent(xecFormatted);
    xml.Save();
    THtmlExportOptions html;
    html.Save();
    EXPECT_EQ(Stored(u"XMLExportContent"_s), u"formatted"_s);
    EXPECT_EQ(Stored(u"HTMLExportContent"_s), u"styled"_s);
    // The file and source are the command's to remember.
    json.SetFileName(TFileName(u"/tmp/x.json"_s));
    json.Save();
    // Save leaves this key alone although the options now carry a full path, so it is as empty as
    // SetUp left it.
    EXPECT_EQ(Stored(u"LastJSONFileFolder"_s), QString());
}

TEST_F(ExportOptionsTest, TheContextRefusesOnlyAnEmptyFileName)
{
    const IObjectEditorContextPtr context = CreateExportFileNameContext();
    EXPECT_TRUE(context->GetAcceptSameValue());
    TJsonExportOptions options;
    QStringList errors;
    context->Validate(&options, errors);
    EXPECT_EQ(errors, QStringList{u"A file name is required"_s});
    options.SetFileName(TFileName(u"/no/such/folder/x.json"_s));
    // The list still holds the message of the first call. Finding it empty afterwards shows that
    // Validate clears it and does not just append. A folder that does not exist is no reason to
    // refuse the name.
    context->Validate(&options, errors);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(context->GetValidatorRows(), 0);
}

// Compares the row names as one list, so a changed order fails as much as a missing row.
TEST_F(ExportOptionsTest, PagesDeclareTheirRowsInOrder)
{
    // Stored before the page is made, because the file row is expected to offer this folder as its
    // InitialDir.
    Store(u"LastJSONFileFolder"_s, u"/data/exports/"_s);
    TJsonExportOptionsViewModel json;
    EXPECT_EQ(json.Title(), u"JSON export options"_s);
    EXPECT_FALSE(json.ShowApplyButton());
    QStringList names;
    for (int i = 0; i < json.Properties().Count(); ++i)
        names << json.Properties()[i]->Name();
    EXPECT_EQ(names, (QStringList{u"FileName"_s, u"Source"_s, u"JsonValues"_s, u"IncludeBlobs"_s, u"Indented"_s}));
    auto* file = qobject_cast<TFileNameProperty*>(json.GetPropertyByName(u"FileName"_s));
    // An ASSERT, since the cast gives null for a row of another kind and the next lines use the
    // pointer.
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->IsSaveDialog());
    EXPECT_EQ(file->Title(), u"Export To JSON"_s);
    EXPECT_EQ(file->DefaultExt(), u".json"_s);
    EXPECT_EQ(file->Filter(), u"JSON files (*.json)|*.json|All files (*.*)|*.*"_s);
    EXPECT_EQ(file->InitialDir(), u"/data/exports/"_s);
    EXPECT_TRUE(file->Options() & ofOverwritePrompt);
    auto* values = qobject_cast<TPickListProperty*>(json.GetPropertyByName(u"JsonValues"_s));
    ASSERT_TRUE(values);
    EXPECT_EQ(values->EditorType(), plRadioGroup);
    EXPECT_EQ(values->DisplayValues()->Lines(),
              (QStringList{u"Embedded in the file"_s, u"As JSON-escaped strings"_s}));

    // The other four pages have three rows each. The second is Source and the third is the one
    // option the format has for itself.
    const struct { TObjectViewModel* Page; QString Title, Own; } pages[] = {
        {new TXmlExportOptionsViewModel, u"XML export options"_s, u"Content"_s},
        {new THtmlExportOptionsViewModel, u"HTML export options"_s, u"Content"_s},
        {new TExcelExportOptionsViewModel, u"Excel export options"_s, u"IncludeBlobs"_s},
        {new TOdsExportOptionsViewModel, u"Open Document Spreadsheet export options"_s, u"IncludeBlobs"_s},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.Title.toStdString());
        // Takes over the page made with new in the table, so it is deleted at the end of this
        // round.
        std::unique_ptr<TObjectViewModel> owned(p.Page);
        EXPECT_EQ(p.Page->Title(), p.Title);
        // Stops the test if the count differs, before the rows at 1 and 2 are indexed.
        ASSERT_EQ(p.Page->Properties().Count(), 3);
        EXPECT_EQ(p.Page->Properties()[1]->Name(), u"Source"_s);
        EXPECT_EQ(p.Page->Properties()[2]->Name(), p.Own);
    }
}
