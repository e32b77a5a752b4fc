/*
 * Imports delimited text into a dataset or through parameterised insert statements, and can work
 * out field types from the data beforehand. DetectFields reads the stream, lets NarrowField strike
 * types from each column's set and builds the fields through CreateFieldsFromInfos. LoadDataSet
 * and SQLImport read the stream again with the shared LoadRows, which hands rows to a
 * TTextImportTarget. Detection and import use the same parser choice and number settings, so they
 * must be given the same delimiter, separator and encoding. FCanceled stops both passes, and
 * FIgnoreErrors decides whether a bad row ends the import or goes to FErrors.
 */
#include "Zel.Data.TextImporter.h"

#include "Zel.Data.BinaryTools.h"
#include "Zel.Data.CSVParser.h"
#include "Zel.Data.DB.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.Data.TSVParser.h"
#include "Zel.Data.Tools.h"
#include "Zel.DataSet.h"
#include "Zel.DbCommon.Params.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Unicode.Tools.h"

#include <QtCore/QIODevice>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

std::unique_ptr<TTextParser> CreateParser(QIODevice* stream, const TEncoding* encoding, QChar delimiter)
{
    // Detection and import each create a parser on the same stream, so it has to go back to the
    // start here.
    stream->seek(0);
    if (delimiter == u'\t')
        return std::make_unique<TTSVParser>(stream, encoding);
    auto parser = std::make_unique<TCSVParser>(stream, encoding);
    parser->SetDelimiter(delimiter);
    return parser;
}

// The thousand separator is derived, not asked for: a decimal point gives a comma, and any other
// decimal separator gives a point.
TFormatSettings NumberSettings(QChar decimalSeparator)
{
    return {decimalSeparator, decimalSeparator == u'.' ? u',' : u'.'};
}

// The name, or the name with "_1", "_2", ... appended, that no name in
// taken equals without regard to letter case; it is added to taken.
QString AddUniqueName(QStringList& taken, const QString& name)
{
    // With "id" taken, "ID" becomes "ID_1"; a further "id" then becomes "id_2", because "id_1"
    // equals "ID_1" when case is ignored.
    QString unique = name;
    for (int n = 1; taken.contains(unique, Qt::CaseInsensitive); ++n)
        unique = name + u'_' + QString::number(n);
    taken.append(unique);
    return unique;
}

QString LineMessage(qint64 ordinal, const QString& message)
{
    return LoadResString(u"Line %d: %s"_s, {QString::number(ordinal), message});
}

// A row with a single value that is empty after trimming counts as blank, so in a one-column text
// an empty line is not imported as a record.
bool IsBlankRecord(const TVariantArray& row)
{
    return row.size() == 1 && TrimBlanks(row[0].toString()).isEmpty();
}

// Re-raises the current exception as "Line %d: %s" (same class for our own).
[[noreturn]] void RethrowWithLine(qint64 ordinal)
{
    // Must be called from within a catch block, since it rethrows the exception being handled to
    // learn its class. Our own exception is changed in place through the reference and thrown on,
    // which keeps its derived class; a standard one is wrapped with the original attached.
    // Anything else passes through without a line number.
    try {
        throw;
    } catch (Exception& e) {
        e.SetMessage(LineMessage(ordinal, e.Message()));
        throw;
    } catch (const std::exception& e) {
        throw Exception(LineMessage(ordinal, QString::fromLocal8Bit(e.what())), std::current_exception());
    }
}

QString CurrentErrorMessage()
{
    // Needs an exception in flight, as RethrowWithLine does, but ends it and returns its text.
    try {
        throw;
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return LoadResString(u"Unknown error"_s);
    }
}

// The grouped float reading, with a short cut for the common plain form
// (a sign, digits, the decimal separator between digits), which the plain
// conversion reads the same way.
bool FloatGrouped(const QString& text, const TFormatSettings& fs, double& value)
{
    const qsizetype n = text.size();
    if (n > 0 && n < 64) {
        char ascii[64];
        // For "-12.50" first is 1, point is 3 and mantissa 1250. That makes 6 - 1 - 1 = 4 digits,
        // and 1250 divided by the power for 6 - 3 - 1 = 2 decimals gives 12.5, negated at the end.
        // The mantissa may wrap on long texts, but it is used for up to 15 digits, where it
        // cannot.
        qsizetype i = 0;
        if (text[0] == u'-') {
            ascii[0] = '-';
            i = 1;
        }
        const qsizetype first = i;
        qsizetype point = -1;
        bool plain = i < n;
        std::uint64_t mantissa = 0;
        for (; plain && i < n; ++i) {
            const QChar c = text[i];
            if (c >= u'0' && c <= u'9') {
                ascii[i] = char(c.unicode());
                mantissa = mantissa * 10 + (c.unicode() - u'0');
            } else if (c == fs.DecimalSeparator && point < 0 && i > first && i + 1 < n) {
                ascii[i] = '.';
                point = i;
            } else {
                plain = false;
            }
        }
        // Up to 15 digits the digits are a whole number a double holds
        // exactly, and so is the power of ten under them: one division,
        // rounded once, is the nearest double, which the full reading gives.
        const qsizetype digits = n - first - (point >= 0 ? 1 : 0);
        if (plain && digits <= 15) {
            static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10,
                1e11, 1e12, 1e13, 1e14, 1e15};
            const double magnitude = point >= 0 ? double(mantissa) / kPowersOfTen[n - point - 1] : double(mantissa);
            value = first > 0 ? -magnitude : magnitude;
            return true;
        }
        // More than 15 digits can exceed what a double holds exactly, so the copy with a point as
        // separator goes through the correctly rounding conversion. If that fails, for example out
        // of range, the grouped reading below decides.
        if (plain) {
            const auto [end, ec] = std::from_chars(ascii, ascii + n, value);
            if (ec == std::errc() && end == ascii + n)
                return true;
        }
    }
    return TryStrToFloatGrouped(text, value, fs);
}

// Characters that can stand in a number the grouped readers accept.
bool MayBeNumberChar(QChar c, const TFormatSettings& fs)
{
    // This set may be too wide but not too narrow: NarrowField drops the number types without
    // trying to read a text that holds another character.
    return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'e' || c == u'E' || c == u'(' || c == u')'
        || c == fs.DecimalSeparator || c == fs.ThousandSeparator || c == u'.' || c.isSpace();
}

// QVariant::isNull without its call for the kinds a parser gives (a text
// or a number), which are null only when flagged so.
bool IsNullValue(const QVariant& value)
{
    const int type = value.typeId();
    return type == QMetaType::UnknownType || value.data_ptr().is_null
        || (type != QMetaType::QString && type != QMetaType::Double && value.isNull());
}

// Types are only struck from the set, so the order of rows matters little and a column ends with
// what all its values allow. A blob literal is the exception: it replaces the set. Empty texts
// change nothing, and MaxLength follows the longest text seen.
void NarrowField(TFieldInfo& info, const QVariant& value, const TFormatSettings& fs)
{
    TDataTypes& types = info.FieldTypes;
    // A null strikes the numbers and the Boolean and leaves the text types that were still there.
    if (IsNullValue(value)) {
        const bool wide = types.Contains(ftWideString);
        const bool memo = types.Contains(ftWideMemo);
        types = TDataTypes();
        if (wide)
            types.Include(ftWideString);
        if (memo)
            types.Include(ftWideMemo);
        return;
    }
    // A parsed text is read where it is held.
    QString converted;
    // Both branches are lvalues, so text refers to the held string or to converted without a copy.
    // That is why converted is declared outside the expression: it must live as long as text.
    const QString& text = value.typeId() == QMetaType::QString ? *static_cast<const QString*>(value.constData())
                                                                : (converted = value.toString());
    if (text.size() > info.MaxLength)
        info.MaxLength = int(text.size());
    if (text.isEmpty())
        return;
    // The set now has neither numbers nor ftWideString, so later texts in the column return at the
    // check for remaining types below and leave ftBlob alone.
    if (IsBlobLiteral(text)) {
        types = TDataTypes{ftBlob};
        return;
    }
    if (!types.Contains(ftBoolean) && !types.Contains(ftFloat) && !types.Contains(ftLargeint)) {
        // Only the text types are left: a line break or NUL is all that can change them.
        if (types.Contains(ftWideString)
            && std::any_of(text.cbegin(), text.cend(),
                [](QChar c) { return c == u'\r' || c == u'\n' || c.unicode() == 0; }))
            types.Exclude(ftWideString);
        return;
    }
    // The usual values of a number column end here, as the scan below
    // would leave them: plain digits after an optional sign, short enough
    // for 64 bits, keep both numbers (but for a leading zero) and drop only
    // the Boolean; a plain decimal (digits with one decimal separator
    // between them) keeps the float once it is the only number left.
    {
        const qsizetype n = text.size();
        const QChar* chars = text.constData();
        qsizetype i = (chars[0] == u'-' || chars[0] == u'+') ? 1 : 0;
        const qsizetype first = i;
        qsizetype point = -1;
        bool plain = i < n;
        for (; plain && i < n; ++i) {
            const QChar c = chars[i];
            if (c >= u'0' && c <= u'9')
                continue;
            if (c == fs.DecimalSeparator && point < 0 && i > first && i + 1 < n && chars[0] != u'+')
                point = i;
            else
                plain = false;
        }
        // Eighteen characters are at most 18 digits, below the 19 digits of the largest qint64, so
        // no reading is needed to know that it fits. A text such as "007" loses both numbers,
        // because reading it as a number would drop its zeros; a lone "0" keeps them.
        if (plain && point < 0 && n <= 18) {
            types.Exclude(ftBoolean);
            if (n > 1 && chars[0] == u'0') {
                types.Exclude(ftLargeint);
                types.Exclude(ftFloat);
            }
            return;
        }
        // The first decimal of a column still goes through the scan below, which strikes
        // ftLargeint. Once that and the Boolean are gone, ftFloat must be the type that passed the
        // check above, and nothing is left to strike.
        if (plain && point >= 0 && n < 64 && !types.Contains(ftBoolean) && !types.Contains(ftLargeint)
            && fs.DecimalSeparator != fs.ThousandSeparator)
            return;
    }
    // One scan decides the short cuts: a text of plain digits (and a sign)
    // short enough for 64 bits reads as both numbers; a text holding any
    // character no number can hold reads as neither.
    bool onlyDigits = true;
    bool mayBeNumber = true;
    bool hasLineBreak = false;
    bool groupedDigits = true;   // digits and thousand separators, a sign first
    int digits = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool digit = c >= u'0' && c <= u'9';
        const bool sign = i == 0 && (c == u'+' || c == u'-');
        digits += digit ? 1 : 0;
        if (!digit && !sign)
            onlyDigits = false;
        if (!digit && !sign && c != fs.ThousandSeparator)
            groupedDigits = false;
        if (c == u'\r' || c == u'\n' || c.unicode() == 0)
            hasLineBreak = true;
        if (mayBeNumber && !MayBeNumberChar(c, fs))
            mayBeNumber = false;
    }
    // The length limit makes this a promise that the value fits 64 bits, so both readings are
    // skipped for such a text.
    onlyDigits = onlyDigits && digits > 0 && text.size() <= 18;
    if (types.Contains(ftBoolean) && text.compare(u"TRUE"_s, Qt::CaseInsensitive) != 0
        && text.compare(u"FALSE"_s, Qt::CaseInsensitive) != 0)
        types.Exclude(ftBoolean);
    double number = 0;
    // The cheap character test comes first, so ordinary words do not reach the conversion. The
    // number itself is thrown away; what counts is whether the text can be read.
    if (types.Contains(ftFloat) && !onlyDigits && (!mayBeNumber || !FloatGrouped(text, fs, number)))
        types.Exclude(ftFloat);
    if (types.Contains(ftWideString) && hasLineBreak)
        types.Exclude(ftWideString);
    qint64 integer = 0;
    bool integerRead = onlyDigits;
    if (types.Contains(ftLargeint) && !onlyDigits) {
        integerRead = mayBeNumber && TryStrToIntGrouped(text, integer, fs);
        if (!integerRead)
            types.Exclude(ftLargeint);
    }
    // A leading zero marks a code and not a quantity, unless a decimal separator follows: "0123"
    // stays text, "0.5" with a decimal point stays a number.
    if (text.size() > 1 && text[0] == u'0' && !text.contains(fs.DecimalSeparator)) {
        types.Exclude(ftLargeint);
        types.Exclude(ftFloat);
    }
    // A text made of digits and thousand separators has to read as an integer, or the float goes
    // as well. A long run of digits that fails as a 64-bit integer therefore stays text and is not
    // rounded to a double.
    if (groupedDigits && digits > 0 && (types.Contains(ftLargeint) || types.Contains(ftFloat))) {
        // An earlier row may have struck ftLargeint already, in which case the integer reading has
        // not been tried for this text yet.
        if (!onlyDigits && !integerRead)
            integerRead = TryStrToIntGrouped(text, integer, fs);
        if (!integerRead) {
            types.Exclude(ftLargeint);
            types.Exclude(ftFloat);
        }
    }
}

std::unique_ptr<TField> NewField(TFieldType type)
{
    const TFieldClass fieldClass = DefaultFieldClass(type);
    // A type without a field class is a programming error here, so it is raised before the empty
    // class is called.
    if (!fieldClass)
        throw EAssertionFailed(u"no field class for "_s + FieldTypeName(type), "Zel.Data.TextImporter");
    return fieldClass();
}

} // namespace

bool TTextImporter::Progress(const QString& Msg)
{
    // The handler is passed FCanceled, and the flag is looked at after the call, so the result is
    // false when the import has been canceled.
    if (OnProgress)
        OnProgress(this, Msg, FCanceled);
    return !FCanceled;
}

// The first record fixes the number of columns and, with HasFieldNames, their names. Without
// AutoDetect nothing more is read and the columns become ftWideMemo. Canceling returns before
// CreateFieldsFromInfos, so the dataset keeps its old fields.
void TTextImporter::DetectFields(TDataSet* DataSet, QIODevice* Stream, bool AutoDetect, QChar Delimiter,
    QChar DecimalSeparator, const TEncoding* Encoding, bool HasFieldNames)
{
    if (FCanceled)
        return;
    const std::unique_ptr<TTextParser> parser = CreateParser(Stream, Encoding, Delimiter);
    const TFormatSettings fs = NumberSettings(DecimalSeparator);
    const TVariantArray first = parser->ReadValues();
    qint64 ordinal = 1;

    TFieldInfoArray infos;
    QStringList taken;
    // AutoDetect starts with every type it can choose and strikes those a value does not fit, so a
    // column without values ends with the full set.
    const TDataTypes startTypes = AutoDetect ? TDataTypes{ftBoolean, ftFloat, ftWideString, ftLargeint, ftWideMemo}
                                             : TDataTypes{ftWideMemo};
    for (qsizetype i = 0; i < first.size(); ++i) {
        TFieldInfo info;
        if (HasFieldNames)
            info.FieldName = AddUniqueName(taken, first[i].toString());
        else
            info.FieldName = u"Field_"_s + QString::number(i + 1);
        info.FieldTypes = startTypes;
        infos.append(info);
    }

    if (AutoDetect) {
        const auto narrow = [&](const TVariantArray& row) {
            // Rows may be shorter or longer than the first. Missing values leave their columns as
            // they are, and surplus values are ignored.
            const qsizetype n = std::min(row.size(), infos.size());
            for (qsizetype i = 0; i < n; ++i)
                NarrowField(infos[i], row[i], fs);
        };
        // Without a heading the first record is data and has to take part in the detection.
        if (!HasFieldNames)
            narrow(first);
        while (!parser->Eof()) {
            ++ordinal;
            try {
                narrow(parser->ReadValues());
            } catch (...) {
                // One bad record does not stop the detection.
            }
            if (ordinal % kProgressStep == 0 && OnProgress
                && !Progress(LoadResString(u"Detecting fields, %d lines read"_s, {QString::number(ordinal)})))
                return;
        }
    }
    CreateFieldsFromInfos(DataSet, infos);
}

void TTextImporter::CreateFieldsFromInfos(TDataSet* DataSet, const TFieldInfoArray& Infos)
{
    // The old fields are cleared before the new ones are made, so a duplicate name found in the
    // loop leaves the dataset closed with the fields added up to then.
    TControlsDisabled disabled(DataSet);
    DataSet->Close();
    DataSet->FieldDefs().Clear();
    DataSet->ClearFields();
    for (const TFieldInfo& info : Infos) {
        if (DataSet->FindField(info.FieldName))
            throw Exception(LoadResString(u"Error: duplicate field name: '%s'"_s, {info.FieldName}));
        const TDataTypes& types = info.FieldTypes;
        std::unique_ptr<TField> field;
        int size = 0;
        // MaxLength 0 means that no text with content was seen. This test must stand before the
        // Boolean one: such a column may still hold the full starting set and would otherwise
        // become Boolean.
        if (types.Contains(ftWideString) && info.MaxLength == 0) {
            field = NewField(ftWideString);
            size = 50;
        } else if (types.Contains(ftString) && info.MaxLength == 0) {
            field = NewField(ftString);
            // The tests below run from the narrowest type to the widest. A column of whole numbers
            // still has ftLargeint, ftFloat and the text types in its set, and the first match
            // makes it ftLargeint.
            size = 50;
        } else if (types.Contains(ftBoolean)) {
            field = NewField(ftBoolean);
        } else if (types.Contains(ftLargeint)) {
            field = NewField(ftLargeint);
        } else if (types.Contains(ftFloat)) {
            field = NewField(ftFloat);
        } else if (types.Contains(ftWideString)) {
            field = NewField(ftWideString);
            size = info.MaxLength;
        } else if (types.Contains(ftString)) {
            field = NewField(ftString);
            size = info.MaxLength;
        } else if (types.Contains(ftBlob)) {
            field = NewField(ftBlob);
        } else if (types.Contains(ftWideMemo)) {
            field = NewField(ftWideMemo);
        } else {
            // The fallback for a set that holds none of the types above, an empty one included.
            field = NewField(ftMemo);
        }
        DataSet->AddField(std::move(field), info.FieldName, size, fkData);
    }
}

void TTextImporter::LoadDataSet(TDataSet* DataSet, QIODevice* Stream, QChar Delimiter, QChar DecimalSeparator,
    const TEncoding* Encoding, bool HasFieldNames)
{
    TControlsDisabled disabled(DataSet);
    DataSet->Open();
    TTextImportTargetDataSet target(DataSet);
    LoadRows(target, DataSet, Stream, Delimiter, DecimalSeparator, Encoding, HasFieldNames);
}

void TTextImporter::SQLImport(TDataSet* DataSet, QIODevice* Stream, const QString& TableName, QChar Delimiter,
    QChar DecimalSeparator, const TEncoding* Encoding, bool HasFieldNames)
{
    // The dataset is not opened here. It gives LoadRows the field names and types, while the rows
    // go to OnSQLCallback as a statement with parameters.
    TTextImportDestSQL target(DataSet, TableName, OnSQLCallback);
    LoadRows(target, DataSet, Stream, Delimiter, DecimalSeparator, Encoding, HasFieldNames);
}

// Reads the records, passes those with content to Target and counts the outcome. The ordinal in
// the messages counts records read, the heading as the first. With FIgnoreErrors a failure is
// added to FErrors and the loop goes on; without it the exception leaves with the line in its
// message, and the rows already imported stay with the target.
void TTextImporter::LoadRows(TTextImportTarget& Target, TDataSet* DataSet, QIODevice* Stream, QChar Delimiter,
    QChar DecimalSeparator, const TEncoding* Encoding, bool HasFieldNames)
{
    if (FCanceled)
        return;
    // The visible fields, in their order, stand for the columns when the text has no heading.
    QStringList names;
    const TFields& fields = DataSet->Fields();
    for (int i = 0; i < fields.Count(); ++i)
        if (fields[i]->Visible())
            names.append(fields[i]->FieldName());
    const std::unique_ptr<TTextParser> parser = CreateParser(Stream, Encoding, Delimiter);
    const TFormatSettings fs = NumberSettings(DecimalSeparator);
    qint64 ordinal = 0;

    if (HasFieldNames) {
        ordinal = 1;
        try {
            const TVariantArray header = parser->ReadValues();
            QStringList unique;
            for (const QVariant& value : header)
                AddUniqueName(unique, value.toString());
            // Assigned after the whole heading has been read, so if that fails and errors are
            // ignored, the names of the visible fields stay in use.
            names = unique;
        } catch (...) {
            if (!FIgnoreErrors)
                RethrowWithLine(ordinal);
            FErrors.append(LineMessage(ordinal, CurrentErrorMessage()));
        }
    }

    // The columns whose values the target takes as numbers.
    std::vector<bool> floatColumn(std::size_t(names.size()));
    // Columns are matched to fields by name. One without a field of that name is not treated as a
    // number here.
    for (qsizetype i = 0; i < names.size(); ++i) {
        const TField* field = DataSet->FindField(names[i]);
        floatColumn[std::size_t(i)] = field && field->DataType() == ftFloat;
    }
    Target.SetFloatColumns(std::move(floatColumn), fs);

    qint64 imported = 0;
    qint64 skipped = 0;
    const auto progressMessage = [&] {
        return LoadResString(u"%d rows imported, %d rows skipped"_s,
            {QString::number(imported), QString::number(skipped)});
    };
    while (!parser->Eof()) {
        // The flag is read before each record. The result of Progress inside the loop is not
        // needed for that reason, and a canceled import ends without the closing message.
        if (FCanceled)
            return;
        ++ordinal;
        try {
            const TVariantArray row = parser->ReadValues();
            // A blank record counts as neither imported nor skipped, though it does advance the
            // ordinal.
            if (IsBlankRecord(row))
                continue;
            if (row.isEmpty()) {
                // The call after the last line reads nothing; a refused row
                // is logged wherever it stands, the last line included.
                if (!parser->LastError().isEmpty()) {
                    FErrors.append(LineMessage(ordinal, parser->LastError()));
                    ++skipped;
                }
                continue;
            }
            Target.ImportRow(names, row);
            ++imported;
            if (imported % kProgressStep == 0 && OnProgress)
                Progress(progressMessage());
        } catch (...) {
            if (!FIgnoreErrors)
                RethrowWithLine(ordinal);
            FErrors.append(LineMessage(ordinal, CurrentErrorMessage()));
            ++skipped;
        }
    }
    if (OnProgress)
        Progress(progressMessage());
}

// False means null or not readable as a number, and the caller then handles the value in its
// ordinary way. A held text is read in place, without a copy.
bool TTextImportTarget::FloatValue(const QVariant& Value, double& Number) const
{
    if (IsNullValue(Value))
        return false;
    if (Value.typeId() == QMetaType::QString)
        return FloatGrouped(*static_cast<const QString*>(Value.constData()), FNumbers, Number);
    return FloatGrouped(Value.toString(), FNumbers, Number);
}

void TTextImportTargetDataSet::ImportRow(const QStringList& FieldNames, const TVariantArray& Values)
{
    // The field lookup is done once and kept for as long as the names stay the same. Names without
    // a field are kept as null, so that positions in FFields still match the row's values.
    if (FieldNames != FNames) {
        FNames = FieldNames;
        FFields.clear();
        for (const QString& name : FieldNames)
            FFields.push_back(FDataSet->FindField(name));
    }
    FDataSet->Append();
    try {
        // A short row leaves its last fields as Append set them; values beyond the names are
        // dropped.
        const qsizetype n = std::min(FieldNames.size(), Values.size());
        for (qsizetype i = 0; i < n; ++i) {
            TField* field = FFields[std::size_t(i)];
            if (!field)
                continue;
            const QVariant& value = Values[i];
            if (double number = 0; ReadsAsFloat(i, value, number)) {
                field->SetAsFloat(number);
                continue;
            }
            const TFieldType type = field->DataType();
            const bool isString = value.typeId() == QMetaType::QString;
            // A null or an empty text has nothing to store in a number, date or blob field, so
            // such a field is left as it is. Text fields do take it, which keeps an empty text
            // apart from a null.
            const bool hasContent = !value.isNull() && !(isString && value.toString().isEmpty());
            if (!hasContent && type != ftString && type != ftMemo && type != ftWideString && type != ftWideMemo)
                continue;
            // The order matters: a blob literal is turned into bytes before the field's type is
            // looked at. A text that ReadsAsFloat refused for an ftFloat field is handed over as
            // text, so the conversion is left to the field.
            if (value.isNull())
                field->Clear();
            else if (isString && IsBlobLiteral(value.toString()))
                field->SetAsBytes(SQLLiteralToBytes(value.toString()));
            else if (type == ftFloat)
                isString ? field->SetAsString(value.toString()) : field->SetAsFloat(value.toDouble());
            else
                field->SetAsVariant(value);
        }
        FDataSet->Post();
    } catch (...) {
        // Takes back the half-filled record before the error goes on to LoadRows, so that the next
        // row can be appended.
        FDataSet->Cancel();
        throw;
    }
    if (auto* ds = qobject_cast<TDLDataSet*>(FDataSet))
        ds->DiscardData(TDataTypes{ftBlob, ftGraphic});
}

const QString& TTextImportDestSQL::InsertStatement(const QStringList& FieldNames)
{
    // The empty test is needed for the first call: with no names at all, FieldNames would equal
    // the still empty FNames. The returned reference changes when a call brings other names.
    if (FStatement.isEmpty() || FieldNames != FNames) {
        FNames = FieldNames;
        QStringList columns;
        QStringList marks;
        for (const QString& name : FieldNames) {
            // Unquoting first keeps a heading that is already quoted from being quoted twice. Two
            // names give two columns and values(?, ?), with the marks in the order of the
            // parameters.
            columns.append(ForceQuoteIdentifier(UnquoteIdentifier(name)));
            marks.append(u"?"_s);
        }
        FStatement = u"insert into "_s + QuoteQualifiedName(FTableName) + u'(' + columns.join(u", "_s)
            + u") values("_s + marks.join(u", "_s) + u')';
    }
    return FStatement;
}

void TTextImportDestSQL::ImportRow(const QStringList& FieldNames, const TVariantArray& Values)
{
    // One list serves every row: its parameters are set anew each row, as
    // fresh ones would be, and emptied after the call, which frees the
    // values (the parser then refills its texts in place) and keeps the
    // list and its parameters.
    TParams& params = *FParams;
    const int count = int(FieldNames.size());
    // Parameters are matched to the marks by position, so their count must equal the number of
    // names and not the length of the row.
    if (params.Count() != count) {
        params.Clear();
        for (int i = 0; i < count; ++i)
            params.Add();
    }
    static const QVariant kMissing;
    for (int i = 0; i < count; ++i) {
        TParam& param = params[i];
        // A row shorter than the names gets nulls for the rest, because the statement has a mark
        // for each name. A reference is taken in both cases, hence the static null value.
        const QVariant& value = i < Values.size() ? Values[i] : kMissing;
        if (double number = 0; ReadsAsFloat(i, value, number)) {
            param.SetAsFloat(number);
            continue;
        }
        const int type = value.typeId();
        // The parameter may still carry the type of the row before, so a null sets it to
        // ftWideString before clearing the value.
        if (IsNullValue(value)) {
            param.SetDataType(ftWideString);
            param.Clear();
            param.SetBound(false);
            continue;
        }
        // Whole numbers share one 64-bit parameter type. Texts are read where they are held, and
        // other kinds go through their text form, where a blob literal is recognised as well.
        switch (type) {
        case QMetaType::Short:
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
        case QMetaType::UShort:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            param.SetAsLargeInt(value.toLongLong());
            break;
        case QMetaType::Float:
        case QMetaType::Double:
            param.SetAsFloat(value.toDouble());
            break;
        case QMetaType::QString: {
            const QString& text = *static_cast<const QString*>(value.constData());
            if (IsBlobLiteral(text))
                param.SetAsBytes(SQLLiteralToBytes(text));
            else
                param.SetAsString(text);
            break;
        }
        default: {
            const QString text = value.toString();
            if (IsBlobLiteral(text))
                param.SetAsBytes(SQLLiteralToBytes(text));
            else
                param.SetAsString(text);
            break;
        }
        }
    }
    const QString& sql = InsertStatement(FieldNames);
    // The values are cleared by a destructor, so this also happens when the callback throws. It
    // runs after the callback has returned, which means the callback must not count on the
    // parameter values later.
    struct TReleaseValues
    {
        TParams& Params;
        ~TReleaseValues()
        {
            for (int i = 0; i < Params.Count(); ++i)
                Params[i].Clear();
        }
    } release{params};
    if (FOnCallback)
        FOnCallback(sql, params);
}

TTextImportDestSQL::TTextImportDestSQL(
    TDataSet* DataSet, const QString& TableName, const TSQLCallbackEvent& OnCallback)
    : FDataSet(DataSet), FTableName(TableName), FOnCallback(OnCallback), FParams(std::make_unique<TParams>())
{
}

// Defined here, where TParams is a complete type, as the deletion by the unique_ptr requires.
TTextImportDestSQL::~TTextImportDestSQL() = default;
