#pragma once
// The door through which the program asks about an SQL text: its command,
// the tables it reads, its result columns, parameters, key columns,
// savepoint, ATTACH details and loaded extensions. TSQLiteParser keeps the
// text it was given, the text it parsed (a compacted copy when the first
// parse failed) and every symbol the scanner delivered.
// Most callers take a parser from GetParser, a process-wide cache of 64
// parsed texts, so that one statement asked about many times is parsed once.
// A parser is used by one thread at a time; the cache hands a parser to one
// holder at a time and never re-parses one that is held.

#include "Zel.SQLite3.BaseParser.h"
#include "Zel.SQLite3.InfoRecs.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>
#include <vector>

class TExtensionList;

// One symbol the scanner delivered during the last parse.
struct TTokenInfo
{
    int InputSymbol = 0;     // symbol number, as TSQLiteBaseParser's symbol functions give them
    QString CurrentName;     // the text with a to z upper-cased
    QString CurrentString;   // the text as written
    int Position = 0;        // 0-based, in UTF-16 code units of the parsed text
    int Len = 0;             // in UTF-16 code units
};

using TTokenInfoList = std::vector<TTokenInfo>;

// The questions about a parsed text. A reference obtained from GetParser
// shares the parser with the cache; holding it keeps the parser reserved
// for its holder, so drop it once the answers are read.
class ISQLiteParser
{
public:
    virtual ~ISQLiteParser() = default;

    virtual QString GetSQL() const = 0;
    virtual void SetSQL(const QString& Value) = 0;
    virtual QString GetErrorMessage() const = 0;
    virtual QString GetFriendlyErrorMessage() const = 0;
    virtual TSQLCommand GetMainSQLCommand() const = 0;
    virtual TSQLStmt* GetMainStmt() const = 0;
    virtual const TTokenInfoList& GetTokens() const = 0;
    virtual QString GetPreprocessedSQL() const = 0;
    virtual TSQLStmtList& GetSQLList() = 0;
    virtual bool GetSuccessful() const = 0;
    virtual QString GetOrderBy() const = 0;
    virtual bool HasOrderBy() const = 0;
    virtual bool HasExpressionColumns() const = 0;
    virtual bool IsSelectSQL() const = 0;
    virtual bool IsRollbackSQL() const = 0;
    virtual bool IsAlterSQL() const = 0;
    virtual bool IsExplainSQL() const = 0;
    virtual TSQLCommand GetSQLCommand() const = 0;
    virtual void GetTableNames(QStringList& List) const = 0;
    virtual QString GetFirstTableName() const = 0;
    virtual int GetTableCount() const = 0;
    virtual QString GetSavepointName() const = 0;
    virtual QString GetDatabaseName() const = 0;
    virtual QByteArray GetEncryptionKey() const = 0;
    virtual bool IsWithoutRowID() const = 0;
    virtual bool IsStrict() const = 0;
    virtual bool IsLoadExtension() const = 0;
    virtual bool IsSimpleSelect() const = 0;
    virtual void SplitSelectStatement(QString& SelectClause, QString& SQLTail) const = 0;
    virtual QString PostProcessBuilderOutput() = 0;
    virtual void GetParams(QStringList& Params) const = 0;
    virtual void GetFieldInfo(TFieldInfoRecs& FieldInfoRecs, TTableInfoRecs& TableInfoRecs) const = 0;
    virtual QString GetPrimaryKeyColumns() const = 0;
    virtual void GetExtensionInfo(TExtensionList& Extensions) const = 0;
};

using ISQLiteParserRef = std::shared_ptr<ISQLiteParser>;

class TSQLiteParser : public TSQLiteBaseParser, public ISQLiteParser
{
public:
    TSQLiteParser();
    ~TSQLiteParser() override;

    // The parser of the text (trimmed of blanks and control characters at
    // both ends, compared case-sensitively) from the process-wide cache. A
    // cached parser that another holder still has, or a miss while every
    // slot is held, gives a fresh parser outside the cache.
    static ISQLiteParserRef GetParser(const QString& SQL);

    QString GetSQL() const override { return FSQL; }
    // Parses Value; when that fails, parses CompactSQL(Value) instead and
    // keeps whatever that gives. The text already set does nothing.
    void SetSQL(const QString& Value) override;
    QString GetErrorMessage() const override;
    // At most the last 15 lines of the listing up to the marker under the
    // first error; empty without errors.
    QString GetFriendlyErrorMessage() const override;
    TSQLCommand GetMainSQLCommand() const override;
    // The first statement, or the main statement of a WITH.
    TSQLStmt* GetMainStmt() const override;
    const TTokenInfoList& GetTokens() const override { return FTokens; }
    QString GetPreprocessedSQL() const override { return FPreprocessedSQL; }
    TSQLStmtList& GetSQLList() override { return SQLList(); }
    bool GetSuccessful() const override { return TSQLiteBaseParser::GetSuccessful(); }
    QString GetOrderBy() const override;
    bool HasOrderBy() const override;
    bool HasExpressionColumns() const override;
    bool IsSelectSQL() const override;
    bool IsRollbackSQL() const override;
    bool IsAlterSQL() const override;
    bool IsExplainSQL() const override;
    TSQLCommand GetSQLCommand() const override;
    // Appends the tables read by the SELECT statements, duplicates kept.
    void GetTableNames(QStringList& List) const override;
    QString GetFirstTableName() const override;
    int GetTableCount() const override;
    QString GetSavepointName() const override;
    QString GetDatabaseName() const override;
    QByteArray GetEncryptionKey() const override;
    bool IsWithoutRowID() const override;
    bool IsStrict() const override;
    bool IsLoadExtension() const override;
    // A plain SELECT without expression columns, compound parts, DISTINCT,
    // GROUP BY or sub-queries: one the engine can page and edit.
    bool IsSimpleSelect() const override;
    // Cuts a SELECT right before its first FROM.
    void SplitSelectStatement(QString& SelectClause, QString& SQLTail) const override;
    // Drops the schema of every schema.table.* and answers the formatted
    // script; the parser's text becomes the one without the schemas.
    QString PostProcessBuilderOutput() override;
    // Appends every bind parameter as written, repeats included.
    void GetParams(QStringList& Params) const override;
    void GetFieldInfo(TFieldInfoRecs& FieldInfoRecs, TTableInfoRecs& TableInfoRecs) const override;
    // The key columns of a CREATE TABLE, joined by ";".
    QString GetPrimaryKeyColumns() const override;
    // Offers every load_extension('file'[, 'entry']) call to Extensions.
    void GetExtensionInfo(TExtensionList& Extensions) const override;

    const QString& SQL() const { return FSQL; }
    QString ErrorMessage() const { return GetErrorMessage(); }
    QString FriendlyErrorMessage() const { return GetFriendlyErrorMessage(); }
    TSQLCommand SQLCommand() const { return GetSQLCommand(); }
    TSQLCommand MainSQLCommand() const { return GetMainSQLCommand(); }
    TSQLStmt* MainStmt() const { return GetMainStmt(); }
    const TTokenInfoList& Tokens() const { return FTokens; }
    const QString& PreprocessedSQL() const { return FPreprocessedSQL; }
    // Off, the parse keeps no token list (two texts per token): for a caller
    // that wants only the statements or the error, as the schema read does.
    // The statements and the listing are the same either way.
    void SetRecordTokens(bool value) { FRecordTokens = value; }

protected:
    void Get() override;
    void Reinit() override;

private:
    void ParseText(const QString& text);
    const TSQLStmtList& Statements() const;
    TSQLStmt* FirstStmt() const;
    bool IsEmptySQL() const;

    int FLastPosition = -1;
    bool FRecordTokens = true;
    QString FSQL;
    QString FPreprocessedSQL;
    TTokenInfoList FTokens;
};

// The texts of the cached parsers in slot order (for checks of the cache).
QStringList ParserCacheTexts();
// Empties the cache, as at the start of the process (for checks of the
// cache); a parser held now stays its holder's.
void ClearParserCache();

// The filter of a data grid as an SQLite condition: TRUE and FALSE become
// (not 0) and 0, "= NULL" and "<> NULL" become IS and IS NOT. Empty when the
// filter names one of Names (fields whose stored form the grid filter does
// not compare, in any letter case or quoting) or is empty. A caller that
// joins it with other conditions puts it in parentheses.
QString FilterToWhereClause(const QString& Filter, const QStringList& Names);

// Blanks and control characters removed from both ends.
QString TrimSQL(const QString& text);
