#pragma once
// Which connections are inside their connect: from BeforeConnect until
// AfterConnect is about to be raised. The connect's own change check
// reports the schema version it found as a change; a listener that reads the
// schema after the connect anyway (the schema model) skips that notice.
// Kept per thread: a connection connects on the thread that uses it.

class TDLSQLiteDatabase;

// Marks Database as connecting while the scope lives.
class TConnectingScope
{
public:
    explicit TConnectingScope(const TDLSQLiteDatabase* Database);
    ~TConnectingScope();
    TConnectingScope(const TConnectingScope&) = delete;
    TConnectingScope& operator=(const TConnectingScope&) = delete;

private:
    const TDLSQLiteDatabase* FDatabase;
};

// Database is inside its connect on this thread.
bool IsConnecting(const TDLSQLiteDatabase* Database);
