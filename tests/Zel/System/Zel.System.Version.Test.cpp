/*
 * Tests the version records that TFileList keeps per file and the texts a program registers for
 * itself. Records are compared by address, since the point is that one file has one record,
 * whatever path or thread asks for it. Files without version texts, and files that do not exist,
 * still get a record with empty texts.
 */
#include "Zel.System.Version.h"

#include "Zel.AppFolders.h"
#include "Zel.Test.Support.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Takes the address of each getter's result, so the getters must return references to stored
// strings, not temporaries.
void ExpectAllEmpty(const TVersion& v)
{
    for (const QString* field : {&v.CompanyName(), &v.FileDescription(), &v.FileVersion(), &v.InternalName(),
                                 &v.LegalCopyright(), &v.LegalTradeMarks(), &v.OriginalFilename(), &v.ProductName(),
                                 &v.ProductVersion(), &v.Comments(), &v.Language()})
        EXPECT_EQ(*field, QString());
}

} // namespace

TEST(TFileList, FileWithoutVersionTextsIsCachedByItsIdentity)
{
    QTemporaryDir dir(ZelTest::ProcessTempFolder() + u"/version-XXXXXX"_s);
    const QString file = dir.filePath(u"lib.so"_s);
    ZelTest::WriteFile(file, "x");
    ASSERT_TRUE(QFile::link(file, dir.filePath(u"link.so"_s)));
    ZelTest::WriteFile(dir.filePath(u"LIB.so"_s), "y");

    TFileList list;
    // This reference is used across all later lookups, so the list must not move its records as it
    // grows.
    const TVersion& first = list.GetFileItem(file);
    ExpectAllEmpty(first);
    EXPECT_EQ(first.FileName(), file);
    EXPECT_EQ(&list.GetFileItem(file), &first);
    EXPECT_EQ(&list.GetFileItem(dir.path() + u"/./lib.so"_s), &first);
    EXPECT_EQ(&list.GetFileItem(dir.filePath(u"link.so"_s)), &first);
    // Names are case-sensitive: another letter case is another file.
    EXPECT_NE(&list.GetFileItem(dir.filePath(u"LIB.so"_s)), &first);
    const TVersion& missing = list.GetFileItem(dir.filePath(u"missing.so"_s));
    ExpectAllEmpty(missing);
    EXPECT_EQ(&list.GetFileItem(dir.filePath(u"missing.so"_s)), &missing);
    // Three records for six paths asked: lib.so (also reached through "/./" and the link), LIB.so
    // and missing.so.
    EXPECT_EQ(list.Count(), 3);
}

TEST(TFileList, ThreadsAskingAtOnceGetTheOneRecord)
{
    TFileList list;
    std::vector<const TVersion*> seen(8, nullptr);
    std::vector<std::thread> threads;
    // The vector has its full size beforehand and each thread writes only its own element, so the
    // results need no lock; only the list is shared.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&list, &seen, i] { seen[i] = &list.GetFileItem(u"/no/such/library.so"_s); });
    for (std::thread& t : threads)
        t.join();
    for (const TVersion* v : seen)
        EXPECT_EQ(v, seen.front());
    EXPECT_EQ(list.Count(), 1);
}

TEST(TVersion, TheProgramsOwnFileAnswersTheRegisteredTexts)
{
    // Runs in a child: the registered texts are process-wide.
    const ZelTest::TChildResult r = ZelTest::RunInChild([] {
        TVersionTexts texts;
        texts.ProductName = u"Product"_s;
        texts.ProductVersion = u"1.2.3"_s;
        texts.Comments = u"comment"_s;
        SetProgramVersionTexts(texts);
        const TVersion& own = GetFileVersionInfo(GetProgramPath());
        const TVersion other(u"/bin/sh"_s);
        // Checks four things: the registered texts come back, the unset company name stays empty,
        // another file does not receive the program's texts, and a second lookup returns the same
        // record.
        if (own.ProductName() != u"Product"_s || own.ProductVersion() != u"1.2.3"_s || own.Comments() != u"comment"_s
            || !own.CompanyName().isEmpty() || !other.ProductName().isEmpty() || &GetFileVersionInfo(GetProgramPath()) != &own)
            _exit(3);
    });
    EXPECT_TRUE(r.Exited);
    EXPECT_EQ(r.ExitCode, 0);
}
