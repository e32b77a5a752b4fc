/*
 * Builds the window for a view model and sets its role, buttons and name from the view model's
 * class.
 */
#include "Zel.UI.ViewFactory.Vcl.h"

#include "Zel.Controls.h"
#include "Zel.UI.ViewForm.Vcl.h"
#include "Zel.UI.ViewModel.h"

QObject* TViewFactoryVcl::CreateViewContainer(TViewModel* ViewModel)
{
    return CreateViewForm(ViewModel);
}

TViewForm* TViewFactoryVcl::CreateViewForm(TViewModel* ViewModel)
{
    const TClass cls = ViewModel->metaObject();
    auto* form = new TViewForm();
    // Once a main form is set, later forms leave it alone.
    if (!TViewModel::IsSplashScreen(cls) && !ApplicationMainForm())
        SetApplicationMainForm(form);
    // This call replaces the whole set of flags, so each wanted button must be listed.
    if (!TViewModel::IsMainViewModel(cls))
        form->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                             | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    form->SetPersistPlacement(true);
    form->setObjectName(QString::fromLatin1(cls->className()));
    return form;
}
