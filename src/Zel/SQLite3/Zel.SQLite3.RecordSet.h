#pragma once
// A small result table held as texts: the column names of a statement and
// all its rows, for short reads without a dataset (catalogue queries, pragma
// reads, the schema list). NULL and an empty text read the same. Built in two
// phases, fields first, then records. Shared by reference count; one thread
// at a time.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>
#include <vector>

class IRecordSet
{
public:
    virtual ~IRecordSet() = default;
    virtual const QStringList& GetNames() const = 0;
    virtual const std::vector<QStringList>& GetRecs() const = 0;
    virtual int GetRecordCount() const = 0;
    virtual void Clear() = 0;
    virtual void AddField(const QString& name) = 0;
    virtual void Append() = 0;
    virtual QString GetValueByName(int recNo, const QString& fieldName) const = 0;
    virtual void SetValueByName(int recNo, const QString& fieldName, const QString& value) = 0;
    virtual QString GetValue(int recNo, int fieldNo) const = 0;
    virtual void SetValue(int recNo, int fieldNo, const QString& value) = 0;
};

using IRecordSetPtr = std::shared_ptr<IRecordSet>;

class TRecordSet : public IRecordSet
{
public:
    const QStringList& GetNames() const override { return FNames; }
    const std::vector<QStringList>& GetRecs() const override { return FRecs; }
    int GetRecordCount() const override { return int(FRecs.size()); }
    void Clear() override;
    // Only while there are no records.
    void AddField(const QString& name) override;
    void Append() override;
    // Names compare without letter case; the first of equal names answers.
    QString GetValueByName(int recNo, const QString& fieldName) const override;
    void SetValueByName(int recNo, const QString& fieldName, const QString& value) override;
    QString GetValue(int recNo, int fieldNo) const override;
    void SetValue(int recNo, int fieldNo, const QString& value) override;

    const QStringList& Names() const { return FNames; }
    const std::vector<QStringList>& Recs() const { return FRecs; }
    int RecordCount() const { return GetRecordCount(); }

private:
    int FieldIndex(const QString& fieldName) const;
    void CheckIndex(int recNo, int fieldNo) const;

    QStringList FNames;
    std::vector<QStringList> FRecs;
};

IRecordSetPtr CreateRecordSet();
