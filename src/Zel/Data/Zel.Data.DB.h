#pragma once
// The dataset machinery every dataset of the system stands on: field
// definitions, field objects with typed access, dataset states, the active
// record buffer, navigation, bookmarks, editing, resynchronisation, data
// events and data links. TDataSet drives an abstract record-buffer contract
// (allocate a buffer, fetch current/next/prior into it, bookmark data per
// buffer, field data through per-field buffers, post and delete) that
// TDLDataSet fills with its record store.
// A dataset, its fields and its links are used on one thread.

#include "Zel.Data.FieldTypes.h"
#include "Zel.System.Exceptions.h"

#include <QtCore/QByteArray>
#include <QtCore/QIODevice>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TDataSet;
class TDataSource;
class TDLRecData;
class TField;
class TRecordAppender;

enum TDataSetState {
    dsInactive,
    dsBrowse,
    dsEdit,
    dsInsert,
    dsSetKey,
    dsCalcFields,
    dsFilter,
    dsNewValue,
    dsOldValue,
    dsCurValue,
    dsBlockRead,
    dsInternalCalc,
    dsOpening,
};

enum TGetMode { gmCurrent, gmNext, gmPrior };
enum TGetResult { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag { bfCurrent, bfBOF, bfEOF, bfInserted };
enum TBlobStreamMode { bmRead, bmWrite, bmReadWrite };
enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

// A bookmark is the store's bytes naming one record; empty means none.
using TBookmark = QByteArray;

// What a data event tells its links. Row numbers are 0-based positions among
// the records the dataset shows (RecNo - 1), -1 when unknown.
enum TDataEvent {
    deFieldChange,       // Field of the record at Row changed (while editing)
    deRecordChange,      // the record at Row changed as a whole (posted edit, cancel)
    deDataSetChange,     // everything may have changed: re-read all rows
    deDataSetScroll,     // the current record moved to Row
    deLayoutChange,      // fields or their order changed
    deUpdateRecord,      // controls should write pending edits into the fields
    deUpdateState,       // State changed
    deCheckBrowseMode,   // the dataset is about to leave the current record
    deRecordInserted,    // a record was posted as new at Row
    deRecordDeleted,     // the record at Row was removed
    dePropertyChange,    // a property that decides the dataset's rows changed (master, index)
};

struct TDataEventInfo
{
    TField* Field = nullptr;
    qint64 Row = -1;
};

// "<text>" raised by the dataset machinery; Component names the dataset.
class EDatabaseError : public Exception
{
public:
    explicit EDatabaseError(const QString& message, const TDataSet* component = nullptr);
    const TDataSet* Component() const { return FComponent; }

private:
    const TDataSet* FComponent;
};

// Going to a bookmark that names no visible record.
class EBookmarkError : public EDatabaseError
{
public:
    using EDatabaseError::EDatabaseError;
};

// A growing byte stream (also the base of blob streams).
using TStream = QIODevice;

// ---------------------------------------------------------------------------
// Field definitions

// What a field definition adds to the field made from it.
enum TFieldAttribute { faHiddenCol = 0x1, faReadonly = 0x2, faRequired = 0x4 };
using TFieldAttributes = int;

// One column of a dataset before its field exists. A collection may hold
// descendants (the SQLite definitions): copies keep the item's class.
struct TFieldDef
{
    TFieldDef() = default;
    TFieldDef(const QString& name, TFieldType dataType, int size, bool required)
        : Name(name), DataType(dataType), Size(size), Required(required)
    {
    }
    virtual ~TFieldDef() = default;
    virtual std::unique_ptr<TFieldDef> Clone() const { return std::make_unique<TFieldDef>(*this); }

    QString Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;
    bool Required = false;
    int Precision = 0;
    TFieldAttributes Attributes = 0;
};

// A column described by an SQLite statement or table: its declared type as
// written and alone, its default expression and the engine's column name.
struct TSQLiteFieldDef : TFieldDef
{
    using TFieldDef::TFieldDef;
    std::unique_ptr<TFieldDef> Clone() const override { return std::make_unique<TSQLiteFieldDef>(*this); }
    int Scale() const { return FScale; }
    void SetScale(int value) { FScale = value; }

    QString FullSQLType;
    QString SQLType;
    QString DefaultValue;
    QString OriginalFieldName;

private:
    int FScale = -1;   // not declared
};

// Makes a new, empty definition of one class: the item class of a collection.
using TFieldDefClass = std::unique_ptr<TFieldDef> (*)();
template <class T>
std::unique_ptr<TFieldDef> MakeFieldDef()
{
    return std::make_unique<T>();
}

class TFieldDefs
{
public:
    TFieldDefs() = default;
    TFieldDefs(const TFieldDefs& other);
    TFieldDefs& operator=(const TFieldDefs& other);
    virtual ~TFieldDefs() = default;

    // A new definition of the item class, appended.
    TFieldDef& Add(const QString& name, TFieldType dataType, int size = 0, bool required = false);
    void Clear() { FItems.clear(); }
    int Count() const { return int(FItems.size()); }
    const TFieldDef& operator[](int i) const { return *FItems[std::size_t(i)]; }
    TFieldDef& operator[](int i) { return *FItems[std::size_t(i)]; }
    // -1 when no definition has that name (letter case of A to Z ignored).
    int IndexOf(const QString& name) const;
    // The class of the definitions Add makes; kept by Clear.
    TFieldDefClass ItemClass() const { return FItemClass; }
    void SetItemClass(TFieldDefClass value) { FItemClass = value ? value : &MakeFieldDef<TFieldDef>; }

private:
    std::vector<std::unique_ptr<TFieldDef>> FItems;
    TFieldDefClass FItemClass = &MakeFieldDef<TFieldDef>;
};

// A collection whose every definition is a TSQLiteFieldDef. A dataset's own
// collection becomes one through SetItemClass(&MakeFieldDef<TSQLiteFieldDef>).
class TSQLiteFieldDefs : public TFieldDefs
{
public:
    TSQLiteFieldDefs() { SetItemClass(&MakeFieldDef<TSQLiteFieldDef>); }
};

// What an index record, an index definition or a schema item says of an index.
enum TIndexOption {
    ixPrimary = 0x1,
    ixUnique = 0x2,
    ixDescending = 0x4,
    ixCaseInsensitive = 0x8,
    ixExpression = 0x10,
    ixNonMaintained = 0x20,
};
using TIndexOptions = int;

// One index of a table as a dataset describes it: fields, case-insensitive
// and descending fields as ";"-separated names.
struct TIndexDef
{
    QString Name;
    QString Fields;
    QString CaseInsFields;
    QString DescFields;
    TIndexOptions Options = 0;
};

// The indexes of a dataset's table. Update asks the dataset to fill the list
// (UpdateIndexDefs); Updated says whether it holds the table's current indexes.
class TIndexDefs
{
public:
    explicit TIndexDefs(TDataSet* dataSet = nullptr) : FDataSet(dataSet) {}

    TIndexDef& Add(const QString& name, const QString& fields, TIndexOptions options);
    void Clear() { FItems.clear(); }
    int Count() const { return int(FItems.size()); }
    const TIndexDef& operator[](int i) const { return FItems.at(std::size_t(i)); }
    TIndexDef& operator[](int i) { return FItems.at(std::size_t(i)); }
    // -1 when no definition has that name (letter case of A to Z ignored).
    int IndexOf(const QString& name) const;
    // Raises "Index '%s' not found" for an unknown name.
    const TIndexDef& Find(const QString& name) const;
    // The first definition whose fields are exactly these (letter case ignored), or nullptr.
    const TIndexDef* FindIndexForFields(const QString& fields) const;
    QStringList Names() const;
    bool Updated() const { return FUpdated; }
    void SetUpdated(bool value) { FUpdated = value; }
    void Update();

private:
    TDataSet* FDataSet;
    std::vector<TIndexDef> FItems;
    bool FUpdated = false;
};

// ---------------------------------------------------------------------------
// Fields

// The field's data as the dataset hands it over: each typed field reads and
// writes one of the per-field buffer forms below through GetData / SetData.
//   string, GUID: zero-terminated UTF-8 text, DataSize bytes at most
//   wide string:  zero-terminated UTF-16 text, DataSize bytes at most
//   integer: int32; large integer: int64; float: double; currency: int64
//   (ten-thousandths); boolean: uint16 (0 false); date/time: TDateTime
class TField
{
public:
    TField() = default;
    virtual ~TField();
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    TDataSet* DataSet() const { return FDataSet; }

    const QString& FieldName() const { return FFieldName; }
    void SetFieldName(const QString& value) { FFieldName = value; }
    QString DisplayLabel() const { return FDisplayLabel.isEmpty() ? FFieldName : FDisplayLabel; }
    void SetDisplayLabel(const QString& value) { FDisplayLabel = value; }
    QString DisplayName() const { return DisplayLabel(); }
    TFieldType DataType() const { return FDataType; }
    int Size() const { return FSize; }
    virtual void SetSize(int value) { FSize = value; }
    TFieldKind FieldKind() const { return FFieldKind; }
    void SetFieldKind(TFieldKind value) { FFieldKind = value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value) { FReadOnly = value; }
    bool Required() const { return FRequired; }
    void SetRequired(bool value) { FRequired = value; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool value) { FVisible = value; }
    // The table column the field stands for ("table"."column"), empty when
    // it is the column of the field's own name.
    const QString& Origin() const { return FOrigin; }
    void SetOrigin(const QString& value) { FOrigin = value; }
    bool IsBlob() const;
    // Position in the dataset's field list.
    int Index() const;

    // Bytes of the per-field buffer the dataset fills.
    virtual int DataSize() const;

    // Reads into buffer (may be nullptr: only the null test); false when null.
    bool GetData(void* buffer) const;
    // Writes buffer (nullptr: null) into the active record; checks the state.
    void SetData(const void* buffer);

    virtual bool IsNull() const;
    virtual void Clear();

    virtual QString AsString() const;
    virtual void SetAsString(const QString& value);
    virtual qint64 AsLargeInt() const;
    virtual void SetAsLargeInt(qint64 value);
    int AsInteger() const { return int(AsLargeInt()); }
    void SetAsInteger(int value) { SetAsLargeInt(value); }
    virtual double AsFloat() const;
    virtual void SetAsFloat(double value);
    virtual bool AsBoolean() const;
    virtual void SetAsBoolean(bool value);
    virtual TDateTime AsDateTime() const;
    virtual void SetAsDateTime(TDateTime value);
    virtual QByteArray AsBytes() const;
    virtual void SetAsBytes(const QByteArray& value);
    // An invalid QVariant is Null.
    virtual QVariant AsVariant() const;
    // The value as stored before the pending edit (the dataset's old-value state).
    QVariant OldValue() const;
    virtual void SetAsVariant(const QVariant& value);
    virtual QString AsWideString() const { return AsString(); }
    virtual void SetAsWideString(const QString& value) { SetAsString(value); }

    // The text shown (DisplayText) and edited (Text).
    virtual QString DisplayText() const { return AsString(); }
    virtual QString Text() const { return AsString(); }
    virtual void SetText(const QString& value) { SetAsString(value); }

    // Set when a blob stream wrote the value since the last post.
    bool Modified() const { return FModified; }
    void SetModified(bool value) { FModified = value; }

    void SetDataType(TFieldType value) { FDataType = value; }

protected:
    [[noreturn]] void RaiseAccessError(const QString& typeName) const;

private:
    friend class TDataSet;
    friend class TDLDataSetData;
    // The slot found in the record store of this serial number: a cache, so
    // field access does not look the name up.
    mutable std::uint64_t FStoreSerial = 0;
    mutable int FStoreIndex = -1;
    TDataSet* FDataSet = nullptr;
    QString FFieldName;
    QString FDisplayLabel;
    QString FOrigin;
    TFieldType FDataType = ftUnknown;
    int FSize = 0;
    TFieldKind FFieldKind = fkData;
    bool FReadOnly = false;
    bool FRequired = false;
    bool FVisible = true;
    bool FModified = false;
};

class TStringField : public TField
{
public:
    TStringField();
    int DataSize() const override { return Size() + 1; }
    QString AsString() const override;
    void SetAsString(const QString& value) override;
    qint64 AsLargeInt() const override;
    void SetAsLargeInt(qint64 value) override;
    double AsFloat() const override;
    void SetAsFloat(double value) override;
    bool AsBoolean() const override;
    void SetAsBoolean(bool value) override;
    QVariant AsVariant() const override;
};

class TWideStringField : public TStringField
{
public:
    TWideStringField();
    int DataSize() const override { return (Size() + 1) * 2; }
    QString AsString() const override;
    void SetAsString(const QString& value) override;
};

class TGuidField : public TStringField
{
public:
    TGuidField();
};

class TNumericField : public TField
{
public:
    QString AsString() const override;
    void SetAsString(const QString& value) override;
    QVariant AsVariant() const override;
    void SetAsVariant(const QVariant& value) override;
    // Number pictures ("0.00", "#,##0.00") for display and editing; empty: none.
    const QString& DisplayFormat() const { return FDisplayFormat; }
    void SetDisplayFormat(const QString& value) { FDisplayFormat = value; }
    const QString& EditFormat() const { return FEditFormat; }
    void SetEditFormat(const QString& value) { FEditFormat = value; }

private:
    QString FDisplayFormat;
    QString FEditFormat;
};

class TIntegerField : public TNumericField
{
public:
    TIntegerField();
    int DataSize() const override { return 4; }
    qint64 AsLargeInt() const override;
    void SetAsLargeInt(qint64 value) override;
    double AsFloat() const override { return double(AsLargeInt()); }
    void SetAsFloat(double value) override;
};

class TLargeintField : public TNumericField
{
public:
    TLargeintField();
    int DataSize() const override { return 8; }
    qint64 AsLargeInt() const override;
    void SetAsLargeInt(qint64 value) override;
    double AsFloat() const override { return double(AsLargeInt()); }
    void SetAsFloat(double value) override;
};

class TFloatField : public TNumericField
{
public:
    TFloatField();
    int DataSize() const override { return 8; }
    qint64 AsLargeInt() const override;
    void SetAsLargeInt(qint64 value) override { SetAsFloat(double(value)); }
    double AsFloat() const override;
    void SetAsFloat(double value) override;
    // Significant digits of the text forms: 15 at creation.
    int Precision() const { return FPrecision; }
    void SetPrecision(int value) { FPrecision = value; }
    // Shown as an amount of money.
    bool Currency() const { return FCurrency; }
    void SetCurrency(bool value) { FCurrency = value; }

private:
    int FPrecision = 15;
    bool FCurrency = false;
};

// The amount as its 64-bit pattern in ten-thousandths; Currency at creation.
class TCurrencyField : public TFloatField
{
public:
    TCurrencyField();
    qint64 AsLargeInt() const override;
    double AsFloat() const override;
    void SetAsFloat(double value) override;
};

class TBooleanField : public TField
{
public:
    TBooleanField();
    int DataSize() const override { return 2; }
    QString AsString() const override;
    void SetAsString(const QString& value) override;
    bool AsBoolean() const override;
    void SetAsBoolean(bool value) override;
    qint64 AsLargeInt() const override { return AsBoolean() ? 1 : 0; }
    void SetAsLargeInt(qint64 value) override { SetAsBoolean(value != 0); }
    QVariant AsVariant() const override;
    void SetAsVariant(const QVariant& value) override;
};

// The stored date-time number; text in the fixed ISO forms.
class TDateTimeField : public TField
{
public:
    TDateTimeField();
    int DataSize() const override { return 8; }
    TDateTime AsDateTime() const override;
    void SetAsDateTime(TDateTime value) override;
    double AsFloat() const override { return AsDateTime(); }
    void SetAsFloat(double value) override { SetAsDateTime(value); }
    QString AsString() const override;
    void SetAsString(const QString& value) override;
    QVariant AsVariant() const override;
    void SetAsVariant(const QVariant& value) override;
    // Shown and edited in DisplayFormat (a QDateTime format), else in the
    // user's locale's short form.
    QString DisplayText() const override;
    QString Text() const override { return DisplayText(); }
    const QString& DisplayFormat() const { return FDisplayFormat; }
    void SetDisplayFormat(const QString& value) { FDisplayFormat = value; }

private:
    QString FDisplayFormat;
};

class TDateField : public TDateTimeField
{
public:
    TDateField();
};

class TTimeField : public TDateTimeField
{
public:
    TTimeField();
};

// Values are read and written through the dataset's blob streams.
class TBlobField : public TField
{
public:
    TBlobField();
    int DataSize() const override { return 0; }
    QByteArray AsBytes() const override;
    void SetAsBytes(const QByteArray& value) override;
    // The bytes as text, one character per byte (codes 0 to 255), so any
    // bytes survive a trip through the text; characters above 255 cannot be
    // written this way. A blob holds no declared encoding: text stored as
    // UTF-16 is read through the memo fields, text stored as UTF-8 through
    // AsBytes and a decoder.
    QString AsString() const override;
    void SetAsString(const QString& value) override;
    QVariant AsVariant() const override;
    void SetAsVariant(const QVariant& value) override;
    // The field's text for a memo is not shown by default, only its kind.
    QString DisplayText() const override;
    // Writes an empty value (not null).
    void Clear() override;
};

class TMemoField : public TBlobField
{
public:
    TMemoField();
    QString AsString() const override;
    void SetAsString(const QString& value) override;
    QString DisplayText() const override;
};

class TWideMemoField : public TMemoField
{
public:
    TWideMemoField();
};

class TGraphicField : public TBlobField
{
public:
    TGraphicField();
};

// The list of a dataset's fields in their order; owns them.
class TFields
{
public:
    int Count() const { return int(FItems.size()); }
    TField* operator[](int i) const { return FItems[std::size_t(i)].get(); }
    TField* FindField(const QString& name) const;
    int IndexOf(const TField* field) const;
    void Clear() { FItems.clear(); }

private:
    friend class TDataSet;
    std::vector<std::unique_ptr<TField>> FItems;
};

// Makes a new field object of one class; the default field classes table
// holds one per field type (none: the type has no field class).
using TFieldClass = std::unique_ptr<TField> (*)();
template <class T>
std::unique_ptr<TField> MakeField()
{
    return std::make_unique<T>();
}
// Replaces the default field class of a type (unit initialisation only).
void SetDefaultFieldClass(TFieldType type, TFieldClass fieldClass);
TFieldClass DefaultFieldClass(TFieldType type);

// ---------------------------------------------------------------------------
// Data links

// An observer of a dataset: the grid adapter, a value inspector, a binding.
// It is attached to a dataset directly or through a data source (which
// passes its dataset's events on). The link removes itself on destruction;
// a dataset or source going away detaches its links (DataSet() becomes
// nullptr, then ActiveChanged runs).
class TDataLink
{
public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    void SetDataSet(TDataSet* dataSet);
    TDataSet* DataSet() const;
    void SetDataSource(TDataSource* source);
    TDataSource* DataSource() const { return FDataSource; }
    bool Active() const;

protected:
    friend class TDataSet;
    friend class TDataSource;
    virtual void DataEvent(TDataEvent event, const TDataEventInfo& info);
    // The dataset opened or closed, or the link reaches another dataset.
    virtual void ActiveChanged() {}

private:
    TDataSet* FDataSet = nullptr;
    TDataSource* FDataSource = nullptr;
};

// One dataset seen by many links: the data-aware controls and the master
// links of detail datasets attach here, so the dataset behind can change
// without touching them. Events and open/close pass to every link.
class TDataSource : public QObject
{
    Q_OBJECT

public:
    explicit TDataSource(QObject* owner = nullptr);
    ~TDataSource() override;

    TDataSet* DataSet() const { return FLink.DataSet(); }
    void SetDataSet(TDataSet* value);
    TDataSetState State() const;
    // True when dataSet already reaches this source through its own master
    // sources: linking it here would make a circle.
    bool IsLinkedTo(TDataSet* dataSet) const;

private:
    friend class TDataLink;
    class TSourceLink : public TDataLink
    {
    public:
        explicit TSourceLink(TDataSource* owner) : FOwner(owner) {}

    protected:
        void DataEvent(TDataEvent event, const TDataEventInfo& info) override;
        void ActiveChanged() override;

    private:
        TDataSource* FOwner;
    };
    template <class F>
    void ForEachLink(F&& call);
    void Detach(TDataLink* link);

    TSourceLink FLink{this};
    std::vector<TDataLink*> FLinks;
    int FNotifyDepth = 0;
};

// A link whose owner is a detail dataset (the query's parameter link, the
// table's master link): the dataset it feeds.
class TDetailDataLink : public TDataLink
{
public:
    virtual TDataSet* GetDetailDataSet() const { return nullptr; }
};

// The link of a detail dataset to its master: the master's fields named by
// FieldNames, and a call whenever the master's current record (one of those
// fields, or all of it) changes or the master goes away.
class TMasterDataLink : public TDetailDataLink
{
public:
    explicit TMasterDataLink(TDataSet* detail) : FDetail(detail) {}

    TDataSet* GetDetailDataSet() const override { return FDetail; }
    const QString& FieldNames() const { return FFieldNames; }
    void SetFieldNames(const QString& value);
    const std::vector<TField*>& Fields() const { return FFields; }

    std::function<void()> OnMasterChange;
    std::function<void()> OnMasterDisable;

protected:
    void DataEvent(TDataEvent event, const TDataEventInfo& info) override;
    void ActiveChanged() override;

private:
    void RecordChanged(TField* field);

    TDataSet* FDetail;
    QString FFieldNames;
    std::vector<TField*> FFields;
};

// ---------------------------------------------------------------------------
// The dataset

using TDataSetNotifyEvent = std::function<void(TDataSet*)>;

class TDataSet : public QObject
{
    Q_OBJECT

public:
    explicit TDataSet(QObject* owner = nullptr);
    // Descendants close in their own destructor (TDLDataSet does), while
    // their store still exists.
    ~TDataSet() override;

    void Open();
    void Close();
    bool Active() const { return FState != dsInactive; }
    void SetActive(bool value);
    TDataSetState State() const { return FState; }

    TFieldDefs& FieldDefs() { return FFieldDefs; }
    // Re-reads the definitions from the source (also while closed).
    void UpdateFieldDefs() { InternalInitFieldDefs(); }
    // A persistent field (the dataset owns it); only while closed.
    TField* AddField(std::unique_ptr<TField> field, const QString& name, int size = 0,
                     TFieldKind kind = fkData);
    // Frees every field; only while closed.
    void ClearFields();
    const TFields& Fields() const { return FFields; }
    int FieldCount() const { return FFields.Count(); }
    TField* FindField(const QString& name) const { return FFields.FindField(name); }
    // Raises "Field '%s' not found" for an unknown name.
    TField* FieldByName(const QString& name) const;
    // Appends the field of every ";"-separated name (an unknown one raises).
    void GetFieldList(std::vector<TField*>& list, const QString& fieldNames) const;

    // The source this dataset takes its master values from (detail datasets).
    virtual TDataSource* GetDataSource() const { return nullptr; }
    // True when source (or a master behind it) is this dataset's own source chain.
    bool IsLinkedTo(const TDataSource* source) const;
    // Fills the table's index definitions (datasets over a table).
    virtual void UpdateIndexDefs() {}
    // The master's link fields and this dataset's fields they match.
    virtual void GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields);
    // True while the fields were made from the definitions at opening.
    bool DefaultFields() const { return FDefaultFields; }

    void First();
    void Last();
    void Next();
    void Prior();
    // Moves up to distance records (negative: backwards); the number moved.
    int MoveBy(int distance);
    bool Bof() const { return FBOF; }
    bool Eof() const { return FEOF; }
    bool IsEmpty() const;
    // -1 when the count is not known.
    virtual int RecordCount() { return -1; }
    virtual int RecNo() { return -1; }
    virtual void SetRecNo(int /*value*/) {}

    virtual TBookmark GetBookmark();
    void GotoBookmark(const TBookmark& bookmark);
    virtual bool BookmarkValid(const TBookmark& /*bookmark*/) { return false; }
    virtual int CompareBookmarks(const TBookmark& /*b1*/, const TBookmark& /*b2*/) { return 0; }
    bool BookmarkAvailable() const;

    void Edit();
    void Insert();
    void Append();
    void Post();
    void Cancel();
    void Delete();
    // Posts a pending edit (raising its error); nothing in browse state.
    void CheckBrowseMode();
    // Post's check: "Field '%s' must have a value" for the first required,
    // writable data field that is null.
    void CheckRequiredFields();
    // Writes new records one after another (importers, copies): Append and
    // Post for each, unless the dataset has a faster way to store them.
    virtual std::unique_ptr<TRecordAppender> MakeRecordAppender();
    void CheckActive() const;
    bool Modified() const { return FModified; }
    bool CanModify() { return GetCanModify(); }
    // Re-reads the current record at the cursor (or its neighbour).
    void Resync();
    void Refresh();

    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return FDisableCount > 0; }

    // Field access for the field objects.
    virtual bool GetFieldData(TField* field, void* buffer) = 0;
    virtual void SetFieldData(TField* field, const void* buffer) = 0;
    virtual bool FieldIsNull(TField* field);
    virtual std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);
    // What a read stream of the blob field gives; a dataset that can hand
    // over the value without making a stream answers it directly.
    virtual QByteArray ReadBlobValue(TField* field);
    // What a write stream given the whole value stores; a dataset that can
    // store it without making a stream does so directly.
    virtual void WriteBlobValue(TField* field, const QByteArray& value);

    // The buffer the fields read in browse, edit and insert state.
    TDLRecData* ActiveBuffer() const { return FActiveBuffer; }
    // The buffer of the calculated fields while they are computed.
    TDLRecData* CalcBuffer() const { return FCalcBuffer; }

    // The row of the current record (RecNo - 1); -1 without one and while inserting.
    qint64 CurrentRow() { return ActiveRow(); }
    // While inserting, the row a view shows the pending record at: the row of
    // the record that was current (Insert), or after the last row (Append, or
    // an empty dataset); -1 in any other state.
    qint64 InsertingRow();

    // Sends an event to every link (not while controls are disabled, except
    // deUpdateRecord and deCheckBrowseMode); deFieldChange marks Modified.
    void DataEvent(TDataEvent event, const TDataEventInfo& info = {});

    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeScroll, AfterScroll;
    // Set by an AfterScroll handler that cares only where the cursor comes to
    // rest (a status that is queued anyway): a walk over many records may
    // then read them where they are stored and move the cursor once.
    bool AfterScrollWhenSettled = false;
    // Whether a handler must see the cursor pass every record.
    bool WatchesEveryScroll() const { return BeforeScroll || (AfterScroll && !AfterScrollWhenSettled); }
    TDataSetNotifyEvent BeforeEdit, AfterEdit, BeforeInsert, AfterInsert;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, OnNewRecord, OnCalcFields;

protected:
    // The first step of every open, before BeforeOpen: a descendant settles
    // what it will open (a query its statement text).
    virtual void PrepareOpen() {}
    // Runs OnNewRecord; a detail dataset first copies its master's values.
    virtual void DoOnNewRecord();

    // The record-buffer contract.
    virtual TDLRecData* AllocRecBuf() = 0;
    virtual void FreeRecBuf(TDLRecData*& buffer) = 0;
    virtual TGetResult GetRecord(TDLRecData* buffer, TGetMode mode, bool doCheck) = 0;
    virtual void InternalOpen() = 0;
    virtual void InternalClose() = 0;
    virtual bool IsCursorOpen() const = 0;
    virtual void InternalInitFieldDefs() = 0;
    virtual void InternalFirst() = 0;
    virtual void InternalLast() = 0;
    virtual void InternalInitRecord(TDLRecData* buffer) = 0;
    virtual void InternalEdit() {}
    virtual void InternalInsert() {}
    virtual void InternalCancel() {}
    virtual void InternalPost() = 0;
    virtual void InternalDelete() = 0;
    virtual void InternalRefresh() {}
    virtual void InternalGotoBookmark(const TBookmark& bookmark) = 0;
    virtual void InternalSetToRecord(TDLRecData* buffer) = 0;
    virtual void InternalHandleException();
    virtual TBookmarkFlag GetBookmarkFlag(const TDLRecData* buffer) const = 0;
    virtual void SetBookmarkFlag(TDLRecData* buffer, TBookmarkFlag value) = 0;
    virtual TBookmark GetBufferBookmark(const TDLRecData* buffer) const = 0;
    virtual bool GetCanModify() { return true; }
    virtual TFieldClass GetFieldClass(TFieldType fieldType);

    virtual void DoBeforeClose();
    virtual void DoAfterOpen();
    // The last step of Post: the after-post event.
    virtual void DoAfterPost();
    void DoAfterScroll();
    void DoBeforeScroll();

    void SetState(TDataSetState value);
    // Computes the calculated fields of buffer (OnCalcFields).
    void GetCalcFields(TDLRecData* buffer);
    // True when the fields hold anything but data fields.
    bool HasCalcFields() const;
    // Moves the store's cursor back to the active record when a fetch left it elsewhere.
    void UpdateCursorPos();
    void CursorPosChanged() { FCursorOnActive = false; }
    // Discards a pending insert or edit without events (destruction).
    void CancelSilently();
    // While inserting: empties the pending record and starts it again as
    // Append starts one (OnNewRecord runs), the record before not stored.
    void RestartInsert();
    // The active buffer currently holds a record (not an empty dataset).
    bool HasRecord() const { return FRecordFetched; }
    // The row of the active record for data events (RecNo - 1), -1 for none.
    virtual qint64 ActiveRow();

    // A field made by the dataset itself (owned), put at position index of the list.
    TField* InsertField(std::unique_ptr<TField> field, const QString& name, int index);
    // Removes and frees one of the dataset's fields (closed dataset).
    void RemoveField(TField* field);

    // The fields from the definitions (default fields), by GetFieldClass.
    void CreateFields();
    void DestroyFields();

private:
    void OpenCursor();
    void CloseCursor();
    void FetchFirst();
    void ClearBuffers();
    void NotifyLinksActive();
    void RequireBrowse();
    void StartInsert(bool atEnd);
    void DetachLink(TDataLink* link);
    template <class F>
    void ForEachLink(F&& call);
    void EndNotify();

    friend class TField;
    friend class TDataLink;

    TDataSetState FState = dsInactive;
    TFieldDefs FFieldDefs;
    TFields FFields;
    bool FDefaultFields = false;
    bool FBOF = true;
    bool FEOF = true;
    bool FModified = false;
    bool FRecordFetched = false;
    bool FCursorOnActive = true;
    int FDisableCount = 0;
    bool FPendingChange = false;
    TDLRecData* FActiveBuffer = nullptr;
    TDLRecData* FSavedBuffer = nullptr;   // the record shown before an insert
    bool FSavedFetched = false;
    qint64 FInsertBefore = -1;            // the row Insert stands before; -1 for the end
    TDLRecData* FCalcBuffer = nullptr;
    TDLRecData* FFetchBuffer = nullptr;
    std::vector<TDataLink*> FLinks;
    int FNotifyDepth = 0;
    bool FLinksDirty = false;
};

// Stores new records one after another, each filled through the dataset's
// fields between BeginRecord and WriteRecord. This one appends and posts
// each; a dataset that can store a record without making it its current one
// (a table of a connection) gives its own, which stores the same values and
// leaves the dataset in the insert state until Finish.
class TRecordAppender
{
public:
    explicit TRecordAppender(TDataSet* DataSet) : FDataSet(DataSet) {}
    virtual ~TRecordAppender() = default;
    TRecordAppender(const TRecordAppender&) = delete;
    TRecordAppender& operator=(const TRecordAppender&) = delete;

    TDataSet* DataSet() const { return FDataSet; }
    // A new, empty record for the fields to fill.
    virtual void BeginRecord();
    // Stores the filled record; a refusal raises, the record left to CancelRecord.
    virtual void WriteRecord();
    // Drops the record after BeginRecord, the filling or WriteRecord failed.
    virtual void CancelRecord();
    // After the last record (also after none): the dataset is browsing and
    // its rows include the stored records. A pending record is dropped.
    virtual void Finish();
    // Copies Source's records from its first one on (same-named fields) in
    // a way of its own, without making them Source's current record; Copied
    // tells how many. False when it stopped short of Source's end, leaving
    // the records from Copied + 1 on to the caller (this one copies none).
    // Cancel is asked after every kCopyProgressStep records and stops the copy.
    virtual bool CopyRecords(TDataSet* Source, qint64& Copied, const std::function<bool(qint64 Copied)>& Cancel);

    static constexpr qint64 kCopyProgressStep = 500;

protected:
    TDataSet* FDataSet;
};

// Disables a dataset's controls for a scope and enables them again however
// the scope ends.
class TControlsDisabled
{
public:
    explicit TControlsDisabled(TDataSet* dataSet) : FDataSet(dataSet) { FDataSet->DisableControls(); }
    ~TControlsDisabled() { FDataSet->EnableControls(); }
    TControlsDisabled(const TControlsDisabled&) = delete;
    TControlsDisabled& operator=(const TControlsDisabled&) = delete;

private:
    TDataSet* FDataSet;
};
