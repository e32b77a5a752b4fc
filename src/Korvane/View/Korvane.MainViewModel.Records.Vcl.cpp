/*
 * Supplies the widget side of the main view model's record commands by filling its table of hooks
 * with clipboard access, input dialogs, field editors and grid operations. Grids arrive as plain
 * QObject pointers and are cast here; a null or unsuitable object makes the grid hooks do nothing
 * or return an empty result. The table is filled by a registered initialisation step, and the
 * commands depend on that having run. Filter texts are saved as JSON keyed by field name, and
 * loading reads the same form back.
 */
#include "Korvane.MainViewModel.Records.Vcl.h"

#include "Korvane.BlobView.h"
#include "Korvane.CalcView.h"
#include "Korvane.GenerateRandomData.h"
#include "Korvane.GridTools.Vcl.h"
#include "Korvane.ImageView.h"
#include "Korvane.JsonView.h"
#include "Korvane.MainViewModel.h"
#include "Korvane.MemoView.h"
#include "Korvane.RecordEditor.h"
#include "Korvane.ValueInspector.h"
#include "Zel.ClipTools.h"
#include "Zel.DBGrid.h"
#include "Zel.Dialogs.h"
#include "Zel.ObjectEditor.Vcl.SelectFields.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Initialization.h"
#include "Zel.UI.MapFields.Intf.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtWidgets/QLineEdit>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

TZelDBGrid* Grid(QObject* grid)
{
    return qobject_cast<TZelDBGrid*>(grid);
}

} // namespace

// Collects the non-empty filter editors of a grid. With columns Id, Name and City and only "ann"
// typed under Name, the result is [{"Field":"Name","Text":"ann"}]. No dataset or no text gives an
// empty array, which LoadGridFilter takes as nothing to do.
QByteArray SaveGridFilter(QObject* Grid)
{
    auto* grid = qobject_cast<TZelDBGridDX*>(Grid);
    TDataSet* dataSet = grid ? grid->DataSet() : nullptr;
    if (!dataSet)
        return {};
    QJsonArray columns;
    // The loop has no upper bound of its own; the first index without an editor ends it.
    for (int c = 0;; ++c) {
        QLineEdit* edit = grid->FilterEdit(c);
        if (!edit)
            break;
        if (edit->text().isEmpty())
            continue;
        const auto& fields = grid->DataController()->Fields();
        // The size check keeps the index within the field list; an editor beyond it is stored
        // under an empty name.
        const QString name = std::size_t(c) < fields.size() ? fields[std::size_t(c)]->FieldName() : QString();
        columns.append(QJsonObject{{u"Field"_s, name}, {u"Text"_s, edit->text()}});
    }
    return columns.isEmpty() ? QByteArray() : QJsonDocument(columns).toJson(QJsonDocument::Compact);
}

// Puts saved texts back by field name, so columns may have changed places since saving. Columns
// the saved filter does not mention keep the text they have. Data that does not parse yields an
// empty list, and then only FilterChanged runs.
void LoadGridFilter(QObject* Grid, const QByteArray& Filter)
{
    auto* grid = qobject_cast<TZelDBGridDX*>(Grid);
    if (!grid || Filter.isEmpty())
        return;
    const QJsonArray columns = QJsonDocument::fromJson(Filter).array();
    for (const QJsonValue& value : columns) {
        const QJsonObject column = value.toObject();
        const QString name = column.value(u"Field"_s).toString();
        const auto& fields = grid->DataController()->Fields();
        int found = -1;
        // Names are compared without regard to case, and the search runs to the end, so the last
        // of several matching columns is taken.
        for (int c = 0; grid->FilterEdit(c) && std::size_t(c) < fields.size(); ++c)
            if (fields[std::size_t(c)]->FieldName().compare(name, Qt::CaseInsensitive) == 0)
                found = c;
        // The exception leaves before FilterChanged is called; entries handled earlier already
        // have their texts in the editors.
        if (found < 0)
            throw ECustomException(u"Column "_s + name + u" not found"_s);
        grid->FilterEdit(found)->setText(column.value(u"Text"_s).toString());
    }
    // Called once, after all the texts are in place.
    grid->FilterChanged();
}

// Assigns single members of the shared hook table, so hooks that other units install there stay as
// they are.
void InstallRecordCommandHooks()
{
    TMainViewModelHooks& hooks = MainViewModelHooks();
    hooks.ClipboardObjects = [] {
        QByteArray bytes;
        GetClipboardBytes(QString::fromLatin1(kKorvaneObjectsMimeType), bytes);
        return bytes;
    };
    hooks.PutTextOnClipboard = [](const QString& text) {
        TClipboardSession session;
        SetClipboardBytes(CF_TEXT, text.toUtf8());
    };
    hooks.InputBox = [](const QString& caption, const QString& prompt, const QString& value) {
        return InputBox(caption, prompt, value, false, false);
    };
    hooks.InputQuery = [](const QString& caption, const QString& prompt, QString& value) {
        // The initial text is copied because value is also the output argument; passing value
        // twice would let a write to it change the start text.
        const QString start = value;
        return InputQuery(caption, prompt, value, start, true, false, true);
    };
    hooks.EditText = [](TField* field) { TfrmMemoView::EditText(field); };
    hooks.EditNumber = [](TField* field) { TfrmCalcView::EditNumber(field); };
    hooks.EditBlob = [](TField* field) { TfrmBlobView::EditBlob(field); };
    hooks.EditImage = [](TField* field) { TfrmImageView::EditImage(field); };
    hooks.InspectValue = [](TField* field, TDLSQLiteDatabase* db) { TfrmValueInspector::Inspect(field, db); };
    hooks.EditJson = [](TField* field, TDLSQLiteDatabase* db) {
        // CanEdit receives this by reference, and whatever it holds afterwards is handed to the
        // editor. False tells the caller that no JSON editor was opened.
        TJsonFieldStorage storage = jfText;
        if (!TfrmJsonView::CanEdit(field, db, storage))
            return false;
        TfrmJsonView::EditJson(field, db, storage);
        return true;
    };
    hooks.RunRecordEditor = [](TDataSet* dataSet) {
        // Held by a unique pointer, so the editor is freed even when Execute throws.
        auto editor = std::make_unique<TfrmRecordEditor>();
        editor->SetDataSet(dataSet);
        editor->Execute();
    };
    hooks.SetSelectedCellsValue = [](QObject* grid, TDLSQLiteDatabase* db, const QVariant& value) {
        if (auto* dx = qobject_cast<TZelDBGridDX*>(grid))
            SetSelectedCellsValue(dx, db, value);
    };
    hooks.PasteRecords = [](QObject* grid, bool mapFields) {
        TZelDBGrid* g = Grid(grid);
        if (!g)
            return;
        // Has to be set before PasteData, and replaces any handler the grid had. It stays on the
        // grid afterwards, which is fine for its lifetime because the lambda captures nothing.
        g->OnMapFields = [](QObject*, TDataSet* source, TDataSet* dest, QStringList& sourceFields,
                            QStringList& destFields, const QString& prompt) {
            MapFields()->DataMapFields(source, dest, sourceFields, destFields, prompt);
        };
        g->PasteData({}, mapFields);
    };
    hooks.SelectFields = [](const QStringList& names, const QStringList& displayNames, QStringList& selected,
                            const QString& caption) { return SelectFields(names, displayNames, selected, caption); };
    hooks.SaveGridFilter = &SaveGridFilter;
    hooks.LoadGridFilter = &LoadGridFilter;
    hooks.ClearGridFilter = [](QObject* grid) {
        if (auto* dx = qobject_cast<TZelDBGridDX*>(grid))
            dx->ClearFilter();
    };
    hooks.GenerateRandomData = [](const QString& table, TDLSQLiteDatabase* db, int& count) {
        auto dialog = std::make_unique<TfrmGenerateRandomData>();
        dialog->SetTableName(table);
        dialog->SetDatabase(db);
        dialog->SetRandomRecordCount(count);
        dialog->ShowModal();
        // The count goes in as the dialog's starting number and comes back as its final one,
        // whether or not data was changed; the return value alone reports a change.
        count = dialog->RandomRecordCount();
        return dialog->DataModified();
    };
}

namespace {

// Constructing this object registers the installer under the unit's name, to be run in the
// registrations stage.
const TUnitRegistration unitReg("Korvane.MainViewModel.Records.Vcl", uoRegistrations, &InstallRecordCommandHooks);

} // namespace
