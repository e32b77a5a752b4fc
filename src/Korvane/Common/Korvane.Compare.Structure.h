#pragma once
// The structure compare: fills a TComparison from the schema models of two
// databases (or of two chosen objects of them). Tables are compared item by
// item through comparison texts built here (columns, indexes, constraints,
// table options); views, virtual tables and triggers by their CREATE
// statements with white space normalised. It runs no SQL, reports no
// progress and cannot be cancelled; it reads the models as they stand and
// writes only the comparison it is given (the compare window's worker).
// Also the definition texts shown side by side and the stored CREATE
// statement of an object, which the migration script reuses.

#include "Korvane.Compare.Model.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <vector>

class TDLSQLiteMetadata;
class TSQLiteTableInfo;
class TMetadataBaseItem;

void CompareStructure(TDLSQLiteMetadata* LeftModel, TDLSQLiteMetadata* RightModel, TComparison& Comparison);
// An empty name takes the other one; an object found on neither side leaves
// the comparison empty but Compared.
void CompareTwoObjects(TDLSQLiteMetadata* LeftModel, TDLSQLiteMetadata* RightModel, const QString& LeftName,
                       const QString& RightName, TComparison& Comparison);
// The left side's order with left-only objects in place, then the right-only ones.
void CompareObjectsOfKind(TDLSQLiteMetadata* LeftModel, TDLSQLiteMetadata* RightModel, TCompareObjectKind Kind,
                          TComparison& Comparison);
void CompareTables(const TSQLiteTableInfo* LeftTable, const TSQLiteTableInfo* RightTable, TComparedObject& Entry);
// Two views, two virtual tables or two triggers.
void CompareDefinitions(const TMetadataBaseItem* LeftObject, const TMetadataBaseItem* RightObject,
                        TComparedObject& Entry);
// The names the compare lists for a kind, in the model's order (system and
// shadow tables left out).
QStringList ComparedObjectNames(TDLSQLiteMetadata* Model, TCompareObjectKind Kind);
// As a table, a view, a virtual table, then a trigger.
bool FindObjectKind(TDLSQLiteMetadata* Model, const QString& Name, TCompareObjectKind& Kind);
// The item of that kind and name (first match without letter case; tables
// among all tables, system and shadow ones included); nullptr when none.
TMetadataBaseItem* FindCompareObject(TDLSQLiteMetadata* Model, TCompareObjectKind Kind, const QString& Name);
// The stored CREATE statement; empty without a model, a name or such an object.
QString ObjectCreateSQL(TDLSQLiteMetadata* Model, TCompareObjectKind Kind, const QString& Name);
// For a table: its CREATE, then its stored index CREATEs sorted by name,
// one empty line apart in the table text's own line break; each ends in ";".
QString ObjectDefinitionText(TDLSQLiteMetadata* Model, TCompareObjectKind Kind, const QString& Name);

// Every run of tab, LF, CR and blank becomes one blank; none at either end.
QString NormalizeWhitespace(const QString& Text);
// Trailing white space goes; a non-empty text ends in ";".
QString EnsureSemicolon(const QString& Text);
// The first line break of the text; CR LF when it has none.
QString LineBreakOf(const QString& Text);

// One named-text list of a table, in its order: names matched without
// letter case, texts compared exactly.
struct TNamedText
{
    QString Name;
    QString Text;
};
using TNamedTextList = std::vector<TNamedText>;
void TableColumnTexts(const TSQLiteTableInfo* Table, TNamedTextList& List);
void TableIndexTexts(const TSQLiteTableInfo* Table, TNamedTextList& List);
void TableConstraintTexts(const TSQLiteTableInfo* Table, TNamedTextList& List);
void TableOptionTexts(const TSQLiteTableInfo* Table, TNamedTextList& List);
