/*
 * Works out which kinds of SQL word can stand at an editor caret, for a completion list.
 * GetCaretContext drives the whole path: the editor lines are cut at the caret, trimmed to the one
 * statement the caret is in, turned into tokens, and the tokens before the caret are matched
 * against a constant rule table. That order matters, since the rules look at the first token of
 * the statement and at its last few tokens. FindAliasTable and SchemaBeforeName work on the same
 * token lists and resolve an alias to its table and schema. No state is kept between calls; the
 * functions share only the constant tables.
 */
#include "Korvane.CompletionContext.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.System.Unicode.Tools.h"

using namespace Qt::StringLiterals;
using namespace TinyParser;

namespace {

// Each rule holds the statement's first token, the section of its last token, the tokens it must
// end with, and the kinds then proposed; stUnknown in the first two places accepts anything.
// GetProposalKinds takes the first rule that fits, so order is part of the meaning: stDelete,
// stFrom, stTableName takes rule 124 with four kinds, although rule 129 would also fit and offers
// stWhere alone. A specific rule must therefore stand above a general one. Unfilled array places
// are zero, so the cut in UpToUnknown depends on stUnknown being the zero enumerator. The trailing
// numbers count from 1, so rule 124 has index 123.
constexpr TContextRule kRules[] = {
    {stUnknown, stUnknown, {stTableName, stDot}, {stAllFields, stFieldName}}, // 1
    {stUnknown, stUnknown, {stCollate}, {stCollateOption}}, // 2
    {stUnknown, stUnknown, {stCollate, stCollateOption}, {stAscending, stDescending}}, // 3
    {stUnknown, stUnknown, {stPartition}, {stBy}}, // 4
    {stUnknown, stUnknown, {stOrder}, {stBy}}, // 5
    {stUnknown, stUnknown, {stRange}, {stBetween, stCurrent, stUnbounded}}, // 6
    {stUnknown, stUnknown, {stRows}, {stBetween, stCurrent, stUnbounded}}, // 7
    {stUnknown, stUnknown, {stGroups}, {stBetween, stCurrent, stUnbounded}}, // 8
    {stUnknown, stUnknown, {stRange, stUnbounded}, {stPreceding}}, // 9
    {stUnknown, stUnknown, {stRows, stUnbounded}, {stPreceding}}, // 10
    {stUnknown, stUnknown, {stGroups, stUnbounded}, {stPreceding}}, // 11
    {stUnknown, stUnknown, {stRange, stCurrent}, {stRow}}, // 12
    {stUnknown, stUnknown, {stRows, stCurrent}, {stRow}}, // 13
    {stUnknown, stUnknown, {stGroups, stCurrent}, {stRow}}, // 14
    {stUnknown, stUnknown, {stRange, stBetween}, {stCurrent, stUnbounded}}, // 15
    {stUnknown, stUnknown, {stRows, stBetween}, {stCurrent, stUnbounded}}, // 16
    {stUnknown, stUnknown, {stGroups, stBetween}, {stCurrent, stUnbounded}}, // 17
    {stUnknown, stUnknown, {stBetween, stUnbounded}, {stPreceding}}, // 18
    {stUnknown, stUnknown, {stBetween, stCurrent}, {stRow}}, // 19
    {stUnknown, stUnknown, {stBetween, stCurrent, stRow}, {stAnd}}, // 20
    {stUnknown, stUnknown, {stBetween, stUnbounded, stPreceding}, {stAnd}}, // 21
    {stUnknown, stUnknown, {stPreceding, stAnd}, {stCurrent, stUnbounded}}, // 22
    {stUnknown, stUnknown, {stCurrent, stRow, stAnd}, {stCurrent, stUnbounded}}, // 23
    {stUnknown, stUnknown, {stFollowing, stAnd}, {stCurrent, stUnbounded}}, // 24
    {stUnknown, stUnknown, {stAnd, stCurrent, stRow}, {stExclude}}, // 25
    {stUnknown, stUnknown, {stAnd, stUnbounded, stFollowing}, {stExclude}}, // 26
    {stUnknown, stUnknown, {stPreceding}, {stAnd, stExclude}}, // 27
    {stUnknown, stUnknown, {stExclude}, {stCurrent, stGroup, stNo, stTies}}, // 28
    {stUnknown, stUnknown, {stExclude, stNo}, {stOthers}}, // 29
    {stUnknown, stUnknown, {stExclude, stCurrent}, {stRow}}, // 30
    {stUnknown, stUnknown, {stNulls}, {stFirst, stLast}}, // 31
    {stUnknown, stReturning, {stReturning}, {stAllFields, stFieldName}}, // 32
    {stUnknown, stReturning, {stComma}, {stAllFields, stFieldName}}, // 33
    {stUnknown, stUnknown, {stOver, stOpenParen}, {stGroups, stOrderBy, stPartition, stRange, stRows}}, // 34
    {stUnknown, stUnknown, {stFilter, stOpenParen}, {stWhere}}, // 35
    {stUnknown, stUnknown, {stAlter}, {stTable}}, // 36
    {stAlterTable, stUnknown, {stAlterTable}, {stDatabaseName, stTableName}}, // 37
    {stAlterTable, stUnknown, {stTableName}, {stAdd, stAddColumn, stDrop, stRename, stRenameTo}}, // 38
    {stAlterTable, stUnknown, {stDatabaseName, stDot}, {stTableName}}, // 39
    {stAlterTable, stUnknown, {stRename}, {stColumn, stTo}}, // 40
    {stAlterTable, stUnknown, {stRename, stColumn}, {stFieldName}}, // 41
    {stAlterTable, stUnknown, {stAdd}, {stCheck, stColumn, stConstraint, stForeignKey, stPrimary, stUnique}}, // 42
    {stAlterTable, stUnknown, {stDrop}, {stColumn, stFieldName}}, // 43
    {stAlterTable, stUnknown, {stDrop, stColumn}, {stFieldName}}, // 44
    {stAnalyze, stUnknown, {stAnalyze}, {stDatabaseName, stTableName}}, // 45
    {stAnalyze, stUnknown, {stDatabaseName, stDot}, {stTableName}}, // 46
    {stAttach, stUnknown, {stAttach, stFileName}, {stAs}}, // 47
    {stBegin, stUnknown, {stBegin}, {stTransaction}}, // 48
    {stCommit, stUnknown, {stCommit}, {stTransaction}}, // 49
    {stCreate, stUnknown, {stCreate}, {stIndex, stTable, stTemp, stTemporary, stTrigger, stUnique, stView, stVirtual}}, // 50
    {stCreate, stUnknown, {stCreate, stTemp}, {stIndex, stTable, stTrigger, stView}}, // 51
    {stCreate, stUnknown, {stCreate, stTemporary}, {stIndex, stTable, stTrigger, stView}}, // 52
    {stCreate, stUnknown, {stCreate, stUnique}, {stIndex}}, // 53
    {stCreateIndex, stUnknown, {stCreateIndex}, {stDatabaseName, stIfNotExists}}, // 54
    {stCreateIndex, stUnknown, {stIndexName}, {stOn}}, // 55
    {stCreateIndex, stUnknown, {stOn}, {stTableName}}, // 56
    {stCreateIndex, stUnknown, {stOpenParen}, {stFieldName}}, // 57
    {stCreateIndex, stUnknown, {stComma}, {stFieldName}}, // 58
    {stCreateIndex, stUnknown, {stFieldName}, {stAscending, stCollate, stDescending}}, // 59
    {stCreateIndex, stUnknown, {stCollate}, {stCollateOption}}, // 60
    {stCreateIndex, stUnknown, {stCollateOption}, {stAscending, stDescending}}, // 61
    {stCreateTable, stUnknown, {stCreateTable}, {stDatabaseName, stIfNotExists}}, // 62
    {stCreateTable, stUnknown, {stTableName, stOpenParen}, {stFieldName}}, // 63
    {stCreateTable, stUnknown, {stFieldName, stComma}, {stFieldName}}, // 64
    {stCreateTable, stUnknown, {stFieldType, stComma}, {stFieldName}}, // 65
    {stCreateTable, stUnknown, {stCloseParen, stComma}, {stFieldName}}, // 66
    {stCreateTable, stUnknown, {stFieldName}, {stFieldType}}, // 67
    {stCreateTable, stUnknown, {stNot}, {stNull}}, // 68
    {stCreateTable, stUnknown, {stNotNull}, {stAbort, stFail, stIgnore, stReplace, stRollback}}, // 69
    {stCreateTable, stUnknown, {stUnique}, {stAbort, stFail, stIgnore, stReplace, stRollback}}, // 70
    {stCreateTable, stUnknown, {stPrimary}, {stKey}}, // 71
    {stCreateTable, stUnknown, {stPrimaryKey}, {stAscending, stDescending, stOnConflict}}, // 72
    {stCreateTable, stUnknown, {stPrimaryKey, stAscending}, {stOnConflict}}, // 73
    {stCreateTable, stUnknown, {stPrimaryKey, stDescending}, {stOnConflict}}, // 74
    {stCreateTable, stUnknown, {stForeign}, {stKey}}, // 75
    {stCreateTable, stUnknown, {stReferences}, {stTableName}}, // 76
    {stCreateTable, stUnknown, {stReferences, stParentTableName, stOpenParen}, {stParentFieldName}}, // 77
    {stCreateTable, stUnknown, {stParentFieldName, stComma}, {stParentFieldName}}, // 78
    {stCreateTable, stUnknown, {stOnDelete}, {stCascade, stNoAction, stRestrict, stSetDefault, stSetNull}}, // 79
    {stCreateTable, stUnknown, {stOnUpdate}, {stCascade, stNoAction, stRestrict, stSetDefault, stSetNull}}, // 80
    {stCreateTable, stUnknown, {stDeferrable}, {stInitiallyDeferred, stInitiallyImmediate}}, // 81
    {stCreateTable, stUnknown, {stNotDeferrable}, {stInitiallyDeferred, stInitiallyImmediate}}, // 82
    {stCreateTable, stUnknown, {stReferences, stTableName}, {stDeferrable, stMatch, stNotDeferrable, stOnDelete, stOnUpdate}}, // 83
    {stCreateTable, stUnknown, {stReferences, stTableName, stOpenParen, stFieldName, stCloseParen}, {stDeferrable, stMatch, stNotDeferrable, stOnDelete, stOnUpdate}}, // 84
    {stCreateTable, stUnknown, {stReferences, stTableName, stOpenParen, stFieldName, stComma, stFieldName, stCloseParen}, {stDeferrable, stMatch, stNotDeferrable, stOnDelete, stOnUpdate}}, // 85
    {stCreateTable, stUnknown, {stSetNull}, {stDeferrable, stNotDeferrable}}, // 86
    {stCreateTable, stUnknown, {stSetDefault}, {stDeferrable, stNotDeferrable}}, // 87
    {stCreateTable, stUnknown, {stCascade}, {stDeferrable, stNotDeferrable}}, // 88
    {stCreateTable, stUnknown, {stRestrict}, {stDeferrable, stNotDeferrable}}, // 89
    {stCreateTable, stUnknown, {stNoAction}, {stDeferrable, stNotDeferrable}}, // 90
    {stCreateTable, stUnknown, {stMatch, stMatchIdentifier}, {stDeferrable, stNotDeferrable}}, // 91
    {stCreateTable, stUnknown, {stFieldName}, {stCheck, stCollate, stConstraint, stDefault, stFieldType, stNotNull, stPrimaryKey, stReferences, stUnique, stGenerated}}, // 92
    {stCreateTable, stUnknown, {stFieldType}, {stCheck, stCollate, stConstraint, stDefault, stNotNull, stPrimaryKey, stReferences, stUnique, stGenerated}}, // 93
    {stCreateTable, stUnknown, {stFieldSize, stCloseParen}, {stCheck, stCollate, stConstraint, stDefault, stNotNull, stPrimaryKey, stReferences, stUnique, stGenerated}}, // 94
    {stCreateTable, stUnknown, {stFieldScale, stCloseParen}, {stCheck, stCollate, stConstraint, stDefault, stNotNull, stPrimaryKey, stReferences, stUnique, stGenerated}}, // 95
    {stCreateTable, stUnknown, {stFieldName, stComma}, {stCheck, stConstraint, stForeignKey, stPrimaryKey, stUnique}}, // 96
    {stCreateTable, stUnknown, {stFieldType, stComma}, {stCheck, stConstraint, stForeignKey, stPrimaryKey, stUnique}}, // 97
    {stCreateTable, stUnknown, {stFieldSize, stCloseParen, stComma}, {stCheck, stConstraint, stForeignKey, stPrimaryKey, stUnique}}, // 98
    {stCreateTable, stUnknown, {stFieldScale, stCloseParen, stComma}, {stCheck, stConstraint, stForeignKey, stPrimaryKey, stUnique}}, // 99
    {stCreateTable, stUnknown, {stUnique, stOpenParen}, {stUniqueFieldName}}, // 100
    {stCreateTable, stUnknown, {stUniqueFieldName, stComma}, {stUniqueFieldName}}, // 101
    {stCreateTable, stUnknown, {stCloseParen}, {stVirtual, stWithoutRowid, stStrict, stStored}}, // 102
    {stCreateTable, stUnknown, {stStrict, stComma}, {stWithoutRowid}}, // 103
    {stCreateTable, stUnknown, {stWithoutRowid, stComma}, {stStrict}}, // 104
    {stCreateTrigger, stUnknown, {stCreateTrigger}, {stDatabaseName, stIfNotExists}}, // 105
    {stCreateTrigger, stUnknown, {stTriggerName}, {stAfter, stBefore, stInsteadOf}}, // 106
    {stCreateTrigger, stUnknown, {stBefore}, {stDelete, stInsert, stUpdate}}, // 107
    {stCreateTrigger, stUnknown, {stAfter}, {stDelete, stInsert, stUpdate}}, // 108
    {stCreateTrigger, stUnknown, {stInsteadOf}, {stDelete, stInsert, stUpdate}}, // 109
    {stCreateTrigger, stUnknown, {stUpdate}, {stOf}}, // 110
    {stCreateTrigger, stUnknown, {stUpdate, stOf}, {stFieldName}}, // 111
    {stCreateTrigger, stUnknown, {stFieldName, stComma}, {stFieldName}}, // 112
    {stCreateTrigger, stUnknown, {stFieldName}, {stOn}}, // 113
    {stCreateTrigger, stUnknown, {stFieldName, stOn}, {stTableName}}, // 114
    {stCreateTrigger, stUnknown, {stOn, stTableName}, {stBegin, stForEachRow, stWhen}}, // 115
    {stCreateTrigger, stUnknown, {stForEachRow}, {stBegin, stWhen}}, // 116
    {stCreateView, stUnknown, {stCreateView}, {stDatabaseName, stIfNotExists}}, // 117
    {stCreateView, stUnknown, {stViewName}, {stAs}}, // 118
    {stCreate, stUnknown, {stCreate, stVirtual}, {stTable}}, // 119
    {stCreateVirtualTable, stUnknown, {stTableName}, {stUsing}}, // 120
    {stDelete, stUnknown, {stDelete}, {stFrom}}, // 121
    {stDelete, stUnknown, {stDelete, stFrom}, {stDatabaseName, stTableName}}, // 122
    {stDelete, stUnknown, {stDatabaseName, stDot}, {stTableName}}, // 123
    {stDelete, stUnknown, {stDelete, stFrom, stTableName}, {stIndexedBy, stNotIndexed, stWhere, stReturning}}, // 124
    {stDelete, stUnknown, {stDelete, stFrom, stDatabaseName, stDot, stTableName}, {stIndexedBy, stNotIndexed, stWhere, stReturning}}, // 125
    {stDelete, stUnknown, {stNumber}, {stReturning}}, // 126
    {stDelete, stUnknown, {stLiteral}, {stReturning}}, // 127
    {stDelete, stUnknown, {stCloseParen}, {stReturning}}, // 128
    {stDelete, stUnknown, {stTableName}, {stWhere}}, // 129
    {stDelete, stUnknown, {stIndexName}, {stWhere}}, // 130
    {stDelete, stUnknown, {stNotIndexed}, {stWhere}}, // 131
    {stDelete, stUnknown, {stNot}, {stIndexed}}, // 132
    {stDelete, stUnknown, {stTableName, stIndexed}, {stBy}}, // 133
    {stDetach, stUnknown, {stDatabase}, {stDatabaseName}}, // 134
    {stUnknown, stUnknown, {stDrop}, {stIndex, stTable, stTrigger, stView}}, // 135
    {stDropIndex, stUnknown, {stDropIndex}, {stDatabaseName, stIfExists, stIndexName}}, // 136
    {stDropIndex, stUnknown, {stIfExists}, {stDatabaseName, stIndexName}}, // 137
    {stDropIndex, stUnknown, {stDatabaseName, stDot}, {stIndexName}}, // 138
    {stDropTable, stUnknown, {stDropTable}, {stDatabaseName, stIfExists, stTableName}}, // 139
    {stDropTable, stUnknown, {stIfExists}, {stDatabaseName, stTableName}}, // 140
    {stDropTable, stUnknown, {stDatabaseName, stDot}, {stTableName}}, // 141
    {stDropTrigger, stUnknown, {stDropTrigger}, {stDatabaseName, stIfExists, stTriggerName}}, // 142
    {stDropTrigger, stUnknown, {stIfExists}, {stDatabaseName, stTriggerName}}, // 143
    {stDropTrigger, stUnknown, {stDatabaseName, stDot}, {stTriggerName}}, // 144
    {stDropView, stUnknown, {stDropView}, {stDatabaseName, stIfExists, stViewName}}, // 145
    {stDropView, stUnknown, {stIfExists}, {stDatabaseName, stViewName}}, // 146
    {stDropView, stUnknown, {stDatabaseName, stDot}, {stViewName}}, // 147
    {stEnd, stUnknown, {stEnd}, {stTransaction}}, // 148
    {stExplain, stUnknown, {stExplain}, {stQueryPlan}}, // 149
    {stInsert, stUnknown, {stInsert}, {stInto, stOr}}, // 150
    {stInsert, stUnknown, {stOr}, {stAbort, stFail, stIgnore, stReplace, stRollback}}, // 151
    {stInsert, stUnknown, {stRollback}, {stInto}}, // 152
    {stInsert, stUnknown, {stAbort}, {stInto}}, // 153
    {stInsert, stUnknown, {stReplace}, {stInto}}, // 154
    {stInsert, stUnknown, {stFail}, {stInto}}, // 155
    {stInsert, stUnknown, {stIgnore}, {stInto}}, // 156
    {stInsert, stUnknown, {stInto}, {stDatabaseName, stTableName}}, // 157
    {stInsert, stUnknown, {stInto, stDatabaseName, stDot}, {stTableName}}, // 158
    {stInsert, stUnknown, {stTableName}, {stDefaultValues, stValues}}, // 159
    {stInsert, stUnknown, {stFieldName, stCloseParen}, {stValues}}, // 160
    {stInsert, stUnknown, {stTableName, stOpenParen}, {stFieldName}}, // 161
    {stInsert, stUnknown, {stFieldName, stComma}, {stFieldName}}, // 162
    {stInsert, stUnknown, {stCloseParen}, {stOnConflict, stReturning}}, // 163
    {stInsert, stUnknown, {stDefaultValues}, {stOnConflict, stReturning}}, // 164
    {stInsert, stUnknown, {stOnConflict}, {stDo}}, // 165
    {stInsert, stUnknown, {stDo}, {stUpdate, stNothing}}, // 166
    {stInsert, stUnknown, {stDo, stUpdate}, {stSet}}, // 167
    {stInsert, stUnknown, {stSet}, {stFieldName}}, // 168
    {stInsert, stUnknown, {stNothing}, {stReturning}}, // 169
    {stPragma, stUnknown, {stPragma}, {stPragmaName}}, // 170
    {stReindex, stUnknown, {stReindex}, {stCollateOption, stDatabaseName, stExpression, stIndexName, stTableName}}, // 171
    {stReindex, stUnknown, {stReindex, stDatabaseName, stDot}, {stIndexName, stTableName}}, // 172
    {stRelease, stUnknown, {stRelease}, {stSavepoint, stSavepointName}}, // 173
    {stRelease, stUnknown, {stRelease, stSavepoint}, {stSavepointName}}, // 174
    {stReplace, stUnknown, {stReplace}, {stInto}}, // 175
    {stReplace, stUnknown, {stInto}, {stDatabaseName, stTableName}}, // 176
    {stReplace, stUnknown, {stDatabaseName, stDot}, {stTableName}}, // 177
    {stReplace, stUnknown, {stInto, stDatabaseName, stDot}, {stTableName}}, // 178
    {stReplace, stUnknown, {stTableName}, {stDefaultValues, stValues}}, // 179
    {stReplace, stUnknown, {stFieldName, stCloseParen}, {stValues}}, // 180
    {stReplace, stUnknown, {stTableName, stOpenParen}, {stFieldName}}, // 181
    {stReplace, stUnknown, {stFieldName, stComma}, {stFieldName}}, // 182
    {stRollback, stUnknown, {stRollback}, {stTo, stTransaction}}, // 183
    {stRollback, stUnknown, {stTransaction}, {stTo}}, // 184
    {stRollback, stUnknown, {stTo}, {stSavepointName}}, // 185
    {stSelect, stUnknown, {stLoadExtension, stOpenParen, stFileName, stComma}, {stEntryPoint}}, // 186
    {stSelect, stUnknown, {stSelect}, {stAllFields, stAll, stCount, stCURRENT_DATE, stCURRENT_TIME, stCURRENT_TIMESTAMP, stDistinct, stFieldName}}, // 187
    {stSelect, stUnknown, {stComma}, {stAllFields, stAll, stCount, stCURRENT_DATE, stCURRENT_TIME, stCURRENT_TIMESTAMP, stDistinct, stFieldName}}, // 188
    {stSelect, stUnknown, {stOrderBy}, {stFieldName}}, // 189
    {stSelect, stUnknown, {stOrder}, {stBy}}, // 190
    {stSelect, stUnknown, {stLimit, stNumber}, {stOffset}}, // 191
    {stSelect, stUnknown, {stAllFields}, {stFrom}}, // 192
    {stSelect, stSelect, {stFieldName}, {stFrom, stGroupBy, stWhere}}, // 193
    {stSelect, stFrom, {stFrom}, {stDatabaseName, stTableName, stViewName}}, // 194
    {stSelect, stFrom, {stComma}, {stDatabaseName, stTableName, stViewName}}, // 195
    {stSelect, stFrom, {stDatabaseName, stDot}, {stTableName, stViewName}}, // 196
    {stSelect, stFrom, {stTableName}, {stCross, stFull, stInner, stJoin, stLeft, stNatural, stRight}}, // 197
    {stSelect, stFrom, {stViewName}, {stCross, stFull, stInner, stJoin, stLeft, stNatural, stRight}}, // 198
    {stSelect, stFrom, {stNatural}, {stFull, stInner, stJoin, stLeft, stRight}}, // 199
    {stSelect, stFrom, {stLeft}, {stJoin, stOuter}}, // 200
    {stSelect, stFrom, {stRight}, {stJoin, stOuter}}, // 201
    {stSelect, stFrom, {stFull}, {stJoin, stOuter}}, // 202
    {stSelect, stFrom, {stInner}, {stJoin}}, // 203
    {stSelect, stFrom, {stCross}, {stJoin}}, // 204
    {stSelect, stJoin, {stFrom}, {stDatabaseName, stTableName, stViewName}}, // 205
    {stSelect, stJoin, {stComma}, {stDatabaseName, stTableName, stViewName}}, // 206
    {stSelect, stJoin, {stDatabaseName, stDot}, {stTableName, stViewName}}, // 207
    {stSelect, stUnknown, {stTableName, stDot}, {stAllFields, stFieldName}}, // 208
    {stSelect, stUnknown, {stCloseParen}, {stFilter, stOver}}, // 209
    {stUpdate, stUnknown, {stUpdate}, {stDatabaseName, stOr, stTableName}}, // 210
    {stUpdate, stUnknown, {stOr}, {stAbort, stFail, stIgnore, stReplace, stRollback}}, // 211
    {stUpdate, stUnknown, {stRollback}, {stDatabaseName, stTableName}}, // 212
    {stUpdate, stUnknown, {stAbort}, {stDatabaseName, stTableName}}, // 213
    {stUpdate, stUnknown, {stReplace}, {stDatabaseName, stTableName}}, // 214
    {stUpdate, stUnknown, {stFail}, {stDatabaseName, stTableName}}, // 215
    {stUpdate, stUnknown, {stIgnore}, {stDatabaseName, stTableName}}, // 216
    {stUpdate, stUnknown, {stDatabaseName, stDot}, {stTableName}}, // 217
    {stUpdate, stUnknown, {stTableName}, {stIndexedBy, stNotIndexed, stSet}}, // 218
    {stUpdate, stUnknown, {stIndexName}, {stSet}}, // 219
    {stUpdate, stUnknown, {stNotIndexed}, {stSet}}, // 220
    {stUpdate, stUnknown, {stSet}, {stFieldName}}, // 221
    {stUpdate, stUnknown, {stFieldName, stComma}, {stFieldName}}, // 222
    {stUpdate, stUnknown, {stNumber}, {stWhere, stReturning}}, // 223
    {stUpdate, stUnknown, {stLiteral}, {stWhere, stReturning}}, // 224
    {stUpdate, stUnknown, {stCloseParen}, {stWhere, stReturning}}, // 225
    {stWith, stUnknown, {stWith}, {stRecursive}}, // 226
    {stWith, stUnknown, {stAs}, {stMaterialized, stNotMaterialized}}, // 227
    {stVacuum, stUnknown, {stVacuum}, {stInto}}, // 228
    {stVacuum, stUnknown, {stDatabaseName}, {stInto}}, // 229
};
// Ties the table's length to the number in its last trailing comment. Adding or removing a rule
// stops the build until this count is changed too, and the numbers after the insertion point need
// shifting by hand.
static_assert(std::size(kRules) == 229);
// A token kind added or removed breaks the build here. That is the moment to check whether the
// rules above and the statement starts below need the new kind, because neither list follows the
// enumeration by itself.
static_assert(kSQLTokenTypeCount == 237);

// Proposed when no token stands before the caret. Statements of several words appear as their
// compound kind, such as stCreateTable; a lone stCreate or stDrop already before the caret is
// handled by rules 50 and 135 instead. The order here has no effect, as the list is only read into
// a set.
constexpr TSQLTokenType kStatementStarts[] = {
    stAlterTable, stAnalyze, stAttach, stBegin, stCommit, stCreateIndex, stCreateTable,
    stCreateTrigger, stCreateView, stCreateVirtualTable, stDelete, stDetach, stDropIndex,
    stDropTable, stDropTrigger, stDropView, stEnd, stExplain, stInsert, stPragma, stReindex,
    stRelease, stReplace, stRollback, stSavepoint, stSelect, stUpdate, stVacuum,
};

// Gives the used front part of a fixed-size rule array. For rule 9 the pattern holds stRange and
// stUnbounded, so n stops at 2. The result points into the array passed in and copies nothing, so
// that array must outlive it; the rule table has static storage and does.
template<std::size_t N>
std::span<const TSQLTokenType> UpToUnknown(const TSQLTokenType (&kinds)[N])
{
    // The bound is tested before the element is read, so an array filled to its last place, with
    // no stUnknown in it, is returned whole.
    std::size_t n = 0;
    while (n < N && kinds[n] != stUnknown)
        ++n;
    return {kinds, n};
}

// Turns a list of kinds into a set with one member per kind. Order is lost and a kind listed twice
// counts once. It does not stop at stUnknown, so rule arrays have to pass through UpToUnknown
// first, or their padding would end up in the set as a kind of its own.
TSQLTokenTypes KindsOf(std::span<const TSQLTokenType> kinds)
{
    TSQLTokenTypes set;
    for (TSQLTokenType k : kinds)
        set.set(std::size_t(k));
    return set;
}

} // namespace

// Builds a set from a braced list, for callers that have no array at hand.
TSQLTokenTypes MakeKinds(std::initializer_list<TSQLTokenType> kinds)
{
    // The span refers to the list's temporary storage. That holds because KindsOf reads it before
    // this call returns and hands back a set that no longer depends on it.
    return KindsOf({kinds.begin(), kinds.size()});
}

// The unrestricted answer: GetProposalKinds starts from it and keeps it when no rule fits, so an
// unforeseen context proposes everything rather than nothing.
TSQLTokenTypes AllSQLTokenTypes()
{
    return TSQLTokenTypes().set();
}

// The answer for an empty statement, which no rule can give, since MatchContextRule refuses an
// empty token list.
TSQLTokenTypes StatementStartKinds()
{
    return KindsOf(kStatementStarts);
}

// A view of the whole table in matching order. It stays valid for the life of the program; a
// caller that wants the same outcome as GetProposalKinds has to stop at the first fit as well.
std::span<const TContextRule> ContextRules()
{
    return kRules;
}

void GetTextAroundCaret(const QStringList& Lines, int CaretLine, int CaretPos, QString& Before, QString& After)
{
    // Both are emptied up front because Before is only appended to, and After is not touched again
    // when the caret lies outside the lines.
    Before.clear();
    After.clear();
    const int count = int(Lines.size());
    const int caret = CaretLine - 1;
    // The smaller bound lets a caret below the last line take all the lines without reading past
    // the end. A CaretLine of 0 or less gives a negative bound, and the loop does not run.
    for (int i = 0; i < std::min(caret, count); ++i)
        Before += Lines[i] + u"\r\n"_s;
    // Outside the lines After stays empty. Before then holds all the lines, each with a line
    // break, for a caret below the text, and nothing for a caret above it.
    if (caret < 0 || caret >= count)
        return;
    const QString& line = Lines[caret];
    // The clamp covers a caret placed beyond the end of its line: position 20 on a line of 6
    // characters cuts at 6. The lower bound matters too, since left and mid return the whole
    // string for a negative argument, which would put the line into both halves.
    const int cut = std::clamp(CaretPos - 1, 0, int(line.size()));
    Before += line.left(cut);
    After = line.mid(cut);
    // The break goes before each following line, not after it. Before and After put together are
    // thus the lines joined by single breaks, with none added at the end.
    for (int i = caret + 1; i < count; ++i)
        After += u"\r\n"_s + Lines[i];
}

// Narrows both halves to the statement around the caret, in two splits. The first, over Before
// alone, finds where the statement begins; the second, over the trimmed Before plus After, finds
// where it ends. The order is essential: with the earlier statements still in Before, the first
// piece of the joined text would be the wrong one.
void TrimToCurrentStatement(QString& Before, QString& After)
{
    QStringList statements;
    SplitSQLStatements(Before, statements);
    if (statements.isEmpty())
        Before.clear();
    else {
        // The last piece is the one the caret stands in or directly behind. If it ends in a
        // semicolon that statement is finished and the caret is at the start of a new one, so
        // nothing before it counts as context.
        Before = statements.last();
        if (!Before.isEmpty() && Before.endsWith(u';'))
            Before.clear();
    }
    // The list is used again, so this relies on SplitSQLStatements replacing its contents; pieces
    // left from the first split would make first() return old text. When Before was emptied, this
    // simply finds the first statement after the caret.
    SplitSQLStatements(Before + After, statements);
    if (statements.isEmpty())
        After.clear();
    else
        After = statements.first().mid(Before.size());
}

// Parses the text with a parser of its own and copies kind, section and value of each token in
// text order. The items do not refer to the parser, which is gone when the function returns.
TSQLTokenItemArray GetSQLTokens(const QString& Text)
{
    TSQLTokenItemArray items;
    TSQLParser parser;
    parser.SetText(Text);
    const int count = parser.TokenCount();
    items.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const TSQLToken* t = parser.GetTokens(i);
        items.push_back({t->FSQLToken, t->FSection, t->FValue});
    }
    return items;
}

// At is the index of a name token, and the two tokens before it are checked for a database name
// and a dot. For main.t as the first three tokens, At is 2 and the result is "main", as written in
// the statement with any quotes kept. Without a schema the result is an empty string.
QString SchemaBeforeName(const TSQLTokenItemArray& Tokens, std::size_t At)
{
    // The test for 2 comes first because the index is unsigned: At - 2 with At at 1 would wrap to
    // a huge value.
    if (At >= 2 && Tokens[At - 2].FSQLToken == stDatabaseName && Tokens[At - 1].FSQLToken == stDot)
        return Tokens[At - 2].FValue;
    return QString();
}

// Finds the table an alias stands for by searching the FROM and JOIN sections for the alias token
// and stepping back from it. The first fitting alias wins. Table and Schema receive the text as
// written, not unquoted, and keep their old values when the result is false.
bool FindAliasTable(const TSQLTokenItemArray& Tokens, const QString& Alias, QString& Table, QString& Schema)
{
    const QString alias = UnquoteIdentifier(Alias);
    for (std::size_t i = 0; i < Tokens.size(); ++i) {
        const TSQLTokenItem& a = Tokens[i];
        if ((a.FSection != stFrom && a.FSection != stJoin) || a.FSQLToken != stTableAlias
            || !UnicodeSameText(UnquoteIdentifier(a.FValue), alias))
            continue;
        // Steps back over an optional AS to the table name. For FROM main.t AS x the alias has
        // index 5, AS 4 and the table name 3, and SchemaBeforeName then finds main at index 1.
        std::size_t at = i;
        if (at >= 1 && Tokens[at - 1].FSQLToken == stAs)
            --at;
        // An alias that does not directly follow a table name, such as that of a subquery, has no
        // table to return, so the search moves on to later tokens.
        if (at < 1 || Tokens[at - 1].FSQLToken != stTableName)
            continue;
        --at;
        Table = Tokens[at].FValue;
        Schema = SchemaBeforeName(Tokens, at);
        return true;
    }
    return false;
}

// Compares the end of the token list with the pattern, so whatever lies between the first token
// and the pattern is ignored. FirstToken is tested against the start of the whole statement: a
// rule for stSelect does not fit a SELECT inside an INSERT. Result is written only on a match,
// which lets the caller keep a default in it.
bool MatchContextRule(const TSQLTokenItemArray& Tokens, TSQLTokenType FirstToken, TSQLTokenType LastSection,
                      std::span<const TSQLTokenType> Pattern, const TSQLTokenTypes& Kinds, TSQLTokenTypes& Result)
{
    const std::size_t n = Tokens.size();
    // This has to come first: front() and back() need at least one token, and the subtraction
    // below would wrap around if the pattern were longer than the list.
    if (n == 0 || n < Pattern.size())
        return false;
    if (FirstToken != stUnknown && Tokens.front().FSQLToken != FirstToken)
        return false;
    if (LastSection != stUnknown && Tokens.back().FSection != LastSection)
        return false;
    // Lines up the pattern with the last tokens. With 5 tokens and a pattern of 2 the offset is 3,
    // and tokens 3 and 4 are compared.
    const std::size_t offset = n - Pattern.size();
    for (std::size_t i = 0; i < Pattern.size(); ++i)
        if (Tokens[offset + i].FSQLToken != Pattern[i])
            return false;
    Result = Kinds;
    return true;
}

// Applies one row of the table, cutting the padding off both arrays first. An uncut pattern would
// demand stUnknown tokens at the end of the statement and hardly ever fit.
bool MatchContextRule(const TSQLTokenItemArray& Tokens, const TContextRule& Rule, TSQLTokenTypes& Result)
{
    return MatchContextRule(Tokens, Rule.First, Rule.Section, UpToUnknown(Rule.Pattern),
                            KindsOf(UpToUnknown(Rule.Kinds)), Result);
}

// Expects the tokens before the caret, from the start of the current statement and without the
// word being typed. A lone stAlter, for example, reaches rule 36 and yields only stTable.
TSQLTokenTypes GetProposalKinds(const TSQLTokenItemArray& Tokens)
{
    if (Tokens.empty())
        return StatementStartKinds();
    TSQLTokenTypes result = AllSQLTokenTypes();
    // The break makes the first fitting rule final. Without it a later, more general rule would
    // overwrite the result, as each match replaces the set and does not add to it.
    for (const TContextRule& rule : kRules)
        if (MatchContextRule(Tokens, rule, result))
            break;
    return result;
}

// CurrentInput is the part of a word already typed before the caret, or empty. With "DELETE FROM
// cu" and "cu" as input, the last token is dropped, stDelete and stFrom remain, and rule 122
// proposes database and table names. SQLBefore still contains the typed word; only TokensBefore is
// without it.
TCaretContext GetCaretContext(const QStringList& Lines, int CaretLine, int CaretPos, const QString& CurrentInput)
{
    TCaretContext c;
    c.CurrentInput = CurrentInput;
    GetTextAroundCaret(Lines, CaretLine, CaretPos, c.SQLBefore, c.SQLAfter);
    TrimToCurrentStatement(c.SQLBefore, c.SQLAfter);
    // An empty SQLBefore means the caret is at the start of a statement, so an input the caller
    // passed belongs to no text in front of it and must not filter the proposals.
    if (c.SQLBefore.isEmpty())
        c.CurrentInput.clear();
    c.TokensBefore = GetSQLTokens(c.SQLBefore);
    // the word being typed only filters the list; the context stands before it
    if (!c.CurrentInput.isEmpty() && !c.TokensBefore.empty())
        c.TokensBefore.pop_back();
    // Has to follow the removal of the typed word, which would otherwise be the last token and
    // decide the rule. If that word was the statement's only token, the list is now empty and the
    // statement starts are proposed.
    c.Kinds = GetProposalKinds(c.TokensBefore);
    return c;
}
