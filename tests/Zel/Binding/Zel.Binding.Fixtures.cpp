#include "Zel.Binding.Fixtures.h"

#include "Zel.Binding.Events.h"

TBindModel::TBindModel(QObject* parent) : TNotifyPropertyChanged(parent), FLines(new TStringList(this))
{
    FLines->SetOnChange([this] { NotifyPropertyChanged(QStringLiteral("Lines")); });
}

void TBindModel::SetLines(TStringList* v)
{
    ++Writes;
    FLines->Assign(v);
}

ZEL_REGISTER_EVENTS(TBindControl, ZEL_EVENT(TBindControl, OnResize), ZEL_EVENT(TBindControl, OnChange),
                    ZEL_EVENT(TBindControl, OnClosure), ZEL_EVENT(TBindControl, OnClick), ZEL_EVENT(TBindControl, OnDestroy),
                    ZEL_EVENT(TBindControl, OnClose), ZEL_EVENT(TBindControl, OnCloseQuery),
                    ZEL_EVENT(TBindControl, OnCount))
