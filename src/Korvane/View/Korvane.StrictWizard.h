#pragma once
// The convert-to-STRICT wizard: the service the main window's command gets
// from the registry, and its form of seven pages: what STRICT means, the
// tables to convert, an examination of every value with a log, an editable
// plan of what each column would become with the consequences counted, the
// SQL that will run, the conversion, and a report. Nothing in the database
// changes before the conversion page. Everything runs on the main thread;
// a long step lets pending events through after every log line, while the
// busy flag keeps the pages and Cancel still. A form lives for one Execute.

#include "Korvane.StrictWizard.Intf.h"
#include "Zel.SQLite3.StrictConversion.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QObject>
#include <QtCore/QStringList>

#include <memory>
#include <vector>

class QTreeWidgetItem;
class TDLSQLiteMetadata;
class TFormPlacement;
class TProgressEstimate;
class TWizardControl;
class TWizardPage;
class TZelLabel;
class TZelMemo;
class TZelProgressBar;
class TZelTreeList;

class TStrictWizardForm : public TViewForm
{
    Q_OBJECT

public:
    enum TPage { pgWelcome, pgScope, pgAnalysing, pgMapping, pgReady, pgConverting, pgFinish, pgCount };
    // The mapping tree's columns.
    enum TMappingColumn { mcColumn, mcNow, mcBecomes, mcRefused, mcConverted, mcDamaged, mcNote };

    explicit TStrictWizardForm(QWidget* parent = nullptr);
    ~TStrictWizardForm() override;

    TDLSQLiteMetadata* Metadata() const { return FMetadata; }
    void SetMetadata(TDLSQLiteMetadata* Value) { FMetadata = Value; }
    const QStringList& Tables() const { return FTables; }
    void SetTables(const QStringList& Value) { FTables = Value; }
    bool Converted() const { return FConverted; }
    bool Busy() const { return FBusy; }

    // The scope list from Tables: a shadow table of a virtual table gets its
    // status and is never examined.
    void FillScope();
    // A column row's type as the Becomes editor sets it (letter case aside);
    // table rows and texts outside the list change nothing.
    void ApplyBecomes(QTreeWidgetItem* Item, const QString& Text);

    TWizardControl* Wizard() const { return FWizard; }
    TZelTreeList* ScopeTree() const { return FScopeTree; }
    TZelTreeList* MappingTree() const { return FMappingTree; }
    TZelMemo* AnalysingLog() const { return FAnalysingLog; }
    TZelLabel* AnalysingTimeLabel() const { return FAnalysingTimeLabel; }
    TZelProgressBar* AnalysingProgress() const { return FAnalysingProgress; }
    TZelMemo* ReadySummary() const { return FReadySummary; }
    TZelMemo* ConvertingLog() const { return FConvertingLog; }
    TZelMemo* FinishLog() const { return FFinishLog; }
    const std::vector<std::unique_ptr<TStrictTablePlan>>& Plans() const { return FPlans; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    TWizardPage* NewPage(TPage Which, const QString& Title);
    void BuildPages();
    bool PageChanging(int NewPage, bool Forward);
    void PageChanged(int Page);
    void ButtonClick(int Which);
    void CloseQuery(QObject* Sender, bool& CanClose);

    void ExamineTables();
    void ShowProgress(int Done, int Total);
    void AddLogLine(TZelMemo* Log, const QString& Line);
    // An open transaction with foreign keys on and a non-empty table that
    // references this one: the rebuild could not switch foreign keys off.
    bool ForeignKeysBlockConversion(const TStrictTablePlan& Plan) const;
    void FillMapping();
    void FitMappingColumns(QObject* Sender);
    void ShowColumnOutcome(QTreeWidgetItem* Item);
    void ShowTableNote(QTreeWidgetItem* TableItem);
    TStrictColumnPlan* ColumnOf(const QTreeWidgetItem* Item) const;
    TStrictTablePlan* TableOf(const QTreeWidgetItem* Item) const;
    void BuildSummary();
    void ConvertTables();

    std::unique_ptr<TFormPlacement> FPlacement;
    TWizardControl* FWizard = nullptr;
    TWizardPage* FPages[pgCount] = {};
    TZelLabel* FWelcomeText = nullptr;
    TZelLabel* FWelcomeNext = nullptr;
    TZelLabel* FScopeIntro = nullptr;
    TZelTreeList* FScopeTree = nullptr;
    TZelLabel* FAnalysingLabel = nullptr;
    TZelProgressBar* FAnalysingProgress = nullptr;
    TZelLabel* FAnalysingTimeLabel = nullptr;
    TZelMemo* FAnalysingLog = nullptr;
    TZelLabel* FMappingIntro = nullptr;
    TZelTreeList* FMappingTree = nullptr;
    TZelMemo* FReadySummary = nullptr;
    TZelLabel* FReadyWarning = nullptr;
    TZelMemo* FConvertingLog = nullptr;
    TZelMemo* FFinishLog = nullptr;

    TDLSQLiteMetadata* FMetadata = nullptr;
    QStringList FTables;
    std::vector<std::unique_ptr<TStrictTablePlan>> FPlans;
    QStringList FScript;
    bool FConverted = false;
    bool FBusy = false;
    bool FFillingMapping = false;
    std::unique_ptr<TProgressEstimate> FEstimate;
};

class TStrictWizard : public QObject, public IStrictWizard
{
    Q_OBJECT

public:
    Q_INVOKABLE explicit TStrictWizard(QObject* parent = nullptr);
    ~TStrictWizard() override;

    TDLSQLiteMetadata* GetMetadata() override;
    void SetMetadata(TDLSQLiteMetadata* Value) override;
    QStringList GetTables() override;
    void SetTables(const QStringList& Value) override;
    bool GetConverted() override { return FConverted; }
    void Execute() override;

    TStrictWizardForm* Form() const { return FForm.get(); }

private:
    std::unique_ptr<TStrictWizardForm> FForm;
    bool FConverted = false;
};
