/*
 * Switching the database looks up its saved layout text and passes it through SetLayout, which
 * writes it back to the cache and announces it. Each setter stores first and notifies afterwards,
 * and does nothing when the value is unchanged.
 */
#include "Korvane.ERDiagramViewModel.h"

#include "Korvane.LayoutCache.Intf.h"
#include "Zel.Binding.Events.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Services.h"

using namespace Qt::StringLiterals;

ZEL_REGISTER_EVENTS(TKorvaneERDiagramViewModel, ZEL_EVENT(TKorvaneERDiagramViewModel, OnMetadataChange))

TKorvaneERDiagramViewModel::TKorvaneERDiagramViewModel(QObject* parent) : TViewModel(parent)
{
    SetTitle(LoadResString(u"Diagram"_s));
}

void TKorvaneERDiagramViewModel::SetCurrentMetadata(TDLSQLiteMetadata* Value)
{
    if (FCurrentMetadata == Value)
        return;
    // Must precede SetLayout, which builds its cache key from this field: set later, the new
    // database's layout would be stored under the previous database's key.
    FCurrentMetadata = Value;
    QString layout;
    if (Value)
        if (const auto cache = FindService<ILayoutCache>())
            layout = cache->GetLayout(ErDiagramLayoutKey(Value->AliasName()));
    // With no database or no cache service the text is empty, so the previous diagram's layout
    // does not linger.
    SetLayout(layout);
    NotifyPropertyChanged(u"CurrentMetadata"_s);
    if (OnMetadataChange)
        OnMetadataChange(this);
}

void TKorvaneERDiagramViewModel::SetLayout(const QString& Value)
{
    if (FLayout == Value)
        return;
    FLayout = Value;
    if (FCurrentMetadata)
        if (const auto cache = FindService<ILayoutCache>())
            cache->SetLayout(ErDiagramLayoutKey(FCurrentMetadata->AliasName()), Value);
    NotifyPropertyChanged(u"Layout"_s);
}

void TKorvaneERDiagramViewModel::SetActivatedObject(QObject* Value)
{
    if (FActivatedObject == Value)
        return;
    FActivatedObject = Value;
    NotifyPropertyChanged(u"ActivatedObject"_s);
}

ZEL_REGISTER_CLASS(TKorvaneERDiagramViewModel)
