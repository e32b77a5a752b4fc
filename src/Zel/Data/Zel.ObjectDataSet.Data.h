#pragma once
// The record store of the object dataset: the memory dataset's store,
// limited to the field types an object's published properties map to.

#include "Zel.Data.MemDataSet.h"

class TDLObjectDataSetData : public TDLMemDataSetData
{
public:
    using TDLMemDataSetData::TDLMemDataSetData;

    static TDataTypes SupportedTypes();
    TDataTypes GetSupportedTypes() const override { return SupportedTypes(); }
};
