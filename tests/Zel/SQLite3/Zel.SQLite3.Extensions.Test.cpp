#include "Zel.SQLite3.Extensions.h"

#include "Zel.Test.Support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Counts its living instances, so a clone that nobody owns shows up.
class TCountedExtension : public TSQLiteExtension
{
    Q_OBJECT

public:
    Q_INVOKABLE explicit TCountedExtension(QObject* parent = nullptr) : TSQLiteExtension(parent) { ++Living; }
    ~TCountedExtension() override { --Living; }
    static inline int Living = 0;
};

TCountedExtension* NewExtension(const QString& fileName, const QString& entryPoint)
{
    auto* ext = new TCountedExtension;
    ext->SetFileName(fileName);
    ext->SetEntryPoint(entryPoint);
    return ext;
}

} // namespace

TEST(TExtensionList, CopyFromFreesTheClonesItRefuses)
{
    {
        // A plain list keeps duplicates (letter case differs); the extension list takes each once.
        TZelObjectList<TSQLiteExtension> source;
        source.Add(NewExtension(u"/opt/ext/math.so"_s, u"init_math"_s));
        source.Add(NewExtension(u"/OPT/EXT/MATH.SO"_s, u"INIT_MATH"_s));
        source.Add(NewExtension(u"/opt/ext/text.so"_s, QString()));
        source.Add(NewExtension(u"/opt/ext/math.so"_s, u"init_math"_s));
        ASSERT_EQ(TCountedExtension::Living, 4);
        {
            TExtensionList copy;
            copy.CopyFrom(source);
            ASSERT_EQ(copy.Count(), 2);
            EXPECT_EQ(copy[0]->FileName(), u"/opt/ext/math.so"_s);
            EXPECT_EQ(copy[1]->FileName(), u"/opt/ext/text.so"_s);
            EXPECT_EQ(TCountedExtension::Living, 6);   // the source's four and the two kept clones
            copy.CopyFrom(source);                      // replacing the items frees the old ones
            EXPECT_EQ(TCountedExtension::Living, 6);
        }
        EXPECT_EQ(TCountedExtension::Living, 4);
    }
    EXPECT_EQ(TCountedExtension::Living, 0);
}

#include "Zel.SQLite3.Extensions.Test.moc"
