#pragma once
// Parameter values in the form the engine binds them. A dataset's values are
// copied out of its TParams when a statement of another connection is to
// bind the same ones (a row count on a thread of its own): the copy holds no
// reference to the parameters, and its texts and bytes are implicitly shared
// and only read, so the other thread may bind it while the parameters
// change. TDLSQLiteDatabase binds TParams through the same conversion.

#include "Zel.SQLite3.Api.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <cstdint>
#include <vector>

class TParam;
class TParams;
class TSQLite3Driver;

struct TBindValue
{
    enum TKind : std::uint8_t { bvNull, bvInteger, bvFloat, bvText, bvBlob };
    TKind Kind = bvNull;
    qint64 Integer = 0;
    double Float = 0;
    QString Text;
    QByteArray Bytes;   // an empty BLOB binds as NULL
};

// One parameter of a list: its name as the list gives it and its place.
struct TBoundParam
{
    QString Name;
    int Position = 0;   // 1-based
    TBindValue Value;
};
using TBoundParams = std::vector<TBoundParam>;

// The value the parameter binds as; false for a data type with no engine
// form (the value is then left as it was).
bool ParamBindValue(const TParam& param, TBindValue& value);
// Every parameter of the list; false, and out empty, when one of them has
// no engine form.
bool CaptureBoundParams(const TParams& params, TBoundParams& out);
// The statement's index for a parameter of that name at that place: by
// name for ":", "@" and "$" names, by number for "?" and "?N", by place for
// an empty name; 0 for a name of another form or an index the statement
// does not have.
int BoundParamIndex(const TSQLite3Driver& drv, sqlite3_stmt* stmt, const QString& name, int position);
// A text bound as UTF-8 in a buffer the statement owns (an empty text stays
// a text); the engine's result code.
int BindUtf8Text(const TSQLite3Driver& drv, sqlite3_stmt* stmt, int index, QStringView text);
// Binds the parameter as ParamBindValue and BindValue together would,
// without copying the value where it is a text, a whole number or a double
// held under a data type of its kind (the rows of an import or a script);
// false, binding nothing, for a data type with no engine form. rc is the
// engine's result code.
bool BindParamValue(const TSQLite3Driver& drv, sqlite3_stmt* stmt, int index, const TParam& param, int& rc);
// The engine's result code.
int BindValue(const TSQLite3Driver& drv, sqlite3_stmt* stmt, int index, const TBindValue& value);
// Binds each parameter the statement has; the first result code that is
// not SQLITE_OK, else SQLITE_OK.
int BindBoundParams(const TSQLite3Driver& drv, sqlite3_stmt* stmt, const TBoundParams& params);
