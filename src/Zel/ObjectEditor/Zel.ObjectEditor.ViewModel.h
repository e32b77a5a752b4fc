#pragma once
// What the object editor edits and how, declared per edited class: a view
// model is an ordered list of property descriptions (TProperty), each naming
// a published property of the edited class and carrying an attribute text of
// comma-separated "Key=Value" entries (page, group, label, flags). No
// controls here: the object editor (Zel.ObjectEditor.Base) builds the view.
//
// Kinds of property descriptions and view-model classes are classes, never
// objects, when they are looked up: a registry entry holds the class's
// meta-object and its class-level operations (TPropertyClass,
// TObjectViewModelClass), as the binding converters do.
// Main thread; a view model owns its entries; the registries are written at
// unit initialisation.

#include "Zel.System.Classes.h"
#include "Zel.System.Collections.h"

#include <QtCore/QMetaProperty>
#include <QtCore/QObject>
#include <QtCore/QStringList>

#include <memory>

class TObjectViewModel;
class TProperty;
struct TPropertyEditorClassInfo;
using TPropertyEditorClass = const TPropertyEditorClassInfo*;

// The kind of a property description: its class and class-level operations.
struct TPropertyClassInfo
{
    TClass Class;
    // Whether the kind claims a published property.
    bool (*HandlesProperty)(const QMetaProperty& PropInfo);
    // The virtual constructor.
    TProperty* (*Create)();
};
using TPropertyClass = const TPropertyClassInfo*;

// The one descriptor of kind K (K has Q_OBJECT, a parameterless constructor
// and a static HandlesProperty).
template<class K>
TPropertyClass PropertyClass()
{
    static const TPropertyClassInfo cls {&K::staticMetaObject, &K::HandlesProperty,
                                         []() -> TProperty* { return new K(); }};
    return &cls;
}

// Fills Items with the choices an editor offers for Source (Sender: the entry).
using TGetItemsEvent = TEvent<QObject*, QObject*, QStringList&>;
// Told about every entry added to a view model (Sender: the view model).
using TPropertyInit = TEvent<QObject*, TProperty*>;

// The attribute keys the system reads.
namespace ZelAttributeKeys {
inline const QString Page = QStringLiteral("Page");
inline const QString Group = QStringLiteral("Group");
inline const QString Label = QStringLiteral("Label");
inline const QString Hint = QStringLiteral("Hint");
inline const QString AlignToClient = QStringLiteral("AlignToClient");
inline const QString ShowInEditor = QStringLiteral("ShowInEditor");
inline const QString ReadOnly = QStringLiteral("ReadOnly");
inline const QString MultiLine = QStringLiteral("MultiLine");
inline const QString Syntax = QStringLiteral("Syntax");
inline const QString ShowGutter = QStringLiteral("ShowGutter");
inline const QString Min = QStringLiteral("Min");
inline const QString Max = QStringLiteral("Max");
inline const QString Caption = QStringLiteral("Caption");
inline const QString ButtonCaption = QStringLiteral("ButtonCaption");
inline const QString RefreshCaption = QStringLiteral("RefreshCaption");
inline const QString ColumnTitle = QStringLiteral("ColumnTitle");
inline const QString ColumnVisible = QStringLiteral("ColumnVisible");
inline const QString Sortable = QStringLiteral("Sortable");
inline const QString AllowCopyPaste = QStringLiteral("AllowCopyPaste");
} // namespace ZelAttributeKeys

// Splits an attribute text into its entries: at every comma, blanks kept; an
// entry starting with a double quote runs to the closing one (two stand for
// one, the quotes are dropped); a comma at the very end adds an empty entry.
QStringList ParseAttributeText(const QString& AttributeText);

// One property description. A kind is a class derived from it.
class TProperty : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)

public:
    Q_INVOKABLE TProperty();
    ~TProperty() override;

    static bool HandlesProperty(const QMetaProperty& PropInfo);
    // An entry made automatically for a published property: Name becomes the
    // property's name and the attributes the single entry "Label=" + name.
    virtual void Initialize(const QMetaProperty& PropInfo);

    const QString& Name() const { return FName; }
    void SetName(const QString& Value) { FName = Value; }
    TObjectViewModel* Owner() const { return FOwner; }

    // The attribute entries, one "Key=Value" per line.
    const QStringList& Properties() const { return FProperties; }
    // The value of the first entry whose key equals Key (letter case
    // ignored); empty when there is none. An entry without "=" has no key.
    QString GetValue(const QString& Key) const;
    // Sets the first entry with that key, or appends "Key=Value"; an empty
    // Value removes the first entry with that key instead.
    void SetValue(const QString& Key, const QString& Value);
    void SetProperties(const QString& AttributeText);
    // A key tested for "True": on only for that word (any letter case).
    bool IsTrue(const QString& Key) const;
    // A key tested for "False": on for anything but that word.
    bool IsNotFalse(const QString& Key) const;

    // The editor that must be used for this entry instead of the registry's
    // choice, or none. Raises "Invalid Value parameter in
    // TAttribute.SetEditorClass" for a class not derived from TPropertyEditor
    // and keeps the old one.
    TPropertyEditorClass EditorClass() const { return FEditorClass; }
    void SetEditorClass(TPropertyEditorClass Value);

    TGetItemsEvent OnGetItems;

private:
    friend class TObjectViewModel;
    qsizetype IndexOfKey(const QString& Key) const;

    QString FName;
    QStringList FProperties;
    TObjectViewModel* FOwner = nullptr;
    TPropertyEditorClass FEditorClass = nullptr;
};

// The class of a view model and its class-level operation.
struct TObjectViewModelClassInfo
{
    TClass Class;
    // The class whose objects the view model describes.
    TClass (*SourceClassType)();
};
using TObjectViewModelClass = const TObjectViewModelClassInfo*;

// The descriptor of view-model class V (V has Q_OBJECT, a static
// SourceClassType and a parameterless constructor known to CreateInstance).
TObjectViewModelClass ObjectViewModelClassOf(TClass Class, TClass (*SourceClassType)());
template<class V>
TObjectViewModelClass ObjectViewModelClass()
{
    static const TObjectViewModelClass cls = ObjectViewModelClassOf(&V::staticMetaObject, &V::SourceClassType);
    return cls;
}

// The entry list of a view model.
class TPropertyList : public TZelObjectList<TProperty>
{
    Q_OBJECT
public:
    explicit TPropertyList(QObject* parent = nullptr) : TZelObjectList<TProperty>(parent) {}
};

class TObjectViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(bool ShowList READ ShowList WRITE SetShowList)
    Q_PROPERTY(bool ShowTabs READ ShowTabs WRITE SetShowTabs)
    Q_PROPERTY(bool ShowOkButton READ ShowOkButton WRITE SetShowOkButton)
    Q_PROPERTY(bool ShowCancelButton READ ShowCancelButton WRITE SetShowCancelButton)
    Q_PROPERTY(bool ShowApplyButton READ ShowApplyButton WRITE SetShowApplyButton)
    Q_PROPERTY(bool ShowResetButton READ ShowResetButton WRITE SetShowResetButton)

public:
    Q_INVOKABLE TObjectViewModel();
    ~TObjectViewModel() override;

    // Class level: the root object class for the base; every registered view
    // model hides it with its edited class.
    static TClass SourceClassType() { return &QObject::staticMetaObject; }
    // The class-level answer of this object's own class (of its nearest
    // ancestor whose descriptor was made: ObjectViewModelClass<V>(), which
    // registering the class calls).
    TClass SourceClass() const;

    TPropertyList& Properties() { return FProperties; }
    const TPropertyList& Properties() const { return FProperties; }

    // A new entry of that kind: Name and the attributes are set before it
    // joins the list (which sets Owner and runs DoPropertyInit). Initialize
    // is not called, so a declared entry has a label only when it names one.
    TProperty* Add(TPropertyClass Kind, const QString& Name, const QString& AttributeText);
    template<class K>
    K* Add(const QString& Name, const QString& AttributeText)
    {
        return static_cast<K*>(Add(PropertyClass<K>(), Name, AttributeText));
    }
    // The first entry whose name equals Name (ASCII letter case ignored).
    TProperty* GetPropertyByName(const QString& Name) const;
    void Clear() { FProperties.Clear(); }

    const QString& Title() const { return FTitle; }
    void SetTitle(const QString& Value) { FTitle = Value; }
    bool ShowList() const { return FShowList; }
    void SetShowList(bool Value) { FShowList = Value; }
    bool ShowTabs() const { return FShowTabs; }
    void SetShowTabs(bool Value) { FShowTabs = Value; }
    bool ShowOkButton() const { return FShowOkButton; }
    void SetShowOkButton(bool Value) { FShowOkButton = Value; }
    bool ShowCancelButton() const { return FShowCancelButton; }
    void SetShowCancelButton(bool Value) { FShowCancelButton = Value; }
    bool ShowApplyButton() const { return FShowApplyButton; }
    void SetShowApplyButton(bool Value) { FShowApplyButton = Value; }
    bool ShowResetButton() const { return FShowResetButton; }
    void SetShowResetButton(bool Value) { FShowResetButton = Value; }
    // A page's editors are bound to the buffer only from the page's first
    // showing on (Apply, OK and Cancel bind the rest first): for a dialog of
    // many pages that the user mostly leaves closed.
    bool BindPagesOnFirstShow() const { return FBindPagesOnFirstShow; }
    void SetBindPagesOnFirstShow(bool Value) { FBindPagesOnFirstShow = Value; }

    TPropertyInit OnAttributeInit;

protected:
    // Runs for every entry added; the base calls OnAttributeInit.
    virtual void DoPropertyInit(TProperty* Property);

private:
    void PropertiesChanged(QObject* Sender, QObject* Item, TZelCollectionNotification Action);

    TPropertyList FProperties;
    QString FTitle;
    bool FShowList = true;
    bool FShowTabs = true;
    bool FShowOkButton = true;
    bool FShowCancelButton = true;
    bool FShowApplyButton = true;
    bool FShowResetButton = false;
    bool FBindPagesOnFirstShow = false;
};

// Appends to the registry of view-model classes (no duplicate test).
void RegisterObjectViewModelClass(TObjectViewModelClass ViewModelClass);
template<class V>
void RegisterObjectViewModelClass()
{
    RegisterObjectViewModelClass(ObjectViewModelClass<V>());
}
const QList<TObjectViewModelClass>& RegisteredObjectViewModelClasses();
