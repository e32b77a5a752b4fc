// The main view model's designer commands: a new table, view or virtual
// table in the Design tab, the ER diagram's object shown there, and a
// designer's cancelled changes.
#include "Korvane.MainViewModel.h"

#include "Korvane.DesignViewModel.h"
#include "Korvane.ERDiagramViewModel.h"
#include "Korvane.MetadataList.h"

// Points the Design tab at a new object, at the object activated in the ER diagram, or back at the
// current one after a cancel. A new object is expressed as no source object plus a class, and the
// three New commands differ only in that class. A command that gets no design view model leaves
// the designer unchanged.
void TKorvaneMainViewModel::DesignNewObject(TClass ObjectClass)
{
    auto* design = qobject_cast<TKorvaneDesignViewModel*>(GetViewModel(&TKorvaneDesignViewModel::staticMetaObject));
    if (!design)
        return;
    design->SetSourceObject(nullptr);
    design->SetSourceClass(ObjectClass);
    design->ResetTab();
    design->SetSelected(true);
}

void TKorvaneMainViewModel::acNewTableExecute(QObject*)
{
    DesignNewObject(&TSQLiteTableInfo::staticMetaObject);
}

void TKorvaneMainViewModel::acNewViewExecute(QObject*)
{
    DesignNewObject(&TSQLiteViewInfo::staticMetaObject);
}

void TKorvaneMainViewModel::acNewVirtualTableExecute(QObject*)
{
    DesignNewObject(&TSQLiteVirtualTableInfo::staticMetaObject);
}

void TKorvaneMainViewModel::ShowCurrentObjectInDesigner(QObject*)
{
    auto* diagram = qobject_cast<TKorvaneERDiagramViewModel*>(GetViewModel(&TKorvaneERDiagramViewModel::staticMetaObject));
    QObject* object = diagram ? diagram->ActivatedObject() : nullptr;
    if (!object)
        return;
    // Selected in the list before the tab is shown, so the list and the designer agree on the
    // object.
    MetadataList()->SetCurrentItem(object);
    if (auto* design = qobject_cast<TKorvaneDesignViewModel*>(ShowViewModel(&TKorvaneDesignViewModel::staticMetaObject)))
        design->SetSourceObject(object);
}

void TKorvaneMainViewModel::EditorCancelChanges(QObject*)
{
    auto* design = qobject_cast<TKorvaneDesignViewModel*>(GetViewModel(&TKorvaneDesignViewModel::staticMetaObject));
    if (!design)
        return;
    design->SetSourceObject(MetadataList()->CurrentObject());
    // With no object to return to, the class goes too, so the designer does not stay on a new
    // object.
    if (!design->SourceObject())
        design->SetSourceClass(nullptr);
}
