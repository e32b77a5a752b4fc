#pragma once
// The statement model's own parser: feeds SQL text to the grammar parser and
// reads its statements, listing and a short error text for users. The unit
// installs it as the model's text parser at start, so expression texts and
// trigger bodies parse. One thread at a time per object.

#include "Zel.SQLite3.BaseParser.h"

class TSQLiteHelperParser : public TSQLiteBaseParser
{
public:
    const QString& SQL() const { return FSQL; }
    // Parses the text; an unchanged text does nothing.
    void SetSQL(const QString& value);
    // The whole parse listing.
    QString ErrorMessage() const;
    // The listing up to its first error line, at most 15 lines; empty
    // when the listing holds no error line.
    QString FriendlyErrorMessage() const;

private:
    QString FSQL;
    bool FParsed = false;
};

// The one statement of the text, owned by the caller; nothing, with the
// friendly error text, when the text does not parse into exactly one statement.
std::unique_ptr<TSQLStmt> ParseSingleStatement(const QString& sql, QString& errorText);

// The last lines of a listing up to its first line beginning with "****";
// empty when there is none.
QString FriendlyListingText(const QString& listing);
