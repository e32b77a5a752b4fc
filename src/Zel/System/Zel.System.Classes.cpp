/*
 * Keeps a process-wide table of classes and a text list that reports its changes. Registration
 * checks a record and files it under two keys, the meta-object and the folded name. Interface
 * questions walk from an object's class up through its ancestors and hand back the cast stored in
 * the first matching entry. In the list, edits funnel through one notifier that stays silent while
 * an update bracket is open, and sorted lists place lines by the same comparison that decides
 * equality.
 */
#include "Zel.System.Classes.h"

#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QHash>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

struct TClassRegistry
{
    QHash<TClass, TClassInfo*> ByClass;
    QHash<QString, TClassInfo*> ByName;   // key: name with A to Z folded
};

TClassRegistry& Registry()
{
    // Created on first use, so registrations running during static initialisation find it ready
    // whatever their order; never deleted, so late lookups still work.
    static TClassRegistry* registry = new TClassRegistry();   // lives for the whole run
    return *registry;
}

// Folds only A to Z: "TStringList" becomes "tstringlist", while an accented capital keeps its
// case.
QString NameKey(const QString& name)
{
    QString key = name;
    for (QChar& c : key)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    return key;
}

const TInterfaceEntry* FindEntry(TClass cls, const TGUID& iid)
{
    const TClassRegistry& r = Registry();
    // The class itself comes first, so its own entry wins over an ancestor's; unregistered classes
    // are skipped without ending the walk.
    for (TClass c = cls; c; c = c->superClass()) {
        const TClassInfo* info = r.ByClass.value(c);
        if (!info)
            continue;
        for (const TInterfaceEntry& e : info->Interfaces)
            if (e.IID == iid)
                return &e;
    }
    return nullptr;
}

} // namespace

void RegisterClassInfo(TClassInfo info, const char* declaredName)
{
    static const char* const unitName = "Zel.System.Classes";
    const QString declared = QString::fromUtf8(declaredName);
    // A class without Q_OBJECT inherits its base's meta-object, and filing it would put its record
    // under the base's key.
    if (qstrcmp(info.Class->className(), declaredName) != 0)
        throw EAssertionFailed(LoadResString(u"Class %s has no meta-object of its own (Q_OBJECT missing)"_s, {declared}),
                               unitName);
    TClassRegistry& r = Registry();
    const QString key = NameKey(declared);
    if (r.ByName.contains(key))
        throw EAssertionFailed(LoadResString(u"Class %s is already registered"_s, {declared}), unitName);
    // Both tables share this one record, which is never freed, so pointers from GetClassInfo stay
    // valid.
    auto* stored = new TClassInfo(std::move(info));
    stored->Name = declared;
    r.ByName.insert(key, stored);
    r.ByClass.insert(stored->Class, stored);
}

const TClassInfo* GetClassInfo(TClass cls)
{
    return Registry().ByClass.value(cls);
}

TClass GetClass(const QString& name)
{
    const TClassInfo* info = Registry().ByName.value(NameKey(name));
    return info ? info->Class : nullptr;
}

TClass FindClass(const QString& name)
{
    TClass cls = GetClass(name);
    if (!cls)
        throw EClassNotFound(LoadResString(u"Class %s not found"_s, {name}));
    return cls;
}

QString ClassName(TClass cls)
{
    return cls ? QString::fromUtf8(cls->className()) : QString();
}

QString ClassName(const QObject* obj)
{
    return obj ? ClassName(obj->metaObject()) : QString();
}

bool InheritsFrom(TClass cls, TClass ancestor)
{
    return cls && ancestor && cls->inherits(ancestor);
}

bool ClassSupports(TClass cls, const TGUID& iid)
{
    return FindEntry(cls, iid) != nullptr;
}

void* FindInterface(const QObject* obj, const TGUID& iid)
{
    if (!obj)
        return nullptr;
    const TInterfaceEntry* e = FindEntry(obj->metaObject(), iid);
    return e ? e->Cast(const_cast<QObject*>(obj)) : nullptr;
}

IInterface* Supports(const QObject* obj, const TGUID& iid)
{
    if (!obj)
        return nullptr;
    const TInterfaceEntry* e = FindEntry(obj->metaObject(), iid);
    return e ? e->CastToBase(const_cast<QObject*>(obj)) : nullptr;
}

TStringList::TStringList(QObject* parent) : QObject(parent) {}

void TStringList::Changed()
{
    if (FUpdateCount == 0 && FOnChange)
        FOnChange();
}

void TStringList::EndUpdate()
{
    if (FUpdateCount == 0)
        return;
    // With two nested brackets the first call only lowers the count from 2 to 1; the second runs
    // the handler, even if no line changed.
    if (--FUpdateCount == 0 && FOnChange)
        FOnChange();
}

void TStringList::SortLines()
{
    // Stability decides which duplicate survives: ignoring case, "b", "A", "a" sorts to "A", "a",
    // "b", and the first spelling, "A", is kept.
    std::stable_sort(FLines.begin(), FLines.end(),
                     [this](const QString& a, const QString& b) { return a.compare(b, Cs()) < 0; });
    if (FIgnoreDuplicates)
        FLines.erase(std::unique(FLines.begin(), FLines.end(),
                                 [this](const QString& a, const QString& b) { return a.compare(b, Cs()) == 0; }),
                     FLines.end());
}

void TStringList::SetLines(const QStringList& lines)
{
    FLines = lines;
    if (FSorted)
        SortLines();
    Changed();
}

void TStringList::SetSorted(bool value)
{
    if (FSorted == value)
        return;
    FSorted = value;
    if (FSorted) {
        SortLines();
        Changed();
    }
}

qsizetype TStringList::Add(const QString& line)
{
    if (!FSorted) {
        FLines.append(line);
        Changed();
        return FLines.size() - 1;
    }
    // Finds the first line not less than the new one: adding "c" to "b", "d" gives index 1. An
    // equal line is therefore inserted before those already present.
    const auto at = std::lower_bound(FLines.begin(), FLines.end(), line,
                                     [this](const QString& a, const QString& b) { return a.compare(b, Cs()) < 0; });
    const qsizetype index = at - FLines.begin();
    if (FIgnoreDuplicates && at != FLines.end() && at->compare(line, Cs()) == 0)
        return index;
    FLines.insert(index, line);
    Changed();
    return index;
}

void TStringList::Insert(qsizetype index, const QString& line)
{
    // The requested index is ignored here, since honouring it could break the order Add's binary
    // search relies on.
    if (FSorted) {
        Add(line);
        return;
    }
    FLines.insert(index, line);
    Changed();
}

void TStringList::Delete(qsizetype index)
{
    FLines.removeAt(index);
    Changed();
}

void TStringList::Clear()
{
    if (FLines.isEmpty())
        return;
    FLines.clear();
    Changed();
}

qsizetype TStringList::IndexOf(const QString& text) const
{
    for (qsizetype i = 0; i < FLines.size(); ++i)
        if (FLines[i].compare(text, Cs()) == 0)
            return i;
    return -1;
}

qsizetype TStringList::IndexOfName(const QString& name) const
{
    for (qsizetype i = 0; i < FLines.size(); ++i) {
        const qsizetype eq = FLines[i].indexOf(u'=');
        // Names ignore letter case whatever CaseSensitive says, and end at the first "=":
        // "Key=a=b" has the name "Key".
        if (eq >= 0 && QStringView(FLines[i]).left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString TStringList::Text() const
{
    return FLines.join(u"\r\n"_s);
}

void TStringList::Assign(const TStringList* source)
{
    BeginUpdate();
    // Only lines are copied; this list's own sorting and duplicate settings are applied to them.
    SetLines(source ? source->FLines : QStringList());
    EndUpdate();
}

void TStringList::CopyProperties(const QObject* Source)
{
    // A source of another class casts to nullptr, which empties this list.
    Assign(qobject_cast<const TStringList*>(Source));
}

ZEL_REGISTER_CLASS(TStringList, ICopyProperties)
