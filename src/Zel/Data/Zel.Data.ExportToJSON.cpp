#include "Zel.Data.ExportToJSON.h"

#include "Zel.Data.BinaryTools.h"
#include "Zel.Data.DateTime.h"
#include "Zel.DataSet.h"
#include "Zel.System.JSON.h"

#include <QtCore/QMetaType>
#include <QtCore/QVariant>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The document is written in pieces of about this many characters.
constexpr qsizetype kWriteChunk = 32768;

void AppendNewLine(QString& Out, bool Indented, int Level)
{
    if (!Indented)
        return;
    Out += u"\r\n";
    Out.resize(Out.size() + Level * 2, u' ');
}

// A member of an object whose braces stand at Level.
void AppendJsonMember(QString& Out, QStringView Name, const TJSONValue& Value, bool Indented, int Level, bool First)
{
    if (!First)
        Out += u',';
    AppendNewLine(Out, Indented, Level + 1);
    AppendJsonString(Out, Name, Indented);
    Out += Indented ? u": " : u":";
    AppendJsonText(Out, Value, Indented, Level + 1);
}

void AppendHex4(QString& Out, char16_t u)
{
    static const char digits[] = "0123456789ABCDEF";
    Out += u"\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        Out += QLatin1Char(digits[(u >> shift) & 0xF]);
}

// A double as a JSON number: 17 significant digits in the C form; the
// infinities SQLite keeps as 9e999 and -9e999, which read back as infinity.
TJSONValue FloatNumber(double value)
{
    if (std::isinf(value))
        return TJSONValue::NumberText(value > 0 ? u"9e999"_s : u"-9e999"_s);
    if (std::isnan(value))
        return TJSONValue();
    return TJSONValue::NumberText(QString::number(value, 'g', 17));
}

bool IsTextType(TFieldType type)
{
    switch (type) {
    case ftString: case ftMemo: case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftWideMemo:
        return true;
    default:
        return false;
    }
}

// A text that begins and ends with the brackets of an object or array and
// parses as one.
std::optional<TJSONValue> EmbeddedJson(const QString& text)
{
    const QStringView trimmed = QStringView(text).trimmed();
    if (trimmed.size() < 2)
        return std::nullopt;
    const QChar first = trimmed.front(), last = trimmed.back();
    if (!((first == u'{' && last == u'}') || (first == u'[' && last == u']')))
        return std::nullopt;
    auto parsed = TJSONValue::Parse(trimmed);
    if (!parsed || !(parsed->IsObject() || parsed->IsArray()))
        return std::nullopt;
    return parsed;
}

} // namespace

void AppendJsonString(QString& Out, QStringView Text, bool Indented)
{
    Out += u'"';
    qsizetype plain = 0;   // characters written as they are, appended in runs
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const char16_t u = Text[i].unicode();
        if (u != u'"' && u != u'\\' && u >= 0x20 && (Indented || u <= 0x7F))
            continue;
        Out += Text.sliced(plain, i - plain);
        plain = i + 1;
        if (u == u'"')
            Out += u"\\\"";
        else if (u == u'\\')
            Out += u"\\\\";
        else if (u < 0x20 || (!Indented && u > 0x7F)) {
            if (Indented && u == u'\n')
                Out += u"\\n";
            else if (Indented && u == u'\r')
                Out += u"\\r";
            else if (Indented && u == u'\t')
                Out += u"\\t";
            else
                AppendHex4(Out, u);
        }
    }
    Out += Text.sliced(plain);
    Out += u'"';
}

void AppendJsonText(QString& Out, const TJSONValue& Value, bool Indented, int Level)
{
    switch (Value.Kind()) {
    case TJSONValue::jkNull:
        Out += u"null";
        break;
    case TJSONValue::jkBoolean:
        Out += Value.AsBoolean() ? u"true" : u"false";
        break;
    case TJSONValue::jkNumber:
        Out += Value.RawText();
        break;
    case TJSONValue::jkString:
        AppendJsonString(Out, Value.RawText(), Indented);
        break;
    case TJSONValue::jkArray:
        Out += u'[';
        for (qsizetype i = 0; i < Value.Count(); ++i) {
            if (i > 0)
                Out += u',';
            AppendNewLine(Out, Indented, Level + 1);
            AppendJsonText(Out, Value.At(i), Indented, Level + 1);
        }
        if (Value.Count() > 0)
            AppendNewLine(Out, Indented, Level);
        Out += u']';
        break;
    case TJSONValue::jkObject:
        Out += u'{';
        for (qsizetype i = 0; i < Value.MemberCount(); ++i)
            AppendJsonMember(Out, Value.Member(i).Name, Value.Member(i).Value, Indented, Level, i == 0);
        if (Value.MemberCount() > 0)
            AppendNewLine(Out, Indented, Level);
        Out += u'}';
        break;
    }
}

QString JsonTypeName(TFieldType Type, bool IncludeBlobs)
{
    if (IsTextType(Type))
        return u"text"_s;
    switch (Type) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint: case ftLongWord:
    case ftShortint: case ftByte:
        return u"integer"_s;
    case ftBoolean: return u"boolean"_s;
    case ftFloat: case ftSingle: return u"float"_s;
    case ftCurrency: return u"currency"_s;
    case ftDate: return u"date"_s;
    case ftTime: return u"time"_s;
    case ftDateTime: return u"datetime"_s;
    case ftBlob: return IncludeBlobs ? u"blob"_s : QString();
    case ftGraphic: return IncludeBlobs ? u"graphic"_s : QString();
    case ftGuid: return u"guid"_s;
    default: return QString();
    }
}

bool TJSONExporter::IsWritten(TField* Field) const
{
    return Field && !JsonTypeName(Field->DataType(), IncludeBlobs()).isEmpty();
}

void TJSONExporter::Write(QIODevice& Stream)
{
    if (FOut.isEmpty())
        return;
    Stream.write(FOut.toUtf8());
    FOut.clear();
}

void TJSONExporter::BeginExport(QIODevice& /*Stream*/)
{
    FOut.clear();
    FOut += u'{';
    FStarted = true;
    FHeaderDone = false;
    FRows = 0;
    FDLDataSet = dynamic_cast<TDLDataSet*>(DataSet());
}

void TJSONExporter::AppendMember(const QString& Name, int Level)
{
    AppendNewLine(FOut, FIndented, Level);
    AppendJsonString(FOut, Name, FIndented);
    FOut += FIndented ? u": " : u":";
}

void TJSONExporter::WriteHeader(QIODevice& Stream)
{
    FFields = FindExportFields(DataSet(), FieldNames());
    FWritten.clear();
    TJSONValue columns = TJSONValue::Array();
    for (int i = 0; i < FieldNames().size(); ++i) {
        TField* field = ExportField(DataSet(), FFields, FieldNames(), i);
        FWritten.push_back(IsWritten(field));
        if (!FWritten.back())
            continue;
        TJSONValue column = TJSONValue::Object();
        column.Add(u"name"_s, TJSONValue::String(field->FieldName()));
        column.Add(u"type"_s, TJSONValue::String(JsonTypeName(field->DataType(), IncludeBlobs())));
        column.Add(u"size"_s, TJSONValue::Number(std::int64_t(field->Size())));
        columns.Append(std::move(column));
    }
    AppendMember(u"columns"_s, 1);
    AppendJsonText(FOut, columns, FIndented, 1);
    FOut += u',';
    AppendMember(u"rows"_s, 1);
    FOut += u'[';
    FHeaderDone = true;
    Write(Stream);
}

// The row's object is written member by member as AppendJsonText writes an
// object, without building it first; a row that fails halfway is taken back.
void TJSONExporter::WriteRecord(QIODevice& Stream, qint64 /*RecordIndex*/)
{
    const qsizetype start = FOut.size();
    try {
        if (FRows > 0)
            FOut += u',';
        AppendNewLine(FOut, FIndented, 2);
        FOut += u'{';
        bool first = true;
        for (int i = 0; i < FieldNames().size(); ++i) {
            TField* field = ExportField(DataSet(), FFields, FieldNames(), i);
            if (!FWritten[std::size_t(i)] || field->IsNull())
                continue;
            FValue = TJSONValue();
            AppendFieldValue(field);
            if (FValue.IsNull())
                continue;
            AppendJsonMember(FOut, field->FieldName(), FValue, FIndented, 2, first);
            first = false;
        }
        if (!first)
            AppendNewLine(FOut, FIndented, 2);
        FOut += u'}';
    } catch (...) {
        FOut.truncate(start);
        throw;
    }
    ++FRows;
    if (FOut.size() >= kWriteChunk)
        Write(Stream);
}

void TJSONExporter::EndExport(QIODevice& Stream)
{
    if (!FStarted)
        return;
    if (FHeaderDone) {
        if (FRows > 0)
            AppendNewLine(FOut, FIndented, 1);
        FOut += u']';
    }
    AppendNewLine(FOut, FIndented, 0);
    FOut += u'}';
    Write(Stream);
    FStarted = false;
    FFields.clear();
    FWritten.clear();
}

void TJSONExporter::AppendBlobValue(TField* Field, const QByteArray& Bytes)
{
    if (FJsonValues != jvfSource) {
        QString json;
        if (ExporterBytesJsonbText(Field, Bytes, json)) {
            if (FJsonValues == jvfText) {
                FValue = TJSONValue::String(json);
                return;
            }
            auto parsed = TJSONValue::Parse(json);
            if (parsed && !parsed->IsNull() && parsed->Kind() != TJSONValue::jkString) {
                FValue = std::move(*parsed);
                return;
            }
        }
    }
    FValue = TJSONValue::String(BytesToMimeBase64(Bytes));
}

void TJSONExporter::AppendText(const QString& Text)
{
    if (FJsonValues == jvfEmbedded)
        if (auto embedded = EmbeddedJson(Text)) {
            FValue = std::move(*embedded);
            return;
        }
    FValue = TJSONValue::String(Text);
}

void TJSONExporter::AppendFieldValue(TField* Field)
{
    QVariant suspicious;
    if (FieldSuspiciousValueAsVariant(Field, suspicious)) {
        if (suspicious.typeId() == QMetaType::QByteArray) {
            AppendBlobValue(Field, suspicious.toByteArray());
            return;
        }
        switch (suspicious.typeId()) {
        case QMetaType::Float: case QMetaType::Double:
            FValue = FloatNumber(suspicious.toDouble());
            return;
        case QMetaType::Short: case QMetaType::Int: case QMetaType::SChar: case QMetaType::UChar:
        case QMetaType::Char: case QMetaType::UShort: case QMetaType::Long: case QMetaType::LongLong:
            FValue = TJSONValue::Number(std::int64_t(suspicious.toLongLong()));
            return;
        case QMetaType::UInt: case QMetaType::ULong: case QMetaType::ULongLong:
            FValue = TJSONValue::NumberText(QString::number(suspicious.toULongLong()));
            return;
        default:
            FValue = TJSONValue::String(suspicious.toString());
            return;
        }
    }
    const TFieldType type = Field->DataType();
    switch (type) {
    case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar:
        AppendText(Field->AsString());
        return;
    case ftMemo: case ftWideMemo:
        AppendText(MemoText(ExportBlobBytes(Field, FDLDataSet)).toString());
        return;
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint: case ftLongWord:
    case ftShortint: case ftByte:
        FValue = TJSONValue::Number(std::int64_t(Field->AsLargeInt()));
        return;
    case ftBoolean:
        FValue = TJSONValue::Boolean(Field->AsBoolean());
        return;
    case ftFloat: case ftSingle: case ftCurrency:
        FValue = FloatNumber(Field->AsFloat());
        return;
    case ftDate:
        FValue = TJSONValue::String(DateToISOStr(Field->AsDateTime()));
        return;
    case ftTime:
        FValue = TJSONValue::String(TimeToISOStr(Field->AsDateTime()));
        return;
    case ftDateTime:
        FValue = TJSONValue::String(DateTimeToISOStr(Field->AsDateTime()));
        return;
    case ftBlob: case ftGraphic:
        if (FDLDataSet)
            FDLDataSet->RequestFullData(Field);
        if (!Field->IsNull())
            AppendBlobValue(Field, ExportBlobBytes(Field, FDLDataSet));
        return;
    case ftGuid:
        AppendText(GUIDFieldAsString(Field, false));
        return;
    default:
        return;
    }
}

void ExportDataSetToJSON(TDataSet* DataSet, const QString& FileName, bool IncludeBlobs,
    TZelJsonValueFormat JsonValues, bool Indented)
{
    TJSONExporter exporter;
    exporter.SetDataSet(DataSet);
    exporter.SetIncludeBlobs(IncludeBlobs);
    exporter.SetJsonValues(JsonValues);
    exporter.SetIndented(Indented);
    exporter.Export(FileName);
}
