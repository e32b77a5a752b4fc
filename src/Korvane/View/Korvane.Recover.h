#pragma once
// The modal "Recover database" dialog: runs the recover engine (the file
// read page by page by the library's recover extension) on the database
// shown in the database-properties tab, with the lost-and-found table, the
// pages that look free and the row ids as options, into a new file or in
// place ("Recover"). Start stays disabled, with a line saying why, when the
// database's library has no recover extension. BeforeRebuild and
// AfterRebuild are the tab model's repair events. Main thread.

#include "Korvane.RebuildDialog.h"

class TZelEdit;
class TZelGroupBox;
class TZelToggleSwitch;

class TfrmRecover : public TfrmRebuild
{
    Q_OBJECT

public:
    explicit TfrmRecover(QWidget* parent = nullptr);

    bool Supported() const { return FSupported; }
    TZelGroupBox* OptionsGroup() const { return gbOptions; }
    TZelToggleSwitch* LostAndFoundToggle() const { return chkLostAndFound; }
    TZelEdit* LostAndFoundEdit() const { return edLostAndFound; }
    TZelToggleSwitch* FreelistToggle() const { return chkFreelist; }
    TZelToggleSwitch* RowIDsToggle() const { return chkRowIDs; }
    // The lost-and-found table the engine gets: empty unless switched on.
    QString LostAndFoundName() const;

protected:
    void RunEngine(const QString& Destination, bool InPlace) override;
    bool CanStart() const override { return FSupported; }
    void UpdateOwnControls(bool Running) override;
    void FirstShown() override;
    int OwnMinimumWidth() const override;
    int OwnMinimumHeight() const override;

private:
    bool FSupported = true;
    TZelGroupBox* gbOptions = nullptr;
    TZelToggleSwitch* chkLostAndFound = nullptr;
    TZelEdit* edLostAndFound = nullptr;
    TZelToggleSwitch* chkFreelist = nullptr;
    TZelToggleSwitch* chkRowIDs = nullptr;
};
