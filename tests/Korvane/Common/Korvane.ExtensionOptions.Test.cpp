/*
 * Checks how choosing an extension library leads to an entry point. A name is derived from the
 * file name alone, and SetFileName proposes it only if the library really exports that symbol;
 * otherwise the entry point becomes empty. Changes are reported to observers by property name, and
 * setting the same file again does nothing, which protects an entry point typed in by hand. Before
 * the options are used, the context's Validate lists what is still needed.
 */
#include "Korvane.ExtensionOptions.h"

#include "Zel.Test.Support.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ZelTest;

TEST(ExtensionOptions, TheEntryPointNameFollowsTheFileName)
{
    // The first row step by step: the folder goes, libspatial_ext.so.dll is cut to libspatial_ext,
    // then lib and the underscore go, which leaves spatialext. The prefix is tested before the
    // name is lowered, so LibX keeps its three letters. lib.so leaves nothing between the two
    // underscores.
    const struct
    {
        const char16_t* File;
        const char16_t* EntryPoint;
    } cases[] = {
        {u"/x/libspatial_ext.so.dll", u"sqlite3_spatialext_init"},   // cut at the first ".", "lib" and "_" gone
        {u"Mod-Foo2.dll", u"sqlite3_modfoo_init"},                    // digits and "-" gone, lowered
        {u"LibX.dll", u"sqlite3_libx_init"},                          // "lib" only in lower case
        {u"/a.b/libzeltestext.so", u"sqlite3_zeltestext_init"},       // the folder does not count
        {u"lib.so", u"sqlite3__init"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EntryPointFromFileName(QString::fromUtf16(c.File)), QString::fromUtf16(c.EntryPoint))
            << QString::fromUtf16(c.File).toStdString();
}

TEST(ExtensionOptions, ChoosingAFileProposesAnEntryPointItExports)
{
    QTemporaryDir dir;
    const QString lib = QString::fromUtf8(ZEL_SQLITE_TEST_EXTENSION);
    // The same library under another name: its exports do not change, so the file name alone
    // decides whether the derived symbol is found.
    const auto copy = [&](const QString& name) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(QFile::copy(lib, path));
        return path;
    };
    WriteFile(dir.filePath(u"text.so"_s), "not a library");
    // The library exports further entry points, but only the one derived from its file name is
    // ever proposed.
    EXPECT_TRUE(ExportedSymbols(lib).contains(u"zel_test_ext_register"_s));
    const struct
    {
        QString File;
        QString EntryPoint;
    } cases[] = {
        {lib, u"sqlite3_zeltestext_init"_s},
        {copy(u"Zel-TestExt2.so.1"_s), u"sqlite3_zeltestext_init"_s},
        {copy(u"LibZelTestExt.so"_s), QString()},   // sqlite3_libzeltestext_init is not exported
        {copy(u"libother.so"_s), QString()},
        {dir.filePath(u"text.so"_s), QString()},
        {dir.filePath(u"missing.so"_s), QString()},
    };
    for (const auto& c : cases) {
        TExtensionOptions options;
        // A value from before shows that a file without a match clears the entry point and does
        // not leave the old one beside the new file.
        options.SetEntryPoint(u"stale"_s);
        options.SetFileName(c.File);
        EXPECT_EQ(options.EntryPoint(), c.EntryPoint) << c.File.toStdString();
    }
}

TEST(ExtensionOptions, TheSameFileAgainChangesNothingAndAnIncompleteChoiceIsRefused)
{
    const QString lib = QString::fromUtf8(ZEL_SQLITE_TEST_EXTENSION);
    TExtensionOptions options;
    struct TReports
    {
        QStringList Names;
        void Reported(QObject*, const QString& name) { Names << name; }
    } recorder;
    QStringList& reports = recorder.Names;
    options.AddObserver(TPropertyChangedEvent::Of<&TReports::Reported>(&recorder));
    options.SetFileName(lib);
    // The file name is reported first, then the entry point that follows from it.
    EXPECT_EQ(reports, (QStringList{u"FileName"_s, u"EntryPoint"_s}));
    options.SetEntryPoint(u"zel_test_ext_init"_s);
    reports.clear();
    // Deriving again would put sqlite3_zeltestext_init over the name chosen by hand.
    options.SetFileName(lib);
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_EQ(options.EntryPoint(), u"zel_test_ext_init"_s);

    TExtensionOptionsContext context;
    const auto errors = [&] {
        QStringList list;
        context.Validate(&options, list);
        return list;
    };
    EXPECT_TRUE(errors().isEmpty());
    options.SetEntryPoint(QString());
    EXPECT_EQ(errors(), QStringList{u"Entry point is required"_s});
    options.SetFileName(QString());
    // One message at a time: the entry point was emptied just before, but without a file name only
    // that is asked for.
    EXPECT_EQ(errors(), QStringList{u"File name is required"_s});
}
