#include "Zel.UI.ViewFactory.h"

#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.UI.ViewModel.h"

#include <QtCore/QMetaObject>

#include <map>

using namespace Qt::StringLiterals;

namespace {

std::map<TClass, TViewFactoryProc>& Factories()
{
    static auto* const factories = new std::map<TClass, TViewFactoryProc>;
    return *factories;
}

const TViewFactoryProc* Find(TClass cls)
{
    for (TClass c = cls; c; c = c->superClass()) {
        const auto it = Factories().find(c);
        if (it != Factories().end())
            return &it->second;
    }
    return nullptr;
}

} // namespace

void TViewFactory::RegisterFactory(TClass viewModelClass, TViewFactoryProc factory)
{
    Factories()[viewModelClass] = std::move(factory);
}

bool TViewFactory::HasFactory(TClass viewModelClass)
{
    return Find(viewModelClass) != nullptr;
}

void TViewFactory::CreateView(TViewModel* ViewModel, QObject*& View)
{
    const TClass cls = ViewModel->metaObject();
    const TViewFactoryProc* factory = Find(cls);
    if (!factory)
        throw Exception(LoadResString(u"View factory class not found for "_s) + QString::fromLatin1(cls->className()));
    View = (*factory)(ViewModel);
}
