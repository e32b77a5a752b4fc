#pragma once
// The one set of routines through which the program quotes, unquotes, splits,
// qualifies and compares SQL identifiers; no other code writes quote
// characters around a name. Four quoting forms are read (brackets, double
// quotes, back-quotes, single quotes); only brackets or double quotes are
// written, by the process-wide identifier quote pair.
// Re-entrant, any thread. The quote pair is written on the main thread and
// read everywhere as one value, so a reader sees the old or the new pair.

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QStringView>

// The identifier quote pair: the opening and the closing character, "[]" at
// start. The main view model sets it from the user's option ("[]" or two
// double quotes). A pair that is not exactly two characters long disables
// QuoteIdentifier (names pass unchanged).
QString IdentifierQuotePair();
void SetIdentifierQuotePair(const QString& pair);

bool IsPlainIdentifier(QStringView name);
bool IsQuotedIdentifier(QStringView name);

QString ForceQuoteIdentifier(const QString& name);
QString QuoteIdentifier(const QString& name);
QString QuoteIdentifierIfNeeded(const QString& name);
QString QuoteNonEmptyIdentifierIfNeeded(const QString& name);
// Removes exactly one level of quotes; any text not validly quoted comes back unchanged.
QString UnquoteIdentifier(const QString& name);

// Splits at dots outside quotes, each part unquoted. One part: schema empty;
// further parts beyond the second are dropped.
void SplitQualifiedName(const QString& name, QString& schema, QString& objectName);
// The three-part split aligned to the right (field, table.field, schema.table.field).
void SplitQualifiedFieldName(const QString& name, QString& schema, QString& tableName,
                             QString& fieldName);

QString QualifyName(const QString& schema, const QString& objectName);
QString QualifyFieldName(const QString& tableName, const QString& fieldName);
QString QualifySchemaFieldName(const QString& schema, const QString& tableName,
                               const QString& fieldName);
QString QualifyNameIfNeeded(const QString& schema, const QString& objectName);
QString QuoteQualifiedName(const QString& name);
QString QuoteQualifiedFieldName(const QString& name);
QString QuoteQualifiedNameIfNeeded(const QString& name);
QString QualifyWithMainSchema(const QString& name);
QString RemoveMainSchema(const QString& name);
QString SchemaOrMain(const QString& schema);
bool HasSchemaPart(const QString& name);

bool SameIdentifier(const QString& a, const QString& b);
// Two names have the same key exactly when SameIdentifier holds for them
// (one level of quotes off, A to Z folded): a key for hashed look-ups.
QString IdentifierKey(const QString& name);
bool SameObjectName(const QString& a, const QString& b, bool caseSensitive);
bool SameQualifiedFieldName(const QString& a, const QString& b);
bool ContainsIdentifier(const QStringList& strings, const QString& name);
bool ContainsQualifiedFieldName(const QStringList& strings, const QString& name);
// Sort comparison of two names once unquoted, A to Z folded (below 0, 0, above 0).
int CompareUnquotedNames(const QString& a, const QString& b);
int CompareUnquotedNames(const QStringList& list, qsizetype index1, qsizetype index2);

// The item starting at the 1-based position index; index is moved past the
// item's delimiter. A delimiter inside brackets or double quotes belongs to
// the name; the item is trimmed and unquoted once.
QString ExtractListItem(const QString& text, qsizetype& index, QChar delimiter);
void SplitIdentifierList(const QString& text, QStringList& strings, QChar delimiter);
// Every name quoted (always, or only where needed), joined by the delimiter;
// a "," delimiter is followed by a blank.
QString JoinIdentifierList(const QStringList& strings, bool alwaysQuote, QChar delimiter);
void QuoteIdentifierList(QStringList& strings);
void QuoteIdentifierListIfNeeded(QStringList& strings);
void UnquoteIdentifierList(QStringList& strings);
