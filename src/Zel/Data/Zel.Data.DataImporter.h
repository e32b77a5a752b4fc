#pragma once
// The base of the file importers (JSON, XML, HTML, spreadsheet): the tables
// a loaded file holds, the selected one with its row count and columns, the
// failed rows, progress with cancel, and the creation of destination fields
// from the columns. Also the rules by which a column's kind is worked out
// from the values' text. One thread, the caller's.

#include "Zel.Data.FieldTypes.h"
#include "Zel.Data.ImportFromJSON.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

class QIODevice;
class TDataSet;
class TField;
class TRecordAppender;
class TZelDataImporter;

enum TZelImportFormat { ifJSON, ifXML, ifHTML, ifSpreadsheet };
// vkNone: no value seen yet.
enum TZelValueKind { vkNone, vkBool, vkInt, vkFloat, vkBlob, vkText };

struct TZelImportColumn
{
    QString Name;
    TFieldType DataType = ftUnknown;
    // The type name the destination field is made from (CreateFieldByTypeName).
    QString TypeName;
    int Size = 0;
    // The file itself declared the column.
    bool Declared = false;
};
using TZelImportColumns = QList<TZelImportColumn>;

// Cancel set by the handler stops the import.
using TZelImportProgress = std::function<void(TZelDataImporter* Sender, int Row, int Total, bool& Cancel)>;

class TZelDataImporter
{
public:
    TZelDataImporter() = default;
    virtual ~TZelDataImporter() = default;
    TZelDataImporter(const TZelDataImporter&) = delete;
    TZelDataImporter& operator=(const TZelDataImporter&) = delete;

    // Rows of the selected table.
    virtual int GetCount() const = 0;
    int Count() const { return GetCount(); }
    // Works out the selected table's rows and Columns (choosing a default
    // table when none is selected); raises when there is nothing to import.
    virtual void AnalyzeTable() = 0;
    // Reset, load, then AnalyzeTable.
    virtual void LoadFromFile(const QString& FileName) = 0;
    virtual void LoadFromStream(QIODevice& Stream) = 0;
    // One record per row of the selected table, appended to an open dataset
    // through its record appender (ImportRecords).
    void Import(TDataSet* DataSet);

    const TZelImportColumns& Columns() const { return FColumns; }
    bool DeclaredColumns() const { return FDeclared; }
    // Empty when the file holds one table: a list always means a choice.
    const QStringList& Tables() const { return FTables; }
    const QString& SelectedTable() const { return FSelectedTable; }
    const QStringList& Errors() const { return FErrors; }
    bool Canceled() const { return FCanceled; }
    const TZelJsonDocumentToBytes& DocumentToBytes() const { return FDocumentToBytes; }
    void SetDocumentToBytes(const TZelJsonDocumentToBytes& value) { FDocumentToBytes = value; }
    TZelImportProgress OnProgress;

    // Another name (letter case ignored) is stored and analysed; its errors pass on.
    void SelectTable(const QString& Name);
    // Closes the dataset, replaces its definitions and fields by one field
    // per column (a type name that makes no field leaves the column out),
    // then CallCreateTable. The caller creates any database table and opens
    // the dataset.
    void CreateFields(TDataSet* DataSet);

protected:
    // The reader's rows, each through ImportRow.
    virtual void ImportRecords(TDataSet* DataSet) = 0;
    // True to go on, false once the handler canceled.
    bool ReportProgress(int Row, int Total);
    // Starts a record, lets Fill set its fields and stores it. A failure
    // drops the record and becomes "Row %d: %s" in Errors; the import goes
    // on. Answers ReportProgress(Row, Total).
    bool ImportRow(TDataSet* DataSet, int Row, int Total, const std::function<void()>& Fill);
    // The field that takes column Name: none when missing, read-only or not a data field.
    static TField* ImportField(TDataSet* DataSet, const QString& Name);

    TZelImportColumns FColumns;
    bool FDeclared = false;
    QStringList FErrors;
    QStringList FTables;
    QString FSelectedTable;
    TZelJsonDocumentToBytes FDocumentToBytes;
    bool FCanceled = false;

private:
    // The appender of the import under way (Import's own).
    TRecordAppender* FAppender = nullptr;
};

using TZelDataImporterClass = std::unique_ptr<TZelDataImporter> (*)();

// Columns named by the values they hold, in order of first appearance,
// names compared without letter case (the first spelling stays), each kind
// merged from its values.
class TZelNamedColumnKinds
{
public:
    void Merge(const QString& Name, TZelValueKind Kind);
    // One undeclared column per name, typed from its kind.
    void AppendTo(TZelImportColumns& Columns) const;

private:
    QHash<QString, qsizetype> FIndex;   // case-folded name to position
    QStringList FNames;
    QList<TZelValueKind> FKinds;
};

// vkNone on either side gives the other; equal kinds stay; integer with
// float gives float; any other mixture text.
TZelValueKind MergeValueKinds(TZelValueKind Known, TZelValueKind New);
// "boolean", "integer", "float", "blob", else "text".
QString ValueKindName(TZelValueKind Kind);
// Boolean, large integer, float, BLOB, else wide memo.
TFieldType ValueKindFieldType(TZelValueKind Kind);
// The kind of a value's text: empty none; true/false boolean; a BLOB
// literal blob; plain decimal numbers (a sign first, at most one ".", no
// leading zero before a digit, no exponent, no blanks) integer or float;
// anything else text.
TZelValueKind DetectValueKind(const QString& Text);
// A BLOB literal stores its bytes in a bytes, BLOB or graphic field; any
// other text is the field's string value.
void SetFieldFromText(TField* Field, const QString& Text);
// Calls the dataset's invokable "CreateTable()" when its class has one.
void CallCreateTable(TDataSet* DataSet);
// A cell's text into a field: SetFieldFromText when not empty; an empty
// text is "" in string and memo fields and NULL in any other.
void SetFieldFromCellText(TField* Field, const QString& Text);
