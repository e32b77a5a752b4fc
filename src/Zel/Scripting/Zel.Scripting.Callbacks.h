#pragma once
// The requests a running script makes of its host. The engine makes one
// item per request, passes it to its OnCallback handler as IInterface and
// reads the answer from it afterwards; the handler asks the item for each
// interface in turn and answers the one it supports. Items hold plain
// references: they neither own nor free the connection or data set.

#include "Zel.System.Interfaces.h"

#include <QtCore/QString>

class TDataSet;
class TDLSQLiteDatabase;

class IGetDatabaseItem : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{097B6268-49FF-4613-90D8-B1FCA33F9F55}")
    virtual QString GetAlias() const = 0;
    virtual TDLSQLiteDatabase* GetDatabase() const = 0;
    virtual void SetAlias(const QString& Value) = 0;
    virtual void SetDatabase(TDLSQLiteDatabase* Value) = 0;
};

class IGetCurrentDatabaseItem : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{2FA6F50F-817F-4F2A-9487-74A280D53443}")
    virtual TDLSQLiteDatabase* GetDatabase() const = 0;
    virtual void SetDatabase(TDLSQLiteDatabase* Value) = 0;
};

class IGetCurrentDataSetItem : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{C623D6E6-1897-4DA4-BC2F-595906FCDDA3}")
    virtual TDataSet* GetDataSet() const = 0;
    virtual void SetDataSet(TDataSet* Value) = 0;
};

class IDisplayDataItem : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{36587295-D412-46CA-98ED-D90B32BC75A0}")
    virtual TDataSet* GetDataSet() const = 0;
    virtual void SetDataSet(TDataSet* Value) = 0;
};

// Engine: Alias; host: Database.
class TGetDatabaseItem : public IGetDatabaseItem
{
public:
    QString GetAlias() const override { return FAlias; }
    TDLSQLiteDatabase* GetDatabase() const override { return FDatabase; }
    void SetAlias(const QString& Value) override { FAlias = Value; }
    void SetDatabase(TDLSQLiteDatabase* Value) override { FDatabase = Value; }

private:
    QString FAlias;
    TDLSQLiteDatabase* FDatabase = nullptr;
};

// Host: the database current in the schema tree.
class TGetCurrentDatabaseItem : public IGetCurrentDatabaseItem
{
public:
    TDLSQLiteDatabase* GetDatabase() const override { return FDatabase; }
    void SetDatabase(TDLSQLiteDatabase* Value) override { FDatabase = Value; }

private:
    TDLSQLiteDatabase* FDatabase = nullptr;
};

// Host: its data set opened on the current schema object.
class TGetCurrentDataSetItem : public IGetCurrentDataSetItem
{
public:
    TDataSet* GetDataSet() const override { return FDataSet; }
    void SetDataSet(TDataSet* Value) override { FDataSet = Value; }

private:
    TDataSet* FDataSet = nullptr;
};

// Engine: the data set to show.
class TDisplayDataItem : public IDisplayDataItem
{
public:
    TDataSet* GetDataSet() const override { return FDataSet; }
    void SetDataSet(TDataSet* Value) override { FDataSet = Value; }

private:
    TDataSet* FDataSet = nullptr;
};
