#include "Zel.Data.ExportToSQL.h"

#include "Zel.Data.BinaryTools.h"
#include "Zel.Data.FieldTypes.h"
#include "Zel.DataSet.h"
#include "Zel.DbCommon.TypeMapping.h"
#include "Zel.SQLite3.SQLClasses.h"
#include "Zel.SQLite3.SQLDataSet.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QIODevice>
#include <QtCore/QRegularExpression>

using namespace Qt::StringLiterals;

bool IsPlainTypeName(const QString& Text)
{
    static const QRegularExpression plain(
        uR"(^[A-Za-z_][A-Za-z0-9_]*( +[A-Za-z_][A-Za-z0-9_]*)*)"
        uR"(( *\( *[+-]?[0-9]+(\.[0-9]+)? *(, *[+-]?[0-9]+(\.[0-9]+)? *)?\))?$)"_s);
    return plain.match(Text).hasMatch();
}

QString TSQLExporter::DeclaredType(TField* Field) const
{
    if (auto* sql = dynamic_cast<TDLSQLDataSet*>(DataSet())) {
        const QString declared = sql->GetDeclaredType(Field).trimmed();
        if (declared.isEmpty() || IsPlainTypeName(declared))
            return declared;
    }
    return TDLTypeMappings::DefaultDataTypeToSQLStr(Field->DataType());
}

void TSQLExporter::AppendNames(TSQLBuilder& Builder) const
{
    for (qsizetype i = 0; i < FieldNames().size(); ++i) {
        if (i > 0)
            Builder.Append(u", ");
        Builder.AppendIdentifier(FieldNames()[i]);
    }
}

void TSQLExporter::WriteHeader(QIODevice& Stream)
{
    FFields = FindExportFields(DataSet(), FieldNames());
    FDLDataSet = dynamic_cast<TDLDataSet*>(DataSet());
    TSQLBuilder b;
    b.AppendKeyword(u"DROP TABLE IF EXISTS ");
    b.AppendIdentifier(FTableName);
    b.Append(u";\r\n");
    b.AppendKeyword(u"CREATE TABLE ");
    b.AppendIdentifier(FTableName);
    b.Append(u"(");
    for (int i = 0; i < FieldNames().size(); ++i) {
        TField* field = ExportField(DataSet(), FFields, FieldNames(), i);
        if (i > 0)
            b.Append(u", ");
        b.AppendIdentifier(FieldNames()[i]);
        const QString type = DeclaredType(field);
        if (!type.isEmpty()) {
            b.Append(u" ");
            b.Append(type);
        }
    }
    b.Append(u");\r\n\r\n");
    Stream.write(b.ToString().toUtf8());

    // Every INSERT starts alike: its start is composed once per export.
    TSQLBuilder insert;
    insert.AppendKeyword(u"INSERT INTO ");
    insert.AppendIdentifier(FTableName);
    insert.Append(u"(");
    AppendNames(insert);
    insert.Append(u")\r\n");
    insert.AppendKeyword(u"VALUES(");
    FInsertPrefix = insert.ToString();
}

namespace {

// The script is written in pieces of about this many characters.
constexpr qsizetype kWriteChunk = 32768;

} // namespace

void TSQLExporter::Flush(QIODevice& Stream)
{
    if (FOut.isEmpty())
        return;
    Stream.write(FOut.toUtf8());
    FOut.clear();
}

void TSQLExporter::EndExport(QIODevice& Stream)
{
    Flush(Stream);
    TDataSetExporter::EndExport(Stream);
}

void TSQLExporter::WriteRecord(QIODevice& Stream, qint64 /*RecordIndex*/)
{
    // A statement that fails halfway is taken back: only whole ones reach the stream.
    const qsizetype start = FOut.size();
    try {
        FOut += FInsertPrefix;
        QString literal;
        for (int i = 0; i < FieldNames().size(); ++i) {
            TField* field = ExportField(DataSet(), FFields, FieldNames(), i);
            if (FDLDataSet)
                FDLDataSet->RequestFullData(field);
            if (!FieldToSQLLiteral(field, literal))
                throw Exception(LoadResString(u"Cannot export field %s: no SQL representation for field type %s"_s,
                    {field->FieldName(), FieldTypeName(field->DataType())}));
            if (i > 0)
                FOut += u", ";
            FOut += literal;
        }
        FOut += u");\r\n\r\n";
    } catch (...) {
        FOut.truncate(start);
        throw;
    }
    if (FOut.size() >= kWriteChunk)
        Flush(Stream);
}

void ExportDataSetToSQL(TDataSet* DataSet, const QString& FileName, const QString& TableName)
{
    TSQLExporter exporter;
    exporter.SetDataSet(DataSet);
    exporter.SetTableName(TableName);
    exporter.Export(FileName);
}
