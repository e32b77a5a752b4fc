#include "Zel.SQLite3.StatementInfo.h"

#include "Zel.Test.Support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(StatementInfo, CommandOfTheFirstStatement)
{
    // A statement that starts with "with" is classed by the verb after its table expressions, so
    // "with c as (select 1) delete ..." gives scDelete. "replace" counts as scInsert, while "end"
    // and "commit" keep separate values. A leading semicolon gives scUnknown: the select behind it
    // is not looked at.
    const struct { QString sql; TSQLCommand command; } cases[] = {
        {u"select 1"_s, scSelect},
        {u"  -- note\n/* block */ SELECT 1"_s, scSelect},
        {u"values (1)"_s, scSelect},
        {u"with c(x) as (select 1) select * from c"_s, scSelect},
        {u"with c as materialized (select 1), d as (select 2) insert into t select * from c"_s, scInsert},
        {u"with c as (select 1) delete from t where a in c"_s, scDelete},
        {u"replace into t values (1)"_s, scInsert},
        {u"create temp table t(a)"_s, scCreateTable},
        {u"create unique index i on t(a)"_s, scCreateIndex},
        {u"create virtual table v using fts5(a)"_s, scCreateVirtualTable},
        {u"CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END"_s, scCreateTrigger},
        {u"create view v as select 1"_s, scCreateView},
        {u"drop table t"_s, scDropTable},
        {u"drop view v"_s, scDropView},
        {u"drop index i"_s, scDropIndex},
        {u"drop trigger tr"_s, scDropTrigger},
        {u"attach 'f' as a"_s, scAttach},
        {u"detach a"_s, scDetach},
        {u"pragma user_version"_s, scPragma},
        {u"explain select 1"_s, scExplain},
        {u"savepoint a"_s, scSavepoint},
        {u"release a"_s, scRelease},
        {u"rollback"_s, scRollback},
        {u"commit"_s, scCommit},
        {u"end transaction"_s, scEnd},
        {u"begin"_s, scBegin},
        {u"vacuum"_s, scVacuum},
        {u"alter table t add b"_s, scAlterTable},
        {u""_s, scUnknown},
        {u";select 1"_s, scUnknown},
        {u"selec 1"_s, scUnknown},
        {u"'select' 1"_s, scUnknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        EXPECT_EQ(MainSQLCommand(c.sql), c.command);
    }
}

TEST(StatementInfo, NamesOfSavepointsAndSchemas)
{
    // Both functions run on each row, so a savepoint row also proves that no schema name is found,
    // and an attach row the reverse. In "attach (select 'x as y') as z" the "as" inside the string
    // must be passed over to reach z.
    const struct { QString sql; QString savepoint; QString database; } cases[] = {
        {u"savepoint a"_s, u"a"_s, u""_s},
        {u"SAVEPOINT \"A b\";"_s, u"A b"_s, u""_s},
        {u"release savepoint [x]"_s, u"x"_s, u""_s},
        {u"release x"_s, u"x"_s, u""_s},
        {u"rollback to x"_s, u"x"_s, u""_s},
        {u"rollback transaction to savepoint x"_s, u"x"_s, u""_s},
        {u"rollback"_s, u""_s, u""_s},
        {u"rollback transaction"_s, u""_s, u""_s},
        {u"attach database 'f.db' as aux"_s, u""_s, u"aux"_s},
        {u"attach 'a' || 'b' as [my aux] key 'k'"_s, u""_s, u"my aux"_s},
        {u"attach (select 'x as y') as z"_s, u""_s, u"z"_s},
        {u"detach database aux"_s, u""_s, u"aux"_s},
        {u"detach \"aux\""_s, u""_s, u"aux"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        EXPECT_EQ(GetSavepointName(c.sql), c.savepoint);
        EXPECT_EQ(GetDatabaseName(c.sql), c.database);
    }
}

TEST(StatementInfo, AttachKeysAndPragmaParts)
{
    EXPECT_EQ(GetEncryptionKey(u"attach 'f' as a key 'pw'"_s), QByteArray("pw"));
    // The length is given because the key starts with a zero byte, at which a plain C string would
    // end.
    EXPECT_EQ(GetEncryptionKey(u"attach 'f' as a key x'00FF';"_s), QByteArray("\x00\xFF", 2));
    // Here "key" is only the quoted file name, so there is no key clause.
    EXPECT_EQ(GetEncryptionKey(u"attach 'key' as a"_s), QByteArray());
    EXPECT_EQ(GetEncryptionKey(u"select 'attach' as a key"_s), QByteArray());

    // Value keeps the quotes as written, unlike the key above, but drops a closing semicolon or
    // comment.
    const struct { QString sql; QString db, name, value; bool paren; } cases[] = {
        {u"pragma key = 'pw'"_s, u""_s, u"key"_s, u"'pw'"_s, false},
        {u"PRAGMA aux.hexkey('00ff');"_s, u"aux"_s, u"hexkey"_s, u"'00ff'"_s, true},
        {u"pragma [main].page_size"_s, u"main"_s, u"page_size"_s, u""_s, false},
        {u"pragma writable_schema = 1 -- why"_s, u""_s, u"writable_schema"_s, u"1"_s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        const TPragmaInfo info = GetPragmaInfo(c.sql);
        EXPECT_TRUE(info.IsPragma);
        EXPECT_EQ(info.DatabaseName, c.db);
        EXPECT_EQ(info.PragmaName, c.name);
        EXPECT_EQ(info.Value, c.value);
        EXPECT_EQ(info.UseParen, c.paren);
    }
    EXPECT_FALSE(GetPragmaInfo(u"select 1"_s).IsPragma);
    // The limit of 2 stops before the parenthesis, and the line break only separates tokens.
    EXPECT_EQ(LeadingTokens(u"select\n icu_load_collation('a', 'b')"_s, 2),
        (QStringList{u"select"_s, u"icu_load_collation"_s}));
}
