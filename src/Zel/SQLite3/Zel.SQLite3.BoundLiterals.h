#pragma once
// The long string literals of an INSERT that the connection hands to the
// engine as bound values instead of as text of the statement. The engine
// keeps a statement's text for as long as the statement lives and copies a
// literal's value into its program, so one INSERT of a 100 MB value held
// both beside the record it builds; a bound value is read where it stands.
// Only a literal that stands alone as a value of the INSERT's own VALUES
// rows is taken, in a statement without parameters, where the engine makes
// the same value of either. Any thread.

#include <QtCore/QStringView>

#include <vector>

struct TLiteralSpan
{
    qsizetype From = 0;   // the opening quote
    qsizetype Size = 0;   // quotes included
    bool operator==(const TLiteralSpan&) const = default;
};

// The literals of at least minSize characters (quotes included) that the
// statement may hand over as values, in order; none for any other statement
// (not an INSERT or REPLACE, a parameter outside literals and comments, a
// literal or comment left open).
std::vector<TLiteralSpan> FindBindableLiterals(QStringView statement, qsizetype minSize);

// The size from which a literal is handed over (64 Ki characters); 0 hands
// none over, so tests run a script both ways.
qsizetype BoundLiteralsFrom();
void SetBoundLiteralsFrom(qsizetype chars);
