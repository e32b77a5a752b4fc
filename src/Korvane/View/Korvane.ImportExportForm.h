#pragma once
// The frame that the text export, text import and file import dialogs
// share: a source or destination box with the file-name row ("File Name:",
// the edit, a square "..." button), a log box with a read-only memo, and the
// bottom row with "Start" on the left and "Close" (default and cancel
// button, OK result) on the right; control states are refreshed every
// 100 ms (an error inside the refresh is swallowed), the placement is kept
// under the dialog's key, and the client area starts at a size in dialog
// base units. Closing is refused while Busy. Main thread.

#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QChar>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

class IAsync;
class QBoxLayout;
class QVBoxLayout;
class TZelButton;
class TZelEdit;
class TZelGroupBox;
class TZelLabel;
class TZelMemo;
class TZelRadioButton;
class TZelComboBox;
class TDLSQLiteDatabase;

class TImportExportForm : public TViewForm
{
    Q_OBJECT

public:
    TImportExportForm(QWidget* parent, const QString& Name, const QString& PlacementKey);
    ~TImportExportForm() override;

    TZelEdit* FileNameEdit() const { return FFileNameEdit; }
    TZelButton* FileDialogButton() const { return FFileDialogButton; }
    TZelMemo* LogMemo() const { return FLogMemo; }
    TZelButton* StartButton() const { return FStartButton; }
    TZelButton* CloseButton() const { return FCloseButton; }
    // A run is under way: closing is refused.
    virtual bool Busy() const { return false; }
    // The refresh of the control states, also called around each run.
    virtual void UpdateControlStates() {}
    // A group box laid out vertically with the metrics' spacings.
    static QVBoxLayout* BoxLayout(TZelGroupBox* Box);

protected:
    // The box with the file-name row, added to the form's layout.
    TZelGroupBox* AddFileBox(const QString& Caption);
    // The log box, taking the height that is left.
    void AddLogBox();
    void AddButtons();
    QVBoxLayout* FormLayout() const { return FLayout; }
    // Starts the 100 ms refresh and sets the first client size.
    void FinishForm(int HorzUnits, int VertUnits);
    // The log memo's text, repainted at once (the runs call this between rows).
    void SetLogText(const QString& Text);
    void AddLogLine(const QString& Line);
    // Handles pending window messages, so that a click on "Cancel" arrives.
    static void ProcessMessages();

private:
    void FormCloseQuery(QObject* Sender, bool& CanClose);

    QVBoxLayout* FLayout = nullptr;
    TZelEdit* FFileNameEdit = nullptr;
    TZelButton* FFileDialogButton = nullptr;
    TZelMemo* FLogMemo = nullptr;
    TZelButton* FStartButton = nullptr;
    TZelButton* FCloseButton = nullptr;
    std::shared_ptr<IAsync> FAsync;
};

// The file filter of both text dialogs.
QString TextFileFilter();
// One box of radio buttons in a column, the group exclusive, named by their captions.
void AddRadioColumn(TZelGroupBox* Box, const QStringList& Captions, TZelRadioButton** Buttons);
// The five encoding buttons in their order, named by TTextEncodingChoice.
void AddEncodingButtons(TZelGroupBox* Box, TZelRadioButton** Buttons);
// The four delimiter buttons and the custom edit beside "Other".
void AddDelimiterButtons(TZelGroupBox* Box, TZelRadioButton*& Comma, TZelRadioButton*& Semicolon,
                         TZelRadioButton*& Tab, TZelRadioButton*& Other, TZelEdit*& Custom);
// The delimiter of the four buttons and the edit.
QChar SelectedDelimiter(const TZelRadioButton* Comma, const TZelRadioButton* Semicolon, const TZelRadioButton* Tab,
                        const TZelEdit* Custom);

// The destination box of the import dialogs: "New Table:" with its name
// edit, "Existing table:" with the table list.
struct TImportDestinationBox
{
    TZelGroupBox* Box = nullptr;
    TZelRadioButton* NewTable = nullptr;
    TZelEdit* TableName = nullptr;
    TZelRadioButton* ExistingTable = nullptr;
    TZelComboBox* Tables = nullptr;
};
TImportDestinationBox AddImportDestinationBox(QWidget* Parent);
// The destination's tables into Names and the list (unchanged without a database).
void ReloadImportTables(TDLSQLiteDatabase* Database, QStringList& Names, TZelComboBox* List);
