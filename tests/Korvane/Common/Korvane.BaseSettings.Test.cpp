/*
 * Checks the settings object as its users see it: the values after construction, what the setters
 * accept, what SetDefaults puts back and which changes send a notice. A TNotices object hangs on
 * one TKorvaneSettings and gathers the names of changed properties, so a test attaches it only
 * after the preparing calls whose notices it does not want to count. Edits made straight on lists
 * from the getters, such as the recent databases, are announced as well.
 */
#include "Korvane.BaseSettings.h"

#include "Korvane.Settings.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.Test.Support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Records the names of the change notices of one object.
class TNotices : public QObject
{
public:
    // The source must outlive this object, because the destructor calls it again to take the
    // observer off. The tests get this by declaring the settings first: locals are destroyed in
    // reverse order.
    explicit TNotices(TNotifyPropertyChanged* source) : FSource(source)
    {
        source->AddObserver(TPropertyChangedEvent::Of<&TNotices::Changed>(this));
    }
    ~TNotices() override { FSource->RemoveObserver(TPropertyChangedEvent::Of<&TNotices::Changed>(this)); }
    void Changed(QObject*, const QString& name) { Names.append(name); }
    qsizetype Count(const QString& name) const { return Names.count(name); }
    QStringList Names;

private:
    TNotifyPropertyChanged* FSource;
};

} // namespace

TEST(DefaultCodeTemplates, HasTheFortySixEntriesInTheirExactForm)
{
    const QString text = DefaultCodeTemplates();
    EXPECT_EQ(text.size(), 2648);
    EXPECT_TRUE(text.startsWith(u"[atr | ALTER TABLE RENAME]\r\nALTER TABLE | RENAME TO ;\r\n\r\n[ata"_s));
    EXPECT_TRUE(text.endsWith(u"[vc | VACUUM]\r\nVACUUM;"_s));
    // 46 entries have 45 gaps. The bracket belongs to the searched text because a body may hold a
    // blank line itself, as the one of ctbd does between BEGIN and END.
    EXPECT_EQ(text.count(u"\r\n\r\n["_s), 45);
    EXPECT_TRUE(text.contains(u"[ctbd | CREATE TRIGGER BEFORE DELETE]\r\nCREATE TRIGGER | \r\nBEFORE DELETE\r\nON\r\nBEGIN\r\n\r\nEND;\r\n\r\n"_s));
    EXPECT_TRUE(text.contains(u"[i  | INSERT]\r\nINSERT INTO\r\n  | ( )\r\nVALUES\r\n  ( );"_s));
    // With CRLF breaks a carriage return stands between any two line feeds, so two adjacent ones
    // would betray a bare LF.
    EXPECT_FALSE(text.contains(u'\n' + QString(u'\n')));
}

TEST(TKorvaneBaseSettings, DefaultsAfterConstruction)
{
    TKorvaneSettings s;
    EXPECT_EQ(s.GetLanguage(), u"English"_s);
    EXPECT_TRUE(s.GetRememberOpenDatabases());
    EXPECT_FALSE(s.GetRememberEncryptionKeys());
    EXPECT_TRUE(s.GetUseDefaultAlias());
    EXPECT_EQ(s.GetCapitalization(), cpUpperCase);
    EXPECT_EQ(s.GetQuoteChars(), qcBrackets);
    EXPECT_EQ(s.GetTableRestructureMode(), trmAlterTable);
    EXPECT_EQ(s.GetCheckUpdateDays(), 14);
    EXPECT_EQ(s.GetCodeCompletionDelay(), 1000);
    EXPECT_EQ(s.GetCodeTemplates(), DefaultCodeTemplates());
    EXPECT_EQ(s.GetTimeType(), ttText);
    EXPECT_EQ(s.GetNumTimeType(), ntJulianDay);
    EXPECT_EQ(s.GetGuidType(), gtBlob);
    EXPECT_EQ(s.GetBooleanTrueValues(), u"1;true;t"_s);
    EXPECT_EQ(s.GetBooleanFalseValues(), u"0;false;f"_s);
    EXPECT_EQ(s.GetDefaultDBExtensions()->Lines(),
              (QStringList {u".db"_s, u".db3"_s, u".dbsqlite"_s, u".sqlite"_s, u".sqlite3"_s}));
    ASSERT_EQ(s.GetTypeMappings()->Count(), DefaultTypeMappings()->Count());
    // Strictly less for each neighbouring pair means sorted without regard to letter case and free
    // of duplicates.
    for (qsizetype i = 1; i < s.GetTypeMappings()->Count(); ++i)
        EXPECT_LT(s.GetTypeMappings()->Items(i - 1)->DeclaredType().compare(s.GetTypeMappings()->Items(i)->DeclaredType(),
                                                                           Qt::CaseInsensitive), 0);
}

TEST(TKorvaneBaseSettings, SettersNotifyOnlyRealChangesAndCompareTextExactly)
{
    TKorvaneSettings s;
    TNotices notices(&s);
    // A negative number is stored as 0. That differs from the default 14 and sends one notice;
    // setting 0 afterwards changes nothing and sends none.
    s.SetCheckUpdateDays(-5);
    EXPECT_EQ(s.GetCheckUpdateDays(), 0);
    s.SetCheckUpdateDays(0);
    EXPECT_EQ(notices.Count(u"CheckUpdateDays"_s), 1);
    // A difference in letter case alone counts as a change here, unlike the keys of the value
    // store below.
    s.SetLanguage(u"english"_s);
    EXPECT_EQ(s.GetLanguage(), u"english"_s);
    s.SetLanguage(u"english"_s);
    EXPECT_EQ(notices.Count(u"Language"_s), 1);
    s.SetCodeCompletionDelay(-3);   // any value is taken
    EXPECT_EQ(s.GetCodeCompletionDelay(), -3);
}

TEST(TKorvaneBaseSettings, SetDefaultsRestoresStorageConventionsWithoutNotices)
{
    TKorvaneSettings s;
    s.SetTimeType(ttNumeric);
    s.SetGuidType(gtText);
    s.SetBooleanTrueValues(u"yes"_s);
    s.SetSortDatabases(true);
    s.SetLanguage(u"Deutsch"_s);
    TNotices notices(&s);
    s.SetDefaults();
    EXPECT_EQ(s.GetTimeType(), ttText);
    EXPECT_EQ(s.GetGuidType(), gtBlob);
    EXPECT_EQ(s.GetBooleanTrueValues(), u"1;true;t"_s);
    EXPECT_TRUE(s.GetSortDatabases());   // left alone
    EXPECT_EQ(s.GetLanguage(), u"English"_s);
    // Language goes back from Deutsch with a notice, while the three storage conventions below are
    // restored silently. Whoever shows those has to read them again after SetDefaults.
    EXPECT_EQ(notices.Count(u"Language"_s), 1);
    for (const QString& name : {u"TimeType"_s, u"GuidType"_s, u"BooleanTrueValues"_s})
        EXPECT_EQ(notices.Count(name), 0) << name.toStdString();
}

TEST(TKorvaneBaseSettings, KeyValueStoreIgnoresLetterCaseAndNotifiesValues)
{
    TKorvaneSettings s;
    TNotices notices(&s);
    s.SetValues(u"ABC"_s, u"1"_s);
    EXPECT_EQ(s.GetValues(u"abc"_s), u"1"_s);
    // The key is found whatever its case and keeps its first spelling, so the line becomes
    // ABC=x=y. Only the first equals sign separates key and value, which lets a value contain more
    // of them.
    s.SetValues(u"abc"_s, u"x=y"_s);
    EXPECT_EQ(s.GetStoredValues()->Lines(), QStringList {u"ABC=x=y"_s});
    EXPECT_EQ(s.GetValues(u"Abc"_s), u"x=y"_s);
    // Clearing a key that does not exist is no change, so the list of notices stays at two.
    s.SetValues(u"missing"_s, QString());
    EXPECT_EQ(notices.Names, (QStringList {u"Values"_s, u"Values"_s}));
    // A null string removes the whole line instead of leaving an empty value behind.
    s.SetValues(u"aBc"_s, QString());
    EXPECT_EQ(s.GetStoredValues()->Count(), 0);
    EXPECT_EQ(s.GetValues(u"ABC"_s), QString());
    EXPECT_EQ(notices.Count(u"StoredValues"_s), 0);
    s.GetStoredProperties()->Add(u"p=1"_s);
    EXPECT_EQ(notices.Count(u"Properties"_s), 1);
}

TEST(TKorvaneBaseSettings, RecentListsNotifyOncePerSetterAndPerDirectEdit)
{
    TKorvaneSettings s;
    TNotices notices(&s);
    TStringList given;
    given.SetLines({u"/a.db"_s, u"/b.db"_s});
    s.SetRecentDatabases(&given);
    EXPECT_EQ(s.GetRecentDatabases()->Lines(), given.Lines());
    EXPECT_EQ(notices.Count(u"RecentDatabases"_s), 1);
    s.GetRecentDatabases()->Add(u"/c.db"_s);
    s.GetRecentDatabases()->Delete(0);
    // One notice for the setter, although it brought two lines, and one each for Add and Delete.
    EXPECT_EQ(notices.Count(u"RecentDatabases"_s), 3);
}

TEST(TKorvaneBaseSettings, DatabaseExtensionsFollowTheFileAssociations)
{
    TKorvaneSettings s;
    // Extensions are compared without regard to case, so .DB is a duplicate of .db and the count
    // stays at five.
    s.GetDefaultDBExtensions()->Add(u".DB"_s);
    EXPECT_EQ(s.GetDefaultDBExtensions()->Count(), 5);
    TNotices notices(&s);
    auto* assoc = new TFileAssociation;
    assoc->SetExtension(u".kdb"_s);
    // An association that is not selected still contributes its extension to the list.
    assoc->SetSelected(false);
    s.GetFileAssociations()->Add(assoc);
    EXPECT_EQ(s.GetDefaultDBExtensions()->Lines(),
              (QStringList {u".db"_s, u".db3"_s, u".dbsqlite"_s, u".kdb"_s, u".sqlite"_s, u".sqlite3"_s}));
    // Editing an association already in the list must reach the extensions too, and in sorted
    // order: .zdb comes last.
    assoc->SetExtension(u".zdb"_s);
    EXPECT_EQ(s.GetDefaultDBExtensions()->Lines().last(), u".zdb"_s);
    EXPECT_GE(notices.Count(u"FileAssociations"_s), 1);
    s.SetDefaults();
    EXPECT_EQ(s.GetDefaultDBExtensions()->Count(), 5);
}

TEST(TKorvaneBaseSettings, EqualTypeMappingsNotifyNothingAndAChangedItemNotifies)
{
    TKorvaneSettings s;
    TDLTypeMappingsExt same;
    same.CopyFrom(*s.GetTypeMappings());
    TNotices notices(&s);
    s.SetTypeMappings(&same);
    EXPECT_EQ(notices.Count(u"TypeMappings"_s), 0);
    // Picks a type sure to differ from the present one, whatever the first default mapping holds.
    same.Items(0)->SetDataType(ftBlob == same.Items(0)->DataType() ? ftInteger : ftBlob);
    s.SetTypeMappings(&same);
    EXPECT_GE(notices.Count(u"TypeMappings"_s), 1);
    EXPECT_EQ(s.GetTypeMappings()->Items(0)->DataType(), same.Items(0)->DataType());
    // The setter above may send more than one notice, so the single edit below is measured against
    // the count reached so far.
    const qsizetype before = notices.Count(u"TypeMappings"_s);
    s.GetTypeMappings()->Items(1)->SetDeclaredType(u"MYTYPE"_s);
    EXPECT_EQ(notices.Count(u"TypeMappings"_s), before + 1);
}
