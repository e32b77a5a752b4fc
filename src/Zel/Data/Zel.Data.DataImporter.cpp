/*
 * Turns rows supplied by a concrete reader into dataset records, and works out column types from
 * the text of the values. DetectValueKind classifies one text, TZelNamedColumnKinds merges such
 * kinds per name, and CreateFields turns the resulting columns into fields. Import opens one
 * appender for the whole run and calls the reader's ImportRecords, whose rows come back through
 * ImportRow and share that appender by way of FAppender. A failed row is logged and skipped, while
 * an error outside a row ends the import.
 */
#include "Zel.Data.DataImporter.h"

#include "Zel.Data.BinaryTools.h"
#include "Zel.Data.DB.h"
#include "Zel.Data.DateTime.h"
#include "Zel.System.Exceptions.h"

#include <QtCore/QMetaMethod>
#include <QtCore/QMetaObject>
#include <QtCore/QScopeGuard>

#include <charconv>

using namespace Qt::StringLiterals;

void TZelDataImporter::SelectTable(const QString& Name)
{
    if (Name.compare(FSelectedTable, Qt::CaseInsensitive) == 0)
        return;
    // The name is stored first because AnalyzeTable works on the selected table.
    FSelectedTable = Name;
    AnalyzeTable();
}

void TZelDataImporter::CreateFields(TDataSet* DataSet)
{
    DataSet->Close();
    DataSet->FieldDefs().Clear();
    DataSet->ClearFields();
    for (const TZelImportColumn& column : std::as_const(FColumns)) {
        std::unique_ptr<TField> field = CreateFieldByTypeName(column.TypeName, column.Size);
        if (field)
            DataSet->AddField(std::move(field), column.Name, column.Size, fkData);
    }
    // Runs last, when the dataset already has its new fields.
    CallCreateTable(DataSet);
}

bool TZelDataImporter::ReportProgress(int Row, int Total)
{
    // FCanceled goes to the handler by reference, so a cancel stays in force for later rows as
    // well.
    if (OnProgress)
        OnProgress(this, Row, Total, FCanceled);
    return !FCanceled;
}

void TZelNamedColumnKinds::Merge(const QString& Name, TZelValueKind Kind)
{
    const QString key = Name.toCaseFolded();
    auto it = FIndex.constFind(key);
    if (it == FIndex.constEnd()) {
        // The position is taken before the name is appended, so it is the index that the new
        // FNames and FKinds entries are about to get. Both lists must grow together.
        it = FIndex.insert(key, FNames.size());
        FNames << Name;
        FKinds << vkNone;
    }
    FKinds[*it] = MergeValueKinds(FKinds[*it], Kind);
}

void TZelNamedColumnKinds::AppendTo(TZelImportColumns& Columns) const
{
    // A name whose values were all empty is still vkNone here and becomes a text column.
    for (qsizetype i = 0; i < FNames.size(); ++i)
        Columns.append({FNames[i], ValueKindFieldType(FKinds[i]), ValueKindName(FKinds[i]), 0, false});
}

TZelValueKind MergeValueKinds(TZelValueKind Known, TZelValueKind New)
{
    if (Known == vkNone)
        return New;
    if (New == vkNone || Known == New)
        return Known;
    if ((Known == vkInt && New == vkFloat) || (Known == vkFloat && New == vkInt))
        return vkFloat;
    // Text absorbs everything: once a column is vkText, no later value changes it. Boolean with
    // integer also ends here.
    return vkText;
}

QString ValueKindName(TZelValueKind Kind)
{
    switch (Kind) {
    case vkBool:
        return u"boolean"_s;
    case vkInt:
        return u"integer"_s;
    case vkFloat:
        return u"float"_s;
    case vkBlob:
        return u"blob"_s;
    default:
        return u"text"_s;
    }
}

TFieldType ValueKindFieldType(TZelValueKind Kind)
{
    switch (Kind) {
    case vkBool:
        return ftBoolean;
    case vkInt:
        return ftLargeint;
    case vkFloat:
        return ftFloat;
    case vkBlob:
        return ftBlob;
    default:
        return ftWideMemo;
    }
}

TZelValueKind DetectValueKind(const QString& Text)
{
    if (Text.isEmpty())
        return vkNone;
    if (Text.compare(u"true"_s, Qt::CaseInsensitive) == 0 || Text.compare(u"false"_s, Qt::CaseInsensitive) == 0)
        return vkBool;
    if (IsBlobLiteral(Text))
        return vkBlob;
    int dots = 0;
    int digits = 0;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text[i];
        // A sign counts only in first place, so "1-2" falls through to text.
        if ((c == u'+' || c == u'-') && i == 0)
            continue;
        if (c == u'.')
            ++dots;
        else if (c >= u'0' && c <= u'9')
            ++digits;
        else
            return vkText;
    }
    // Rejects a lone "+" or "." as well as "1.2.3".
    if (digits == 0 || dots > 1)
        return vkText;
    const qsizetype start = (Text[0] == u'+' || Text[0] == u'-') ? 1 : 0;
    // "0" and "0.5" pass: the first has no next character, the second has a dot there.
    if (start + 1 < Text.size() && Text[start] == u'0' && Text[start + 1] != u'.')
        return vkText;   // a leading zero: 007, -05
    if (dots == 1)
        return TextToFloatC(Text).has_value() ? vkFloat : vkText;
    // Only ASCII digits and a sign are left, so the Latin-1 form is exact.
    const QByteArray ascii = Text.mid(Text[0] == u'+' ? 1 : 0).toLatin1();
    qint64 value = 0;
    // from_chars takes a minus but no plus, hence the plus cut off above. It also checks the
    // range: 9223372036854775807 is an integer, while 9223372036854775808 overflows qint64 and
    // becomes text.
    const auto [end, ec] = std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), value);
    return ec == std::errc() && end == ascii.constData() + ascii.size() ? vkInt : vkText;
}

void SetFieldFromText(TField* Field, const QString& Text)
{
    switch (Field->DataType()) {
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
        if (IsBlobLiteral(Text)) {
            Field->SetAsBytes(SQLLiteralToBytes(Text));
            return;
        }
        break;
    default:
        break;
    }
    Field->SetAsString(Text);
}

void CallCreateTable(TDataSet* DataSet)
{
    // The meta-object is that of the runtime class, so a method declared invokable in a descendant
    // is found too.
    const QMetaObject* meta = DataSet->metaObject();
    const int index = meta->indexOfMethod("CreateTable()");
    if (index >= 0)
        meta->method(index).invoke(DataSet, Qt::DirectConnection);
}

void TZelDataImporter::Import(TDataSet* DataSet)
{
    const std::unique_ptr<TRecordAppender> appender = DataSet->MakeRecordAppender();
    FAppender = appender.get();
    // Declared after the appender and so destroyed before it: FAppender is null by the time the
    // appender goes away, on every way out.
    const auto done = qScopeGuard([this] { FAppender = nullptr; });
    try {
        ImportRecords(DataSet);
    } catch (...) {
        try {
            appender->Finish();
        } catch (...) {
            // the error that stopped the import is the one to hear of
        }
        // Rethrows the reader's error, as the inner handler has already ended.
        throw;
    }
    // Outside the try block, so an error from the final Finish reaches the caller.
    appender->Finish();
}

bool TZelDataImporter::ImportRow(TDataSet* DataSet, int Row, int Total, const std::function<void()>& Fill)
{
    // A row outside Import (a reader's own call) takes the plain way.
    std::unique_ptr<TRecordAppender> own;
    TRecordAppender* appender = FAppender;
    // The shared appender serves only its own dataset; a row for another one gets a temporary
    // appender that lives for this call.
    if (!appender || appender->DataSet() != DataSet) {
        own = std::make_unique<TRecordAppender>(DataSet);
        appender = own.get();
    }
    try {
        appender->BeginRecord();
        Fill();
        appender->WriteRecord();
    } catch (const std::exception& e) {
        appender->CancelRecord();
        // The library's own exceptions give their message directly; for others what() is read as
        // UTF-8.
        const auto* known = dynamic_cast<const Exception*>(&e);
        FErrors << u"Row %1: %2"_s.arg(Row).arg(known ? known->Message() : QString::fromUtf8(e.what()));
    }
    // Failed rows count as progress too, and the handler can cancel after one.
    return ReportProgress(Row, Total);
}

TField* TZelDataImporter::ImportField(TDataSet* DataSet, const QString& Name)
{
    TField* field = DataSet->FindField(Name);
    if (!field || field->ReadOnly() || field->FieldKind() != fkData)
        return nullptr;
    return field;
}

void SetFieldFromCellText(TField* Field, const QString& Text)
{
    if (!Text.isEmpty()) {
        SetFieldFromText(Field, Text);
        return;
    }
    switch (Field->DataType()) {
    case ftString: case ftMemo: case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftWideMemo:
        Field->SetAsString(QString());
        break;
    default:
        Field->Clear();
    }
}
