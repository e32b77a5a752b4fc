#include "Zel.Data.ExportToSQL.h"

#include "Zel.Data.BinaryTools.h"
#include "Zel.Data.FieldTypes.h"
#include "Zel.Data.Blobs.h"
#include "Zel.Data.FloatField.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.DataSet.Data.h"
#include "Zel.DataSet.h"
#include "Zel.DbCommon.TypeMapping.h"
#include "Zel.System.DataConversion.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.FileTools.h"

#include <typeinfo>

#include <QtCore/QIODevice>
#include <QtCore/QRegularExpression>

#include <atomic>
#include <charconv>
#include <cstdint>

using namespace Qt::StringLiterals;

namespace {

// The script is written in pieces of about this many bytes.
constexpr qsizetype kWriteChunk = 32768;

QString KeywordAsWritten(QStringView Text)
{
    return Text.toString();
}

QString QuotedName(QStringView Text)
{
    return QuoteIdentifier(Text.toString());
}

std::atomic<TSQLScriptWord> GKeyword{&KeywordAsWritten};
std::atomic<TSQLScriptWord> GIdentifier{&QuotedName};

QString ScriptKeyword(QStringView Text)
{
    return GKeyword.load(std::memory_order_relaxed)(Text);
}

QString ScriptIdentifier(QStringView Text)
{
    return GIdentifier.load(std::memory_order_relaxed)(Text);
}

} // namespace

void SetSQLScriptWords(TSQLScriptWord Keyword, TSQLScriptWord Identifier)
{
    GKeyword.store(Keyword ? Keyword : &KeywordAsWritten);
    GIdentifier.store(Identifier ? Identifier : &QuotedName);
}

bool IsPlainTypeName(const QString& Text)
{
    static const QRegularExpression plain(
        uR"(^[A-Za-z_][A-Za-z0-9_]*( +[A-Za-z_][A-Za-z0-9_]*)*)"
        uR"(( *\( *[+-]?[0-9]+(\.[0-9]+)? *(, *[+-]?[0-9]+(\.[0-9]+)? *)?\))?$)"_s);
    return plain.match(Text).hasMatch();
}

QString TSQLExporter::DeclaredType(TField* Field) const
{
    if (FDLDataSet && FDLDataSet->KeepsStorageClasses()) {
        const QString declared = FDLDataSet->GetDeclaredType(Field).trimmed();
        if (declared.isEmpty() || IsPlainTypeName(declared))
            return declared;
    }
    return TDLTypeMappings::DefaultDataTypeToSQLStr(Field->DataType());
}

void TSQLExporter::AppendNames(QString& Text) const
{
    for (qsizetype i = 0; i < FieldNames().size(); ++i) {
        if (i > 0)
            Text += u", ";
        Text += ScriptIdentifier(FieldNames()[i]);
    }
}

void TSQLExporter::WriteHeader(QIODevice& Stream)
{
    FFields = FindExportFields(DataSet(), FieldNames());
    FDLDataSet = dynamic_cast<TDLDataSet*>(DataSet());
    FindStoredKinds();
    QString b = ScriptKeyword(u"DROP TABLE IF EXISTS ");
    b += ScriptIdentifier(FTableName);
    b += u";\r\n";
    b += ScriptKeyword(u"CREATE TABLE ");
    b += ScriptIdentifier(FTableName);
    b += u"(";
    for (int i = 0; i < FieldNames().size(); ++i) {
        TField* field = ExportField(DataSet(), FFields, FieldNames(), i);
        if (i > 0)
            b += u", ";
        b += ScriptIdentifier(FieldNames()[i]);
        const QString type = DeclaredType(field);
        if (!type.isEmpty()) {
            b += u" ";
            b += type;
        }
    }
    b += u");\r\n\r\n";
    WriteAllBytes(Stream, b.toUtf8());

    // Every INSERT starts alike: its start is composed once per export.
    QString insert = ScriptKeyword(u"INSERT INTO ");
    insert += ScriptIdentifier(FTableName);
    insert += u"(";
    AppendNames(insert);
    insert += u")\r\n";
    insert += ScriptKeyword(u"VALUES(");
    FInsertPrefix = insert.toUtf8();
    FOut.reserve(kWriteChunk + kWriteChunk / 2);
}

namespace {

// Text known to be ASCII (a number's literal), narrowed in place.
void AppendAscii(QByteArray& Out, QStringView Text)
{
    char* at = ExtendBytes(Out, Text.size());
    for (const QChar c : Text)
        *at++ = char(c.unicode());
}

} // namespace

void TSQLExporter::Flush(QIODevice& Stream)
{
    if (FOut.isEmpty())
        return;
    WriteAllBytes(Stream, FOut);
    FOut.resize(0);   // keeps the room for the next piece
}

void TSQLExporter::EndExport(QIODevice& Stream)
{
    Flush(Stream);
    FOut.clear();
    TDataSetExporter::EndExport(Stream);
}

// The field's FieldToSQLLiteral, composed straight into the script's bytes
// for the types every table has; the rest (and every value that does not fit
// its column) take FieldToSQLLiteral itself.
bool TSQLExporter::AppendLiteral(TField* Field)
{
    if (Field->IsNull()) {
        AppendBytes(FOut, "null");
        return true;
    }
    // The writer's fields are its dataset's: asked straight, as FieldSuspiciousValueAsSQL would.
    if (FDLDataSet ? FDLDataSet->SuspiciousValueAsSQL(Field, FLiteral) : FieldSuspiciousValueAsSQL(Field, FLiteral)) {
        FOut += FLiteral.toUtf8();
        return true;
    }
    switch (Field->DataType()) {
    case ftString: case ftMemo: case ftFixedChar:
        AppendUtf8QuotedText(FOut, Field->AsString(), '\'', lsQuestionMark);
        return true;
    case ftWideMemo:
        // the dataset layer's wide memo text is its stored UTF-16 units, read where the record keeps them
        if (FDLDataSet) {
            AppendUtf8QuotedText(FOut, MemoText(ExportBlobBytes(Field, FDLDataSet)), '\'', lsQuestionMark);
            return true;
        }
        AppendUtf8QuotedText(FOut, Field->AsWideString(), '\'', lsQuestionMark);
        return true;
    case ftWideString: case ftFixedWideChar:
        AppendUtf8QuotedText(FOut, Field->AsWideString(), '\'', lsQuestionMark);
        return true;
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint: case ftLongWord:
    case ftShortint: case ftByte: {
        char* at = ExtendBytes(FOut, 24);
        CutBytes(FOut, std::to_chars(at, at + 24, std::int64_t(Field->AsLargeInt())).ptr);
        return true;
    }
    case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd: case ftExtended: case ftSingle:
        AppendAscii(FOut, FloatToSQLLiteral(Field->AsFloat()));
        return true;
    case ftBlob: case ftGraphic:
        AppendBlobLiteral(FOut, ExportBlobBytes(Field, FDLDataSet));
        return true;
    case ftBytes: case ftVarBytes:
        AppendBlobLiteral(FOut, Field->AsBytes());
        return true;
    default:
        if (!FieldToSQLLiteral(Field, FLiteral))
            return false;
        FOut += FLiteral.toUtf8();
        return true;
    }
}

// A number field of a column without a declared type renders its numbers
// from the storage class, so only declared columns' numbers and BLOBs
// qualify; a stored text is never suspicious in a wide memo. Other field
// classes, types and kinds ask the field.
void TSQLExporter::FindStoredKinds()
{
    FStoredKinds.assign(FFields.size(), skField);
    TDLDataSet* sql = FDLDataSet && FDLDataSet->KeepsStorageClasses() ? FDLDataSet : nullptr;
    if (!sql)
        return;
    for (std::size_t i = 0; i < FFields.size(); ++i) {
        TField* field = FFields[i];
        if (!field || field->FieldKind() != fkData)
            continue;
        const TFieldType type = field->DataType();
        if (type == ftLargeint && typeid(*field) == typeid(TLargeintField) && sql->HasDeclaredType(field))
            FStoredKinds[i] = skInteger;
        else if (type == ftFloat && typeid(*field) == typeid(TDLFloatField) && sql->HasDeclaredType(field))
            FStoredKinds[i] = skFloat;
        else if (type == ftWideMemo && typeid(*field) == typeid(TDLWideMemoField))
            FStoredKinds[i] = skWideMemo;
        else if (type == ftBlob && typeid(*field) == typeid(TDLBlobField) && sql->HasDeclaredType(field))
            FStoredKinds[i] = skBlob;
    }
}

// NULL; a whole value of the column's own storage class, as AppendLiteral
// writes it. Anything else (a value held back, another class) answers false
// and goes through the field.
bool TSQLExporter::AppendStoredLiteral(TStoredKind Kind, TField* Field, const TDLRecData* Record)
{
    const TDLRecData::TStoredValue stored = Record->StoredValue(Field);
    if (stored.State == TDLRecData::svNull) {
        AppendBytes(FOut, "null");
        return true;
    }
    if (stored.State != TDLRecData::svWhole)
        return false;
    const int storage = stored.Storage;
    switch (Kind) {
    case skInteger: {
        if (storage != scInteger)
            return false;
        char* at = ExtendBytes(FOut, 24);
        CutBytes(FOut, std::to_chars(at, at + 24, BytesToInt64(stored.Bytes())).ptr);
        return true;
    }
    case skFloat:
        if (storage != scFloat)
            return false;
        AppendAscii(FOut, FloatToSQLLiteral(BytesToDouble(stored.Bytes())));
        return true;
    case skWideMemo:
        if (storage != scText)
            return false;
        // a stored text's blob data is its raw value (GetBlobData)
        AppendUtf8QuotedText(FOut, MemoText(stored.Bytes()), '\'', lsQuestionMark);
        return true;
    case skBlob:
        if (storage != scBlob)
            return false;
        AppendBlobLiteral(FOut, stored.Bytes());
        return true;
    default:
        return false;
    }
}

void TSQLExporter::WriteRecord(QIODevice& Stream, qint64 /*RecordIndex*/)
{
    // A statement that fails halfway is taken back: only whole ones reach the stream.
    const qsizetype start = FOut.size();
    try {
        AppendBytes(FOut, FInsertPrefix);
        const TDLRecData* record =
            FDLDataSet && FDLDataSet->State() == dsBrowse ? FDLDataSet->GetActiveRecData() : nullptr;
        for (int i = 0; i < FieldNames().size(); ++i) {
            TField* field = ExportField(DataSet(), FFields, FieldNames(), i);
            if (i > 0)
                AppendBytes(FOut, ", ");
            const TStoredKind kind = std::size_t(i) < FStoredKinds.size() ? FStoredKinds[std::size_t(i)] : skField;
            if (record && kind != skField && AppendStoredLiteral(kind, field, record))
                continue;
            if (FDLDataSet)
                FDLDataSet->RequestFullData(field);
            if (!AppendLiteral(field))
                throw Exception(LoadResString(u"Cannot export field %s: no SQL representation for field type %s"_s,
                    {field->FieldName(), FieldTypeName(field->DataType())}));
        }
        AppendBytes(FOut, ");\r\n\r\n");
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
