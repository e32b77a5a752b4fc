#pragma once
// The class layer under the object framework:
// - TEvent: a handler made of a routine and the object it belongs to, kept in
//   observer lists; two handlers are the same when routine and object are.
// - The class registry: classes by name (for CreateInstance and for objects
//   named in files) and the interfaces each class implements, so that a class
//   is asked for an interface GUID without making an object.
// - TStringList: the text list that models publish as an object property.
// The registry is written at unit initialisation (main thread) and only read
// afterwards; reads take no lock.

#include "Zel.System.Cloneable.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.Interfaces.h"

#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <type_traits>
#include <vector>

// A class is identified by its meta-object: every class of the object
// framework is a QObject with Q_OBJECT, named exactly as the design names it.
using TClass = const QMetaObject*;

// --- handlers ---------------------------------------------------------------

template<class... Args>
class TEvent
{
public:
    TEvent() = default;

    // The handler `Method` of `object`: TEvent<...>::Of<&TFoo::OnChanged>(this).
    template<auto Method, class C>
    static TEvent Of(C* object)
    {
        TEvent e;
        e.FThunk = &CallMember<Method, C>;
        e.FTarget = const_cast<void*>(static_cast<const void*>(object));
        if constexpr (std::is_base_of_v<QObject, C>)
            e.FObject = const_cast<QObject*>(static_cast<const QObject*>(object));
        e.FIdentity = e.FObject ? static_cast<const void*>(e.FObject) : e.FTarget;
        return e;
    }

    // A plain routine, belonging to no object.
    template<auto Function>
    static TEvent Of()
    {
        TEvent e;
        e.FThunk = &CallFunction<Function>;
        return e;
    }

    explicit operator bool() const { return FThunk != nullptr; }
    void operator()(Args... args) const { FThunk(FTarget, args...); }

    // The identity of the handler's object (nullptr for a plain routine).
    const void* Object() const { return FIdentity; }
    // The handler's object when it is a QObject (such objects take part in
    // the destruction broadcast), else nullptr.
    QObject* QObjectTarget() const { return FObject; }

    friend bool operator==(const TEvent& a, const TEvent& b)
    {
        return a.FThunk == b.FThunk && a.FIdentity == b.FIdentity;
    }

private:
    using TThunk = void (*)(void*, Args...);

    template<auto Method, class C>
    static void CallMember(void* target, Args... args)
    {
        (static_cast<C*>(target)->*Method)(args...);
    }
    template<auto Function>
    static void CallFunction(void*, Args... args)
    {
        Function(args...);
    }

    TThunk FThunk = nullptr;
    void* FTarget = nullptr;
    QObject* FObject = nullptr;
    const void* FIdentity = nullptr;
};

// A handler taking the object concerned (the destruction handlers).
using TNotifyEvent = TEvent<QObject*>;

// --- class registry ---------------------------------------------------------

struct TInterfaceEntry
{
    TGUID IID;
    // From the class's QObject to the interface, as void* of the interface
    // type and as its IInterface base.
    void* (*Cast)(QObject*);
    IInterface* (*CastToBase)(QObject*);
};

struct TClassInfo
{
    TClass Class = nullptr;
    QString Name;
    // Makes a new instance; nullptr for a class without a usable constructor.
    QObject* (*Create)() = nullptr;
    // The interfaces the class itself adds; its ancestors' come from their
    // own registrations.
    std::vector<TInterfaceEntry> Interfaces;
};

// Registers a class with the interfaces it adds. Raises EAssertionFailed when
// another class is already registered under the same name, or when the class
// lacks its own Q_OBJECT (its meta-object would carry the base's name).
void RegisterClassInfo(TClassInfo info, const char* declaredName);

template<class I, class Cls>
TInterfaceEntry MakeInterfaceEntry()
{
    static_assert(std::is_base_of_v<I, Cls>, "the class does not derive from the interface it lists");
    return {I::IID,
            [](QObject* o) -> void* { return static_cast<I*>(static_cast<Cls*>(o)); },
            [](QObject* o) -> IInterface* { return static_cast<I*>(static_cast<Cls*>(o)); }};
}

template<class Cls, class... Intfs>
void RegisterClass(const char* declaredName)
{
    static_assert(std::is_base_of_v<QObject, Cls>, "registered classes are QObjects");
    TClassInfo info;
    info.Class = &Cls::staticMetaObject;
    // A component-like constructor (owner) is preferred, called with no owner.
    if constexpr (!std::is_abstract_v<Cls> && std::is_constructible_v<Cls, QObject*>)
        info.Create = []() -> QObject* { return new Cls(static_cast<QObject*>(nullptr)); };
    else if constexpr (!std::is_abstract_v<Cls> && std::is_default_constructible_v<Cls>)
        info.Create = []() -> QObject* { return new Cls(); };
    (info.Interfaces.push_back(MakeInterfaceEntry<Intfs, Cls>()), ...);
    RegisterClassInfo(std::move(info), declaredName);
}

// In a class's .cpp: ZEL_REGISTER_CLASS(TFoo) or ZEL_REGISTER_CLASS(TFoo, IBar, IBaz).
// Registration runs at uoRegistrations of the unit initialisation.
#define ZEL_REGISTER_CLASS(Cls, ...)                                                             \
    namespace {                                                                                  \
    const TUnitRegistration ZelClassRegistration_##Cls(#Cls, uoRegistrations, [] {               \
        RegisterClass<Cls __VA_OPT__(, ) __VA_ARGS__>(#Cls);                                     \
    });                                                                                          \
    }

// The registration of a class, or nullptr.
const TClassInfo* GetClassInfo(TClass cls);
// The class registered under name (letter case of A to Z ignored), or nullptr.
TClass GetClass(const QString& name);
// The same, raising EClassNotFound "Class <name> not found".
TClass FindClass(const QString& name);

// The class name as the class declares it: "TKorvaneSettings".
QString ClassName(TClass cls);
QString ClassName(const QObject* obj);

// Whether cls is ancestor or cls itself.
bool InheritsFrom(TClass cls, TClass ancestor);

// Whether the class, or one of its ancestors, lists the interface.
bool ClassSupports(TClass cls, const TGUID& iid);
// The raw interface pointer (void* of the interface type), or nullptr.
void* FindInterface(const QObject* obj, const TGUID& iid);
// The object as the interface, or nullptr; the object's class table decides
// (a nil object supports nothing).
IInterface* Supports(const QObject* obj, const TGUID& iid);
template<class I>
I* Supports(const QObject* obj)
{
    return static_cast<I*>(FindInterface(obj, I::IID));
}

// --- text list ----------------------------------------------------------------

// An ordered list of text lines, published by models as an object property
// ("Items" of strings in the JSON file). Text joins the lines with "\r\n".
// Its lines are not a published property, so it copies them itself when the
// object tools copy or clone it.
// A list may keep itself sorted (and then ignore duplicates), compared with
// or without letter case, and may name one change handler: it runs after
// every change outside an update bracket, and once when the outermost bracket
// ends.
class TStringList : public QObject, public ICopyProperties
{
    Q_OBJECT

public:
    explicit TStringList(QObject* parent = nullptr);
    void CopyProperties(const QObject* Source) override;

    const QStringList& Lines() const { return FLines; }
    void SetLines(const QStringList& lines);
    qsizetype Count() const { return FLines.size(); }
    const QString& operator[](qsizetype index) const { return FLines.at(index); }
    // Appends (sorted lists: inserts in order); a sorted list that ignores
    // duplicates returns the index of the line already there and adds nothing.
    qsizetype Add(const QString& line);
    void Insert(qsizetype index, const QString& line);
    void Delete(qsizetype index);
    void Clear();
    // The first line equal to text (letter case as the list compares), or -1.
    qsizetype IndexOf(const QString& text) const;
    // The first line of the form name=value whose name equals name, or -1.
    qsizetype IndexOfName(const QString& name) const;
    QString Text() const;
    // Copies the lines of source (nullptr empties the list).
    void Assign(const TStringList* source);

    bool Sorted() const { return FSorted; }
    void SetSorted(bool value);
    // With Sorted: a line equal to one present is not added.
    bool IgnoreDuplicates() const { return FIgnoreDuplicates; }
    void SetIgnoreDuplicates(bool value) { FIgnoreDuplicates = value; }
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool value) { FCaseSensitive = value; }

    void SetOnChange(std::function<void()> handler) { FOnChange = std::move(handler); }
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();

private:
    void Changed();
    void SortLines();
    Qt::CaseSensitivity Cs() const { return FCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive; }

    QStringList FLines;
    bool FSorted = false;
    bool FIgnoreDuplicates = false;
    bool FCaseSensitive = true;
    int FUpdateCount = 0;
    std::function<void()> FOnChange;
};
