#pragma once
// What code completion may offer at the caret: the statement the caret
// stands in, its classified tokens before the caret, and the first rule of
// the context table that matches them. The answer is a set of classifier
// kinds; each names one kind of proposal (a keyword, a command, a name
// kind), which the proposal builder turns into list entries. Plain
// functions over texts, so the editor side only hands in its lines and
// caret. Main thread (the classifier is made per call).

#include "Zel.SQLite3.TinyParser.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <bitset>
#include <span>
#include <vector>

constexpr int kSQLTokenTypeCount = int(TinyParser::stStored) + 1;

// A set over every classifier kind.
using TSQLTokenTypes = std::bitset<kSQLTokenTypeCount>;

inline bool HasKind(const TSQLTokenTypes& set, TinyParser::TSQLTokenType kind) { return set.test(std::size_t(kind)); }
TSQLTokenTypes MakeKinds(std::initializer_list<TinyParser::TSQLTokenType> kinds);
TSQLTokenTypes AllSQLTokenTypes();
// The kinds that open a statement, offered at a statement start.
TSQLTokenTypes StatementStartKinds();

struct TSQLTokenItem
{
    TinyParser::TSQLTokenType FSQLToken = TinyParser::stUnknown;
    // The clause in force at the token (stUnknown before the first one).
    TinyParser::TSQLTokenType FSection = TinyParser::stUnknown;
    // A keyword of several words is one token, its words joined by a blank.
    QString FValue;
};
using TSQLTokenItemArray = std::vector<TSQLTokenItem>;

// One row of the context table: stUnknown as first kind or section means
// "any"; pattern and kinds end at the first stUnknown.
struct TContextRule
{
    TinyParser::TSQLTokenType First;
    TinyParser::TSQLTokenType Section;
    TinyParser::TSQLTokenType Pattern[7];
    TinyParser::TSQLTokenType Kinds[10];
};

// The table in the order the rules are tried (229 rules; some can never
// match after earlier ones and are kept so the table reads as designed).
std::span<const TContextRule> ContextRules();

// Splits the text at the caret (line and position 1-based, the position in
// UTF-16 units within the line). Lines above the caret line each end in
// CR LF in Before; After holds the rest of the caret line, CR LF and the
// lines below joined by CR LF. A caret line beyond the text adds nothing.
void GetTextAroundCaret(const QStringList& Lines, int CaretLine, int CaretPos, QString& Before, QString& After);
// Cuts both texts down to the statement the caret stands in; After keeps
// the statement's terminating semicolon.
void TrimToCurrentStatement(QString& Before, QString& After);
// The classified tokens of a text, each with kind, section and text.
TSQLTokenItemArray GetSQLTokens(const QString& Text);
// The schema written before the name token at `at` ("main" of
// "main.customer"), empty when none is.
QString SchemaBeforeName(const TSQLTokenItemArray& Tokens, std::size_t At);
// The table an alias of a FROM or JOIN part names ("customer c",
// "main.customer AS c"): its name and schema as the text writes them, the
// schema empty when none is written. Alias and the alias tokens compare
// unquoted, letter case ignored. False when no such alias stands there.
bool FindAliasTable(const TSQLTokenItemArray& Tokens, const QString& Alias, QString& Table, QString& Schema);
// Whether the rule holds for the tokens; on a match Result becomes Kinds.
bool MatchContextRule(const TSQLTokenItemArray& Tokens, TinyParser::TSQLTokenType FirstToken,
                      TinyParser::TSQLTokenType LastSection, std::span<const TinyParser::TSQLTokenType> Pattern,
                      const TSQLTokenTypes& Kinds, TSQLTokenTypes& Result);
bool MatchContextRule(const TSQLTokenItemArray& Tokens, const TContextRule& Rule, TSQLTokenTypes& Result);
// No tokens: the statement openers; else the first matching rule's kinds,
// every kind when none matches.
TSQLTokenTypes GetProposalKinds(const TSQLTokenItemArray& Tokens);

// The whole chain for one caret. CurrentInput is the word being typed; it
// is emptied at a statement start. The out values are what the proposal
// builder reads afterwards.
struct TCaretContext
{
    QString SQLBefore;
    QString SQLAfter;
    TSQLTokenItemArray TokensBefore;
    QString CurrentInput;
    TSQLTokenTypes Kinds;
};
TCaretContext GetCaretContext(const QStringList& Lines, int CaretLine, int CaretPos, const QString& CurrentInput);
