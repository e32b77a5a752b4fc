#include "Zel.UI.ViewModel.h"

#include "Zel.System.Classes.h"

TViewModel::TViewModel(QObject* parent) : TNotifyPropertyChanged(parent)
{
}

ZEL_REGISTER_CLASS(TViewModel)
