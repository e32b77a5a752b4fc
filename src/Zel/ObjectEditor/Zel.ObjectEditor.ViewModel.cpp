/*
 * Keeps the property entries of a view model and the tables that tie view-model classes to the
 * classes they edit. Attribute text is split into "Key=Value" strings, which an entry then
 * searches linearly on each read or write. An entry joining the list, through Add or directly,
 * reaches PropertiesChanged, which sets its owner and runs the initialisation hook. Two
 * process-wide tables sit behind this: a registration-ordered list, and a map by class that
 * SourceClass consults.
 */
#include "Zel.ObjectEditor.ViewModel.h"

#include "Zel.ObjectEditor.Base.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QHash>

using namespace Qt::StringLiterals;

namespace {

// Built on first call, so registrations made during static initialisation work whatever order the
// units start in. It is never deleted, so it also outlasts static destruction.
QList<TObjectViewModelClass>& ViewModelClasses()
{
    static auto* list = new QList<TObjectViewModelClass>();
    return *list;
}

// Every descriptor made, by its class, so that an object finds the
// class-level answer of its own class.
QHash<TClass, TObjectViewModelClass>& ViewModelDescriptors()
{
    static auto* map = new QHash<TClass, TObjectViewModelClass>();
    return *map;
}

} // namespace

// An empty text gives no entries, while a lone comma gives two empty ones. For example,
// "Label=a,b",Page=X with those quotes yields Label=a,b and Page=X.
QStringList ParseAttributeText(const QString& AttributeText)
{
    QStringList entries;
    const qsizetype n = AttributeText.size();
    qsizetype i = 0;
    while (i < n) {
        QString entry;
        if (AttributeText.at(i) == u'"') {
            ++i;
            while (i < n) {
                if (AttributeText.at(i) == u'"') {
                    // A doubled quote has to be tested before the closing one, or the entry would
                    // end at its first half.
                    if (i + 1 < n && AttributeText.at(i + 1) == u'"') {
                        entry += u'"';
                        i += 2;
                        continue;
                    }
                    // Text directly after the closing quote starts a new entry even without a
                    // comma: "a"b gives a and b. An unclosed quote runs to the end of the text.
                    ++i;
                    break;
                }
                entry += AttributeText.at(i++);
            }
        } else {
            const qsizetype start = i;
            while (i < n && AttributeText.at(i) != u',')
                ++i;
            entry = AttributeText.mid(start, i - start);
        }
        entries.append(entry);
        if (i < n && AttributeText.at(i) == u',') {
            ++i;
            if (i == n)
                entries.append(QString());
        }
    }
    return entries;
}

// --- TProperty -----------------------------------------------------------------------

TProperty::TProperty() = default;
TProperty::~TProperty() = default;

// Being static, this is hidden rather than overridden by a derived kind; PropertyClass<K>() picks
// up K's own version, or this accept-all one when K declares none.
bool TProperty::HandlesProperty(const QMetaProperty&)
{
    return true;
}

void TProperty::Initialize(const QMetaProperty& PropInfo)
{
    FName = QString::fromLatin1(PropInfo.name());
    FProperties = {ZelAttributeKeys::Label + u'=' + FName};
}

qsizetype TProperty::IndexOfKey(const QString& Key) const
{
    for (qsizetype i = 0; i < FProperties.size(); ++i) {
        const QString& entry = FProperties.at(i);
        // Only the first equals sign separates, so Page=a=b has the key Page and the value a=b.
        const qsizetype eq = entry.indexOf(u'=');
        if (eq >= 0 && QStringView(entry).left(eq).compare(Key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString TProperty::GetValue(const QString& Key) const
{
    const qsizetype i = IndexOfKey(Key);
    if (i < 0)
        return QString();
    const QString& entry = FProperties.at(i);
    return entry.mid(entry.indexOf(u'=') + 1);
}

void TProperty::SetValue(const QString& Key, const QString& Value)
{
    const qsizetype i = IndexOfKey(Key);
    // With Page=A and Page=B both present, clearing Page removes only the first, and GetValue then
    // returns B.
    if (Value.isEmpty()) {
        if (i >= 0)
            FProperties.removeAt(i);
        return;
    }
    if (i < 0)
        FProperties.append(Key + u'=' + Value);
    else
        FProperties[i] = Key + u'=' + Value;
}

void TProperty::SetProperties(const QString& AttributeText)
{
    FProperties = ParseAttributeText(AttributeText);
}

// A missing key reads as empty, so it is off here but on in IsNotFalse.
bool TProperty::IsTrue(const QString& Key) const
{
    return GetValue(Key).compare(u"True"_s, Qt::CaseInsensitive) == 0;
}

bool TProperty::IsNotFalse(const QString& Key) const
{
    return GetValue(Key).compare(u"False"_s, Qt::CaseInsensitive) != 0;
}

void TProperty::SetEditorClass(TPropertyEditorClass Value)
{
    // Null skips the check and clears the forced editor; the throw comes before the assignment.
    if (Value && !InheritsFrom(Value->Class, &TPropertyEditor::staticMetaObject))
        throw Exception(LoadResString(u"Invalid Value parameter in TAttribute.SetEditorClass"_s));
    FEditorClass = Value;
}

// --- TObjectViewModel ----------------------------------------------------------------

TObjectViewModelClass ObjectViewModelClassOf(TClass Class, TClass (*SourceClassType)())
{
    auto& map = ViewModelDescriptors();
    // The first descriptor made for a class stays: a later call gets the same pointer and its
    // SourceClassType argument is ignored.
    if (const auto it = map.constFind(Class); it != map.cend())
        return it.value();
    // Descriptors live for the run, like the classes they describe.
    const auto* cls = new TObjectViewModelClassInfo {Class, SourceClassType};
    map.insert(Class, cls);
    return cls;
}

TObjectViewModel::TObjectViewModel()
{
    FProperties.AddObserver(TZelCollectionNotifyEvent::Of<&TObjectViewModel::PropertiesChanged>(this));
}

TObjectViewModel::~TObjectViewModel()
{
    // Detached before clearing, so the removals do not call back into an object under destruction.
    FProperties.RemoveObserver(TZelCollectionNotifyEvent::Of<&TObjectViewModel::PropertiesChanged>(this));
    FProperties.Clear();
}

TClass TObjectViewModel::SourceClass() const
{
    const auto& map = ViewModelDescriptors();
    // metaObject() is virtual, so the walk starts at the object's runtime class and moves towards
    // the root until a descriptor is found.
    for (TClass cls = metaObject(); cls; cls = cls->superClass())
        if (const auto it = map.constFind(cls); it != map.cend())
            return it.value()->SourceClassType();
    return SourceClassType();
}

TProperty* TObjectViewModel::Add(TPropertyClass Kind, const QString& Name, const QString& AttributeText)
{
    // The unique_ptr frees the entry if setting it up throws; release() then hands it to the list,
    // so the returned pointer is only borrowed.
    std::unique_ptr<TProperty> entry(Kind->Create());
    entry->SetName(Name);
    entry->SetProperties(AttributeText);
    TProperty* result = entry.get();
    FProperties.Add(entry.release());
    return result;
}

TProperty* TObjectViewModel::GetPropertyByName(const QString& Name) const
{
    for (TProperty* p : FProperties)
        if (p->Name().compare(Name, Qt::CaseInsensitive) == 0)
            return p;
    return nullptr;
}

void TObjectViewModel::DoPropertyInit(TProperty* Property)
{
    if (OnAttributeInit)
        OnAttributeInit(this, Property);
}

void TObjectViewModel::PropertiesChanged(QObject*, QObject* Item, TZelCollectionNotification Action)
{
    if (Action != vnAdded)
        return;
    auto* entry = static_cast<TProperty*>(Item);
    // The owner is set first so that the hook can already use Owner().
    entry->FOwner = this;
    DoPropertyInit(entry);
}

void RegisterObjectViewModelClass(TObjectViewModelClass ViewModelClass)
{
    ViewModelClasses().append(ViewModelClass);
}

const QList<TObjectViewModelClass>& RegisteredObjectViewModelClasses()
{
    return ViewModelClasses();
}

ZEL_REGISTER_CLASS(TProperty)
ZEL_REGISTER_CLASS(TObjectViewModel)
