/*
 * Holds a result as rows of texts, where each record has one cell for each name known when it was
 * appended. Calls by name look up the column number and pass on to the numbered calls, which check
 * both numbers before touching a cell. An unknown name or a number out of range raises
 * EAssertionFailed.
 */
#include "Zel.SQLite3.RecordSet.h"

#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"

using namespace Qt::StringLiterals;

namespace {

constexpr const char* kUnit = "Zel.SQLite3.RecordSet";

[[noreturn]] void AssertionFailure()
{
    throw EAssertionFailed(LoadResString(u"Assertion failure"_s), kUnit);
}

} // namespace

void TRecordSet::Clear()
{
    FNames.clear();
    FRecs.clear();
}

void TRecordSet::AddField(const QString& name)
{
    // A record's width is fixed when it is appended, so a later name would have no cell in it.
    if (!FRecs.empty())
        throw EAssertionFailed(LoadResString(u"TRecordSet: Adding column is not allowed if result set not empty."_s), kUnit);
    FNames.append(name);
}

void TRecordSet::Append()
{
    QStringList record;
    record.resize(FNames.size());
    FRecs.push_back(std::move(record));
}

int TRecordSet::FieldIndex(const QString& fieldName) const
{
    for (qsizetype i = 0; i < FNames.size(); ++i) {
        if (FNames.at(i).compare(fieldName, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    AssertionFailure();
}

void TRecordSet::CheckIndex(int recNo, int fieldNo) const
{
    // The row is tested before it indexes FRecs for the width: with 2 records of 3 fields, (1, 2)
    // passes and (2, 0) raises.
    if (recNo < 0 || recNo >= int(FRecs.size()) || fieldNo < 0 || fieldNo >= int(FRecs[std::size_t(recNo)].size()))
        AssertionFailure();
}

QString TRecordSet::GetValueByName(int recNo, const QString& fieldName) const
{
    return GetValue(recNo, FieldIndex(fieldName));
}

void TRecordSet::SetValueByName(int recNo, const QString& fieldName, const QString& value)
{
    SetValue(recNo, FieldIndex(fieldName), value);
}

QString TRecordSet::GetValue(int recNo, int fieldNo) const
{
    CheckIndex(recNo, fieldNo);
    return FRecs[std::size_t(recNo)].at(fieldNo);
}

void TRecordSet::SetValue(int recNo, int fieldNo, const QString& value)
{
    CheckIndex(recNo, fieldNo);
    FRecs[std::size_t(recNo)][fieldNo] = value;
}

IRecordSetPtr CreateRecordSet()
{
    return std::make_shared<TRecordSet>();
}
