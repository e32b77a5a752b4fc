/*
 * Sets the column titles for the three kinds of extension record: at start-up the unit registers
 * the view model classes, and each constructor adds one titled property per column.
 */
#include "Korvane.SQLite3.Extension.ViewModels.h"

#include "Zel.System.Initialization.h"

using namespace Qt::StringLiterals;

namespace {

const TUnitRegistration gUnit("Korvane.SQLite3.Extension.ViewModels", uoRegistrations + 70, [] {
    RegisterObjectViewModelClass<TSQLiteExtensionInfoViewModel>();
    RegisterObjectViewModelClass<TSQLiteFunctionViewModel>();
    RegisterObjectViewModelClass<TSQLiteCollationViewModel>();
});

// Each name has to match a property of the record class as spelled there. The pair
// LoadWithDatabase and With database adds that property with the attribute text ColumnTitle=With
// database.
void AddColumns(TObjectViewModel* ViewModel, std::initializer_list<std::pair<const char16_t*, const char16_t*>> Columns)
{
    for (const auto& [name, title] : Columns)
        ViewModel->Add<TProperty>(QString::fromUtf16(name), u"ColumnTitle="_s + QString::fromUtf16(title));
}

} // namespace

TSQLiteExtensionInfoViewModel::TSQLiteExtensionInfoViewModel()
{
    AddColumns(this, {{u"FileName", u"File Name"}, {u"EntryPoint", u"Entry Point"}, {u"Auto", u"Auto"},
                      {u"Loaded", u"Loaded"}, {u"LoadWithDatabase", u"With database"}});
}

TSQLiteFunctionViewModel::TSQLiteFunctionViewModel()
{
    AddColumns(this, {{u"Name", u"Name"}, {u"InstallFunction", u"Installer Function"}, {u"Encoding", u"Encoding"},
                      {u"Args", u"Args"}});
}

TSQLiteCollationViewModel::TSQLiteCollationViewModel()
{
    AddColumns(this, {{u"Name", u"Name"}, {u"InstallFunction", u"Installer Function"}, {u"Encoding", u"Encoding"}});
}
