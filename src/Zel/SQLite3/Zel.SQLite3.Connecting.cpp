#include "Zel.SQLite3.Connecting.h"

#include <algorithm>
#include <vector>

namespace {

// A connect nests at most a few deep (a connect that opens another), so a
// short list does.
thread_local std::vector<const TDLSQLiteDatabase*> tConnecting;

} // namespace

TConnectingScope::TConnectingScope(const TDLSQLiteDatabase* Database) : FDatabase(Database)
{
    tConnecting.push_back(Database);
}

TConnectingScope::~TConnectingScope()
{
    const auto it = std::find(tConnecting.rbegin(), tConnecting.rend(), FDatabase);
    if (it != tConnecting.rend())
        tConnecting.erase(std::next(it).base());
}

bool IsConnecting(const TDLSQLiteDatabase* Database)
{
    return Database && std::find(tConnecting.begin(), tConnecting.end(), Database) != tConnecting.end();
}
