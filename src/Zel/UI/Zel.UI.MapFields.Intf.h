#pragma once
// The field mapping dialog as a service: the user pairs the fields of a
// source dataset with those of a destination dataset before rows are copied
// (the grid's paste asks for it through the main window). Callers reach it
// through MapFields; each request makes a new dialog object. Main thread.

#include "Zel.System.Interfaces.h"

#include <QtCore/QStringList>

#include <memory>

class TDataSet;

class IMapFields : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{93EE93E7-4874-41FA-9D6C-2FC0BF14BE38}")
    // Shows the dialog modally. OK: SourceFields[i] feeds DestFields[i], in
    // destination field order, only the pairs with a source; true.
    // Otherwise both lists are emptied; false. Prompt replaces the dialog's
    // own prompt (also when empty).
    virtual bool DataMapFields(TDataSet* SourceDataSet, TDataSet* DestDataSet, QStringList& SourceFields,
                               QStringList& DestFields, const QString& Prompt) = 0;
};

// Raises "Service factory not found for {93EE93E7-...}" without the dialog.
std::shared_ptr<IMapFields> MapFields();
