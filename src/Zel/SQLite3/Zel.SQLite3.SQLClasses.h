#pragma once
// The statement model: every SQL statement as a tree of nodes that writes
// itself back as formatted SQL (the program's SQL formatter), and the text
// builder and formatting options every writer goes through.
// A tree is used by one thread at a time; writers on any thread share only
// the options (atomic values) and the keyword lists (locked).

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QStringView>
#include <QtCore/QVariant>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// ---------------------------------------------------------------------------
// Formatting options and the text builder

enum TIdentifierQuoting : std::uint8_t { iqAlways, iqNever, iqWhenNeeded };

// Written on the main thread, read by every writer at every use; each field
// is one atomic value, so a change applies to texts written afterwards.
struct TSQLFormatOptions
{
    std::atomic<std::uint8_t> KeywordCase{0};    // 0 upper case, 1 lower case
    std::atomic<std::uint8_t> FunctionCase{0};   // 0 upper case, 1 lower case
    std::atomic<std::int32_t> IndentSize{2};
    std::atomic<std::int32_t> LineWidth{80};     // longest one-line CREATE INDEX
    std::atomic<TIdentifierQuoting> IdentifierQuoting{iqAlways};
};

extern TSQLFormatOptions SQLFormatOptions;

class TSQLBase;

// Re-indents a text fed piece by piece: every line break outside a quoted
// literal or name becomes CR LF followed by the prefix; a line break at the
// very end adds no empty line. The one routine behind IndentLines and the
// builder's indented scopes.
class TLineIndenter
{
public:
    void Feed(QStringView text, QStringView prefix, QString& out);
    // startPrefix comes before the first character fed from now on.
    void StartLine(const QString& startPrefix)
    {
        FStartPrefix = startPrefix;
        FStartPending = true;
    }
    // A line break (or line start) still waiting for what follows is written now.
    void Flush(QStringView prefix, QString& out);
    bool BreakPending() const { return FBreakPending || FStartPending; }

private:
    char16_t FQuote = 0;
    char16_t FPrev = 0;
    bool FLineComment = false;
    bool FBlockComment = false;
    bool FBreakPending = false;
    bool FAfterCR = false;
    bool FStartPending = false;
    QString FStartPrefix;
};

// Accumulates one text; CurrentCol counts the characters since the last line
// break so that multi-line sub-texts can continue under their first column.
// Made for one text and never shared between writings. Nodes write into the
// builder of their parent (WriteTo); an indented scope re-indents what is
// written inside it once, as it is written, so nesting costs no copying per
// level.
class TSQLBuilder
{
public:
    void Append(QStringView text);
    void AppendKeyword(QStringView text);
    void AppendIdentifier(const QString& name);
    void AppendObject(const QString& name);   // a name that may carry a schema
    int CurrentCol() const { return FIndenter.BreakPending() ? FIndent : FCurrentCol; }
    QString ToString() const { return FStringBuilder; }
    qsizetype Size() const { return FStringBuilder.size(); }

    // A measuring builder: once it holds limit characters it takes no more,
    // and nodes appended then are not even visited, so measuring whether a
    // text reaches a length costs that length, not the whole text.
    void SetLimit(qsizetype limit) { FLimit = limit; }
    bool Limited() const { return FLimit >= 0; }
    bool Full() const { return FLimit >= 0 && FStringBuilder.size() >= FLimit; }

    // A node written in place (nothing for no node).
    void AppendNode(const TSQLBase* node);
    // A node or text continued under the column where it starts (IndentLines
    // with the current column and IndentFirst false).
    void AppendContinued(const TSQLBase* node);
    void AppendContinued(QStringView text);
    // A node or text whose lines after the first are indented by count
    // blanks more than the current lines (IndentLines with IndentFirst
    // false), or whose every line is (indentFirst, at the start of a line).
    void AppendIndented(const TSQLBase* node, int count, bool indentFirst);
    void AppendIndented(QStringView text, int count, bool indentFirst);

    // Only A to Z change case, so whole phrases with blanks and breaks pass.
    static QString GetAsKeyword(QStringView text);
    static QString GetAsFunction(QStringView text);
    static QString GetAsIdentifier(const QString& name);
    static QString GetAsObject(const QString& name);

private:
    // Writes node (or, without one, text) in a scope whose lines start at column.
    // indentFirst puts count blanks before the first line.
    void InScope(int column, int count, bool indentFirst, const TSQLBase* node, QStringView text);
    void Counted(qsizetype from);

    QString FStringBuilder;
    int FCurrentCol = 0;
    bool FIndented = false;  // inside an indented scope
    int FIndent = 0;         // absolute column of the lines of the current scope
    QString FPrefix;         // FIndent blanks
    TLineIndenter FIndenter;
    qsizetype FLimit = -1;
};

bool IsKeyword(QStringView word);
bool IsReservedWord(QStringView word);
// Whether a token may stand as a name (bare, or in one of the four quoting
// forms, a doubled quote of the form's own kind allowed inside).
bool IsValidName(QStringView text);
QString Blanks(int count);
// Every line after the first (or every line) prefixed with count blanks;
// lines joined by CR LF, no break after the last one.
QString IndentLines(const QString& text, int count, bool indentFirst);

// The one redaction every text leaving the program's own bookkeeping goes
// through (events, log lines, error parameters, the SQL log): the KEY value
// of ATTACH and the value of PRAGMA key, rekey, hexkey and hexrekey become
// '***'. Everything else, comments and other literals included, is kept.
QString RedactEncryptionKeys(const QString& sql);

// ---------------------------------------------------------------------------
// Enumerations and the root of the model

enum TSQLToken : std::uint8_t {
    stNone, stUnknown, stIntegerLiteral, stFloatingPointLiteral, stStringLiteral, stBlobLiteral,
    stKeyword, stOperator, stNumber, stCollateOption, stBindParam, stIdentifier, stDot,
    stOpenParen, stCloseParen, stComma, stFunction, stAll
};

enum TSQLCommand : std::uint8_t {
    scUnknown, scAlterTable, scAnalyze, scAttach, scBegin, scCommit, scCreateIndex, scCreateTable,
    scCreateTrigger, scCreateView, scCreateVirtualTable, scDelete, scDetach, scDropIndex,
    scDropTable, scDropTrigger, scDropView, scEnd, scExplain, scInsert, scPragma, scReindex,
    scRelease, scRollback, scSavepoint, scSelect, scUpdate, scVacuum, scWith
};

// What a node is, for the loops that visit every item of a list: reading a
// field costs less than a dynamic_cast, which walks the type information (in
// a checked build through a string comparison of type names) for each item.
enum class TSQLNodeKind : std::uint8_t { Node, Item, List, Expr };

class TSQLBase
{
public:
    TSQLBase() = default;
    explicit TSQLBase(TSQLNodeKind kind) : FNodeKind(kind) {}
    TSQLBase(const TSQLBase&) = delete;
    TSQLBase& operator=(const TSQLBase&) = delete;
    virtual ~TSQLBase() = default;

    QString Text() const { return GetText(); }
    TSQLNodeKind NodeKind() const { return FNodeKind; }
    // Writes the node's text into b (at b's indent); by default its Text.
    // Nodes that nest without bound write themselves in place.
    virtual void WriteTo(TSQLBuilder& b) const { b.Append(GetText()); }

protected:
    // Writes never fail: a missing optional part is left out.
    virtual QString GetText() const = 0;
    // The text of a node that writes itself through WriteTo.
    QString WrittenText() const
    {
        TSQLBuilder b;
        WriteTo(b);
        return b.ToString();
    }

private:
    TSQLNodeKind FNodeKind = TSQLNodeKind::Node;
};

// An owning list of nodes. Changed() runs after every change of the content.
template <class T>
class TSQLObjectList
{
public:
    TSQLObjectList() = default;
    TSQLObjectList(const TSQLObjectList&) = delete;
    TSQLObjectList& operator=(const TSQLObjectList&) = delete;
    virtual ~TSQLObjectList() = default;

    qsizetype Count() const { return qsizetype(FItems.size()); }
    bool IsEmpty() const { return FItems.empty(); }
    T* operator[](qsizetype index) const { return FItems[size_t(index)].get(); }
    T* First() const { return FItems.empty() ? nullptr : FItems.front().get(); }
    void Reserve(qsizetype count) { FItems.reserve(size_t(count)); }

    template <class U>
    U* Add(std::unique_ptr<U> item)
    {
        U* result = item.get();
        FItems.push_back(std::move(item));
        Changed();
        return result;
    }
    template <class U>
    U* Insert(qsizetype index, std::unique_ptr<U> item)
    {
        U* result = item.get();
        FItems.insert(FItems.begin() + index, std::move(item));
        Changed();
        return result;
    }
    void Delete(qsizetype index)
    {
        FItems.erase(FItems.begin() + index);
        Changed();
    }
    // Takes the item out; the caller owns it afterwards.
    std::unique_ptr<T> Extract(qsizetype index)
    {
        std::unique_ptr<T> result = std::move(FItems[size_t(index)]);
        FItems.erase(FItems.begin() + index);
        Changed();
        return result;
    }
    void Clear()
    {
        FItems.clear();
        Changed();
    }
    // The whole content at once, for moving many items without shifting.
    std::vector<std::unique_ptr<T>> TakeAll()
    {
        std::vector<std::unique_ptr<T>> result = std::move(FItems);
        FItems.clear();
        Changed();
        return result;
    }
    void Assign(std::vector<std::unique_ptr<T>> items)
    {
        FItems = std::move(items);
        Changed();
    }

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

protected:
    virtual void Changed() {}

private:
    std::vector<std::unique_ptr<T>> FItems;
};

class TSQLStmt;
class TExpr;

// Items of an expression or window definition: tokens and whole nodes. Its
// text puts every AND and OR on a new line once the one-line text reaches 60.
class TSQLBaseItemList : public TSQLObjectList<TSQLBase>
{
public:
    QString Text() const;
    QString WriteItems(bool breakLines) const;
    // Writes the items in place (the form Text chooses).
    void WriteTo(TSQLBuilder& b) const;

private:
    void Join(TSQLBuilder& b, bool breakLines) const;
};

class TSQLStmtList : public TSQLObjectList<TSQLStmt>
{
public:
    QString Text() const;   // every statement followed by ";" and a line break
    void SetOnChanged(std::function<void()> handler) { FOnChanged = std::move(handler); }

protected:
    void Changed() override
    {
        if (FOnChanged)
            FOnChanged();
    }

private:
    std::function<void()> FOnChanged;
};

using TExprList = TSQLObjectList<TExpr>;

// Plain read-write properties: a field F<Name>, a getter <Name> and a setter
// Set<Name>. Node properties own the node; the setter frees the previous one.
#define ZEL_SQL_FIELD(Type, Name)                                   \
private:                                                            \
    Type F##Name{};                                                 \
                                                                    \
public:                                                             \
    const Type& Name() const { return F##Name; }                    \
    void Set##Name(const Type& value) { F##Name = value; }

#define ZEL_SQL_NODE(Type, Name)                                    \
private:                                                            \
    std::unique_ptr<Type> F##Name;                                  \
                                                                    \
public:                                                             \
    Type* Name() const { return F##Name.get(); }                    \
    void Set##Name(std::unique_ptr<Type> value) { F##Name = std::move(value); } \
    std::unique_ptr<Type> Take##Name() { return std::move(F##Name); }

// A node that writes itself into its parent's builder; its Text is what
// WriteTo writes into a builder of its own.
#define ZEL_SQL_WRITES_IN_PLACE                                     \
public:                                                             \
    void WriteTo(TSQLBuilder& b) const override;                    \
                                                                    \
protected:                                                          \
    QString GetText() const override { return WrittenText(); }

#define ZEL_SQL_LIST(Type, Name)                                    \
private:                                                            \
    Type F##Name;                                                   \
                                                                    \
public:                                                             \
    Type& Name() { return F##Name; }                                \
    const Type& Name() const { return F##Name; }

// ---------------------------------------------------------------------------
// Tokens, expressions, window definitions and RAISE

class TSQLItem : public TSQLBase
{
public:
    TSQLItem(TSQLToken token, const QString& value)
        : TSQLBase(TSQLNodeKind::Item), FSQLToken(token), FValue(value) {}
    ZEL_SQL_FIELD(TSQLToken, SQLToken)
    ZEL_SQL_FIELD(QString, Value)
protected:
    QString GetText() const override;
};

class TSQLList : public TSQLBase
{
public:
    TSQLList() : TSQLBase(TSQLNodeKind::List) {}
    ~TSQLList() override;
    TSQLBaseItemList& Items() { return FItems; }
    const TSQLBaseItemList& Items() const { return FItems; }
    TSQLItem* Add(TSQLToken token, const QString& value);
    void WriteTo(TSQLBuilder& b) const override;

protected:
    explicit TSQLList(TSQLNodeKind kind) : TSQLBase(kind) {}
    QString GetText() const override { return WrittenText(); }
    // Writing an expression moves the items of nested expressions into it
    // once (its text is the same either way), so the list is open to writers.
    mutable TSQLBaseItemList FItems;
};

class TExpr : public TSQLList
{
public:
    TExpr() : TSQLList(TSQLNodeKind::Expr) {}
    // Parses the text into items through the installed statement parser;
    // a text that gives no single expression is kept as raw text.
    void SetText(const QString& text);
    void WriteTo(TSQLBuilder& b) const override;
    ZEL_SQL_FIELD(QString, RawText)

private:
    void FlattenItems() const;
    static void MoveFlat(TSQLBaseItemList& from, std::vector<std::unique_ptr<TSQLBase>>& to);
};

class TWindowDefn : public TSQLList
{
    ZEL_SQL_FIELD(QString, Name)
};

// The node as a token, list (expressions and window definitions included) or
// expression; null when it is none.
inline const TSQLItem* AsSQLItem(const TSQLBase* node)
{
    return node && node->NodeKind() == TSQLNodeKind::Item ? static_cast<const TSQLItem*>(node) : nullptr;
}
inline TSQLList* AsSQLList(TSQLBase* node)
{
    const bool list = node && (node->NodeKind() == TSQLNodeKind::List || node->NodeKind() == TSQLNodeKind::Expr);
    return list ? static_cast<TSQLList*>(node) : nullptr;
}
inline TExpr* AsExpr(TSQLBase* node)
{
    return node && node->NodeKind() == TSQLNodeKind::Expr ? static_cast<TExpr*>(node) : nullptr;
}
inline const TExpr* AsExpr(const TSQLBase* node)
{
    return node && node->NodeKind() == TSQLNodeKind::Expr ? static_cast<const TExpr*>(node) : nullptr;
}

class TRaise : public TSQLBase
{
    ZEL_SQL_FIELD(QString, RaiseKind)
    ZEL_SQL_FIELD(QString, ErrorMessage)
protected:
    QString GetText() const override;
};

class TSQLStmt : public TSQLBase
{
public:
    explicit TSQLStmt(TSQLCommand command) : FSQLCommand(command) {}
    ZEL_SQL_FIELD(TSQLCommand, SQLCommand)
};

// The seam to the grammar parser: it installs this at its unit start, and the
// text setters of expressions and trigger bodies parse through it. It answers
// false when the text does not parse.
using TSQLTextParser = bool (*)(const QString& sql, std::vector<std::unique_ptr<TSQLStmt>>& statements);
void SetSQLTextParser(TSQLTextParser parser);
TSQLTextParser SQLTextParser();

// ---------------------------------------------------------------------------
// Queries

class TSelectCore;
class TJoinSource;

class TResultColumn : public TSQLBase
{
    ZEL_SQL_FIELD(bool, All)
    ZEL_SQL_NODE(TExpr, Expr)
    ZEL_SQL_FIELD(QString, DatabaseName)
    ZEL_SQL_FIELD(QString, TableName)
    ZEL_SQL_FIELD(QString, ColumnName)
    ZEL_SQL_FIELD(QString, ColumnAlias)
    ZEL_SQL_FIELD(bool, UseAs)
ZEL_SQL_WRITES_IN_PLACE
};

class TJoinConstraint : public TSQLBase
{
    ZEL_SQL_LIST(QStringList, Columns)
    ZEL_SQL_NODE(TExpr, Expr)
    ZEL_SQL_FIELD(QString, Kind)
ZEL_SQL_WRITES_IN_PLACE
};

class TSingleSource : public TSQLBase
{
};

class TJoinItem : public TSQLBase
{
public:
    TJoinItem() = default;
    TJoinItem(const QString& joinOp, std::unique_ptr<TSingleSource> source,
              std::unique_ptr<TJoinConstraint> constraint);
    ZEL_SQL_FIELD(QString, JoinOp)
    ZEL_SQL_NODE(TJoinConstraint, JoinConstraint)
    ZEL_SQL_NODE(TSingleSource, SingleSource)
ZEL_SQL_WRITES_IN_PLACE
};

class TJoinSource : public TSQLBase
{
    ZEL_SQL_LIST(TSQLObjectList<TJoinItem>, Joins)
    ZEL_SQL_NODE(TSingleSource, SingleSource)
ZEL_SQL_WRITES_IN_PLACE
};

class TSingleSourceTable : public TSingleSource
{
    ZEL_SQL_FIELD(QString, TableName)
    ZEL_SQL_FIELD(QString, DatabaseName)
    ZEL_SQL_FIELD(QString, TableAlias)
    ZEL_SQL_FIELD(QString, IndexedBy)
    ZEL_SQL_FIELD(bool, NotIndexed)
    ZEL_SQL_FIELD(bool, UseAs)
protected:
    QString GetText() const override;
};

class TSingleSourceSelect : public TSingleSource
{
    ZEL_SQL_NODE(TJoinSource, JoinSource)
    ZEL_SQL_NODE(TSQLStmt, SelectStmt)
    ZEL_SQL_FIELD(QString, SelectAlias)
    ZEL_SQL_FIELD(bool, UseAs)
ZEL_SQL_WRITES_IN_PLACE
};

class TSingleSourceJoin : public TSingleSource
{
    ZEL_SQL_NODE(TJoinSource, JoinSource)
ZEL_SQL_WRITES_IN_PLACE
};

class TSingleSourceFunction : public TSingleSource
{
    ZEL_SQL_NODE(TExpr, Expr)
    ZEL_SQL_FIELD(QString, DatabaseName)
    ZEL_SQL_FIELD(QString, FunctionAlias)
    ZEL_SQL_FIELD(bool, UseAs)
protected:
    QString GetText() const override;
};

class TOrderingTerm : public TSQLBase
{
    ZEL_SQL_NODE(TExpr, Expr)
    ZEL_SQL_FIELD(QString, Collate)
    ZEL_SQL_FIELD(QString, OrderDir)
    ZEL_SQL_FIELD(QString, NullsOrder)
protected:
    QString GetText() const override;
};

class TSelectCore : public TSQLBase
{
    ZEL_SQL_FIELD(bool, Distinct)
    ZEL_SQL_FIELD(bool, All)
    ZEL_SQL_LIST(TSQLObjectList<TResultColumn>, Columns)
    ZEL_SQL_NODE(TJoinSource, JoinSource)
    ZEL_SQL_NODE(TExpr, Where)
    ZEL_SQL_LIST(TExprList, GroupByTerms)
    ZEL_SQL_NODE(TExpr, Having)
    ZEL_SQL_LIST(TSQLObjectList<TExprList>, Values)
    ZEL_SQL_LIST(TSQLObjectList<TWindowDefn>, WindowDefns)
ZEL_SQL_WRITES_IN_PLACE
};

class TCompoundSelectCore : public TSQLBase
{
public:
    TCompoundSelectCore() = default;
    TCompoundSelectCore(const QString& compoundOperator, std::unique_ptr<TSelectCore> core);
    ZEL_SQL_FIELD(QString, CompoundOperator)
    ZEL_SQL_NODE(TSelectCore, SelectCore)
ZEL_SQL_WRITES_IN_PLACE
};

class TSelectStmt : public TSQLStmt
{
public:
    TSelectStmt() : TSQLStmt(scSelect) {}
    ZEL_SQL_NODE(TSelectCore, SelectCore)
    ZEL_SQL_LIST(TSQLObjectList<TCompoundSelectCore>, CompoundSelectCores)
    ZEL_SQL_LIST(TSQLObjectList<TOrderingTerm>, OrderingTerms)
    ZEL_SQL_NODE(TExpr, LimitExpr)
    ZEL_SQL_FIELD(QString, Limit)
    ZEL_SQL_FIELD(QString, Offset)
    ZEL_SQL_NODE(TExpr, OffsetExpr)
ZEL_SQL_WRITES_IN_PLACE
};

class TCteTableName : public TSQLBase
{
    ZEL_SQL_FIELD(QString, TableName)
    ZEL_SQL_LIST(QStringList, Columns)
protected:
    QString GetText() const override;
};

class TCte : public TSQLBase
{
    ZEL_SQL_NODE(TSQLStmt, SelectStmt)
    ZEL_SQL_NODE(TCteTableName, CteTableName)
    ZEL_SQL_FIELD(bool, Materialized)
    ZEL_SQL_FIELD(bool, NotMaterialized)
ZEL_SQL_WRITES_IN_PLACE
};

class TWithStmt : public TSQLStmt
{
public:
    TWithStmt() : TSQLStmt(scWith) {}
    ZEL_SQL_FIELD(bool, Recursive)
    ZEL_SQL_LIST(TSQLObjectList<TCte>, Ctes)
    ZEL_SQL_NODE(TSQLStmt, MainStmt)
ZEL_SQL_WRITES_IN_PLACE
};

// ---------------------------------------------------------------------------
// Table definitions (declared before INSERT, whose upsert target uses TIndexColumn)

class TIndexColumn : public TSQLBase
{
public:
    TIndexColumn() = default;
    TIndexColumn(std::unique_ptr<TExpr> expr, const QString& columnName, const QString& collation,
                 const QString& orderDir);
    // A copy; an expression is copied by giving a new one the source's text.
    explicit TIndexColumn(const TIndexColumn& source);

    ZEL_SQL_FIELD(QString, Collation)
    ZEL_SQL_FIELD(QString, OrderDir)
    ZEL_SQL_FIELD(QString, ColumnName)
    TExpr* Expr() const { return FExpr.get(); }
    QString ExprText() const;
    void SetExprText(const QString& text);

protected:
    QString GetText() const override;

private:
    std::unique_ptr<TExpr> FExpr;
};

using TIndexColumnList = TSQLObjectList<TIndexColumn>;

class TConstraint : public TSQLBase
{
public:
    explicit TConstraint(const QString& constraintName = QString()) : FConstraintName(constraintName) {}
    ZEL_SQL_FIELD(QString, ConstraintName)
protected:
    QString GetText() const override;   // the CONSTRAINT prefix, or empty
    QString NamedPrefix() const;        // the prefix and its blank, or empty
};

class TCheckConstraint : public TConstraint
{
public:
    using TConstraint::TConstraint;
    ZEL_SQL_NODE(TExpr, Expr)
    ZEL_SQL_FIELD(QString, ExprText)
    ZEL_SQL_FIELD(QString, ConflictClause)
protected:
    QString GetText() const override;
};

enum TForeignKeyWhen : std::uint8_t { fkwUnknown, fkwOnDelete, fkwOnUpdate };

struct TForeignKeyRule
{
    TForeignKeyWhen When = fkwUnknown;
    QString Action;
    QString MatchIdentifier;
};

class TForeignKeyClause : public TSQLBase
{
public:
    void ProcessRule(const TForeignKeyRule& rule);
    ZEL_SQL_LIST(QStringList, ParentColumns)
    ZEL_SQL_FIELD(QString, ParentTable)
    ZEL_SQL_FIELD(QString, Deferrable)
    ZEL_SQL_FIELD(QString, Initially)
    ZEL_SQL_FIELD(QString, MatchIdentifier)
    ZEL_SQL_FIELD(QString, OnUpdateAction)
    ZEL_SQL_FIELD(QString, OnDeleteAction)
protected:
    QString GetText() const override;
};

class TForeignKeyConstraint : public TConstraint
{
public:
    using TConstraint::TConstraint;
    ZEL_SQL_NODE(TForeignKeyClause, ForeignKeyClause)
};

class TForeignKeyColumnConstraint : public TForeignKeyConstraint
{
public:
    using TForeignKeyConstraint::TForeignKeyConstraint;
protected:
    QString GetText() const override;
};

class TForeignKeyTableConstraint : public TForeignKeyConstraint
{
public:
    using TForeignKeyConstraint::TForeignKeyConstraint;
    ZEL_SQL_LIST(QStringList, Columns)
protected:
    QString GetText() const override;
};

class TUniqueTableConstraint : public TConstraint
{
public:
    using TConstraint::TConstraint;
    ZEL_SQL_LIST(TIndexColumnList, Columns)
    ZEL_SQL_FIELD(QString, ConflictClause)
protected:
    QString GetText() const override;
};

class TTypeName : public TSQLBase
{
public:
    QString Name() const;   // the words joined by blanks, without arguments
    ZEL_SQL_LIST(QStringList, Names)
    ZEL_SQL_FIELD(QString, Precision)
    ZEL_SQL_FIELD(QString, Size)
    ZEL_SQL_FIELD(QString, Scale)
protected:
    QString GetText() const override;
};

class TColumnDef : public TSQLBase
{
    ZEL_SQL_FIELD(QString, ColumnName)
    ZEL_SQL_LIST(TTypeName, TypeName)
    ZEL_SQL_FIELD(bool, PrimaryKey)
    ZEL_SQL_FIELD(QString, PrimaryKeyConflictClause)
    ZEL_SQL_FIELD(QString, PrimaryKeyConstraintName)
    ZEL_SQL_FIELD(bool, PrimaryKeyAutoincrement)
    ZEL_SQL_FIELD(QString, PrimaryKeyOrderDir)
    ZEL_SQL_FIELD(bool, Null)
    ZEL_SQL_FIELD(bool, NotNull)
    ZEL_SQL_FIELD(QString, NotNullConflictClause)
    ZEL_SQL_FIELD(QString, NotNullConstraintName)
    ZEL_SQL_FIELD(bool, Unique)
    ZEL_SQL_FIELD(QString, UniqueConflictClause)
    ZEL_SQL_FIELD(QString, UniqueConstraintName)
    ZEL_SQL_FIELD(QString, CollateValue)
    ZEL_SQL_FIELD(QString, CollateConstraintName)
    // The default as text, or a bool for TRUE and FALSE; invalid when none.
    ZEL_SQL_FIELD(QVariant, DefaultValue)
    ZEL_SQL_FIELD(QString, DefaultConstraintName)
    ZEL_SQL_LIST(TSQLObjectList<TForeignKeyColumnConstraint>, ForeignKeys)
    ZEL_SQL_LIST(TSQLObjectList<TCheckConstraint>, CheckConstraints)
    ZEL_SQL_FIELD(QString, GeneratedConstraintName)
    ZEL_SQL_FIELD(QString, GeneratedStorage)
    ZEL_SQL_FIELD(QString, GeneratedExpr)
protected:
    QString GetText() const override;
};

// The default as written after DEFAULT: an expression that is not a number,
// a quoted literal or already wholly parenthesised gets parentheses.
QString FormatDefaultValue(const QString& text);

class TCreateTableStmt : public TSQLStmt
{
public:
    TCreateTableStmt() : TSQLStmt(scCreateTable) {}
    ZEL_SQL_FIELD(bool, Temp)
    ZEL_SQL_FIELD(bool, Temporary)
    ZEL_SQL_FIELD(bool, IfNotExists)
    ZEL_SQL_FIELD(QString, TableName)
    ZEL_SQL_FIELD(QString, DatabaseName)
    ZEL_SQL_NODE(TSQLStmt, AsSelectStmt)
    ZEL_SQL_LIST(TSQLObjectList<TColumnDef>, ColumnDefs)
    ZEL_SQL_LIST(TSQLObjectList<TCheckConstraint>, CheckConstraints)
    ZEL_SQL_LIST(TSQLObjectList<TUniqueTableConstraint>, UniqueConstraints)
    ZEL_SQL_LIST(TSQLObjectList<TForeignKeyTableConstraint>, ForeignKeys)
    ZEL_SQL_FIELD(QString, PrimaryKeyConflictClause)
    ZEL_SQL_FIELD(QString, PrimaryKeyConstraintName)
    ZEL_SQL_LIST(TIndexColumnList, PrimaryKeyColumns)
    ZEL_SQL_FIELD(bool, PrimaryKeyAutoincrement)
    ZEL_SQL_FIELD(bool, WithoutRowid)
    ZEL_SQL_FIELD(bool, Strict)
protected:
    QString GetText() const override;
};

class TAlterTableStmt : public TSQLStmt
{
public:
    TAlterTableStmt() : TSQLStmt(scAlterTable) {}
    ZEL_SQL_NODE(TColumnDef, ColumnDef)
    ZEL_SQL_FIELD(QString, TableName)
    ZEL_SQL_FIELD(QString, DatabaseName)
    ZEL_SQL_FIELD(QString, NewTableName)
    ZEL_SQL_FIELD(QString, OldColumnName)
    ZEL_SQL_FIELD(QString, NewColumnName)
    ZEL_SQL_FIELD(bool, UseColumn)
    ZEL_SQL_FIELD(bool, IsRename)
    ZEL_SQL_FIELD(bool, IsDropColumn)
    ZEL_SQL_FIELD(bool, IsAddColumn)
    ZEL_SQL_FIELD(bool, IsAddConstraint)
    ZEL_SQL_NODE(TCheckConstraint, AddCheckConstraint)
    ZEL_SQL_FIELD(QString, ColumnName)
    ZEL_SQL_FIELD(bool, IsDropConstraint)
    ZEL_SQL_FIELD(QString, ConstraintName)
    ZEL_SQL_FIELD(bool, IsSetNotNull)
    ZEL_SQL_FIELD(bool, IsDropNotNull)
    ZEL_SQL_FIELD(QString, NotNullConflictClause)
protected:
    QString GetText() const override;
};

// ---------------------------------------------------------------------------
// INSERT, UPDATE and DELETE

class TQualifiedTableName : public TSQLBase
{
    ZEL_SQL_FIELD(QString, TableName)
    ZEL_SQL_FIELD(QString, DatabaseName)
    ZEL_SQL_FIELD(QString, IndexedBy)
    ZEL_SQL_FIELD(bool, NotIndexed)
    ZEL_SQL_FIELD(QString, Alias)
protected:
    QString GetText() const override;
};

class TReturningTerm : public TSQLBase
{
    ZEL_SQL_NODE(TExpr, Expr)
    ZEL_SQL_FIELD(bool, All)
    ZEL_SQL_FIELD(bool, UseAs)
    ZEL_SQL_FIELD(QString, ColumnAlias)
protected:
    QString GetText() const override;
};

class TReturningClause : public TSQLBase
{
    ZEL_SQL_LIST(TSQLObjectList<TReturningTerm>, ReturningTerms)
protected:
    QString GetText() const override;
};

class TUpdateItem : public TSQLBase
{
    ZEL_SQL_LIST(QStringList, Columns)
    ZEL_SQL_LIST(TExprList, Values)
    ZEL_SQL_FIELD(bool, UseColumnList)
protected:
    // The form without column list needs exactly one column; any other
    // number raises EAssertionFailed rather than write a wrong assignment.
    QString GetText() const override;
};

using TUpdateItemList = TSQLObjectList<TUpdateItem>;

class TUpsertClause : public TSQLBase
{
    ZEL_SQL_NODE(TIndexColumnList, IndexedColumns)
    ZEL_SQL_NODE(TExpr, ConflictWhereExpr)
    ZEL_SQL_FIELD(bool, Nothing)
    ZEL_SQL_NODE(TUpdateItemList, UpdateList)
    ZEL_SQL_NODE(TExpr, UpdateWhereExpr)
protected:
    QString GetText() const override;
};

class TInsertStmt : public TSQLStmt
{
public:
    TInsertStmt() : TSQLStmt(scInsert) { SetInsertKind(QStringLiteral("INSERT")); }
    ZEL_SQL_LIST(QStringList, Columns)
    ZEL_SQL_FIELD(QString, DatabaseName)
    ZEL_SQL_FIELD(QString, TableName)
    ZEL_SQL_FIELD(QString, InsertKind)
    ZEL_SQL_FIELD(bool, DefaultValues)
    ZEL_SQL_NODE(TSQLStmt, SelectStmt)
    ZEL_SQL_FIELD(QString, Alias)
    ZEL_SQL_NODE(TReturningClause, ReturningClause)
    ZEL_SQL_LIST(TSQLObjectList<TUpsertClause>, UpsertClauses)
protected:
    QString GetText() const override;
};

class TUpdateStmt : public TSQLStmt
{
public:
    TUpdateStmt() : TSQLStmt(scUpdate) { SetUpdateKind(QStringLiteral("UPDATE")); }
    ZEL_SQL_LIST(TUpdateItemList, UpdateList)
    ZEL_SQL_NODE(TQualifiedTableName, QualifiedTableName)
    ZEL_SQL_NODE(TExpr, WhereExpression)
    ZEL_SQL_FIELD(QString, UpdateKind)
    ZEL_SQL_LIST(TSQLObjectList<TOrderingTerm>, OrderingTerms)
    ZEL_SQL_NODE(TExpr, OffsetExpr)
    ZEL_SQL_FIELD(QString, Limit)
    ZEL_SQL_NODE(TExpr, LimitExpr)
    ZEL_SQL_FIELD(QString, Offset)
    ZEL_SQL_FIELD(bool, UseColumnList)
    ZEL_SQL_NODE(TJoinSource, JoinSource)
    ZEL_SQL_NODE(TReturningClause, ReturningClause)
protected:
    QString GetText() const override;
};

class TDeleteStmt : public TSQLStmt
{
public:
    TDeleteStmt() : TSQLStmt(scDelete) {}
    ZEL_SQL_NODE(TQualifiedTableName, QualifiedTableName)
    ZEL_SQL_NODE(TExpr, WhereExpression)
    ZEL_SQL_LIST(TSQLObjectList<TOrderingTerm>, OrderingTerms)
    ZEL_SQL_NODE(TExpr, OffsetExpr)
    ZEL_SQL_FIELD(QString, Limit)
    ZEL_SQL_NODE(TExpr, LimitExpr)
    ZEL_SQL_FIELD(QString, Offset)
    ZEL_SQL_NODE(TReturningClause, ReturningClause)
protected:
    QString GetText() const override;
};

// ---------------------------------------------------------------------------
// Index, view, trigger, virtual table and DROP

class TCreateIndexStmt : public TSQLStmt
{
public:
    TCreateIndexStmt();
    ZEL_SQL_LIST(TIndexColumnList, Columns)
    ZEL_SQL_FIELD(QString, TableName)
    ZEL_SQL_FIELD(QString, IndexName)
    ZEL_SQL_FIELD(QString, DatabaseName)
    ZEL_SQL_FIELD(bool, IfNotExists)
    ZEL_SQL_FIELD(bool, Unique)
    ZEL_SQL_NODE(TExpr, Where)
protected:
    QString GetText() const override;

private:
    QString Write(bool multiLine, const QString& where) const;
};

class TCreateVirtualTableStmt : public TSQLStmt
{
public:
    TCreateVirtualTableStmt() : TSQLStmt(scCreateVirtualTable) {}
    ZEL_SQL_LIST(QStringList, Arguments)
    ZEL_SQL_FIELD(QString, TableName)
    ZEL_SQL_FIELD(QString, ModuleName)
    ZEL_SQL_FIELD(QString, DatabaseName)
    ZEL_SQL_FIELD(bool, IfNotExists)
protected:
    QString GetText() const override;
};

class TCreateViewStmt : public TSQLStmt
{
public:
    TCreateViewStmt();
    ZEL_SQL_FIELD(bool, Temporary)
    ZEL_SQL_FIELD(bool, Temp)
    ZEL_SQL_FIELD(bool, IfNotExists)
    ZEL_SQL_FIELD(QString, ViewName)
    ZEL_SQL_FIELD(QString, DatabaseName)
    ZEL_SQL_FIELD(QStringList, Columns)

    TSQLStmt* SelectStmt() const { return FSelectStmt.get(); }
    // The query as a node clears the query text, and the other way round.
    void SetSelectStmt(std::unique_ptr<TSQLStmt> value);
    const QString& SelectSQL() const { return FSelectSQL; }
    void SetSelectSQL(const QString& value);

protected:
    QString GetText() const override;

private:
    std::unique_ptr<TSQLStmt> FSelectStmt;
    QString FSelectSQL;
};

class TCreateTriggerStmt : public TSQLStmt
{
public:
    TCreateTriggerStmt();
    ZEL_SQL_FIELD(bool, Temporary)
    ZEL_SQL_FIELD(bool, Temp)
    ZEL_SQL_FIELD(bool, IfNotExists)
    ZEL_SQL_FIELD(QString, TableName)
    ZEL_SQL_FIELD(QString, DatabaseName)
    ZEL_SQL_FIELD(QString, WhenClause)
    ZEL_SQL_FIELD(QString, DatabaseEvent)
    ZEL_SQL_FIELD(QString, TriggerName)
    ZEL_SQL_NODE(TExpr, WhenExpression)
    ZEL_SQL_LIST(QStringList, Columns)
    ZEL_SQL_FIELD(QString, TriggerAction)

    // Any change of the body's statements clears the body text.
    TSQLStmtList& Statements() { return FStatements; }
    const TSQLStmtList& Statements() const { return FStatements; }
    // The statements, each ended by ";" and a line break, or the body text
    // (kept when it did not parse) followed by a line break.
    QString TriggerBody() const;
    void SetTriggerBody(const QString& text);
    bool HasValidBody() const { return !FStatements.IsEmpty(); }

protected:
    QString GetText() const override;

private:
    TSQLStmtList FStatements;
    QString FTriggerBody;
};

class TDropStmt : public TSQLStmt
{
public:
    ZEL_SQL_FIELD(QString, DatabaseName)
    ZEL_SQL_FIELD(bool, IfExists)

protected:
    TDropStmt(TSQLCommand command, const char* keywordText)
        : TSQLStmt(command), FKeywordText(keywordText) {}
    QString Write(const QString& name) const;

private:
    const char* FKeywordText;
};

class TDropIndexStmt : public TDropStmt
{
public:
    TDropIndexStmt() : TDropStmt(scDropIndex, "DROP INDEX ") {}
    ZEL_SQL_FIELD(QString, IndexName)
protected:
    QString GetText() const override { return Write(FIndexName); }
};

class TDropTableStmt : public TDropStmt
{
public:
    TDropTableStmt() : TDropStmt(scDropTable, "DROP TABLE ") {}
    ZEL_SQL_FIELD(QString, TableName)
protected:
    QString GetText() const override { return Write(FTableName); }
};

class TDropTriggerStmt : public TDropStmt
{
public:
    TDropTriggerStmt() : TDropStmt(scDropTrigger, "DROP TRIGGER ") {}
    ZEL_SQL_FIELD(QString, TriggerName)
protected:
    QString GetText() const override { return Write(FTriggerName); }
};

class TDropViewStmt : public TDropStmt
{
public:
    TDropViewStmt() : TDropStmt(scDropView, "DROP VIEW ") {}
    ZEL_SQL_FIELD(QString, ViewName)
protected:
    QString GetText() const override { return Write(FViewName); }
};

// ---------------------------------------------------------------------------
// Transaction, connection and maintenance statements

class TBeginStmt : public TSQLStmt
{
public:
    TBeginStmt() : TSQLStmt(scBegin) {}
    ZEL_SQL_FIELD(QString, TransactionKind)
    ZEL_SQL_FIELD(bool, FullForm)
protected:
    QString GetText() const override;
};

class TCommitStmt : public TSQLStmt
{
public:
    TCommitStmt() : TSQLStmt(scCommit) {}
    ZEL_SQL_FIELD(bool, FullForm)
protected:
    QString GetText() const override;
};

class TRollbackStmt : public TSQLStmt
{
public:
    TRollbackStmt() : TSQLStmt(scRollback) {}
    ZEL_SQL_FIELD(QString, SavepointName)
    ZEL_SQL_FIELD(bool, FullSavepoint)
    ZEL_SQL_FIELD(bool, FullForm)
protected:
    QString GetText() const override;
};

class TSavepointStmt : public TSQLStmt
{
public:
    TSavepointStmt() : TSQLStmt(scSavepoint) {}
    ZEL_SQL_FIELD(QString, SavepointName)
protected:
    QString GetText() const override;
};

class TReleaseStmt : public TSQLStmt
{
public:
    TReleaseStmt() : TSQLStmt(scRelease) {}
    ZEL_SQL_FIELD(QString, SavepointName)
    ZEL_SQL_FIELD(bool, FullForm)
protected:
    QString GetText() const override;
};

class TAttachStmt : public TSQLStmt
{
public:
    TAttachStmt() : TSQLStmt(scAttach) {}
    ZEL_SQL_FIELD(QString, DatabaseName)
    ZEL_SQL_FIELD(QString, FileName)
    ZEL_SQL_FIELD(bool, FullForm)
    const QByteArray& EncryptionKey() const { return FEncryptionKey; }
    void SetEncryptionKey(const QByteArray& value) { FEncryptionKey = value; }
    // The key from SQL text: a blob literal gives its bytes, a quoted string
    // the UTF-8 bytes of its content, any other text its own UTF-8 bytes.
    void SetEncryptionKey(const QString& text);

protected:
    QString GetText() const override;

private:
    QByteArray FEncryptionKey;
};

class TDetachStmt : public TSQLStmt
{
public:
    TDetachStmt() : TSQLStmt(scDetach) {}
    ZEL_SQL_FIELD(QString, DatabaseName)
    ZEL_SQL_FIELD(bool, FullForm)
protected:
    QString GetText() const override;
};

class TAnalyzeStmt : public TSQLStmt
{
public:
    TAnalyzeStmt() : TSQLStmt(scAnalyze) {}
    ZEL_SQL_FIELD(QString, DatabaseName)
    ZEL_SQL_FIELD(QString, TableName)
protected:
    QString GetText() const override;
};

class TVacuumStmt : public TSQLStmt
{
public:
    TVacuumStmt() : TSQLStmt(scVacuum) {}
    ZEL_SQL_FIELD(QString, SchemaName)
    ZEL_SQL_FIELD(QString, FileName)
protected:
    QString GetText() const override;
};

class TReindexStmt : public TSQLStmt
{
public:
    TReindexStmt() : TSQLStmt(scReindex) {}
    ZEL_SQL_FIELD(QString, DatabaseName)
    ZEL_SQL_FIELD(QString, ObjectName)
    ZEL_SQL_FIELD(bool, Expressions)
protected:
    QString GetText() const override;
};

class TPragmaStmt : public TSQLStmt
{
public:
    TPragmaStmt() : TSQLStmt(scPragma) {}
    ZEL_SQL_FIELD(QString, DatabaseName)
    ZEL_SQL_FIELD(QString, PragmaName)
    ZEL_SQL_FIELD(QString, Value)
    ZEL_SQL_FIELD(bool, UseParen)
protected:
    QString GetText() const override;
};

class TExplainStmt : public TSQLStmt
{
public:
    TExplainStmt() : TSQLStmt(scExplain) {}
    ZEL_SQL_NODE(TSQLStmt, Statement)
    ZEL_SQL_FIELD(bool, QueryPlan)
protected:
    QString GetText() const override;
};

#undef ZEL_SQL_FIELD
#undef ZEL_SQL_NODE
#undef ZEL_SQL_LIST
