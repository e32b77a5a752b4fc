/*
 * Parses SQL with a parser made for the one call and hands back the single statement it holds, the
 * error listing or the whole script written anew.
 */
#include "Zel.SQLite3.ParserTools.h"

#include "Zel.SQLite3.Parser.h"
#include "Zel.System.Exceptions.h"

using namespace Qt::StringLiterals;

std::unique_ptr<TSQLStmt> ParseOneStatement(const QString& SQL, QString& ErrorText)
{
    ErrorText.clear();
    TSQLiteParser parser;
    parser.SetRecordTokens(false);
    parser.SetSQL(SQL);
    // Extract hands the statement over to the caller; one left in the list would go with the local
    // parser at the end of this call.
    if (parser.Successful() && parser.SQLList().Count() == 1)
        return parser.SQLList().Extract(0);
    ErrorText = parser.ErrorMessage();
    return nullptr;
}

std::unique_ptr<TSQLStmt> TryParseStatement(const QString& SQL)
{
    QString errorText;
    return ParseOneStatement(SQL, errorText);
}

std::unique_ptr<TSQLStmt> ParseStatement(const QString& SQL)
{
    QString errorText;
    std::unique_ptr<TSQLStmt> result = ParseOneStatement(SQL, errorText);
    // A text that parses but holds two statements ends here too, with nothing after the prefix.
    if (!result)
        throw Exception(u"Parsing unsuccessful: "_s + errorText);
    return result;
}

QString EnsureTrailingSemicolon(const QString& S)
{
    // An empty S comes back as ";".
    if (S.endsWith(u';'))
        return S;
    return S + u';';
}

QString FormatSQLScript(const QString& SQL)
{
    TSQLiteParser parser;
    parser.SetSQL(SQL);
    if (!parser.Successful())
        throw Exception(parser.ErrorMessage());
    QString result;
    for (const auto& stmt : parser.SQLList())
        result += stmt->Text() + u";\r\n\r\n"_s;
    return result;
}
