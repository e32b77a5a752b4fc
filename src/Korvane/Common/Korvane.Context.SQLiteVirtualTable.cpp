/*
 * Serves the object editor for virtual tables: it supplies a view model whose ModuleName list is
 * filled on demand, and validates the edited table. CreateViewModel ties the list to
 * GetModuleNames, which asks the database behind CurrentMetadata when one is connected.
 */
#include "Korvane.Context.SQLiteVirtualTable.h"

#include "Korvane.ViewModels.h"
#include "Zel.SQLite3.Metadata.h"

using namespace Qt::StringLiterals;

TSQLiteVirtualTableEditorContext::TSQLiteVirtualTableEditorContext(QObject* parent) : QObject(parent) {}

std::unique_ptr<TObjectViewModel> TSQLiteVirtualTableEditorContext::CreateViewModel(TClass SourceClass)
{
    if (SourceClass != &TSQLiteVirtualTableInfo::staticMetaObject)
        return nullptr;
    auto model = std::make_unique<TSQLiteVirtualTableInfoViewModel>();
    if (TProperty* module = model->GetPropertyByName(u"ModuleName"_s))
        module->OnGetItems = TGetItemsEvent::Of<&TSQLiteVirtualTableEditorContext::GetModuleNames>(this);
    return model;
}

void TSQLiteVirtualTableEditorContext::GetModuleNames(QObject*, QObject*, QStringList& Items)
{
    Items.clear();
    Items.append(QString());
    TDLSQLiteDatabase* db = FCurrentMetadata ? FCurrentMetadata->Database() : nullptr;
    if (!db || !db->Connected()) {
        Items << u"fts3"_s << u"fts4"_s << u"fts5"_s << u"rtree"_s;
        return;
    }
    // Sorted in a list of its own, so that the empty entry added above stays first.
    QStringList modules;
    db->GetModuleNames(modules);
    modules.sort(Qt::CaseInsensitive);
    Items += modules;
}

void TSQLiteVirtualTableEditorContext::Validate(QObject* Source, QStringList& Errors)
{
    // Cleared first, so an object of another class ends with no errors.
    Errors.clear();
    if (auto* table = qobject_cast<TSQLiteVirtualTableInfo*>(Source)) {
        TStringList errors;
        ValidateVirtualTable(table, &errors);
        Errors = errors.Lines();
    }
}
