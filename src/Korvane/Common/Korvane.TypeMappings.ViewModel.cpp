/*
 * Builds the model for editing one declared-type mapping: the constructor adds the two properties
 * with translated captions and fills the data type's pick list from the types the record store
 * supports. The registration at the end makes the model known at unit initialisation, and
 * SourceClassType names the mapping class it stands for.
 */
#include "Korvane.TypeMappings.ViewModel.h"

#include "Zel.Data.BufferedData.h"
#include "Zel.DbCommon.TypeMappingExt.h"
#include "Zel.ObjectEditor.PickListProp.h"
#include "Zel.System.Classes.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.ResourceStrings.h"

#include <algorithm>

using namespace Qt::StringLiterals;

TTypeMappingViewModel::TTypeMappingViewModel()
{
    SetTitle(LoadResString(u"Type mapping"_s));
    SetShowApplyButton(false);
    const QString declared = LoadResString(u"Declared type"_s);
    const QString dataType = LoadResString(u"Data type"_s);
    Add<TProperty>(u"DeclaredType"_s, u"ColumnTitle="_s + declared + u",Label="_s + declared);
    auto* type = Add<TPickListProperty>(u"DisplayType"_s, u"ColumnTitle="_s + dataType + u",Label="_s + dataType);
    // Only the types a grid can hold are offered, alphabetically.
    QStringList names;
    const TDataTypes supported = TDLBufferedData::SupportedTypes();
    // The upper bound is a plain number, so the test against kLastFieldType skips ordinals that
    // are no field type before the name is asked for.
    for (int ordinal = 0; ordinal <= 51; ++ordinal) {
        const auto fieldType = static_cast<TFieldType>(ordinal);
        if (ordinal <= int(kLastFieldType) && supported.Contains(fieldType))
            names.append(FieldTypeName(fieldType).mid(2));
    }
    // Sorting follows the removal of the two-character prefix, so the order is that of the names
    // as shown.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    type->Items()->SetLines(names);
    type->SetEditorType(plDropDownList);
}

TClass TTypeMappingViewModel::SourceClassType()
{
    return &TDLTypeMappingExt::staticMetaObject;
}

namespace {

const TUnitRegistration unitReg("Korvane.TypeMappings.ViewModel", uoRegistrations + 70,
                                [] { RegisterObjectViewModelClass<TTypeMappingViewModel>(); });

} // namespace
