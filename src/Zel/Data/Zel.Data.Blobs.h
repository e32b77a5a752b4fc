#pragma once
// Blob, memo and picture values of the datasets are read and written
// through streams: a blob field asks its dataset for a stream, and a
// TDLDataSet answers with a TDLBlobStream over the active record's bytes.
// Reading a whole value of a TDLDataSet skips the stream and takes the
// record's bytes as the stream would have read them.
// The field classes here stand in for the default blob, graphic, memo and
// wide-memo fields of every dataset: null-ness comes from the record flags,
// a blob's variant value is its bytes, and a memo shows its whole text.
// Used on the dataset's thread.

#include "Zel.Data.DB.h"
#include "Zel.DataSet.Data.h"

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>

class TDLDataSet;

// The stream writes its content back into the record that was active when
// it was made (even after the dataset moved) when it is released and was
// written, truncated or opened for writing.
class TDLBlobStream : public QBuffer
{
public:
    // "Field is ReadOnly <name>" or "Not editing " for a writing mode that
    // the field or the dataset's state does not allow.
    TDLBlobStream(TField* field, TBlobStreamMode mode);
    ~TDLBlobStream() override;

    // Shortens the value to the current position.
    void Truncate();
    bool Modified() const { return FModified; }
    TBlobStreamMode Mode() const { return FMode; }

protected:
    qint64 writeData(const char* data, qint64 length) override;

private:
    void WriteBack();

    TField* FField;
    TDLDataSet* FDataSet;
    // the record it was made on, which may go with its dataset meanwhile
    TRecordHandle FBuffer;
    TBlobStreamMode FMode;
    bool FModified = false;
    // Memo streams grow their memory in steps of 64 bytes.
    bool FSystemAlloc;
    QByteArray FData;
};

// The null test shared by the blob and string fields: a field of a
// TDLDataSet is null only when there is an active record and its has-data
// flag is clear; any other dataset answers through the field's data read.
bool DLFieldIsNull(const TField* field);

// The bytes of a blob or memo field: a TDLDataSet hands the record's value
// over as its reading stream would; any other dataset answers through a stream.
QByteArray DLFieldBytes(const TBlobField* field);

class TDLBlobField : public TBlobField
{
public:
    bool IsNull() const override { return DLFieldIsNull(this); }
    QByteArray AsBytes() const override { return DLFieldBytes(this); }
    QVariant AsVariant() const override;
    QString AsWideString() const override;
    void Clear() override;
};

class TDLGraphicField : public TDLBlobField
{
public:
    TDLGraphicField();
};

class TDLMemoField : public TMemoField
{
public:
    bool IsNull() const override { return DLFieldIsNull(this); }
    QByteArray AsBytes() const override { return DLFieldBytes(this); }
    QVariant AsVariant() const override;
    QString DisplayText() const override { return AsString(); }
    QString Text() const override { return AsString(); }
    void Clear() override;
};

class TDLWideMemoField : public TWideMemoField
{
public:
    bool IsNull() const override { return DLFieldIsNull(this); }
    QByteArray AsBytes() const override { return DLFieldBytes(this); }
    QVariant AsVariant() const override;
    QString AsWideString() const override;
    QString DisplayText() const override { return AsWideString(); }
    QString Text() const override { return AsWideString(); }
    void Clear() override;
};
