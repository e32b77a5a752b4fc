#pragma once
// What the modal "Repair database" and "Recover database" dialogs share:
// the destination ("Same file" or "New file:" with its name and "..."), the
// log that follows the rebuild logs' conventions (a line beginning with
// U+0008, or any line after a single-blank placeholder, replaces the last
// one), Start that becomes Stop (asking first), Close, and a progress bar
// fed by a progress estimate. The rebuild runs inside the Start handler on
// the main thread; each log line processes pending events, which is how
// Stop and the 200 ms UpdateControls reach the window meanwhile. From Start
// on the dialog keeps the database's file name, key and library and never
// touches the connection again: an in-place rebuild closes it (BeforeRebuild,
// the database-properties tab model's BeforeRepair) and opens it anew
// (AfterRebuild). Main thread; the caller shows it modally and frees it.

#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QByteArray>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

class QTimer;
class QVBoxLayout;
class TDLSQLiteDatabase;
class TProgressEstimate;
class TSQLite3Driver;
class TZelButton;
class TZelEdit;
class TZelGroupBox;
class TZelMemo;
class TZelProgressBar;
class TZelRadioButton;

class TfrmRebuild : public TViewForm
{
    Q_OBJECT

public:
    struct TTexts
    {
        QString Caption;        // "Repair database"
        QString Suffix;         // "_repaired"
        QString Step;           // the progress estimate's step, "Repair"
        QString Placement;      // "Repair"
        QString StopQuestion;   // "Stop repair?"
        int HeightUnits = 33;   // the initial height in vertical base units
    };

    TfrmRebuild(const TTexts& Texts, QWidget* parent);
    ~TfrmRebuild() override;

    TDLSQLiteDatabase* Database() const { return FDatabase; }
    // Keeps the database's file name, key and library.
    void SetDatabase(TDLSQLiteDatabase* Value);
    // The files of every open database: none of them may be the new file.
    void SetOpenFileNames(const QStringList& Value) { FOpenFileNames = Value; }
    // In place, before the source is replaced and after it.
    std::function<void()> BeforeRebuild;
    std::function<void()> AfterRebuild;

    Q_INVOKABLE void btnStartClick();
    Q_INVOKABLE void btnSaveDialogClick();
    Q_INVOKABLE void UpdateControls();
    QSize GetMinimumClientSize() const override;

    // A run is going on and has not been asked to stop.
    bool Processing() const { return FProcessing; }
    // Between Start and the end of its handler.
    bool Running() const { return FRunning; }
    const QString& KeptFileName() const { return FFileName; }
    TProgressEstimate* Estimate() const { return FEstimate.get(); }

    TZelGroupBox* DestinationGroup() const { return gbDestination; }
    TZelRadioButton* SameFileButton() const { return rbSameDatabase; }
    TZelRadioButton* NewFileButton() const { return rbNewDatabase; }
    TZelEdit* FileNameEdit() const { return edFileName; }
    TZelButton* FileNameButton() const { return btnFileName; }
    TZelGroupBox* LogGroup() const { return gbLog; }
    TZelMemo* LogMemo() const { return mmoLog; }
    TZelButton* StartButton() const { return btnStart; }
    TZelButton* CloseButton() const { return btnClose; }
    TZelProgressBar* ProgressBar() const { return barProgress; }

protected:
    // Runs one rebuild with the kept file name, key and library.
    virtual void RunEngine(const QString& Destination, bool InPlace) = 0;
    virtual bool CanStart() const { return true; }
    // Enables the subclass's own controls.
    virtual void UpdateOwnControls(bool Running) { Q_UNUSED(Running); }
    // Once, when the dialog is first shown.
    virtual void FirstShown() {}
    // The widest row the subclass adds.
    virtual int OwnMinimumWidth() const { return 0; }
    virtual int OwnMinimumHeight() const { return 0; }

    // The engine's three events.
    void LogLine(const QString& Text, bool& Continue);
    void Total(qint64 Units);
    void Progress();

    QVBoxLayout* TopLayout() const { return FTopLayout; }
    const QByteArray& KeptKey() const { return FKey; }
    TSQLite3Driver* KeptDriver() const { return FDriver; }
    void AddLine(const QString& Line);

    void showEvent(QShowEvent* event) override;

private:
    void CloseClicked();
    void CloseQuery(QObject* Sender, bool& CanClose);
    bool NewFileAllowed(const QString& Name) const;
    void Start();

    TTexts FTexts;
    TDLSQLiteDatabase* FDatabase = nullptr;
    QString FFileName;
    QByteArray FKey;
    TSQLite3Driver* FDriver = nullptr;
    QStringList FOpenFileNames;
    bool FProcessing = false;
    bool FRunning = false;
    bool FShownOnce = false;
    std::unique_ptr<TProgressEstimate> FEstimate;
    QTimer* FTimer = nullptr;
    QVBoxLayout* FTopLayout = nullptr;
    QWidget* pnlTop = nullptr;
    TZelGroupBox* gbDestination = nullptr;
    TZelRadioButton* rbSameDatabase = nullptr;
    TZelRadioButton* rbNewDatabase = nullptr;
    TZelEdit* edFileName = nullptr;
    TZelButton* btnFileName = nullptr;
    TZelGroupBox* gbLog = nullptr;
    TZelMemo* mmoLog = nullptr;
    QWidget* pnlBottom = nullptr;
    TZelButton* btnStart = nullptr;
    TZelButton* btnClose = nullptr;
    TZelProgressBar* barProgress = nullptr;
};
