/*
 * Builds three designers, hands them one source object and folds their state back into one title
 * and one modified flag. Setting the source object first sets its class, which picks the designer
 * to show, and then passes the object on to all of them. Changes come back through
 * DesignerChanged, which observes each designer from construction until the destructor.
 */
#include "Korvane.DesignViewModel.h"

#include "Korvane.TableDesignViewModel.h"
#include "Korvane.ViewDesignViewModel.h"
#include "Korvane.VirtualTableDesignViewModel.h"
#include "Zel.System.ResourceStrings.h"

using namespace Qt::StringLiterals;

TKorvaneDesignViewModel::TKorvaneDesignViewModel(QObject* parent) : TViewModel(parent)
{
    const auto observer = TPropertyChangedEvent::Of<&TKorvaneDesignViewModel::DesignerChanged>(this);
    FTable = new TKorvaneTableDesignViewModel();
    FTable->AddObserver(observer);
    FVirtualTable = new TKorvaneVirtualTableDesignViewModel();
    FVirtualTable->AddObserver(observer);
    FView = new TKorvaneViewDesignViewModel();
    FView->AddObserver(observer);
    UpdateTitle();
}

TKorvaneDesignViewModel::~TKorvaneDesignViewModel()
{
    // The observers come off before the first delete, so nothing a dying designer announces can
    // reach DesignerChanged, which walks all three pointers.
    const auto observer = TPropertyChangedEvent::Of<&TKorvaneDesignViewModel::DesignerChanged>(this);
    FVirtualTable->RemoveObserver(observer);
    FTable->RemoveObserver(observer);
    FView->RemoveObserver(observer);
    delete FVirtualTable;
    delete FTable;
    delete FView;
}

QList<TKorvaneBaseDesignViewModel*> TKorvaneDesignViewModel::Designers() const
{
    return {FTable, FView, FVirtualTable};
}

void TKorvaneDesignViewModel::SetTitle(const QString& Value)
{
    SetPropertyValue(FTitle, Value, u"Title"_s);
}

void TKorvaneDesignViewModel::SetModified(bool Value)
{
    SetPropertyValue(FModified, Value, u"Modified"_s);
}

void TKorvaneDesignViewModel::SetSourceObject(QObject* Value)
{
    if (FSourceObject == Value)
        return;
    FSourceObject = Value;
    SetSourceClass(Value ? Value->metaObject() : nullptr);
    for (TKorvaneBaseDesignViewModel* designer : Designers())
        designer->SetCurrentObject(Value);
    NotifyPropertyChanged(u"SourceObject"_s);
}

void TKorvaneDesignViewModel::SetSourceClass(TClass Value)
{
    if (FSourceClass != Value) {
        FSourceClass = Value;
        NotifyPropertyChanged(u"SourceClass"_s);
    }
    // Runs even when the class is unchanged. Classes are compared by identity, so an object of a
    // derived class does not match the designer of its base.
    for (TKorvaneBaseDesignViewModel* designer : Designers())
        designer->SetVisible(Value == designer->SourceClass());
}

void TKorvaneDesignViewModel::ResetTab()
{
    for (TKorvaneBaseDesignViewModel* designer : Designers())
        if (designer->Visible()) {
            designer->ResetTab();
            return;
        }
}

void TKorvaneDesignViewModel::RefreshChangeScript()
{
    for (TKorvaneBaseDesignViewModel* designer : Designers())
        designer->RefreshChangeScript();
}

void TKorvaneDesignViewModel::UpdateTitle()
{
    QString title = LoadResString(u"Design"_s);
    // The first designer with a source wins, in the order table, view, virtual table, whether
    // visible or not.
    for (TKorvaneBaseDesignViewModel* designer : Designers())
        if (designer->Source()) {
            title = designer->Title();
            break;
        }
    SetTitle(title);
}

void TKorvaneDesignViewModel::DesignerChanged(QObject*, const QString&)
{
    UpdateTitle();
    bool modified = false;
    // Changes in a hidden designer do not count.
    for (TKorvaneBaseDesignViewModel* designer : Designers())
        modified = modified || (designer->Modified() && designer->Visible());
    SetModified(modified);
}

ZEL_REGISTER_CLASS(TKorvaneDesignViewModel)
