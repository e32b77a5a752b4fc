/*
 * Checks how a migration service is found by the classes of its source and destination, and how a
 * service guards its two ends, its options and its record of skipped objects. The fakes cover
 * pairs of Qt device classes, so that pairs at chosen distances in the class tree can be
 * registered beside the database services. The registry tests add their pairs step by step, and
 * each expected result depends on the pairs registered up to then. The service tests work on
 * objects directly and need no registration.
 */
#include "Korvane.DataMigration.h"

#include "Korvane.DataMigration.BaseDatabaseToSQLite.h"
#include "Korvane.DataMigration.Options.h"
#include "Korvane.DataMigration.SQLiteToSQLiteDb.h"
#include "Korvane.DataMigration.SQLiteToSQLiteScript.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.DatabaseExt.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.Test.Support.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Services of the tests' own, to register pairs of classes and to reach
// the bookkeeping that services use.
class TFakeFileService : public TDataMigrationService
{
    Q_OBJECT
public:
    // This is the only fake that a test creates an object of; the others serve the registry as
    // classes.
    TFakeFileService() : TDataMigrationService(nullptr) {}
    static TClass SourceClass() { return &QIODevice::staticMetaObject; }
    static TClass DestClass() { return &QIODevice::staticMetaObject; }
    using TDataMigrationService::HandleObjectError;
    using TDataMigrationService::InitSkipped;
    using TDataMigrationService::IsSkipped;
    using TDataMigrationService::LogSkipped;
    using TDataMigrationService::MarkSkipped;
    using TDataMigrationService::SkippedCount;
    using TDataMigrationService::SkippedNamesText;

protected:
    // The object answers with the pair that the static functions give, so the two cannot drift
    // apart.
    TClass GetSourceClass() const override { return SourceClass(); }
    TClass GetDestClass() const override { return DestClass(); }
};

// Covers the same pair as TFakeFileService, which is what makes its registration fail. Q_OBJECT
// gives each fake a staticMetaObject of its own; without it the name would mean the base class's,
// and the tests could not tell the fakes apart.
class TFakeSameService : public TDataMigrationService
{
    Q_OBJECT
public:
    static TClass SourceClass() { return &QIODevice::staticMetaObject; }
    static TClass DestClass() { return &QIODevice::staticMetaObject; }
};

// Narrower than TFakeFileService by one step in the source, so it is nearer for files and no match
// for a QBuffer source.
class TFakeFileDeviceService : public TDataMigrationService
{
    Q_OBJECT
public:
    static TClass SourceClass() { return &QFileDevice::staticMetaObject; }
    static TClass DestClass() { return &QIODevice::staticMetaObject; }
};

// Mirror of TFakeFromFileService: the narrow class is the destination here and the source there,
// which lets the two tie for a pair of files.
class TFakeIntoFileService : public TDataMigrationService
{
    Q_OBJECT
public:
    static TClass SourceClass() { return &QIODevice::staticMetaObject; }
    static TClass DestClass() { return &QFile::staticMetaObject; }
};

class TFakeFromFileService : public TDataMigrationService
{
    Q_OBJECT
public:
    static TClass SourceClass() { return &QFile::staticMetaObject; }
    static TClass DestClass() { return &QIODevice::staticMetaObject; }
};

namespace {

TEST(DataMigrationRegistry, RefusesASecondServiceForTheSamePairOnly)
{
    EXPECT_NO_THROW(RegisterDataMigrationService(DataMigrationServiceClassOf<TFakeFileService>()));
    // The same class again leaves one entry and raises nothing.
    EXPECT_NO_THROW(RegisterDataMigrationService(DataMigrationServiceClassOf<TFakeFileService>()));
    EXPECT_EQ(ZelTest::RaisedMessage([] { RegisterDataMigrationService(DataMigrationServiceClassOf<TFakeSameService>()); }),
              u"Data migration Service already registered"_s);
    // A pair of subclasses of a registered pair is another pair.
    EXPECT_NO_THROW(RegisterDataMigrationService(DataMigrationServiceClassOf<TFakeFileDeviceService>()));

    const struct Case
    {
        const char* Name;
        TClass Source, Dest;
        TClass Expected;
        // Steps from the asked source class up to the registered one, plus the same for the
        // destination. From QTemporaryFile into QBuffer, QFileDevice to QIODevice costs 2 + 1 = 3
        // and QIODevice to QIODevice 3 + 1 = 4, so the first wins.
        int Distance;
    } cases[] = {
        // QTemporaryFile is two steps below QFileDevice and three below QIODevice.
        {"nearest source class wins", &QTemporaryFile::staticMetaObject, &QBuffer::staticMetaObject,
         &TFakeFileDeviceService::staticMetaObject, 3},
        {"only the wider pair matches", &QBuffer::staticMetaObject, &QIODevice::staticMetaObject,
         &TFakeFileService::staticMetaObject, 1},
        {"database to database", &TDLSQLiteDatabase::staticMetaObject, &TDLSQLiteDatabase::staticMetaObject,
         &TSQLiteToSQLiteDb::staticMetaObject, 0},
        {"a subclass of the connection", &TDLSQLiteDatabaseExt::staticMetaObject, &TDLSQLiteDatabase::staticMetaObject,
         &TSQLiteToSQLiteDb::staticMetaObject, 1},
        {"database into a stream", &TDLSQLiteDatabase::staticMetaObject, &QFile::staticMetaObject,
         &TSQLiteToSQLiteScript::staticMetaObject, 2},
        {"nothing for a plain object", &QObject::staticMetaObject, &QObject::staticMetaObject, nullptr, -1},
        {"the base class never matches", nullptr, nullptr, nullptr, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TDataMigrationServiceClass found;
        // A value that no case expects, so a search that finds nothing must be seen to write -1
        // itself.
        int distance = 7;
        EXPECT_EQ(FindDataMigrationService(c.Source, c.Dest, found, distance), c.Expected != nullptr);
        EXPECT_EQ(found.ServiceClass, c.Expected);
        EXPECT_EQ(distance, c.Distance);
    }
}

TEST(DataMigrationRegistry, EqualDistancesKeepTheEarlierService)
{
    // From a temporary file into one both are four steps away: one by its
    // source, the other by its destination; nearer than any other pair.
    RegisterDataMigrationService(DataMigrationServiceClassOf<TFakeIntoFileService>());
    // This pair would also answer QTemporaryFile into QBuffer, at 1 + 1 = 2. The table above
    // expects 3 there, so it has to be checked before this registration.
    RegisterDataMigrationService(DataMigrationServiceClassOf<TFakeFromFileService>());
    TDataMigrationServiceClass found;
    int distance = -1;
    ASSERT_TRUE(FindDataMigrationService(&QTemporaryFile::staticMetaObject, &QTemporaryFile::staticMetaObject, found,
                                         distance));
    EXPECT_EQ(found.ServiceClass, &TFakeIntoFileService::staticMetaObject);
    EXPECT_EQ(distance, 4);
    // From a file into a plain device only the second matches.
    ASSERT_TRUE(FindDataMigrationService(&QFile::staticMetaObject, &QIODevice::staticMetaObject, found, distance));
    // The destination QIODevice is not a QFile, which rules out TFakeIntoFileService although its
    // source class fits.
    EXPECT_EQ(found.ServiceClass, &TFakeFromFileService::staticMetaObject);
    EXPECT_EQ(distance, 0);
}

TEST(DataMigrationService, SourceAndDestMustBeOfTheServicesClasses)
{
    TSQLiteToSQLiteDb copy;
    QBuffer buffer;
    TDLSQLiteDatabase db;
    const QString assertion = ZelTest::RaisedMessage([&] { copy.SetSource(&buffer); });
    EXPECT_TRUE(assertion.contains(u"Korvane.DataMigration"_s)) << assertion.toStdString();
    // RaisedMessage gives this text when the call returns normally, so a different text means that
    // null was refused.
    EXPECT_NE(ZelTest::RaisedMessage([&] { copy.SetDest(nullptr); }), u"(nothing raised)"_s);
    EXPECT_NO_THROW(copy.SetSource(&db));
    // The setters check the class alone: one database may be both source and destination.
    EXPECT_NO_THROW(copy.SetDest(&db));
    TSQLiteToSQLiteScript script;
    EXPECT_NO_THROW(script.SetDest(&buffer));
    EXPECT_NE(ZelTest::RaisedMessage([&] { script.SetDest(&db); }), u"(nothing raised)"_s);
    // The script export refuses to run without an encoding, before writing.
    script.SetSource(&db);
    // The stream is opened first, so that a closed device cannot be what the error is about.
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(ZelTest::RaisedMessage([&] { script.Execute(); }).contains(u"SQLiteToSQLiteScript"_s));
    EXPECT_TRUE(buffer.data().isEmpty());
    // Per-object options need the source's model.
    TSQLiteToSQLiteDb noModel;
    EXPECT_TRUE(ZelTest::RaisedMessage([&] { noModel.InitDetailOptions(); }).contains(u"Korvane.DataMigration"_s));
}

// The copy is made when the source changes. Setting the same source again keeps the edits, another
// source replaces the copy, and null drops it.
TEST(DataMigrationService, ObjectOptionKeepsAnEditedCopyOfItsSource)
{
    TSQLiteTableInfo first, second;
    first.SetTableName(u"first"_s);
    second.SetTableName(u"second"_s);
    TObjectOption option;
    EXPECT_TRUE(option.IncludeStructure());
    EXPECT_TRUE(option.IncludeData());
    option.SetSource(&first);
    auto* dest = qobject_cast<TSQLiteTableInfo*>(option.Dest());
    ASSERT_NE(dest, nullptr);
    EXPECT_NE(dest, &first);
    EXPECT_EQ(dest->TableName(), u"first"_s);
    dest->SetTableName(u"renamed"_s);
    option.SetSource(&first);
    // Dest is asked for anew after each SetSource, since the object behind the earlier pointer may
    // have been replaced.
    EXPECT_EQ(qobject_cast<TSQLiteTableInfo*>(option.Dest())->TableName(), u"renamed"_s);
    option.SetSource(&second);
    EXPECT_EQ(qobject_cast<TSQLiteTableInfo*>(option.Dest())->TableName(), u"second"_s);
    EXPECT_EQ(first.TableName(), u"first"_s);
    option.SetSource(nullptr);
    EXPECT_EQ(option.Dest(), nullptr);
}

// Two records are kept side by side: a flag for each index within the size given to InitSkipped,
// and a list of names without regard to case.
TEST(DataMigrationService, SkippedObjectsAreCountedByDistinctName)
{
    TFakeFileService service;
    QStringList log;
    service.OnLog = [&](QObject*, const QString& msg) { log.append(msg); };
    service.InitSkipped(3);
    service.LogSkipped();
    EXPECT_TRUE(log.isEmpty());

    // Without ContinueOnError the caller raises again: nothing is marked.
    EXPECT_FALSE(service.HandleObjectError(0, u"t"_s, u"boom"_s));
    EXPECT_FALSE(service.IsSkipped(0));
    service.Options()->SetContinueOnError(true);
    EXPECT_TRUE(service.HandleObjectError(0, u"t"_s, u"boom"_s));
    EXPECT_TRUE(service.HandleObjectError(2, u"T"_s, u"again"_s));
    // Index 9 lies outside the three slots. The name is still counted, but no flag is set, so
    // IsSkipped(9) stays false.
    service.MarkSkipped(9, u"v"_s);
    EXPECT_TRUE(service.IsSkipped(0));
    EXPECT_FALSE(service.IsSkipped(1));
    EXPECT_TRUE(service.IsSkipped(2));
    EXPECT_FALSE(service.IsSkipped(9));
    EXPECT_FALSE(service.IsSkipped(-1));
    EXPECT_EQ(service.SkippedCount(), 2);
    // The names t and T count as one, and the spelling that came first is shown.
    EXPECT_EQ(service.SkippedNamesText(), u"t, v"_s);
    service.LogSkipped();
    // HandleObjectError logs its line at once, while MarkSkipped logs nothing, so v turns up only
    // in the summary.
    EXPECT_EQ(log, (QStringList{u"Skipped t: boom"_s, u"Skipped T: again"_s, QString(),
                                u"2 object(s) skipped after errors: t, v"_s}));
    // Starting again clears flags and names. Index 0 is valid in the new size too, so the false
    // below comes from the clearing.
    service.InitSkipped(1);
    EXPECT_EQ(service.SkippedCount(), 0);
    EXPECT_FALSE(service.IsSkipped(0));
}

} // namespace

#include "Korvane.DataMigration.Test.moc"
