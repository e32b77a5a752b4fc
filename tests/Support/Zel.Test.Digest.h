#pragma once
// What a copy must keep, as text to compare: a table's row count and one
// SHA-256 per column over each value's storage class and quoted value (a
// REAL's exact bits too, which quote() rounds to 15 digits), in rowid order
// (key order without a rowid); a database's digest adds every table but the
// shadow tables of virtual tables (derived from their table's rows) and the
// schema as the engine understands it. Read through the connection's own
// driver, so the digest sees what the engine stores.

#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Api.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QHash>
#include <QtCore/QStringList>

#include <cstring>

namespace ZelTest {

namespace DigestDetail {

inline QStringList Column(TDLSQLiteDatabase& db, const QString& sql, int column = 0)
{
    QStringList list;
    db.QueryColumnValues(sql, list, column);
    return list;
}

// The table's rowid name ("rowid", "_rowid_" or "oid"), else the key columns.
inline QString OrderOf(TDLSQLiteDatabase& db, const QString& table)
{
    const QString rowId = db.GetRowIDFieldName(table);
    if (!rowId.isEmpty())
        return rowId;
    QStringList keys;
    const IRecordSetPtr info = db.GetRecordSet(QStringLiteral("pragma table_info(%1)").arg(QuoteIdentifier(table)));
    TDLSQLiteDatabase::ReadPrimaryKeyColumns(*info, keys);
    for (QString& key : keys)
        key = QuoteIdentifier(key);
    return keys.isEmpty() ? QStringLiteral("rowid") : keys.join(QStringLiteral(", "));
}

// Each row's values, one hash update per value, through Visit(row, column, bytes).
template <class F>
void ForEachValue(TDLSQLiteDatabase& db, const QString& table, bool withRowId, F&& visit)
{
    QStringList columns = Column(db, QStringLiteral("select name from pragma_table_info(%1)").arg(SQLStringLiteral(table)));
    for (QString& c : columns)
        c = QuoteIdentifier(c);
    const QString order = OrderOf(db, table);
    if (withRowId && !db.GetRowIDFieldName(table).isEmpty())
        columns.prepend(order);
    QStringList selected;
    for (const QString& c : std::as_const(columns))
        selected << QStringLiteral("typeof(%1), quote(%1), %1").arg(c);
    const QString sql = QStringLiteral("select %1 from %2 order by %3")
                            .arg(selected.join(QStringLiteral(", ")), QuoteIdentifier(table), order);
    const TSQLite3Driver& drv = *db.SQLite3Driver();
    TSQLiteStmt stmt(nullptr, TSQLiteStmtFinalizer{db.SQLite3Driver()});
    db.PrepareSQLChecked(sql, stmt);
    qint64 row = 0;
    while (drv.sqlite3_step(stmt.get()) == SQLITE_ROW) {
        for (int c = 0; c < int(columns.size()); ++c) {
            QByteArray bytes = QByteArray(reinterpret_cast<const char*>(drv.sqlite3_column_text(stmt.get(), c * 3)));
            bytes += '|';
            bytes += QByteArray(reinterpret_cast<const char*>(drv.sqlite3_column_text(stmt.get(), c * 3 + 1)),
                                drv.sqlite3_column_bytes(stmt.get(), c * 3 + 1));
            if (drv.sqlite3_column_type(stmt.get(), c * 3 + 2) == SQLITE_FLOAT) {
                const double value = drv.sqlite3_column_double(stmt.get(), c * 3 + 2);
                char bits[sizeof value];
                std::memcpy(bits, &value, sizeof value);
                bytes += '|';
                bytes += QByteArray(bits, sizeof bits);
            }
            visit(row, c, columns[c], bytes);
        }
        ++row;
    }
}

inline QString Normalized(QString sql)
{
    QString out;
    for (const QChar c : sql) {
        if (c.isSpace() || c == u'[' || c == u']' || c == u'"' || c == u'`')
            continue;
        out += c.toLower();
    }
    return out;
}

} // namespace DigestDetail

// "<rows> rows; <column>=<sha256>; ..."
inline QString TableDigest(TDLSQLiteDatabase& db, const QString& table)
{
    QList<QCryptographicHash*> hashes;
    QStringList names;
    qint64 rows = 0;
    DigestDetail::ForEachValue(db, table, true, [&](qint64 row, int column, const QString& name, const QByteArray& bytes) {
        while (hashes.size() <= column) {
            hashes.append(new QCryptographicHash(QCryptographicHash::Sha256));
            names.append(name);
        }
        hashes[column]->addData(bytes);
        hashes[column]->addData(QByteArrayView("\n"));
        rows = row + 1;
    });
    QString text = QString::number(rows) + QStringLiteral(" rows");
    for (qsizetype i = 0; i < hashes.size(); ++i) {
        text += QStringLiteral("; ") + names[i] + u'=' + QString::fromLatin1(hashes[i]->result().toHex().left(16));
        delete hashes[i];
    }
    return text;
}

// Each row's hash by its rowid (or its row number in key order), for a
// check that a table holds whole rows of another.
inline QHash<QString, QByteArray> RowHashes(TDLSQLiteDatabase& db, const QString& table)
{
    QHash<QString, QByteArray> rows;
    QByteArray key;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 current = -1;
    const auto store = [&] {
        if (current >= 0)
            rows.insert(QString::fromUtf8(key), hash.result());
        hash.reset();
    };
    DigestDetail::ForEachValue(db, table, true, [&](qint64 row, int column, const QString&, const QByteArray& bytes) {
        if (row != current) {
            store();
            current = row;
        }
        if (column == 0)
            key = bytes;
        hash.addData(bytes);
        hash.addData(QByteArrayView("\n"));
    });
    store();
    return rows;
}

// How many of the rows (RowHashes) stand in the other table whole: the same
// key with the same values.
inline qsizetype RowsFoundIn(const QHash<QString, QByteArray>& rows, const QHash<QString, QByteArray>& other)
{
    qsizetype found = 0;
    for (auto it = rows.cbegin(); it != rows.cend(); ++it)
        found += other.value(it.key()) == it.value() ? 1 : 0;
    return found;
}

// One line per schema row (type, name, table, the statement with blanks,
// quotes and letter case left out), then the engine's column, index and
// foreign-key lists of each table, then each table's digest.
inline QString DatabaseDigest(TDLSQLiteDatabase& db)
{
    using namespace DigestDetail;
    QStringList lines;
    const IRecordSetPtr master
        = db.GetRecordSet(QStringLiteral("select type, name, tbl_name, coalesce(sql, '') from sqlite_master "
                                         "order by type, name"));
    QStringList tables;
    for (int i = 0; i < master->GetRecordCount(); ++i) {
        const QString type = master->GetValue(i, 0), name = master->GetValue(i, 1);
        if (type == QStringLiteral("table") && (db.IsShadowTable(name) || name.startsWith(QStringLiteral("sqlite_"))))
            continue;
        lines << type + u' ' + name + u' ' + master->GetValue(i, 2) + u' ' + Normalized(master->GetValue(i, 3));
        if (type == QStringLiteral("table"))
            tables << name;
    }
    for (const QString& table : std::as_const(tables)) {
        const QString literal = SQLStringLiteral(table);
        const IRecordSetPtr info = db.GetRecordSet(QStringLiteral("select * from pragma_table_xinfo(%1)").arg(literal));
        for (int i = 0; i < info->GetRecordCount(); ++i) {
            QStringList values;
            for (int c = 0; c < int(info->GetNames().size()); ++c)
                values << info->GetValue(i, c);
            lines << table + QStringLiteral(" column ") + values.join(u',');
        }
        for (const QString& index : Column(db, QStringLiteral("select name from pragma_index_list(%1) order by name").arg(literal)))
            lines << table + QStringLiteral(" index ")
                         + Column(db, QStringLiteral("select coalesce(name, cid) || ' ' || desc || ' ' || coll || ' ' || key "
                                                     "from pragma_index_xinfo(%1)").arg(SQLStringLiteral(index)))
                               .join(u',');
        const IRecordSetPtr keys = db.GetRecordSet(QStringLiteral("select * from pragma_foreign_key_list(%1)").arg(literal));
        for (int i = 0; i < keys->GetRecordCount(); ++i) {
            QStringList values;
            for (int c = 0; c < int(keys->GetNames().size()); ++c)
                values << keys->GetValue(i, c);
            lines << table + QStringLiteral(" key ") + values.join(u',');
        }
        lines << table + QStringLiteral(": ") + TableDigest(db, table);
    }
    return lines.join(u'\n');
}

} // namespace ZelTest
