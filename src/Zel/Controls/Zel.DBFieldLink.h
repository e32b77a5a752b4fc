#pragma once
// The link of a data-aware editor to one field of its data source's
// dataset: the editor shows the current record's field (OnDataChange), a
// user change puts the dataset in edit (Edit) and marks the link modified,
// and the value is written when the editor accepts it or the dataset asks
// its controls for pending edits before a post (OnUpdateData). Main thread;
// owned by its editor.

#include "Zel.Data.DB.h"

#include <QtCore/QDateTime>

#include <functional>

class TFieldDataLink : public TDataLink
{
public:
    // The field, or nullptr while the dataset is closed or lacks it.
    TField* Field() const;
    const QString& FieldName() const { return FFieldName; }
    void SetFieldName(const QString& Value);
    // Puts the dataset in edit when it browses; true when it is editing.
    // Refused while the link is read-only.
    bool Edit();
    // A read-only link shows the field and never edits it, whatever the
    // dataset allows (an editor opened from a read-only view).
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value);
    // No field, a read-only field or a read-only link: the editor refuses input.
    bool FieldReadOnly() const;
    bool Editing() const;
    bool Modified() const { return FModified; }
    void SetModified() { FModified = true; }
    // Writes a pending change now.
    void UpdateRecord();

    std::function<void()> OnDataChange;
    std::function<void()> OnUpdateData;
    std::function<void()> OnStateChange;

protected:
    void DataEvent(TDataEvent event, const TDataEventInfo& info) override;
    void ActiveChanged() override;

private:
    void Reload();

    QString FFieldName;
    bool FModified = false;
    bool FUpdating = false;
    bool FInEdit = false;
    bool FReadOnly = false;
};

// Days since 30 December 1899 and a fraction of the day as Qt dates.
QDateTime DateTimeToQDateTime(TDateTime Value);
TDateTime QDateTimeToDateTime(const QDateTime& Value);

// The DataSource and DataField members every data-aware editor offers.
#define ZEL_DB_FIELD_MEMBERS                                                                     \
public:                                                                                          \
    TDataSource* DataSource() const { return FLink.DataSource(); }                               \
    void SetDataSource(TDataSource* Value) { FLink.SetDataSource(Value); }                       \
    const QString& DataField() const { return FLink.FieldName(); }                               \
    void SetDataField(const QString& Value) { FLink.SetFieldName(Value); }                       \
    TField* Field() const { return FLink.Field(); }                                              \
    void SetLinkReadOnly(bool Value) { FLink.SetReadOnly(Value); }                               \
                                                                                                 \
protected:                                                                                       \
    TFieldDataLink FLink;
