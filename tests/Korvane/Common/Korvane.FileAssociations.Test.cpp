/*
 * Checks a list of file extensions with check marks: first its comparing, sorting and JSON form in
 * memory, then its effect on the user's MIME package, desktop entry and default applications. The
 * fixture swaps the runner of external tools for a recorder, so a test can compare both the
 * written files and the commands asked for. Those tests follow one path: Refresh builds the list
 * from the default extensions and the current registration, Select changes marks, and Apply writes
 * the difference. A last table covers the quoting of a program path in an open command.
 */
#include "Korvane.FileAssociations.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.FileTypes.h"
#include "Zel.AppFolders.h"
#include "Zel.System.Classes.h"
#include "Zel.System.JSON.Serialization.h"
#include "Zel.Test.Support.h"

#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace ZelTest;

namespace {

// Adds the items exactly as given, in order, with duplicates and letter case kept; the comparing
// and sorting cases depend on that.
void Fill(TFileAssociationList& list, const QList<QPair<QString, bool>>& items)
{
    for (const auto& [ext, selected] : items) {
        auto* a = new TFileAssociation;
        a->SetExtension(ext);
        a->SetSelected(selected);
        list.Add(a);
    }
}

} // namespace

TEST(TFileAssociationList, SameAsIgnoresOrderAndLetterCaseButNotCheckMarks)
{
    // The third case puts the shorter list first, so looking up only a's items in b would wrongly
    // find them equal. The fourth has the same extension twice with different marks: extension and
    // mark must be matched as a pair, since pairing by extension alone would set the unchecked
    // ".db" against the checked one.
    const struct { QList<QPair<QString, bool>> a, b; bool same; } cases[] = {
        {{{u".db"_s, true}, {u".sqlite"_s, false}}, {{u".SQLITE"_s, false}, {u".DB"_s, true}}, true},
        {{{u".db"_s, true}, {u".sqlite"_s, false}}, {{u".sqlite"_s, true}, {u".db"_s, true}}, false},
        {{{u".db"_s, true}}, {{u".db"_s, true}, {u".db3"_s, true}}, false},
        {{{u".db"_s, false}, {u".db"_s, true}}, {{u".db"_s, true}, {u".DB"_s, false}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.same);
        TFileAssociationList a, b;
        Fill(a, c.a);
        Fill(b, c.b);
        EXPECT_EQ(a.SameAs(&b), c.same);
    }
}

TEST(TFileAssociation, WritesExtensionBeforeSelectedAndReadsByName)
{
    TFileAssociationList list;
    Fill(list, {{u".db"_s, false}});
    // The whole text is compared, so a changed property order or an added property makes this
    // fail.
    const QString json = ObjectToJSONString(&list);
    EXPECT_EQ(json, uR"({"Type":"TFileAssociationList","Value":{"Items":[)"
                    uR"({"Type":"TFileAssociation","Value":{"Extension":".db","Selected":false}}]}})"_s);
    TFileAssociationList back;
    // Here Selected comes before Extension, the reverse of the written order. It is false on
    // purpose: a new item starts out selected, so only a value really read from the text can give
    // false.
    JSONStringToObject(uR"({"Type":"TFileAssociationList","Value":{"Items":[)"
                       uR"({"Type":"TFileAssociation","Value":{"Selected":false,"Extension":".kdb"}}]}})"_s, &back);
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(back[0]->Extension(), u".kdb"_s);
    EXPECT_FALSE(back[0]->Selected());
}

TEST(TFileAssociationList, SortPutsSelectedFirstAmongEqualExtensions)
{
    TFileAssociationList list;
    // ".DB" and ".db" tie when letter case is ignored, so the mark decides and the checked ".db"
    // goes first. A plain character comparison would put ".DB" first, because capitals have lower
    // codes.
    Fill(list, {{u".sqlite"_s, true}, {u".DB"_s, false}, {u".db"_s, true}});
    list.Sort();
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list[0]->Extension(), u".db"_s);
    EXPECT_TRUE(list[0]->Selected());
    EXPECT_EQ(list[1]->Extension(), u".DB"_s);
    EXPECT_EQ(list[2]->Extension(), u".sqlite"_s);
    EXPECT_TRUE(TFileAssociation().Selected());
}

// ---------------------------------------------------------------------------
// Applying the list to the user's XDG folders

namespace {

// Shared set-up for the tests that write registration files: a known pair of default extensions
// and a record of the tool commands, with no tool started.
class FileAssociationApply : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each command is kept as one line, the program and its arguments joined by blanks. The
        // lambda holds this fixture's address, so it must not stay installed after the test;
        // TearDown takes it out.
        SetFileTypeToolRunner([this](const QString& program, const QStringList& arguments) {
            FRuns.append(program + u' ' + arguments.join(u' '));
        });
        // These two defaults are what Refresh lists in the tests below, so the expected texts name
        // exactly .db and .sqlite.
        TStringList defaults;
        defaults.SetLines({u".db"_s, u".sqlite"_s});
        KorvaneBaseSettings()->SetDefaultDBExtensions(&defaults);
    }
    void TearDown() override { SetFileTypeToolRunner(nullptr); }

    // Puts the list in one line, in list order, with + for a checked item and - for an unchecked
    // one: .db checked and .sqlite not gives ".db+ .sqlite-".
    static QString Checks(const TFileAssociationList& list)
    {
        QStringList result;
        for (const TFileAssociation* item : list)
            result.append(item->Extension() + (item->Selected() ? u"+"_s : u"-"_s));
        return result.join(u' ');
    }
    // Changes the marks in memory only; nothing reaches the disk until Apply. The extension must
    // match exactly, letter case included, and an unknown one changes nothing.
    static void Select(TFileAssociationList& list, const QString& extension, bool selected)
    {
        for (TFileAssociation* item : list)
            if (item->Extension() == extension)
                item->SetSelected(selected);
    }

    // Grows over the whole test, so a test clears it before a step whose commands it wants to see
    // alone.
    QStringList FRuns;
};

TEST_F(FileAssociationApply, SelectingWritesTheTypeAndRefreshShowsIt)
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    TFileAssociationList list;
    list.Refresh();
    // Nothing is registered for the type yet, so both defaults appear unchecked.
    EXPECT_EQ(Checks(list), u".db- .sqlite-"_s);

    Select(list, u".db"_s, true);
    list.Apply();
    EXPECT_EQ(Checks(list), u".db+ .sqlite-"_s);
    EXPECT_EQ(list.FFileExtensions, QStringList{u".db"_s});
    // The first Apply creates both the MIME package and the desktop entry, so each database is
    // refreshed once, the MIME one first.
    EXPECT_EQ(FRuns, (QStringList{u"update-mime-database "_s + data + u"/mime"_s,
                                  u"update-desktop-database "_s + data + u"/applications"_s}));

    const QString package = QString::fromUtf8(ReadFile(FileTypePackageFile(u"sqlitedb"_s)));
    EXPECT_TRUE(package.contains(u"<mime-type type=\"application/x-sqlitedb\">"_s)) << package.toStdString();
    EXPECT_TRUE(package.contains(u"<comment>SQLite Database</comment>"_s));
    EXPECT_TRUE(package.contains(u"<glob pattern=\"*.db\" weight=\"60\"/>"_s));
    // An unchecked extension must get no glob in the package, though it stays in the list.
    EXPECT_FALSE(package.contains(u"*.sqlite"_s));
    EXPECT_EQ(FileTypeOpenCommand(u"sqlitedb"_s), QuoteExecArgument(GetProgramPath()) + u" %f"_s);
    const QString desktop = QString::fromUtf8(ReadFile(FileTypeDesktopFile(u"sqlitedb"_s)));
    EXPECT_TRUE(desktop.contains(u"\nMimeType=application/x-sqlitedb;\n"_s));
    EXPECT_EQ(DefaultApplicationFor(u"application/x-sqlitedb"_s), u"korvane-sqlitedb.desktop"_s);

    // nothing changed: nothing written, nothing refreshed
    FRuns.clear();
    // The time is read before the second Apply, so a rewrite with the same content can show up as
    // well as a changed one.
    const QDateTime stamp = QFileInfo(FileTypePackageFile(u"sqlitedb"_s)).lastModified();
    list.Apply();
    EXPECT_EQ(FRuns, QStringList());
    EXPECT_EQ(QFileInfo(FileTypePackageFile(u"sqlitedb"_s)).lastModified(), stamp);

    // FRuns needs no clearing here, since the Apply before it recorded nothing. A second extension
    // changes only the globs in the package, hence the single command.
    Select(list, u".sqlite"_s, true);
    list.Apply();
    EXPECT_EQ(Checks(list), u".db+ .sqlite+"_s);
    EXPECT_EQ(FRuns, QStringList{u"update-mime-database "_s + data + u"/mime"_s});   // same desktop entry

    FRuns.clear();
    Select(list, u".db"_s, false);
    list.Apply();
    EXPECT_EQ(Checks(list), u".db- .sqlite+"_s);
    // Unchecking one of two extensions must drop only its own glob; the type itself stays for
    // .sqlite.
    EXPECT_EQ(FileTypeExtensions(u"sqlitedb"_s), QStringList{u".sqlite"_s});
    EXPECT_EQ(FRuns, QStringList{u"update-mime-database "_s + data + u"/mime"_s});
}

TEST_F(FileAssociationApply, NoneSelectedRemovesTheTypeAndKeepsOtherDefaults)
{
    const QString mimeApps = MimeAppsListFile();
    // Associations of other programs are put in place first, so that adding and later removing the
    // program's own line can be compared against the full text of the file.
    WriteFile(mimeApps, "[Added Associations]\ntext/plain=gedit.desktop;\n\n"
                        "[Default Applications]\nimage/png=eog.desktop;\n");
    TFileAssociationList list;
    list.Refresh();
    Select(list, u".db"_s, true);
    Select(list, u".sqlite"_s, true);
    list.Apply();
    EXPECT_EQ(QString::fromUtf8(ReadFile(mimeApps)),
              u"[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
              "image/png=eog.desktop;\napplication/x-sqlitedb=korvane-sqlitedb.desktop;\n"_s);

    // Without this the commands of the first Apply would be counted in the size check at the end.
    FRuns.clear();
    Select(list, u".db"_s, false);
    Select(list, u".sqlite"_s, false);
    list.Apply();
    EXPECT_EQ(Checks(list), u".db- .sqlite-"_s);
    EXPECT_FALSE(QFileInfo::exists(FileTypePackageFile(u"sqlitedb"_s)));
    EXPECT_FALSE(QFileInfo::exists(FileTypeDesktopFile(u"sqlitedb"_s)));
    EXPECT_EQ(QString::fromUtf8(ReadFile(mimeApps)),
              u"[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
              "image/png=eog.desktop;\n"_s);
    // Both the package and the desktop entry went away, so both databases need a refresh.
    EXPECT_EQ(FRuns.size(), 2);
}

TEST_F(FileAssociationApply, TypeOpenedByAnotherProgramIsTakenOver)
{
    // The type and its .db extension exist already, but the open command names another program.
    // That is why Refresh shows .db unchecked: a matching extension alone is not enough.
    RegisterFileType(u"db"_s, u"sqlitedb"_s, u"SQLite Database"_s, QString(), u"/usr/bin/other"_s);
    TFileAssociationList list;
    list.Refresh();
    EXPECT_EQ(Checks(list), u".db- .sqlite-"_s);
    Select(list, u".db"_s, true);
    list.Apply();
    EXPECT_EQ(Checks(list), u".db+ .sqlite-"_s);
    EXPECT_EQ(FileTypeOpenCommand(u"sqlitedb"_s), QuoteExecArgument(GetProgramPath()) + u" %f"_s);

    // another default application for the type takes it away again
    WriteFile(MimeAppsListFile(), "[Default Applications]\napplication/x-sqlitedb=other.desktop;\n");
    // The open command still names this program, but the default application is now other.desktop,
    // and that is enough to clear the mark.
    list.Refresh();
    EXPECT_EQ(Checks(list), u".db- .sqlite-"_s);
}

} // namespace

TEST(FileTypes, ProgramPathIsOneQuotedExecArgument)
{
    // The whole path is always put in double quotes. Inside them a quote, backtick or dollar sign
    // gets one backslash in front, a percent sign is doubled because a single one starts a field
    // code such as %f, and one backslash becomes four.
    const struct { QString path, quoted; } cases[] = {
        {u"/opt/korvane/korvane"_s, u"\"/opt/korvane/korvane\""_s},
        {u"/opt/my apps/k"_s, u"\"/opt/my apps/k\""_s},
        {u"/opt/a\"b`c$d/k"_s, u"\"/opt/a\\\"b\\`c\\$d/k\""_s},
        {u"/opt/100%/k"_s, u"\"/opt/100%%/k\""_s},
        {u"/opt/a\\b/k"_s, u"\"/opt/a\\\\\\\\b/k\""_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(QuoteExecArgument(c.path), c.quoted);
    }
}
