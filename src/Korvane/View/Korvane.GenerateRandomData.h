#pragma once
// The random data dialog: fills a table with a chosen number of rows of
// random values, one INSERT per row inside the savepoint
// "korvane_generate_random_data" (always released: rows inserted before a
// Cancel stay), with progress every 100 rows and the time at the end.
// Values come from each column's field type; columns of other types, and
// generated columns, are left out so their defaults apply. A failed insert
// is retried with new values within a budget. The caller sets the
// published TableName, Database and RandomRecordCount, shows the dialog
// modally, refreshes its dataset when DataModified and stores
// RandomRecordCount back. Main thread.

#include "Zel.SQLite3.Database.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QString>

#include <optional>
#include <random>

class QLineEdit;
class TField;
class TZelButton;
class TZelLabel;
class TZelProgressBar;

class TfrmGenerateRandomData : public TViewForm
{
    Q_OBJECT
    Q_PROPERTY(QString TableName READ TableName WRITE SetTableName)
    Q_PROPERTY(TDLSQLiteDatabase* Database READ Database WRITE SetDatabase)
    Q_PROPERTY(int RandomRecordCount READ RandomRecordCount WRITE SetRandomRecordCount)
    Q_PROPERTY(bool DataModified READ DataModified)

public:
    explicit TfrmGenerateRandomData(QWidget* parent = nullptr);

    // May be schema-qualified, unquoted.
    const QString& TableName() const { return FTableName; }
    void SetTableName(const QString& Value) { FTableName = Value; }
    TDLSQLiteDatabase* Database() const { return FDatabase; }
    void SetDatabase(TDLSQLiteDatabase* Value) { FDatabase = Value; }
    int RandomRecordCount() const { return FRandomRecordCount; }
    void SetRandomRecordCount(int Value) { FRandomRecordCount = Value; }
    bool DataModified() const { return FDataModified; }
    bool Generating() const { return FGenerating; }

    // The run Start makes: Count rows into TableName. Errors before the
    // loop, and an insert error after which the engine left no transaction
    // open, are raised once the buttons and cursor are back.
    void Generate(const QString& TableName, TDLSQLiteDatabase* Database, int Count);
    // The generator starts from this seed instead of the clock (tests).
    std::optional<unsigned> Seed;
    // Rows inserted by the last run.
    int InsertedCount() const { return FInserted; }

    // Random values of the table below for Field's type; other types stay
    // NULL. Field must be in edit state; dates count back from the run's day.
    void SetRandomValue(TField* Field);

    QLineEdit* RecordCountEdit() const { return FRecordCountEdit; }
    TZelButton* StartButton() const { return FStartButton; }
    TZelButton* CloseButton() const { return FCloseButton; }
    TZelLabel* ProgressLabel() const { return FProgressLabel; }
    TZelProgressBar* ProgressBar() const { return FProgressBar; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int EditedCount() const;
    void StartClicked();
    QString Letters(int count);
    void ShowProgress(int done, int count, bool repaint);

    QWidget* FMiddlePanel = nullptr;   // the bar and the label under it
    TZelProgressBar* FProgressBar = nullptr;
    TZelLabel* FProgressLabel = nullptr;
    TZelButton* FCloseButton = nullptr;
    TZelLabel* FNumberLabel = nullptr;
    QLineEdit* FRecordCountEdit = nullptr;
    TZelButton* FStartButton = nullptr;
    bool FGenerating = false;
    QString FTableName;
    TDLSQLiteDatabase* FDatabase = nullptr;
    int FRandomRecordCount = 100;
    bool FDataModified = false;
    int FInserted = 0;
    std::mt19937 FRandom;
    double FToday = 0;   // the run's date, days since 30 December 1899
};
