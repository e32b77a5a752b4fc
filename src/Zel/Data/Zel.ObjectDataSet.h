#pragma once
// A list of objects as a dataset: one record per object, one field per
// published property of the item class (a leading "RecNo" numbers the
// records). Posts, inserts and deletes go straight into the objects and the
// list; TBaseObjectDataSet maps objects to records and leaves the list to a
// descendant (Zel.ObjectDataSet.Generic). Records are copies: RefreshItem
// and RefreshRecords read them again.
//
// Property types map to fields by meta-type: int (and narrower) integer,
// 64-bit and unsigned 32-bit large integer, bool Boolean, double float
// (TDateTime is a double), float no field, QChar a wide string of 1, QDate,
// QTime and QDateTime date, time and date-time; strings of every kind
// (QString and the registered text types), enumerations (Q_ENUM), sets
// (Q_FLAG, "a,b") and object pointers (as JSON) wide memo, or wide strings
// of MaxStringSize when it is not 0. Any other type raises
// "TDLObjectDataSet: Unsupported property type <name>: <kind>".
// The dataset's thread (the UI thread).

#include "Zel.DataSet.h"
#include "Zel.ObjectEditor.Base.h"
#include "Zel.System.Classes.h"

#include <QtCore/QHash>
#include <QtCore/QMetaProperty>
#include <QtCore/QPointer>

#include <memory>
#include <vector>

class TZelObjectListBase;

class TBaseObjectDataSet : public TDLDataSet
{
    Q_OBJECT

public:
    explicit TBaseObjectDataSet(QObject* owner = nullptr);
    ~TBaseObjectDataSet() override;

    TClass ItemClass() const { return GetItemClass(); }
    int MaxStringSize() const { return FMaxStringSize; }
    // Only while closed ("Cannot perform this operation on an open dataset").
    void SetMaxStringSize(int Value);
    // The object of the current record, or nullptr.
    QObject* Current() { return GetCurrent(); }
    bool ShowRecNo() const { return FShowRecNo; }
    void SetShowRecNo(bool Value) { FShowRecNo = Value; }

    // The list operations a descendant implements (positions are 0-based,
    // record numbers 1-based).
    virtual QObject* GetCurrent() = 0;
    virtual TClass GetItemClass() const = 0;
    virtual void SetItemClass(TClass Value) = 0;
    virtual void AddItem(QObject* Item) = 0;
    virtual void InsertItem(int Index, QObject* Item) = 0;
    virtual void DeleteItem(int Index) = 0;
    virtual QObject* GetItem(int Index) = 0;
    virtual int GetItemCount() = 0;
    virtual void SetItems(TZelObjectListBase* Value) = 0;
    virtual TZelObjectListBase* GetItems() const = 0;
    virtual void Exchange(int RecNo1, int RecNo2) = 0;

    // Cancels a pending edit and reads every record again (nothing while closed).
    void ReloadItems();
    // Reads every record again, keeping the record number.
    void RefreshRecords();
    // Reads Obj's record again (nothing when Obj is not listed).
    void RefreshItem(QObject* Obj);
    // A new object of the item class holding the active record's values.
    std::unique_ptr<QObject> ActiveRecordToObject();
    // Replaces the fields by those of the item class (closed dataset), so
    // that their titles and visibility can be set before opening.
    void RecreateFields();

    // The published properties of the item class that are object
    // references with a setter.
    QStringList GetObjectFieldNames() const;

protected:
    void InternalOpen() override;
    void InternalInitFieldDefs() override;
    void InternalEdit() override;
    void InternalInsert() override;
    void InternalPost() override;
    void InternalDelete() override;
    std::unique_ptr<TDLDataSetData> CreateDataSetData() override;

    void ObjectToRecord(TDLRecData* Record, const QObject* Obj);
    void RecordToObject(const TDLRecData* Record, QObject* Obj);
    void LoadRecords();
    void NumberRecords();
    // Record gets RecNo in its "RecNo" field (with ShowRecNo).
    void NumberRecord(TDLRecData* Record, int RecNo);
    // The first position of Obj in the list (identity), -1 when absent.
    int IndexOfObject(const QObject* Obj);

private:
    struct TFieldMap;
    // The mapping of the fields to the item class's properties, made once per open.
    const std::vector<TFieldMap>& FieldMaps();

    int FMaxStringSize = 0;
    bool FShowRecNo = true;
    QPointer<QObject> FEditingObject;
    std::vector<TFieldMap> FMaps;
    QHash<const QObject*, int> FPositions;
    bool FMapsValid = false;
};

// Titles the dataset's columns by the item class's "ColumnTitle" attributes
// and hides those whose "ColumnVisible" is "False" and every field without a
// property (such as "RecNo"); the view model is the object editor's for the
// item class in Context (an undeclared class: every published property).
// Runs on a closed dataset that has its list, before it opens.
void ApplyColumnAttributes(TBaseObjectDataSet* DataSet, const IObjectEditorContextPtr& Context);
