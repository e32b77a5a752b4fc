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
    Q_INVOKABLE explicit TBootstrapTestViewModel(QObject* parent = nullptr) : TViewModel(parent) {}
};

class TBootstrapTestChildViewModel : public TBootstrapTestViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TBootstrapTestChildViewModel(QObject* parent = nullptr) : TBootstrapTestViewModel(parent) {}
};

class TBootstrapTestUnviewed : public TViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TBootstrapTestUnviewed(QObject* parent = nullptr) : TViewModel(parent) {}
};

class TBootstrapTestNotAViewModel : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE TBootstrapTestNotAViewModel() = default;
};

namespace {

// The view is a plain object naming the view model it was made for.
QObject* MakeView(TViewModel* viewModel)
{
    auto* view = new QObject;
    view->setObjectName(QString::fromLatin1(viewModel->metaObject()->className()));
    return view;
}

} // namespace

TEST(CreateViewModelAndView, FindsTheFactoryOfTheClassOrOfAnAncestor)
{
    TViewFactory::RegisterFactory(&TBootstrapTestViewModel::staticMetaObject, &MakeView);
    for (TClass cls : {&TBootstrapTestViewModel::staticMetaObject, &TBootstrapTestChildViewModel::staticMetaObject}) {
        SCOPED_TRACE(cls->className());
        TViewModel* viewModel = nullptr;
        QObject* view = nullptr;
        CreateViewModelAndView(cls, viewModel, view);
        const std::unique_ptr<TViewModel> ownedModel(viewModel);
        const std::unique_ptr<QObject> ownedView(view);
        ASSERT_NE(viewModel, nullptr);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(viewModel->metaObject(), cls);
        EXPECT_EQ(view->objectName(), QString::fromLatin1(cls->className()));
    }
}

TEST(CreateViewModelAndView, ReportsAMissingFactoryAndAClassThatIsNoViewModel)
{
    TViewModel* viewModel = nullptr;
    QObject* view = nullptr;
    try {
        CreateViewModelAndView(&TBootstrapTestUnviewed::staticMetaObject, viewModel, view);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"View factory class not found for TBootstrapTestUnviewed"_s);
    }
    EXPECT_THROW(CreateViewModelAndView(&TBootstrapTestNotAViewModel::staticMetaObject, viewModel, view), EInvalidCast);
    EXPECT_EQ(viewModel, nullptr);
    EXPECT_EQ(view, nullptr);
    EXPECT_FALSE(TViewFactory::HasFactory(&TBootstrapTestUnviewed::staticMetaObject));
}

#include "Zel.UI.Bootstrap.Test.moc"
