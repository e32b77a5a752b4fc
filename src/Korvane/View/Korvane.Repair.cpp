/*
 * Gives the rebuild dialog the texts and the engine of a repair, and routes the engine's log,
 * totals, progress and events back to the base class.
 */
#include "Korvane.Repair.h"

#include "Zel.SQLite3.Repair.h"
#include "Zel.System.ResourceStrings.h"

using namespace Qt::StringLiterals;

TfrmRepair::TfrmRepair(QWidget* parent)
    : TfrmRebuild({LoadResString(u"Repair database"_s), u"_repaired"_s, u"Repair"_s, u"Repair"_s,
                      LoadResString(u"Stop repair?"_s), 33},
          parent)
{
    setObjectName(u"frmRepair"_s);
}

void TfrmRepair::RunEngine(const QString& Destination, bool InPlace)
{
    // The engine lives for this one call, so its callbacks and options are all set before
    // SQLiteRepair starts it in the last line.
    TSQLiteRepair engine;
    engine.Callback = [this](const QString& text, bool& doContinue) { LogLine(text, doContinue); };
    engine.OnTotal = [this](qint64 records) { Total(records); };
    engine.OnProgress = [this](qint64) { Progress(); };
    engine.PreserveRowID = true;
    engine.BeforeRepair = [this](TSQLiteRepair*) {
        if (BeforeRebuild)
            BeforeRebuild();
    };
    engine.AfterRepair = [this](TSQLiteRepair*) {
        if (AfterRebuild)
            AfterRebuild();
    };
    engine.SQLiteRepair(KeptDriver(), KeptFileName(), Destination, KeptKey(), InPlace);
}
