/*
 * Copies property values between objects and into the settings through records held in one list.
 * Add and Persist subscribe to the source and append a record; a change then arrives at
 * SourcePropertyChanged or ComponentChange, and both lead to UpdateBindings, which calls
 * UpdateTarget on the matching records. Records hold plain object pointers and property names, so
 * ObjectDestroyed has to drop them when an object dies. Persist records write to a string list
 * whose change handler passes the lines on to the service.
 */
#include "Zel.Binding.Properties.h"

#include "Zel.Binding.Converters.h"
#include "Zel.Binding.Events.h"
#include "Zel.Binding.Exceptions.h"
#include "Zel.Binding.PersistedProperties.Intf.h"
#include "Zel.System.Classes.h"
#include "Zel.System.Logging.h"
#include "Zel.System.NotifyProperty.Intf.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Rtti.h"
#include "Zel.System.SmartReferences.h"

using namespace Qt::StringLiterals;

QMetaProperty FindBindableProperty(const QObject* Obj, const QString& PropertyName)
{
    const TClass cls = Obj->metaObject();
    QMetaProperty p = FindPublishedProperty(cls, PropertyName);
    if (p.isValid())
        return p;
    // Reached only without an exact match; among several names that differ only in case, the first
    // one listed is taken.
    for (const QMetaProperty& q : PublishedProperties(cls))
        if (PropertyName.compare(QLatin1StringView(q.name()), Qt::CaseInsensitive) == 0)
            return q;
    return {};
}

QMetaProperty RequireBindableProperty(const QObject* Obj, const QString& PropertyName)
{
    QMetaProperty p = FindBindableProperty(Obj, PropertyName);
    if (!p.isValid())
        throw EBindingException(LoadResString(u"Property %s does not exist in class %s"_s, {PropertyName, ClassName(Obj)}));
    return p;
}

// --- records ------------------------------------------------------------------------------

TPropertyBindInfo::TPropertyBindInfo(QObject* Source, const QString& SourcePropertyName, QObject* Target,
                                     const QString& TargetPropertyName)
    : TBindInfo(Source, SourcePropertyName), FTarget(Target), FTargetPropertyName(TargetPropertyName),
      FOriginalTargetClassName(ClassName(Target))
{
}

// Does nothing unless Obj is the value this record last copied, which also covers a null Obj.
void TPropertyBindInfo::ClearObjectReferences(const QObject* Obj)
{
    if (!HoldsObjectValue(Obj))
        return;
    // Forgotten before the write, so the record no longer points at the dying object even if the
    // lookup or the setter raises.
    FLastValue = nullptr;
    // When the dying object is the target itself, there is no property left to write to.
    if (Obj != FTarget)
        SetObjectValue(FTarget, RequireBindableProperty(FTarget, FTargetPropertyName), nullptr);
}

void TPropertyBindInfo::UpdateTarget()
{
    const QMetaProperty sourceProperty = RequireBindableProperty(Source(), SourcePropertyName());
    const QMetaProperty targetProperty = RequireBindableProperty(FTarget, FTargetPropertyName);
    // The converter is chosen anew on each update from the pair of properties.
    FindPropertyConverter(sourceProperty, targetProperty)->UpdateProperty(Source(), sourceProperty, FTarget, targetProperty);
    // An object value may die before the source or the target does. Remembering and registering it
    // lets ObjectDestroyed find this record and empty the target's property instead of leaving a
    // dangling pointer there.
    if (BindKind(sourceProperty) == bkObject) {
        FLastValue = GetObjectValue(Source(), sourceProperty);
        RegisterSmartReference(FLastValue);
    }
}

TPersistBindInfo::TPersistBindInfo(QObject* Source, const QString& SourcePropertyName, const QString& Key,
                                   TStringList* Persisted)
    : TBindInfo(Source, SourcePropertyName), FKey(Key), FPersisted(Persisted)
{
}

// Brings the line for FKey in step with the property. With key "Split" and text "120" the line is
// "Split=120": it is added when the key is missing, replaced when it differs and left alone when
// equal, so an unchanged value causes no write to the settings.
void TPersistBindInfo::UpdateTarget()
{
    const QMetaProperty p = RequireBindableProperty(Source(), SourcePropertyName());
    const QString text = GetBindingValue(Source(), p).toString();
    const qsizetype i = FPersisted->IndexOfName(FKey);
    const QString line = FKey + u'=' + text;
    if (text.isEmpty()) {
        if (i >= 0)
            FPersisted->Delete(i);
    } else if (i < 0) {
        FPersisted->Add(line);
    } else if ((*FPersisted)[i] != line) {
        // Delete and Insert are bracketed as one update, so the change handler need not store a
        // list that lacks the key. Inserting at i keeps the line's position.
        FPersisted->BeginUpdate();
        FPersisted->Delete(i);
        FPersisted->Insert(i, line);
        FPersisted->EndUpdate();
    }
}

// --- the binding --------------------------------------------------------------------------

TPropertyBinding::TPropertyBinding(QObject* parent)
    : QObject(parent), FPersistedProperties(new TStringList(this))
{
    FPersistedProperties->SetOnChange([this] { PersistedPropertiesChange(); });
    AddSmartReferenceObserver(TNotifyEvent::Of<&TPropertyBinding::ObjectDestroyed>(this));
}

TPropertyBinding::~TPropertyBinding()
{
    // TNotifyEvent compares routine and object, so a newly made event matches the one added in the
    // constructor.
    RemoveSmartReferenceObserver(TNotifyEvent::Of<&TPropertyBinding::ObjectDestroyed>(this));
    // The list is a child and is deleted by the QObject destructor, after this class's members are
    // gone; its handler captures this and must not run then.
    FPersistedProperties->SetOnChange(nullptr);
}

TPropertyBinding& PropertyBinding()
{
    static auto* const binding = new TPropertyBinding();   // lives for the whole run
    return *binding;
}

void TPropertyBinding::Add(QObject* Source, const QString& SourcePropertyName, QObject* Target,
                           const QString& TargetPropertyName, const QString& ChangeEvent)
{
    // Both names are checked before anything is subscribed or hooked, so a misspelt name leaves
    // the source untouched.
    RequireBindableProperty(Source, SourcePropertyName);
    RequireBindableProperty(Target, TargetPropertyName);
    ObserveSource(Source);
    HookChangeEvent(Source, ChangeEvent);
    RegisterSmartReference(Source);
    RegisterSmartReference(Target);
    auto info = std::make_unique<TPropertyBindInfo>(Source, SourcePropertyName, Target, TargetPropertyName);
    // The list takes ownership of the record; the plain pointer is kept to make the first copy
    // once the record is in the list.
    TPropertyBindInfo* added = info.get();
    FBindInfos.Add(std::move(info));
    added->UpdateTarget();
}

void TPropertyBinding::Remove(QObject* Source, const QString& SourcePropertyName, QObject* Target,
                              const QString& TargetPropertyName, const QString& ChangeEvent)
{
    if (!Source)
        return;
    for (TSourceBindInfo* r : FBindInfos.Filter(Source, SourcePropertyName)) {
        // A persist record fails this cast and is left in place.
        auto* info = dynamic_cast<TPropertyBindInfo*>(r);
        if (info && info->Target() == Target
            && info->TargetPropertyName().compare(TargetPropertyName, Qt::CaseInsensitive) == 0
            && info->SourcePropertyName().compare(SourcePropertyName, Qt::CaseInsensitive) == 0)
            FBindInfos.Remove(info);
    }
    // The empty name asks for all records of the source. With two targets bound to one source,
    // removing the first keeps the subscription and the hook, and removing the second ends both.
    // The hook is released only if that last call names the ChangeEvent.
    if (FBindInfos.Filter(Source, QString()).empty()) {
        UnobserveSource(Source);
        UnhookChangeEvent(Source, ChangeEvent);
    }
}

void TPropertyBinding::RemoveBindingsForObject(QObject* Obj)
{
    FBindInfos.RemoveReference(Obj);
}

void TPropertyBinding::Persist(QObject* Source, const QString& SourcePropertyName, const QString& Key,
                               const QString& ChangeEvent)
{
    // The stored lines must be in the list before RestorePersistedValue searches it.
    LoadPersistedProperties();
    ObserveSource(Source);
    HookChangeEvent(Source, ChangeEvent);
    RegisterSmartReference(Source);
    FBindInfos.Add(std::make_unique<TPersistBindInfo>(Source, SourcePropertyName, Key, FPersistedProperties));
    // The record is already listed here, so a source that reports the restored value runs its
    // UpdateTarget, which finds the same line and writes nothing if the text is unchanged.
    RestorePersistedValue(Source, SourcePropertyName, Key);
}

void TPropertyBinding::ComponentChange(QObject* Sender)
{
    // A TNotifyEvent tells only the sender, not which property changed, so the empty name updates
    // all records of the source.
    UpdateBindings(Sender, QString());
}

void TPropertyBinding::SourcePropertyChanged(QObject* Sender, const QString& PropertyName)
{
    UpdateBindings(Sender, PropertyName);
}

void TPropertyBinding::UpdateBindings(QObject* Source, const QString& PropertyName)
{
    // An update may remove records (a target's setter unbinding): each one
    // is looked up again before its call.
    for (TSourceBindInfo* r : FBindInfos.Filter(Source, PropertyName))
        if (FBindInfos.Contains(r, Source))
            static_cast<TBindInfo*>(r)->UpdateTarget();
}

void TPropertyBinding::ObjectDestroyed(QObject* Obj)
{
    // Called from the object's destruction: nothing may leave it.
    try {
        FBindInfos.ClearObjectReferences(Obj);
    } catch (const std::exception& e) {
        TLogging::Log(u"Property binding: a target could not be emptied: "_s + QString::fromUtf8(e.what()));
    }
    // Outside the try block, so the records go even when emptying a target raised a standard
    // exception.
    RemoveBindingsForObject(Obj);
}

void TPropertyBinding::ObserveSource(QObject* Source)
{
    // A source without the interface is skipped; it can then report changes only through a hooked
    // change event.
    if (auto* notifier = Supports<INotifyPropertyChanged>(Source))
        notifier->AddObserver(TPropertyChangedEvent::Of<&TPropertyBinding::SourcePropertyChanged>(this));
}

void TPropertyBinding::UnobserveSource(QObject* Source)
{
    if (auto* notifier = Supports<INotifyPropertyChanged>(Source))
        notifier->RemoveObserver(TPropertyChangedEvent::Of<&TPropertyBinding::SourcePropertyChanged>(this));
}

namespace {

// Finds the event by FindEvent's rules and insists on TNotifyEvent. Checking the type here gives
// callers an EBindingException, where EventHandlerOf would raise EAssertionFailed.
const TEventInfo& RequireChangeEvent(const QObject* Source, const QString& EventName)
{
    const TEventInfo* event = FindEvent(Source->metaObject(), EventName);
    if (!event)
        throw EBindingException(ClassName(Source) + u'.' + EventName + LoadResString(u" is not published"_s));
    if (*event->Type != EventTypeOf<TNotifyEvent>())
        throw EBindingException(ClassName(Source) + u'.' + EventName + LoadResString(u" is not TNotifyEvent"_s));
    return *event;
}

} // namespace

void TPropertyBinding::HookChangeEvent(QObject* Source, const QString& EventName)
{
    if (EventName.isEmpty())
        return;
    const TEventInfo& event = RequireChangeEvent(Source, EventName);
    const TNotifyEvent handler = TNotifyEvent::Of<&TPropertyBinding::ComponentChange>(this);
    const TNotifyEvent& current = EventHandlerOf<TNotifyEvent>(event, Source);
    // The event holds a single handler, so a foreign one is refused rather than overwritten.
    // Finding our own is normal: a second binding on the same source and event sets it again.
    if (current && !(current == handler))
        throw EBindingException(LoadResString(u"Change event handler already assigned"_s));
    SetEventHandler(event, Source, handler);
}

void TPropertyBinding::UnhookChangeEvent(QObject* Source, const QString& EventName)
{
    if (!Source || EventName.isEmpty())
        return;
    const TEventInfo& event = RequireChangeEvent(Source, EventName);
    const TNotifyEvent& current = EventHandlerOf<TNotifyEvent>(event, Source);
    if (!current)
        throw EBindingException(LoadResString(u"Change event handler unassigned"_s));
    // Only our own handler may be cleared; one that somebody else assigned in the meantime stays.
    if (!(current == TNotifyEvent::Of<&TPropertyBinding::ComponentChange>(this)))
        throw EBindingException(LoadResString(u"Change event handler assigned to a different object"_s));
    ClearEvent(event, Source);
}

void TPropertyBinding::LoadPersistedProperties()
{
    if (FPersistedPropertiesLoaded)
        return;
    // Without a service the loaded flag stays false, so the next Persist tries again.
    const auto service = ::PersistedProperties();
    if (!service)
        return;
    // Assign fires the list's change handler; the flag keeps it from sending the lines just read
    // back to the service. It is reset on failure too, or later changes would never be stored.
    FLoadingPersisted = true;
    try {
        FPersistedProperties->Assign(service->GetStoredProperties());
    } catch (...) {
        FLoadingPersisted = false;
        throw;
    }
    FLoadingPersisted = false;
    FPersistedPropertiesLoaded = true;
}

void TPropertyBinding::RestorePersistedValue(QObject* Source, const QString& SourcePropertyName, const QString& Key)
{
    const qsizetype i = FPersistedProperties->IndexOfName(Key);
    if (i < 0)
        return;
    const QMetaProperty p = RequireBindableProperty(Source, SourcePropertyName);
    const QString& line = (*FPersistedProperties)[i];
    // Cuts at the first "=" only, so "Path=a=b" restores "a=b". mid makes its own copy before the
    // setter runs, so a change to the list caused by the setter does not affect the text.
    SetBindingValue(Source, p, line.mid(line.indexOf(u'=') + 1));
}

void TPropertyBinding::PersistedPropertiesChange()
{
    if (FLoadingPersisted)
        return;
    // The whole list is handed over on each change; without a service the values live only in this
    // list.
    if (const auto service = ::PersistedProperties())
        service->SetStoredProperties(FPersistedProperties);
}
