/*
 * Feeds SQL text to the grammar parser as raw UTF-16 bytes and hands out the parsed statements or
 * a shortened error listing. Setting the text runs the parse at once, so Successful and the
 * statement list are read only after that. A static registration installs ParseSQLText for the
 * statement model.
 */
#include "Zel.SQLite3.HelperParser.h"

#include "Zel.System.Initialization.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>

using namespace Qt::StringLiterals;

namespace {

// The statement model's seam: the statements of a text that parses.
bool ParseSQLText(const QString& sql, std::vector<std::unique_ptr<TSQLStmt>>& statements)
{
    TSQLiteHelperParser parser;
    parser.SetSQL(sql);
    if (!parser.Successful())
        return false;
    // The statements are moved out because the parser holding them dies with this function;
    // entries already in the vector stay in front.
    for (std::unique_ptr<TSQLStmt>& stmt : parser.SQLList().TakeAll())
        statements.push_back(std::move(stmt));
    return true;
}

void Init()
{
    SetSQLTextParser(&ParseSQLText);
}

const TUnitRegistration unitReg("Zel.SQLite3.HelperParser", uoRegistrations, &Init);

} // namespace

void TSQLiteHelperParser::SetSQL(const QString& value)
{
    // The first text always parses, so an empty one gets its error too.
    if (FParsed && value == FSQL)
        return;
    FParsed = true;
    FSQL = value;
    QByteArray& source = SourceStream();
    source.clear();
    // Two bytes per UTF-16 unit, so "ab" becomes four bytes; ErrorMessage reads the listing back
    // by the same measure.
    source.append(reinterpret_cast<const char*>(value.utf16()), value.size() * 2);
    Execute();
}

QString TSQLiteHelperParser::ErrorMessage() const
{
    const QByteArray& list = ListStream();
    return QString(reinterpret_cast<const QChar*>(list.constData()), list.size() / 2);
}

QString FriendlyListingText(const QString& listing)
{
    QStringList lines = listing.split(QRegularExpression(u"\r\n|\r|\n"_s));
    qsizetype marker = -1;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith(u"****"_s)) {
            marker = i;
            break;
        }
    if (marker < 0)
        return QString();
    lines.resize(marker + 1);
    // Lines go from the top so that the error line stays last: with the marker at index 20, 21
    // lines remain and the first six are dropped.
    while (lines.size() > 15)
        lines.removeFirst();
    QString result;
    for (const QString& line : std::as_const(lines))
        result += line + u"\r\n"_s;
    return result;
}

QString TSQLiteHelperParser::FriendlyErrorMessage() const
{
    return FriendlyListingText(ErrorMessage());
}

std::unique_ptr<TSQLStmt> ParseSingleStatement(const QString& sql, QString& errorText)
{
    TSQLiteHelperParser parser;
    parser.SetSQL(sql);
    // Extract is reached only with exactly one statement, so index 0 exists; errorText is left
    // alone on that path.
    if (parser.Successful() && parser.SQLList().Count() == 1)
        return parser.SQLList().Extract(0);
    errorText = parser.FriendlyErrorMessage();
    return nullptr;
}
