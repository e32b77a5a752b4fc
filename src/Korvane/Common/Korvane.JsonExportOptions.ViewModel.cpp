/*
 * Builds the page for editing the JSON export options: a static unit registration carries the call
 * that registers the view model class, and the constructor sets up titles, file filter and one
 * property per option.
 */
#include "Korvane.JsonExportOptions.ViewModel.h"

#include "Korvane.ExportFileNameProp.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.ResourceStrings.h"

using namespace Qt::StringLiterals;

namespace {

const TUnitRegistration gUnit("Korvane.JsonExportOptions.ViewModel", uoRegistrations + 70,
                              [] { RegisterObjectViewModelClass<TJsonExportOptionsViewModel>(); });

} // namespace

TJsonExportOptionsViewModel::TJsonExportOptionsViewModel()
{
    InitExportOptionsPage(this, LoadResString(u"JSON export options"_s), LoadResString(u"Export To JSON"_s),
                          u".json"_s,
                          LoadResString(u"JSON files"_s) + u" (*.json)|*.json|"_s + LoadResString(u"All files"_s)
                              + u" (*.*)|*.*"_s,
                          u"LastJSONFileFolder"_s);
    // The captions stand in the order of the enum, jevEmbedded then jevText, and must keep it.
    AddExportChoiceProperty(this, &TJsonExportOptions::staticMetaObject, u"JsonValues"_s,
                            LoadResString(u"JSON values"_s),
                            {LoadResString(u"Embedded in the file"_s), LoadResString(u"As JSON-escaped strings"_s)});
    // These names match the Q_PROPERTY names of TJsonExportOptions.
    Add<TProperty>(u"IncludeBlobs"_s, u"Label="_s + LoadResString(u"Include BLOB columns"_s));
    Add<TProperty>(u"Indented"_s, u"Label="_s + LoadResString(u"Format JSON"_s));
}
