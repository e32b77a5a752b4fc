/*
 * Connects an editor to one field of the dataset behind its data source. Dataset events arrive in
 * DataEvent and ActiveChanged and end in a reload of the editor or a write of its pending change.
 * An editor calls Edit first and marks the link modified only when that succeeds; the flags keep
 * reloads and writes from undoing each other.
 */
#include "Zel.DBFieldLink.h"

#include <cmath>

namespace {
const QDate DayZero(1899, 12, 30);
constexpr double MsPerDay = 86400000.0;
} // namespace

QDateTime DateTimeToQDateTime(TDateTime Value)
{
    // Rounding down keeps the fraction positive before day zero: -1.25 is day -2 plus 0.75, so
    // 18:00 on 28 December 1899.
    const double days = std::floor(Value);
    const qint64 ms = qint64(std::llround((Value - days) * MsPerDay));
    return QDateTime(DayZero.addDays(qint64(days)), QTime(0, 0)).addMSecs(ms);
}

TDateTime QDateTimeToDateTime(const QDateTime& Value)
{
    return double(DayZero.daysTo(Value.date())) + Value.time().msecsSinceStartOfDay() / MsPerDay;
}

TField* TFieldDataLink::Field() const
{
    TDataSet* ds = DataSet();
    return ds && ds->Active() && !FFieldName.isEmpty() ? ds->FindField(FFieldName) : nullptr;
}

void TFieldDataLink::SetFieldName(const QString& Value)
{
    if (FFieldName == Value)
        return;
    FFieldName = Value;
    Reload();
}

bool TFieldDataLink::Editing() const
{
    TDataSet* ds = DataSet();
    return ds && (ds->State() == dsEdit || ds->State() == dsInsert);
}

void TFieldDataLink::SetReadOnly(bool Value)
{
    if (FReadOnly == Value)
        return;
    FReadOnly = Value;
    Reload();
}

bool TFieldDataLink::FieldReadOnly() const
{
    const TField* field = Field();
    return FReadOnly || !field || field->ReadOnly();
}

bool TFieldDataLink::Edit()
{
    TDataSet* ds = DataSet();
    TField* field = Field();
    if (!ds || FieldReadOnly())
        return false;
    if (ds->State() == dsBrowse && ds->CanModify()) {
        // The editor keeps what the user typed while the dataset enters edit.
        FInEdit = true;
        // The destructor clears the flag even when Edit throws; left set, it would block every
        // later reload.
        struct TClear { bool& f; ~TClear() { f = false; } } clear {FInEdit};
        ds->Edit();
    }
    return Editing();
}

void TFieldDataLink::UpdateRecord()
{
    if (!FModified || FUpdating || !Editing())
        return;
    // DataEvent ignores field changes raised by the write itself while this is set. If the
    // callback throws, FModified stays true and the change remains pending.
    FUpdating = true;
    struct TClear { bool& f; ~TClear() { f = false; } } clear {FUpdating};
    if (OnUpdateData)
        OnUpdateData();
    FModified = false;
}

void TFieldDataLink::Reload()
{
    if (FInEdit)
        return;
    FModified = false;
    if (OnDataChange)
        OnDataChange();
}

void TFieldDataLink::DataEvent(TDataEvent event, const TDataEventInfo& info)
{
    switch (event) {
    case deFieldChange:
        if (!FUpdating && (!info.Field || info.Field == Field()))
            Reload();
        break;
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
        Reload();
        break;
    case deUpdateRecord:
        UpdateRecord();
        break;
    case deUpdateState:
        if (OnStateChange)
            OnStateChange();
        break;
    default:
        break;
    }
}

void TFieldDataLink::ActiveChanged()
{
    Reload();
}
