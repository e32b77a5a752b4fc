#pragma once
// The SQL scanner behind every code editor: eleven dialects' word lists and
// character rules, one token at a time over a line of UTF-8 bytes, with the
// range state (an open block comment or string) carried from one line to
// the next. Letter case does not matter: words are looked up lower-cased
// (A to Z only); a character outside ASCII is one unknown token of all its
// bytes. The attributes are plain data (Zel.UI.SyntaxHighlighters); the
// editor's lexer (Zel.SynHighlighterSQL.Vcl) paints each token kind with its
// attribute. Main thread.

#include "Zel.UI.SyntaxHighlighters.h"

#include <QtCore/QByteArrayView>
#include <QtCore/QObject>

#include <string>
#include <string_view>
#include <unordered_map>

namespace ZelSynHighlighterSQL {
Q_NAMESPACE

// The ordinal is the token kind (and the lexer's style number).
enum TtkTokenKind {
    tkComment, tkDatatype, tkDefaultPackage, tkException, tkFunction, tkIdentifier, tkKey, tkNull,
    tkNumber, tkSpace, tkPLSQL, tkSQLPlus, tkString, tkSymbol, tkTableName, tkUnknown, tkVariable,
    tkConditionalComment, tkDelimitedIdentifier,
};
Q_ENUM_NS(TtkTokenKind)

enum TRangeState { rsUnknown, rsComment, rsString, rsConditionalComment };
Q_ENUM_NS(TRangeState)

enum TSQLDialect {
    sqlStandard, sqlInterbase6, sqlMSSQL7, sqlMySQL, sqlOracle, sqlSybase, sqlIngres, sqlMSSQL2K,
    sqlPostgres, sqlNexus, sqlSQLite,
};
Q_ENUM_NS(TSQLDialect)

} // namespace ZelSynHighlighterSQL

using ZelSynHighlighterSQL::TRangeState;
using ZelSynHighlighterSQL::TSQLDialect;
using ZelSynHighlighterSQL::TtkTokenKind;
using enum ZelSynHighlighterSQL::TtkTokenKind;
using enum ZelSynHighlighterSQL::TRangeState;
using enum ZelSynHighlighterSQL::TSQLDialect;

constexpr int kSQLTokenKindCount = int(tkDelimitedIdentifier) + 1;

class TZelSynSQLSyn : public TSynCustomHighlighter
{
    Q_OBJECT
    Q_PROPERTY(TSynHighlighterAttributes* CommentAttri READ GetCommentAttri WRITE SetCommentAttri)
    Q_PROPERTY(TSynHighlighterAttributes* ConditionalCommentAttri READ GetConditionalCommentAttri WRITE SetConditionalCommentAttri)
    Q_PROPERTY(TSynHighlighterAttributes* DataTypeAttri READ GetDataTypeAttri WRITE SetDataTypeAttri)
    Q_PROPERTY(TSynHighlighterAttributes* DefaultPackageAttri READ GetDefaultPackageAttri WRITE SetDefaultPackageAttri)
    Q_PROPERTY(TSynHighlighterAttributes* DelimitedIdentifierAttri READ GetDelimitedIdentifierAttri WRITE SetDelimitedIdentifierAttri)
    Q_PROPERTY(TSynHighlighterAttributes* ExceptionAttri READ GetExceptionAttri WRITE SetExceptionAttri)
    Q_PROPERTY(TSynHighlighterAttributes* FunctionAttri READ GetFunctionAttri WRITE SetFunctionAttri)
    Q_PROPERTY(TSynHighlighterAttributes* IdentifierAttri READ GetIdentifierAttri WRITE SetIdentifierAttri)
    Q_PROPERTY(TSynHighlighterAttributes* KeyAttri READ GetKeyAttri WRITE SetKeyAttri)
    Q_PROPERTY(TSynHighlighterAttributes* NumberAttri READ GetNumberAttri WRITE SetNumberAttri)
    Q_PROPERTY(TSynHighlighterAttributes* PLSQLAttri READ GetPLSQLAttri WRITE SetPLSQLAttri)
    Q_PROPERTY(TSynHighlighterAttributes* SpaceAttri READ GetSpaceAttri WRITE SetSpaceAttri)
    Q_PROPERTY(TSynHighlighterAttributes* SQLPlusAttri READ GetSQLPlusAttri WRITE SetSQLPlusAttri)
    Q_PROPERTY(TSynHighlighterAttributes* StringAttri READ GetStringAttri WRITE SetStringAttri)
    Q_PROPERTY(TSynHighlighterAttributes* SymbolAttri READ GetSymbolAttri WRITE SetSymbolAttri)
    Q_PROPERTY(TSynHighlighterAttributes* TableNameAttri READ GetTableNameAttri WRITE SetTableNameAttri)
    Q_PROPERTY(TStringList* TableNames READ TableNames WRITE SetTableNames)
    Q_PROPERTY(TStringList* FunctionNames READ FunctionNames WRITE SetFunctionNames)
    Q_PROPERTY(TSynHighlighterAttributes* VariableAttri READ GetVariableAttri WRITE SetVariableAttri)
    Q_PROPERTY(ZelSynHighlighterSQL::TSQLDialect SQLDialect READ SQLDialect WRITE SetSQLDialect)

public:
    Q_INVOKABLE explicit TZelSynSQLSyn(QObject* parent = nullptr);

    static QString GetLanguageName();
    QString LanguageName() const override { return GetLanguageName(); }
    static QString GetFriendlyLanguageName() { return GetLanguageName(); }
    static QString DefaultFilter();
    QString DefaultFilterText() const { return FDefaultFilter; }
    void SetDefaultFilter(const QString& value) { FDefaultFilter = value; }
    bool IsDefaultFilterStored() const { return FDefaultFilter != DefaultFilter(); }
    TSynHighlighterAttributes* SpaceAttri() const override { return FSpaceAttri; }

    ZEL_SYN_ATTRIBUTE(CommentAttri)
    ZEL_SYN_ATTRIBUTE(ConditionalCommentAttri)
    ZEL_SYN_ATTRIBUTE(DataTypeAttri)
    ZEL_SYN_ATTRIBUTE(DefaultPackageAttri)
    ZEL_SYN_ATTRIBUTE(DelimitedIdentifierAttri)
    ZEL_SYN_ATTRIBUTE(ExceptionAttri)
    ZEL_SYN_ATTRIBUTE(FunctionAttri)
    ZEL_SYN_ATTRIBUTE(IdentifierAttri)
    ZEL_SYN_ATTRIBUTE(KeyAttri)
    ZEL_SYN_ATTRIBUTE(NumberAttri)
    ZEL_SYN_ATTRIBUTE(PLSQLAttri)
    ZEL_SYN_ATTRIBUTE(SpaceAttri)
    ZEL_SYN_ATTRIBUTE(SQLPlusAttri)
    ZEL_SYN_ATTRIBUTE(StringAttri)
    ZEL_SYN_ATTRIBUTE(SymbolAttri)
    ZEL_SYN_ATTRIBUTE(TableNameAttri)
    ZEL_SYN_ATTRIBUTE(VariableAttri)

    TStringList* TableNames() const { return FTableNames; }
    void SetTableNames(const TStringList* value) { FTableNames->Assign(value); }
    TStringList* FunctionNames() const { return FFunctionNames; }
    void SetFunctionNames(const TStringList* value) { FFunctionNames->Assign(value); }
    TSQLDialect SQLDialect() const { return FDialect; }
    // A different dialect rebuilds the word table; the same one does nothing.
    void SetSQLDialect(TSQLDialect value);

    // The editor pack's assignment, plus the dialect from another SQL highlighter.
    void Assign(const TSynCustomHighlighter* Source);

    // 0 comment, 1 identifier, 2 reserved word, 3 string, 4 space, 5 symbol.
    TSynHighlighterAttributes* GetDefaultAttribute(int Index) const;
    // The attribute that paints a kind; nullptr for tkNull.
    TSynHighlighterAttributes* GetTokenAttribute(TtkTokenKind Kind) const;
    // The dialect's comma-separated words of a kind, lower-cased; empty when none.
    QString GetKeyWords(TtkTokenKind Kind) const;
    // A data type, package, exception, function, reserved or PL/SQL word.
    bool IsKeyword(const QString& Word) const;
    bool IsIdentChar(char c) const;
    QString GetSampleSource() const;
    // How many times the word table was built (tests watch the rebuilds).
    int RebuildCount() const { return FRebuildCount; }

    // The scanning protocol: SetLine reads the first token; while !GetEol,
    // read the token and call Next. Positions are byte offsets into the line,
    // which must outlive the scan.
    void SetLine(QByteArrayView Line);
    void Next();
    bool GetEol() const { return FTokenID == tkNull; }
    TtkTokenKind GetTokenKind() const { return FTokenID; }
    int GetTokenPos() const { return FTokenPos; }
    int GetTokenLen() const { return FRun - FTokenPos; }
    QByteArrayView GetToken() const { return FLine.sliced(FTokenPos, FRun - FTokenPos); }
    TRangeState GetRange() const { return FRange; }
    void SetRange(TRangeState value) { FRange = value; }
    void ResetRange() { FRange = rsUnknown; }

signals:
    // The word table changed: editors colour their text again.
    void WordsChanged();

protected:
    void RebuildKeywords();

private:
    TSynHighlighterAttributes* MakeAttribute(const QString& Name, const QString& Friendly, TFontStyles Style);
    void AddWord(std::string_view word, TtkTokenKind kind);
    TtkTokenKind WordKind(int start, int end) const;
    int WordEnd(int from) const;
    char At(int i) const { return i < FLine.size() ? FLine[i] : '\0'; }
    void ScanBlockComment(TtkTokenKind kind, int from);
    void ScanString();
    void ScanDelimited(char close);
    void ScanSpaceOrEmpty();

    TSynHighlighterAttributes* FCommentAttri;
    TSynHighlighterAttributes* FConditionalCommentAttri;
    TSynHighlighterAttributes* FDataTypeAttri;
    TSynHighlighterAttributes* FDefaultPackageAttri;
    TSynHighlighterAttributes* FDelimitedIdentifierAttri;
    TSynHighlighterAttributes* FExceptionAttri;
    TSynHighlighterAttributes* FFunctionAttri;
    TSynHighlighterAttributes* FIdentifierAttri;
    TSynHighlighterAttributes* FKeyAttri;
    TSynHighlighterAttributes* FNumberAttri;
    TSynHighlighterAttributes* FPLSQLAttri;
    TSynHighlighterAttributes* FSpaceAttri;
    TSynHighlighterAttributes* FSQLPlusAttri;
    TSynHighlighterAttributes* FStringAttri;
    TSynHighlighterAttributes* FSymbolAttri;
    TSynHighlighterAttributes* FTableNameAttri;
    TSynHighlighterAttributes* FVariableAttri;
    TStringList* FTableNames;
    TStringList* FFunctionNames;
    TSQLDialect FDialect = sqlStandard;
    QString FDefaultFilter;
    std::unordered_map<std::string, TtkTokenKind> FKeywords;
    int FRebuildCount = 0;

    QByteArrayView FLine;
    int FRun = 0;
    int FTokenPos = 0;
    TtkTokenKind FTokenID = tkNull;
    TRangeState FRange = rsUnknown;
};
