/*
 * Implements the list property of the model, registers the events of TBindControl by name and
 * turns a raised error into text.
 */
#include "Zel.Binding.Fixtures.h"

#include "Zel.Binding.Events.h"
#include "Zel.Binding.Exceptions.h"

TBindModel::TBindModel(QObject* parent) : TNotifyPropertyChanged(parent), FLines(new TStringList(this))
{
    FLines->SetOnChange([this] { NotifyPropertyChanged(QStringLiteral("Lines")); });
}

void TBindModel::SetLines(TStringList* v)
{
    // The model's own list stays and takes over v's content; the change notice comes from the
    // list's handler.
    ++Writes;
    FLines->Assign(v);
}

ZEL_REGISTER_EVENTS(TBindControl, ZEL_EVENT(TBindControl, OnResize), ZEL_EVENT(TBindControl, OnChange),
                    ZEL_EVENT(TBindControl, OnClosure), ZEL_EVENT(TBindControl, OnClick), ZEL_EVENT(TBindControl, OnDestroy),
                    ZEL_EVENT(TBindControl, OnClose), ZEL_EVENT(TBindControl, OnCloseQuery),
                    ZEL_EVENT(TBindControl, OnCount))

QString BindingErrorText(const std::function<void()>& call)
{
    try {
        call();
    } catch (const EBindingException& e) {
        // Tried before Exception, so a binding error gets its prefix.
        return QStringLiteral("EBindingException: ") + e.Message();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("no error");
}
