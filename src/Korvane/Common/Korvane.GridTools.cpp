/*
 * Rebuilds a dataset's fields from its field definitions before its rows are shown, and answers
 * whether a grid's cell editor has the focus. PrepareGridFields closes the dataset, settles one
 * list of names from the saved order or the definitions plus the extra names, creates a field for
 * each name it can resolve, and opens the dataset again. The focus test stands apart from this and
 * asks a single hook shared by the whole program.
 */
#include "Korvane.GridTools.h"

#include "Zel.Data.DB.h"
#include "Zel.Data.BufferedData.h"
#include "Zel.Data.FloatField.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.DataSet.Data.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"

#include <memory>

using namespace Qt::StringLiterals;

namespace {

std::function<bool()> GInplaceEditorHook;

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool Contains(const QStringList& names, const QString& name)
{
    for (const QString& n : names)
        if (SameName(n, name))
            return true;
    return false;
}

void CreateDefinedField(TDataSet* ds, const TFieldDef& def, bool visible)
{
    // A data type outside the supported set becomes a wide string field, so the column is still
    // created.
    const TFieldType type = TDLBufferedData::SupportedTypes().Contains(def.DataType) ? def.DataType : ftWideString;
    TFieldClass make = DefaultFieldClass(type);
    if (!make)
        make = DefaultFieldClass(ftWideString);
    TField* field = ds->AddField(make(), def.Name, def.Size);
    const auto* sqliteDef = dynamic_cast<const TSQLiteFieldDef*>(&def);
    // -1 stands for a definition that carries no scale. SetScale receives it as it is, while a
    // display format needs a scale above 0: scale 2 gives "0.00".
    const int scale = sqliteDef ? sqliteDef->Scale() : -1;
    if (auto* f = dynamic_cast<TDLFloatField*>(field)) {
        if (scale > 0)
            f->SetDisplayFormat(u"0."_s + QString(scale, u'0'));
        f->SetScale(scale);
    } else if (auto* c = dynamic_cast<TDLCurrencyField*>(field)) {
        c->SetScale(scale);
    } else if (auto* plain = dynamic_cast<TFloatField*>(field); plain && scale > 0) {
        plain->SetDisplayFormat(u"0."_s + QString(scale, u'0'));
    }
    if (def.Attributes & faReadonly)
        field->SetReadOnly(true);
    // The hidden attribute of the definition wins over a visibility asked for by the caller.
    field->SetVisible(visible && !(def.Attributes & faHiddenCol));
}

} // namespace

QString RecordNumberFieldName()
{
    return QString::fromUtf16(kRecordIndexFieldName);
}

TField* CreateRecordNumberField(TDataSet* DataSet)
{
    TField* field = DataSet->AddField(std::make_unique<TLargeintField>(), RecordNumberFieldName(), 0, fkCalculated);
    field->SetReadOnly(true);
    field->SetDisplayLabel(LoadResString(u"RecNo"_s));
    return field;
}

void PrepareGridFields(TDataSet* DataSet, const QStringList* FieldOrder, const QString& ExtraFieldNames,
    bool ShowRecordNumbers)
{
    // Lives until the function returns or throws, so closing, rebuilding, opening and the move to
    // the first record all happen with the controls off.
    TControlsDisabled controls(DataSet);
    DataSet->Close();
    DataSet->ClearFields();
    DataSet->UpdateFieldDefs();
    const TFieldDefs& defs = DataSet->FieldDefs();

    bool useOrder = FieldOrder && !FieldOrder->isEmpty();
    if (useOrder)
        for (const QString& name : *FieldOrder)
            if (!IsRecordIndexFieldName(name) && defs.IndexOf(name) < 0) {
                useOrder = false;   // a stale list (a column since dropped) is ignored
                break;
            }
    QStringList names;
    if (useOrder) {
        names = *FieldOrder;
    } else {
        // Consulted only without a usable order; a saved order shows record numbers by naming that
        // field itself.
        if (ShowRecordNumbers)
            names.append(RecordNumberFieldName());
        for (int i = 0; i < defs.Count(); ++i)
            names.append(defs[i].Name);
    }
    QStringList extra;
    SplitIdentifierList(ExtraFieldNames, extra, u';');
    // With the names "Name", "City" and the extras "ID;name" only "ID" is appended, since letter
    // case is ignored.
    for (const QString& name : std::as_const(extra))
        if (!name.isEmpty() && !Contains(names, name))
            names.append(name);

    for (const QString& name : std::as_const(names)) {
        if (IsRecordIndexFieldName(name)) {
            if (!DataSet->FindField(name))
                CreateRecordNumberField(DataSet);
            continue;
        }
        const int index = defs.IndexOf(name);
        // Extra names were not checked against the definitions above, so an unknown one is skipped
        // here. FindField skips a column that the list names twice.
        if (index < 0 || DataSet->FindField(defs[index].Name))
            continue;
        // With a saved order, a name that came only from the extras is created hidden.
        CreateDefinedField(DataSet, defs[index], !useOrder || Contains(*FieldOrder, name));
    }
    try {
        DataSet->Open();
    } catch (const std::exception&) {
        // Once back to the dataset's own fields; this error goes to the caller.
        DataSet->Close();
        // This drops the record-number field as well, so the fallback shows neither the saved
        // order nor record numbers.
        DataSet->ClearFields();
        DataSet->Open();
    }
    DataSet->First();
}

bool IsGridInplaceEditorFocused()
{
    return GInplaceEditorHook && GInplaceEditorHook();
}

void SetGridInplaceEditorFocusedHook(std::function<bool()> Hook)
{
    GInplaceEditorHook = std::move(Hook);
}
