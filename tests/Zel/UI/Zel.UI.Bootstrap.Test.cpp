/*
 * Checks that a view model and its view can be made from nothing but the view model's class. The
 * factory registered below is looked up by that class, makes the view and then binds it, and the
 * title written while binding shows that both steps ran in this order. The failing cases cover a
 * class without a factory and one that is no view model. The classes declare Q_OBJECT in a source
 * file, so the .moc include at the end is needed to link.
 */
#include "Zel.UI.Bootstrap.h"

#include "Zel.System.Exceptions.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.ViewFactory.h"
#include "Zel.UI.ViewModel.h"

using namespace Qt::StringLiterals;

class TBootstrapTestViewModel : public TViewModel
{
    Q_OBJECT
public:
    // Q_INVOKABLE exposes the constructor to the meta-object, so that an instance can be made from
    // the class alone.
    Q_INVOKABLE explicit TBootstrapTestViewModel(QObject* parent = nullptr) : TViewModel(parent) {}
};

class TBootstrapTestChildViewModel : public TBootstrapTestViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TBootstrapTestChildViewModel(QObject* parent = nullptr) : TBootstrapTestViewModel(parent) {}
};

class TBootstrapTestNotAViewModel : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE TBootstrapTestNotAViewModel() = default;
};

namespace {

// The view is a plain object naming the view model it was made for.
class TBootstrapTestViewFactory : public TViewFactory
{
public:
    // The key under which the factory is found. It matches this exact class and not classes
    // derived from it.
    static TClass ViewModelClass() { return &TBootstrapTestViewModel::staticMetaObject; }
    static QObject* CreateViewContainer(TViewModel* ViewModel)
    {
        auto* view = new QObject;
        // The class name travels through the view: stored here, it is read again when binding and
        // ends up in the title.
        view->setObjectName(ClassName(ViewModel));
        return view;
    }
    static void BindViewModelToView(TViewModel* ViewModel, TViewModel*, QObject* View)
    {
        ViewModel->SetTitle(u"bound to "_s + View->objectName());
    }
};

} // namespace

ZEL_REGISTER_VIEW_FACTORY(TBootstrapTestViewFactory)

TEST(CreateViewModelAndView, MakesTheViewModelAndItsBoundView)
{
    TViewModel* viewModel = nullptr;
    QObject* view = nullptr;
    CreateViewModelAndView(&TBootstrapTestViewModel::staticMetaObject, viewModel, view);
    // Owns both objects before the first ASSERT, which would leave the test early and leak them
    // otherwise. The view, declared later, is destroyed before its model.
    const std::unique_ptr<TViewModel> ownedModel(viewModel);
    const std::unique_ptr<QObject> ownedView(view);
    ASSERT_NE(viewModel, nullptr);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(viewModel->metaObject(), &TBootstrapTestViewModel::staticMetaObject);
    EXPECT_EQ(viewModel->ViewContainer(), view);
    EXPECT_EQ(viewModel->Title(), u"bound to TBootstrapTestViewModel"_s);
}

TEST(CreateViewModelAndView, ReportsAMissingFactoryAndAClassThatIsNoViewModel)
{
    TViewModel* viewModel = nullptr;
    QObject* view = nullptr;
    try {
        // a subclass of a served class has no factory of its own
        CreateViewModelAndView(&TBootstrapTestChildViewModel::staticMetaObject, viewModel, view);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"View factory class not found for TBootstrapTestChildViewModel"_s);
    }
    EXPECT_THROW(CreateViewModelAndView(&TBootstrapTestNotAViewModel::staticMetaObject, viewModel, view), EInvalidCast);
    // After both failures the output pointers are still null, so a caller has nothing to free.
    EXPECT_EQ(viewModel, nullptr);
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(TViewFactory::GetViewFactoryClass(&TBootstrapTestChildViewModel::staticMetaObject), nullptr);
}

#include "Zel.UI.Bootstrap.Test.moc"
