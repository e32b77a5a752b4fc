#pragma once
// The modal "Repair database" dialog: runs the repair engine (rows read
// through SQL, row ids kept) on the database shown in the database-properties
// tab, into a new file or in place, with its log and progress ("Repair").
// BeforeRebuild and AfterRebuild are the tab model's BeforeRepair and
// AfterRepair. Main thread.

#include "Korvane.RebuildDialog.h"

class TfrmRepair : public TfrmRebuild
{
    Q_OBJECT

public:
    explicit TfrmRepair(QWidget* parent = nullptr);

protected:
    void RunEngine(const QString& Destination, bool InPlace) override;
};
