#pragma once
// The data transfer wizard: the service the main window's transfer command
// gets from the registry, and its form, which walks the user through
// seventeen pages (direction, kind of source or destination, location,
// encoding, options, object types, the objects), runs the chosen transfer on
// its progress page through the headless TDataTransferRun, and remembers its
// choices in the settings' DataTransferWizardState (saved when the form goes).
// A form lives for one Execute. Main thread.

#include "Korvane.DataTransferRun.h"
#include "Korvane.DataTransferWizard.Intf.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QObject>

#include <functional>
#include <memory>
#include <vector>

class QTreeWidgetItem;
class TFormPlacement;
class TStringList;
class TWizardControl;
class TWizardPage;
class TZelButton;
class TZelComboBox;
class TZelEdit;
class TZelLabel;
class TZelMemo;
class TZelProgressBar;
class TZelRadioButton;
class TZelToggleSwitch;
class TZelTreeList;

class TDataTransferWizardForm : public TViewForm
{
    Q_OBJECT

public:
    // The pages, in page order.
    enum TPage {
        pgWelcome, pgAction, pgDestination, pgSource, pgTargetSQLiteDatabase, pgTargetSQLScriptFileName,
        pgTargetSQLScriptEncoding, pgSourceSQLiteDatabase, pgSourceSQLScriptFileName, pgSourceSQLScriptEncoding,
        pgSourceADOConnection, pgOptions, pgObjectTypes, pgObjects, pgReadyToStart, pgInProgress, pgFinish,
        pgCount
    };

    explicit TDataTransferWizardForm(QWidget* parent = nullptr);
    ~TDataTransferWizardForm() override;

    TMetadataList* MetadataList() const { return FRun.MetadataList; }
    void SetMetadataList(TMetadataList* Value)
    {
        FRun.MetadataList = Value;
        FRun.HoldCurrent();
    }

    TWizardControl* Wizard() const { return FWizard; }
    TWizardPage* Page(TPage Which) const { return FPages[Which]; }
    TDataTransferRun& Run() { return FRun; }
    TZelTreeList* ObjectsTree() const { return FObjectsTree; }
    TZelMemo* Log() const { return FInProgressLog; }
    TZelLabel* StatusLabel() const { return FInProgressStatusLabel; }
    TZelLabel* TimeLabel() const { return FInProgressTimeLabel; }
    TZelProgressBar* ProgressBar() const { return FInProgressProgressBar; }

    // The choices as the controls hold them.
    TDataTransferChoices ReadChoices() const;
    // The page visibility of the current choices.
    void UpdatePages();
    // Clears the tree and recomputes the pages: every change of a choice.
    void OptionChanged();
    void FillObjects();
    // The keys of the ticked nodes of the tree.
    QStringList SelectedKeys() const;
    void SelectAll(bool Checked);
    void CheckSourceScriptTransaction();
    void DetectSourceEncoding();

    void SaveState();
    void LoadState();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildPages();
    TWizardPage* NewPage(TPage Which, const QString& Title);
    TZelRadioButton* AddRadio(TPage Which, const QString& Name, const QString& Caption, const QString& Description,
                              TZelLabel** DescriptionLabel = nullptr);
    TZelToggleSwitch* AddToggle(TPage Which, const QString& Name, const QString& Caption,
                                const QString& Description = {}, TZelLabel** DescriptionLabel = nullptr);
    // A label and, under it, an edit with a "..." button. A change of the
    // text runs Changed, then the page's Next rule and OptionChanged.
    TZelEdit* AddFileInput(TPage Which, const QString& Name, const QString& Caption, TZelButton** Button,
                           const std::function<void()>& Changed, const std::function<void()>& Browse);
    TZelComboBox* AddDatabaseList(TPage Which, const QString& Name, const QString& Caption);
    void Named(QWidget* Control, const QString& Name);

    bool PageChanging(int NewPage, bool Forward);
    void PageChanged(int Page);
    void ButtonClick(int Which);
    void CloseQuery(QObject* Sender, bool& CanClose);
    void FillDatabaseList(TZelComboBox* List);
    void ApplyNextRule(TPage Which);
    void BrowseScript(bool Save);
    void EditConnection();
    // Leaving the target file name page: a file of an open database is
    // refused, an existing file needs the user's word.
    bool CheckTargetFile();
    void CenterReadyLabels();
    void StartTransfer();
    bool AnyListDroppedDown() const;
    void ObjectsTreeResize(QObject* Sender);

    TDataTransferRun FRun;
    std::unique_ptr<TFormPlacement> FPlacement;
    TWizardControl* FWizard = nullptr;
    TWizardPage* FPages[pgCount] = {};
    // The named controls in creation order: what the saved state holds.
    std::vector<QWidget*> FStateControls;

    TZelRadioButton* FExportRadioButton = nullptr;
    TZelLabel* FExportDescriptionLabel = nullptr;
    TZelRadioButton* FImportRadioButton = nullptr;
    TZelLabel* FImportDescriptionLabel = nullptr;
    TZelRadioButton* FTargetSQLiteDatabaseRadioButton = nullptr;
    TZelRadioButton* FTargetSQLScriptRadioButton = nullptr;
    TZelRadioButton* FSourceSQLiteDatabaseRadioButton = nullptr;
    TZelRadioButton* FSourceSQLScriptRadioButton = nullptr;
    TZelRadioButton* FSourceADODataSourceRadioButton = nullptr;
    TZelComboBox* FTargetSQLiteDatabaseComboBox = nullptr;
    TZelEdit* FTargetSQLScriptFileNameEdit = nullptr;
    TZelButton* FTargetSQLScriptFileNameButton = nullptr;
    TZelRadioButton* FTargetEncoding[5] = {};
    TZelToggleSwitch* FTargetSQLScriptEncodingWritePreambleCheckBox = nullptr;
    TZelComboBox* FSourceSQLiteDatabaseComboBox = nullptr;
    TZelEdit* FSourceSQLScriptFileNameEdit = nullptr;
    TZelButton* FSourceSQLScriptFileNameButton = nullptr;
    TZelRadioButton* FSourceEncoding[5] = {};
    TZelEdit* FSourceADOConnectionEdit = nullptr;
    TZelButton* FSourceADOConnectionButton = nullptr;
    TZelToggleSwitch* FOptionsEmptyDestinationCheckBox = nullptr;
    TZelToggleSwitch* FOptionsDropDestinationCheckBox = nullptr;
    TZelToggleSwitch* FOptionsUseTransactionCheckBox = nullptr;
    TZelToggleSwitch* FOptionsPrefixIndexNameCheckBox = nullptr;
    TZelToggleSwitch* FOptionsPreserveRowIDCheckBox = nullptr;
    TZelToggleSwitch* FOptionsIncludeColumnListCheckBox = nullptr;
    TZelToggleSwitch* FOptionsContinueOnErrorCheckBox = nullptr;
    TZelLabel* FOptionsDescription[7] = {};
    TZelToggleSwitch* FObjectTypesTableStructureCheckBox = nullptr;
    TZelToggleSwitch* FObjectTypesTableDataCheckBox = nullptr;
    TZelToggleSwitch* FObjectTypesIndexesCheckBox = nullptr;
    TZelToggleSwitch* FObjectTypesConstraintsCheckBox = nullptr;
    TZelToggleSwitch* FObjectTypesTriggersCheckBox = nullptr;
    TZelToggleSwitch* FObjectTypesViewsCheckBox = nullptr;
    TZelToggleSwitch* FObjectTypesDatabasePropertiesCheckBox = nullptr;
    TZelTreeList* FObjectsTree = nullptr;
    TZelButton* FObjectsSelectAll = nullptr;
    TZelButton* FObjectsUnselectAll = nullptr;
    TZelLabel* FReadyLabels[3] = {};
    TZelMemo* FInProgressLog = nullptr;
    TZelLabel* FInProgressStatusLabel = nullptr;
    TZelProgressBar* FInProgressProgressBar = nullptr;
    TZelLabel* FInProgressTimeLabel = nullptr;

    bool FSourceScriptUsesTransaction = false;
    bool FSourceScriptTransactionChecked = false;
    int FDetectedCodePage = 0;
    bool FTargetOverwriteConfirmed = false;
};

class TDataTransferWizard : public QObject, public IDataTransferWizard
{
    Q_OBJECT

public:
    Q_INVOKABLE explicit TDataTransferWizard(QObject* parent = nullptr);
    ~TDataTransferWizard() override;

    TMetadataList* GetMetadataList() override;
    void SetMetadataList(TMetadataList* Value) override;
    void Execute() override;

    TDataTransferWizardForm* Form() const { return FWizardForm.get(); }

private:
    std::unique_ptr<TDataTransferWizardForm> FWizardForm;
};
