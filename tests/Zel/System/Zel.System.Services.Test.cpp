/*
 * Exercises the service lookup: an interface id goes in, the registered factories are tried in
 * order, and the first one whose class supports the interface answers, even when its answer is
 * null. FindService passes that null on, while GetService turns it into an error that names the
 * id. Each fixture class is tied to its interface by a class registration and to a factory by a
 * factory registration, and the tests reach it only through the lookup. The factories keep
 * counters and one shared object at file level, so a test that reads a counter resets it first.
 */
#include "Zel.System.Services.h"

#include "Zel.Binding.PersistedProperties.Intf.h"
#include "Zel.Test.Support.h"
#include "Zel.System.Classes.h"
#include "Zel.System.ValidObject.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Fixture services: one interface per case, so the cases do not meet.
class IFixtureShared : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{1F0C6E4A-2B7D-4C11-9E3A-5D6F7A8B9C01}")
    virtual int Id() const = 0;
};

class IFixturePerCall : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{1F0C6E4A-2B7D-4C11-9E3A-5D6F7A8B9C02}")
};

class IFixtureLater : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{1F0C6E4A-2B7D-4C11-9E3A-5D6F7A8B9C03}")
};

class IFixtureInherited : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{1F0C6E4A-2B7D-4C11-9E3A-5D6F7A8B9C04}")
};

// Shared object, owned by the process, handed out without a count.
class TFixtureSharedService : public TValidObject, public IFixtureShared
{
    Q_OBJECT

public:
    int Id() const override { return 7; }
};

class TFixturePerCallService : public QObject, public IFixturePerCall
{
    Q_OBJECT

public:
    TFixturePerCallService() { ++Alive; }
    ~TFixturePerCallService() override { --Alive; }
    // Rises in the constructor and falls in the destructor, so it tells how many instances exist
    // at the moment.
    static inline int Alive = 0;
};

// Two classes serving the same interface: the first registered factory hands
// out nothing (its object does not exist yet), the second would.
class TFixtureLaterService : public QObject, public IFixtureLater
{
    Q_OBJECT
};

class TFixtureLaterServiceToo : public QObject, public IFixtureLater
{
    Q_OBJECT
};

class TFixtureAncestorService : public QObject, public IFixtureInherited
{
    Q_OBJECT
};

// Lists no interface of its own: it inherits its ancestor's.
class TFixtureDescendantService : public TFixtureAncestorService
{
    Q_OBJECT
};

// Class registration supplies the interface list that the lookup matches against. The descendant
// is registered without one, so its match has to come from the ancestor's entry.
ZEL_REGISTER_CLASS(TFixtureSharedService, IFixtureShared)
ZEL_REGISTER_CLASS(TFixturePerCallService, IFixturePerCall)
ZEL_REGISTER_CLASS(TFixtureLaterService, IFixtureLater)
ZEL_REGISTER_CLASS(TFixtureLaterServiceToo, IFixtureLater)
ZEL_REGISTER_CLASS(TFixtureAncestorService, IFixtureInherited)
ZEL_REGISTER_CLASS(TFixtureDescendantService)

namespace {

// Null until the shared factory is first called, and never deleted afterwards.
TFixtureSharedService* sharedService = nullptr;
int laterCalls = 0;
int laterTooCalls = 0;

class TFixtureSharedServiceFactory : public TServiceFactory
{
public:
    // Creates the object on first demand, so later calls hand out the same address.
    static IInterfacePtr CreateService()
    {
        if (!sharedService)
            sharedService = new TFixtureSharedService();   // lives for the whole run
        // The returned pointer must not delete the object when its last copy goes. An owning
        // pointer here would free it and leave sharedService dangling for the next call.
        return NonOwningService(sharedService);
    }
    // Lets the lookup judge a match from the meta-object alone, before any service object is made.
    static TClass ClassType() { return &TFixtureSharedService::staticMetaObject; }
};

class TFixturePerCallServiceFactory : public TServiceFactory
{
public:
    // The caller becomes the only owner, so the object dies with the last reference.
    static IInterfacePtr CreateService() { return std::make_shared<TFixturePerCallService>(); }
    static TClass ClassType() { return &TFixturePerCallService::staticMetaObject; }
};

class TFixtureLaterServiceFactory : public TServiceFactory
{
public:
    static IInterfacePtr CreateService()
    {
        ++laterCalls;
        // Null is the answer under test: the class matches, yet there is nothing to hand out.
        return nullptr;
    }
    static TClass ClassType() { return &TFixtureLaterService::staticMetaObject; }
};

class TFixtureLaterServiceTooFactory : public TServiceFactory
{
public:
    static IInterfacePtr CreateService()
    {
        // Stays at 0 as long as the lookup stops at the factory registered before this one.
        ++laterTooCalls;
        return std::make_shared<TFixtureLaterServiceToo>();
    }
    static TClass ClassType() { return &TFixtureLaterServiceToo::staticMetaObject; }
};

// No factory here serves the ancestor class, so a request for IFixtureInherited can be met only
// through the interface this class inherits.
class TFixtureDescendantServiceFactory : public TServiceFactory
{
public:
    static IInterfacePtr CreateService() { return std::make_shared<TFixtureDescendantService>(); }
    static TClass ClassType() { return &TFixtureDescendantService::staticMetaObject; }
};

// Registered but never given the two operations.
class TFixtureAbstractFactory : public TServiceFactory
{
};

// Runs f and gives back the message of the Exception it raises. When f returns normally the result
// is a marker text, so a missing error shows up as a readable mismatch. Exceptions of other types
// pass through to the test framework.
QString MessageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return u"<nothing raised>"_s;
}

} // namespace

// Order matters: the lookup follows it. TFixtureLaterServiceFactory has to come directly before
// TFixtureLaterServiceTooFactory, because one test relies on it answering first and another on the
// two being neighbours.
ZEL_REGISTER_SERVICE_FACTORY(TFixtureSharedServiceFactory)
ZEL_REGISTER_SERVICE_FACTORY(TFixturePerCallServiceFactory)
ZEL_REGISTER_SERVICE_FACTORY(TFixtureLaterServiceFactory)
ZEL_REGISTER_SERVICE_FACTORY(TFixtureLaterServiceTooFactory)
ZEL_REGISTER_SERVICE_FACTORY(TFixtureDescendantServiceFactory)

TEST(Services, UnservedInterfaceIsNilOrTheError)
{
    // The second id is written with a small "a" and expected back with a capital "A": the message
    // is built from the id's value, not from the text it was parsed from.
    const struct { TGUID iid; QString text; } cases[] = {
        {IPersistedProperties::IID, u"Service factory not found for {6DF9189A-F474-4132-B69C-AABDA03A3DBF}"_s},
        {TGUID::FromText("{00000000-0000-0000-0000-00000000000a}"),
         u"Service factory not found for {00000000-0000-0000-0000-00000000000A}"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(FindService(c.iid), nullptr);
        EXPECT_EQ(MessageOf([&] { GetService(c.iid); }), c.text);
    }
    EXPECT_EQ(PersistedProperties(), nullptr);
}

TEST(Services, SharedFactoryHandsOutOneObjectItDoesNotOwn)
{
    // One pointer comes from each entry point, so equal addresses show that both lead to the same
    // object.
    std::shared_ptr<IFixtureShared> a = GetService<IFixtureShared>();
    std::shared_ptr<IFixtureShared> b = FindService<IFixtureShared>();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a->Id(), 7);
    a.reset();
    b.reset();
    // Both references are gone by now, so an owning pointer would already have destroyed the
    // object.
    EXPECT_TRUE(IsValidObject(sharedService, QString(), QString()));
    EXPECT_EQ(GetService<IFixtureShared>()->Id(), 7);   // still there after the last reference went
}

TEST(Services, PerCallFactoryHandsOutNewCountedObjects)
{
    // The count is static and outlives each test, so it starts again from 0 here.
    TFixturePerCallService::Alive = 0;
    {
        auto a = GetService<IFixturePerCall>();
        auto b = GetService<IFixturePerCall>();
        EXPECT_NE(a.get(), b.get());
        // Two calls made two objects; leaving the block drops the only references and brings the
        // count back to 0.
        EXPECT_EQ(TFixturePerCallService::Alive, 2);
    }
    EXPECT_EQ(TFixturePerCallService::Alive, 0);
}

TEST(Services, FirstMatchingFactoryAnswersEvenWithNothing)
{
    laterCalls = laterTooCalls = 0;
    EXPECT_EQ(FindService(IFixtureLater::IID), nullptr);
    EXPECT_EQ(MessageOf([] { GetService(IFixtureLater::IID); }),
              u"Service factory not found for {1F0C6E4A-2B7D-4C11-9E3A-5D6F7A8B9C03}"_s);
    // One call came from FindService and one from GetService: the null answer is not remembered,
    // the factory is asked again each time.
    EXPECT_EQ(laterCalls, 2);
    EXPECT_EQ(laterTooCalls, 0);
}

TEST(Services, InheritedInterfaceMatches)
{
    EXPECT_TRUE(ClassSupports(&TFixtureDescendantService::staticMetaObject, IFixtureInherited::IID));
    auto s = GetService<IFixtureInherited>();
    ASSERT_NE(s, nullptr);
    // The cast shows that the descendant itself was created, not just something that serves the
    // interface.
    EXPECT_NE(dynamic_cast<TFixtureDescendantService*>(s.get()), nullptr);
}

TEST(Services, TheLookupMakesNoObjectOfNonMatchingFactories)
{
    TFixturePerCallService::Alive = 0;
    laterCalls = 0;
    // The matching factory is registered last of the five, so the lookup has to pass the other
    // four on the way. Their class types must be enough to reject them, without a call to
    // CreateService.
    GetService<IFixtureInherited>();
    EXPECT_EQ(laterCalls, 0);
    EXPECT_EQ(TFixturePerCallService::Alive, 0);
}

TEST(Services, AbstractFactoryRaises)
{
    // The factory overrides neither operation, so both calls end in the base class, which raises.
    TServiceFactoryRef f = ServiceFactoryClass<TFixtureAbstractFactory>("TFixtureAbstractFactory");
    EXPECT_EQ(MessageOf([&] { f->CreateService(); }), u"Abstract Error"_s);
    EXPECT_EQ(MessageOf([&] { f->ClassType(); }), u"Abstract Error"_s);
}

TEST(Services, RegistrationOrderIsKept)
{
    QStringList names;
    for (TServiceFactoryRef f : RegisteredServiceFactories())
        names.append(QString::fromLatin1(f->Name));
    const qsizetype first = names.indexOf(u"TFixtureLaterServiceFactory"_s);
    // indexOf gives -1 for a missing name, which stops the test before positions are compared.
    ASSERT_GE(first, 0);
    EXPECT_EQ(names.indexOf(u"TFixtureLaterServiceTooFactory"_s), first + 1);
}

#include "Zel.System.Services.Test.moc"
