#pragma once
// The property binding: copies one object's published property into another
// object's published property, by name, now and whenever the source reports
// a change, and keeps chosen properties (splitter positions, page indexes) in
// the settings across runs. One-way: a two-way binding is two bindings, and
// comes to rest because converters write only a differing value and setters
// notify only a change.
// A change arrives through INotifyPropertyChanged (only the records of that
// property are updated) or through a hooked change event, a TNotifyEvent of
// the source's event table pointing at ComponentChange (every record of the
// source, newest first). Every bound object is registered with the
// destruction broadcast, so a destroyed source, target or last copied object
// ends its records; the broadcast comes after the object's destructor, so
// nothing of the destroyed object is touched.
// Main thread; the process-wide instance is PropertyBinding().

#include "Zel.Binding.Base.h"

#include <QtCore/QMetaProperty>
#include <QtCore/QObject>
#include <QtCore/QString>

class TStringList;

class TPropertyBindInfo : public TBindInfo
{
public:
    TPropertyBindInfo(QObject* Source, const QString& SourcePropertyName, QObject* Target,
                      const QString& TargetPropertyName);

    QObject* Target() const { return FTarget; }
    const QString& TargetPropertyName() const { return FTargetPropertyName; }
    QObject* LastValue() const { return FLastValue; }
    const QString& OriginalTargetClassName() const { return FOriginalTargetClassName; }

    bool References(const QObject* Obj) const override { return Obj == Source() || Obj == FTarget; }
    const QObject* OtherReference() const override { return FTarget; }
    // Empties the target's property when Obj is the object last copied into it.
    void ClearObjectReferences(const QObject* Obj) override;
    bool HoldsObjectValue(const QObject* Obj) const override { return Obj && Obj == FLastValue; }
    void UpdateTarget() override;

private:
    QObject* FTarget;
    QString FTargetPropertyName;
    QObject* FLastValue = nullptr;
    QString FOriginalTargetClassName;
};

class TPersistBindInfo : public TBindInfo
{
public:
    TPersistBindInfo(QObject* Source, const QString& SourcePropertyName, const QString& Key, TStringList* Persisted);

    const QString& Key() const { return FKey; }
    // Stores the property's text under Key (an empty text removes the line).
    void UpdateTarget() override;

private:
    QString FKey;
    TStringList* FPersisted;
};

class TPropertyBinding : public QObject
{
    Q_OBJECT

public:
    explicit TPropertyBinding(QObject* parent = nullptr);
    ~TPropertyBinding() override;

    // Raises EBindingException "Property %s does not exist in class %s" for
    // a missing property; ChangeEvent must name a TNotifyEvent of the
    // source's event table that is free or already ours.
    void Add(QObject* Source, const QString& SourcePropertyName, QObject* Target, const QString& TargetPropertyName,
             const QString& ChangeEvent = QString());
    // Names match without regard to letter case. The source's last record
    // gone, its subscription ends and ChangeEvent is unhooked.
    void Remove(QObject* Source, const QString& SourcePropertyName, QObject* Target, const QString& TargetPropertyName,
                const QString& ChangeEvent = QString());
    void RemoveBindingsForObject(QObject* Obj);
    // Restores the value stored under Key at once; every later change stores it.
    void Persist(QObject* Source, const QString& SourcePropertyName, const QString& Key,
                 const QString& ChangeEvent = QString());

    // The handler that hooked change events point at.
    Q_INVOKABLE void ComponentChange(QObject* Sender);

    TStringList* PersistedProperties() const { return FPersistedProperties; }
    bool PersistedPropertiesLoaded() const { return FPersistedPropertiesLoaded; }
    const TBindInfoList& BindInfos() const { return FBindInfos; }

    void UpdateBindings(QObject* Source, const QString& PropertyName);

private:
    void SourcePropertyChanged(QObject* Sender, const QString& PropertyName);
    void ObjectDestroyed(QObject* Obj);
    void ObserveSource(QObject* Source);
    void UnobserveSource(QObject* Source);
    void HookChangeEvent(QObject* Source, const QString& EventName);
    void UnhookChangeEvent(QObject* Source, const QString& EventName);
    void LoadPersistedProperties();
    void RestorePersistedValue(QObject* Source, const QString& SourcePropertyName, const QString& Key);
    void PersistedPropertiesChange();

    TBindInfoList FBindInfos;
    TStringList* FPersistedProperties;
    bool FPersistedPropertiesLoaded = false;
    bool FLoadingPersisted = false;
};

TPropertyBinding& PropertyBinding();

// The object's published property of that name: the exact name first, then
// one that differs in letter case; invalid when none.
QMetaProperty FindBindableProperty(const QObject* Obj, const QString& PropertyName);
// The same, raising EBindingException "Property %s does not exist in class %s".
QMetaProperty RequireBindableProperty(const QObject* Obj, const QString& PropertyName);
