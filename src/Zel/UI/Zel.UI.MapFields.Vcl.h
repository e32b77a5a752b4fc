#pragma once
// The field mapping dialog: a prompt, a grid with one row per destination
// field that can be written (its source field chosen from a fixed list of
// the source's fields, an empty entry first for none), and Auto, Clear All,
// OK and Cancel. Auto maps each destination field to the source field of
// the same name (letter case ignored) and unmaps the others. The answer is
// two parallel lists of names. Main thread; one form per call.

#include "Zel.DBGrid.h"
#include "Zel.UI.MapFields.Intf.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QObject>

#include <functional>
#include <memory>

class TDLMemDataSet;
class TDataSource;
class TZelButton;
class TZelLabel;

// The mapping grid: the first column ("Source Field") is a drop-down of the
// pick list only; every other column is read-only text. None of the data
// grid's own column set-up applies.
class TZelMappingsGrid : public TZelDBGrid
{
    Q_OBJECT

public:
    explicit TZelMappingsGrid(QWidget* parent = nullptr) : TZelDBGrid(parent) {}
    // One name a line.
    QString FPickListText;

    void SetupColumn(int Column, TField* Field, TGridColumnEditor& Editor) override;
};

class TfrmFieldMapping : public TViewForm
{
    Q_OBJECT

public:
    explicit TfrmFieldMapping(QWidget* parent = nullptr);
    ~TfrmFieldMapping() override;

    Q_INVOKABLE void InitializeComponents();
    Q_INVOKABLE void btnOKClick();
    Q_INVOKABLE void btnAutoClick();
    Q_INVOKABLE void btnClearClick();

    TDataSet* FSourceDataSet = nullptr;
    TDataSet* FDestDataSet = nullptr;
    QStringList FSourceFields;
    QStringList FDestFields;

    TZelLabel* DescriptionLabel() const { return FDescriptionLabel; }
    TZelMappingsGrid* Grid() const { return dbgFieldMappings; }
    TDLMemDataSet* Mappings() const { return FFieldMappings.get(); }
    TZelButton* AutoButton() const { return FAutoButton; }
    TZelButton* ClearButton() const { return FClearButton; }
    TZelButton* OKButton() const { return FOKButton; }
    TZelButton* CancelButton() const { return FCancelButton; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void ApplyLayout();
    // Auto (true) or Clear All (false), then the result.
    void MapAll(bool Auto);
    void CollectResult();
    // Visit on every row, from the first; the row that was current again after.
    void ForEachMapping(const std::function<void()>& Visit);

    std::unique_ptr<TDLMemDataSet> FFieldMappings;
    std::unique_ptr<TDataSource> dsFieldMappings;
    TZelMappingsGrid* dbgFieldMappings = nullptr;
    QWidget* FMainPanel = nullptr;
    QWidget* FBottomPanel = nullptr;
    TZelButton* FCancelButton = nullptr;
    TZelButton* FOKButton = nullptr;
    TZelButton* FAutoButton = nullptr;
    TZelButton* FClearButton = nullptr;
    TZelLabel* FDescriptionLabel = nullptr;
    bool FShown = false;
};

class TMapFieldsVcl : public QObject, public IMapFields
{
    Q_OBJECT

public:
    Q_INVOKABLE explicit TMapFieldsVcl(QObject* parent = nullptr) : QObject(parent) {}
    bool DataMapFields(TDataSet* SourceDataSet, TDataSet* DestDataSet, QStringList& SourceFields,
                       QStringList& DestFields, const QString& Prompt) override;
};
