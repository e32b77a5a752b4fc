/*
 * Both editors share one wiring function: it fills the editor from the field without signalling,
 * marks the link modified on a user change and writes back only the half of the date-time that the
 * editor shows.
 */
#include "Zel.DBDateEdit.h"

#include <cmath>

void LinkDateTimeEdit(QDateTimeEdit* Editor, TFieldDataLink& Link, bool TimeOnly)
{
    Link.OnDataChange = [Editor, &Link, TimeOnly] {
        TField* field = Link.Field();
        const QSignalBlocker block(Editor);
        const QDateTime value = field && !field->IsNull() ? DateTimeToQDateTime(field->AsDateTime()) : QDateTime();
        if (TimeOnly)
            Editor->setTime(value.isValid() ? value.time() : QTime(0, 0));
        else
            Editor->setDate(value.isValid() ? value.date() : Editor->minimumDate());
        Editor->setReadOnly(Link.FieldReadOnly());
    };
    Link.OnUpdateData = [Editor, &Link, TimeOnly] {
        TField* field = Link.Field();
        if (!field)
            return;
        // A null field counts as day 0, so a time typed into it lands on 30 December 1899.
        const TDateTime old = field->IsNull() ? 0 : field->AsDateTime();
        // With 45000.25 stored, picking day 45010 writes 45010.25, while typing 18:00 in the time
        // editor writes 45000.75.
        const TDateTime v = QDateTimeToDateTime(Editor->dateTime());
        // The date editor keeps the stored time of day, the time editor the date.
        field->SetAsDateTime(TimeOnly ? std::floor(old) + (v - std::floor(v)) : std::floor(v) + (old - std::floor(old)));
    };
    QObject::connect(Editor, &QDateTimeEdit::dateTimeChanged, Editor, [&Link] {
        if (Link.Edit())
            Link.SetModified();
    });
    QObject::connect(Editor, &QDateTimeEdit::editingFinished, Editor, [&Link] { Link.UpdateRecord(); });
    Link.OnDataChange();
}

TZelDBDateEdit::TZelDBDateEdit(QWidget* parent) : QDateEdit(parent)
{
    setCalendarPopup(true);
    LinkDateTimeEdit(this, FLink, false);
}

TZelDBTimeEdit::TZelDBTimeEdit(QWidget* parent) : QTimeEdit(parent)
{
    setDisplayFormat(QStringLiteral("HH:mm:ss"));
    LinkDateTimeEdit(this, FLink, true);
}
