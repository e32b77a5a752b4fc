/*
 * Turns a table name and a list of fields into statement text, one line per keyword, name or
 * value. DataFieldsOf reduces a dataset's fields to name and type, each generator fills a list of
 * lines, and Joined makes the text from it. SELECT, UPDATE and DELETE finish with
 * GenerateWhereClause, which supplies the closing semicolon, while INSERT writes its own. The
 * closing marks are written with the last field, so a complete statement needs at least one field.
 */
#include "Korvane.GenerateSQL.h"

#include "Zel.Data.DB.h"
#include "Zel.Data.QuoteTools.h"

using namespace Qt::StringLiterals;

namespace {

// join puts breaks only between lines, so the one after the last line is added separately.
QString Joined(const QStringList& Lines)
{
    return Lines.join(u"\r\n"_s) + u"\r\n"_s;
}

} // namespace

std::vector<TGenerateField> DataFieldsOf(const TFields& Fields)
{
    std::vector<TGenerateField> result;
    for (int i = 0; i < Fields.Count(); ++i) {
        const TField* field = Fields[i];
        // The hidden rowid an SQL dataset adds for editing is no column of the table.
        const bool ownRowID = !field->Visible() && field->FieldName().startsWith(u"korvane."_s)
                              && field->FieldName().contains(u"_rowid_"_s);
        // All three signs must be present to drop a field: a visible one stays even if its name
        // has the prefix and "_rowid_".
        if (field->FieldKind() == fkData && !ownRowID)
            result.push_back({field->FieldName(), field->DataType()});
    }
    return result;
}

// The quotes are part of the returned text, so the generators insert it as it stands. Booleans
// share the 0 of the integers.
QString PlaceholderValue(TFieldType DataType)
{
    switch (DataType) {
    case ftString:
    case ftMemo:
    case ftWideString:
    case ftWideMemo:
        return u"''"_s;
    case ftInteger:
    case ftBoolean:
    case ftLargeint:
    case ftSmallint:
    case ftWord:
    case ftAutoInc:
        return u"0"_s;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
        return u"0.00"_s;
    case ftDate:
        return u"'2012-12-21'"_s;
    case ftTime:
        return u"'00:00:00.000'"_s;
    case ftDateTime:
    case ftTimeStamp:
        return u"'2012-12-21 00:00:00.000'"_s;
    case ftBlob:
    case ftGraphic:
        return u"x''"_s;
    case ftGuid:
        return u"'{00000000-0000-0000-0000-000000000000}'"_s;
    default:
        // A value of no particular kind keeps the statement valid.
        return u"NULL"_s;
    }
}

// Leaving identifier quoting aside, an integer ID and a text Name give the lines WHERE, ID = 0 and
// AND Name = ''; with the semicolon on the last one.
void GenerateWhereClause(const std::vector<TGenerateField>& Fields, QStringList& Lines)
{
    Lines.append(u"WHERE"_s);
    for (std::size_t i = 0; i < Fields.size(); ++i) {
        QString line = u"  "_s;
        if (i > 0)
            line += u"AND "_s;
        line += QuoteIdentifier(Fields[i].FieldName) + u" = "_s + PlaceholderValue(Fields[i].DataType);
        if (i + 1 == Fields.size())
            line += u';';
        Lines.append(line);
    }
}

QString GenerateSelectStatement(const QString& TableName, const std::vector<TGenerateField>& Fields)
{
    QStringList lines{u"SELECT"_s};
    // Every field but the last gets a comma: of two fields, i = 0 has one and i = 1 has none.
    for (std::size_t i = 0; i < Fields.size(); ++i)
        lines.append(u"  "_s + QuoteIdentifier(Fields[i].FieldName) + (i + 1 < Fields.size() ? u", "_s : QString()));
    lines.append(u"FROM"_s);
    lines.append(u"  "_s + QuoteQualifiedName(TableName));
    GenerateWhereClause(Fields, lines);
    return Joined(lines);
}

QString GenerateInsertStatement(const QString& TableName, const std::vector<TGenerateField>& Fields)
{
    QStringList lines{u"INSERT"_s, u"INTO"_s, u"  "_s + QuoteQualifiedName(TableName) + u'('};
    // The bracket opened on the table line is closed by the last column. The values below run over
    // the same list, so they match the columns in number and order.
    for (std::size_t i = 0; i < Fields.size(); ++i)
        lines.append(u"    "_s + QuoteIdentifier(Fields[i].FieldName) + (i + 1 < Fields.size() ? u","_s : u")"_s));
    lines.append(u"VALUES("_s);
    for (std::size_t i = 0; i < Fields.size(); ++i)
        lines.append(u"    "_s + PlaceholderValue(Fields[i].DataType) + (i + 1 < Fields.size() ? u","_s : u");"_s));
    return Joined(lines);
}

QString GenerateUpdateStatement(const QString& TableName, const std::vector<TGenerateField>& Fields)
{
    QStringList lines{u"UPDATE"_s, u"  "_s + QuoteQualifiedName(TableName), u"SET"_s};
    // The last assignment gets no semicolon because the WHERE clause follows. Each column thus
    // appears twice, with the same placeholder in SET and in WHERE.
    for (std::size_t i = 0; i < Fields.size(); ++i)
        lines.append(u"  "_s + QuoteIdentifier(Fields[i].FieldName) + u" = "_s + PlaceholderValue(Fields[i].DataType)
                     + (i + 1 < Fields.size() ? u","_s : QString()));
    GenerateWhereClause(Fields, lines);
    return Joined(lines);
}

QString GenerateDeleteStatement(const QString& TableName, const std::vector<TGenerateField>& Fields)
{
    QStringList lines{u"DELETE"_s, u"FROM"_s, u"  "_s + QuoteQualifiedName(TableName)};
    GenerateWhereClause(Fields, lines);
    return Joined(lines);
}
