/*
 * Checks how view factories are registered per view model class and how InitializeView ties a view
 * model to its container. Registration, lookup and the remembered main view model are static, so
 * they are shared by all callers in the process. InitializeView stores the container, finds the
 * factory for the class and lets it bind, passing along the main view model known by then. The
 * test factories only record that argument.
 */
#include "Zel.UI.ViewFactory.h"

#include "Zel.System.Exceptions.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.ViewModel.h"

using namespace Qt::StringLiterals;

class TFactoryTestMainViewModel : public TViewModel
{
    Q_OBJECT
    Q_CLASSINFO("IsMainViewModel", "true")
public:
    using TViewModel::TViewModel;
};

class TFactoryTestSplash : public TViewModel
{
    Q_OBJECT
    Q_CLASSINFO("IsSplashScreen", "true")
public:
    using TViewModel::TViewModel;
};

// Declares no class info of its own, because the test wants to see the answer of the parent class
// inherited.
class TFactoryTestChildSplash : public TFactoryTestSplash
{
    Q_OBJECT
public:
    using TFactoryTestSplash::TFactoryTestSplash;
};

namespace {

// One entry per bind in call order; null stands for a bind made before a main view model was
// known.
QList<TViewModel*> boundMains;

// The functions are static because registration takes the factory as a type, with no instance
// created here.
template<class VM>
class TTestFactory : public TViewFactory
{
public:
    static TClass ViewModelClass() { return &VM::staticMetaObject; }
    static QObject* CreateViewContainer(TViewModel*) { return new QObject; }
    static void BindViewModelToView(TViewModel*, TViewModel* MainViewModel, QObject*) { boundMains.append(MainViewModel); }
};

using TMainFactory = TTestFactory<TFactoryTestMainViewModel>;
using TSplashFactory = TTestFactory<TFactoryTestSplash>;
using TChildSplashFactory = TTestFactory<TFactoryTestChildSplash>;

} // namespace

TEST(ViewFactory, OneFactoryPerClassAndAClassAndItsSubclassEachHaveOne)
{
    TViewFactory::RegisterViewFactoryClass<TSplashFactory>("TSplashFactory");
    TViewFactory::RegisterViewFactoryClass<TChildSplashFactory>("TChildSplashFactory");
    try {
        TViewFactory::RegisterViewFactoryClass<TSplashFactory>("TSplashFactory");
        FAIL() << "no error";
    } catch (const Exception& e) {
        // The message names the view model class and not the factory, since the class is the key
        // that may occur only once.
        EXPECT_EQ(e.Message(), u"View factory already registered for TFactoryTestSplash"_s);
    }
    // The parent class has a factory too, but the subclass must get the one registered for itself.
    EXPECT_STREQ(TViewFactory::GetViewFactoryClass(&TFactoryTestChildSplash::staticMetaObject)->Name, "TChildSplashFactory");
    EXPECT_TRUE(TViewModel::IsSplashScreen(&TFactoryTestChildSplash::staticMetaObject));   // the class's answer is inherited
    EXPECT_FALSE(TViewModel::IsMainViewModel(&TFactoryTestSplash::staticMetaObject));
}

TEST(ViewFactory, InitializeViewRemembersTheFirstMainViewModel)
{
    TViewFactory::RegisterViewFactoryClass<TMainFactory>("TMainFactory");
    TViewFactory::RegisterViewFactoryClass<TSplashFactory>("TSplashFactory");
    TFactoryTestSplash splash;
    TFactoryTestMainViewModel main, second;
    QObject container;
    TViewFactory::InitializeView(&splash, &container);   // before the main view model exists
    TViewFactory::InitializeView(&main, &container);
    TViewFactory::InitializeView(&second, &container);
    TViewFactory::InitializeView(&splash, &container);
    // The first splash bind gets null. The main view model is remembered before its own bind and
    // so receives itself, and the second one does not replace it.
    EXPECT_EQ(boundMains, (QList<TViewModel*> {nullptr, &main, &main, &main}));
    EXPECT_EQ(TViewFactory::MainViewModel(), &main);
    EXPECT_EQ(splash.ViewContainer(), &container);

    // The base class has no registered factory, so the lookup has to throw.
    TViewModel unserved;
    try {
        TViewFactory::InitializeView(&unserved, &container);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"View factory class not found for TViewModel"_s);
    }
    EXPECT_EQ(unserved.ViewContainer(), &container);   // set before the lookup
}

#include "Zel.UI.ViewFactory.Test.moc"
