/*
 * Makes the frameless form of the about box, puts the view inside it, ties both to the view model
 * by property and event names, and places the form. The framework is given the container first and
 * the bindings are made on that same form.
 */
#include "Korvane.HelpAboutViewFactory.h"

#include "Korvane.HelpAboutView.h"
#include "Korvane.HelpAboutViewModel.h"
#include "Zel.Binding.Action.h"
#include "Zel.Binding.Properties.h"
#include "Zel.Controls.h"
#include "Zel.System.Initialization.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

using namespace Qt::StringLiterals;

TClass TKorvaneHelpAboutViewFactory::ViewModelClass()
{
    return &TKorvaneHelpAboutViewModel::staticMetaObject;
}

QObject* TKorvaneHelpAboutViewFactory::CreateViewContainer(TViewModel* ViewModel)
{
    TViewForm* form = CreateViewForm(ViewModel);
    form->SetPersistPlacement(false);
    form->setProperty("Tag", 9999);
    form->setWindowTitle(QString());
    form->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    return form;
}

void TKorvaneHelpAboutViewFactory::BindViewModelToView(TViewModel* ViewModel, TViewModel*, QObject* View)
{
    // Relies on View being the form that CreateViewContainer made; the cast is not checked.
    auto* form = static_cast<TViewForm*>(View);
    // Must come before the placement below, because the view's constructor gives the form the size
    // used for centring.
    auto* view = new TKorvaneHelpAboutView(form, ScreenAboutScaleBand());
    PropertyBinding().Add(view, u"Selected"_s, ViewModel, u"Selected"_s, u"OnSelectedChange"_s);
    PropertyBinding().Add(ViewModel, u"Selected"_s, view, u"Selected"_s);
    PropertyBinding().Add(ViewModel, u"Title"_s, view, u"Title"_s);
    PropertyBinding().Add(ViewModel, u"Version"_s, view, u"Version"_s);
    ActionBinding().Add(ViewModel, u"OnExecute"_s, form, u"Execute"_s);
    ActionBinding().Add(view, u"OnClose"_s, ViewModel, u"ViewClose"_s);

    // Centred on the main form when there is one other than this, else on the screen.
    const QWidget* main = ApplicationMainForm();
    QRect area;
    if (main && main != form)
        area = main->frameGeometry();
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->geometry();
    // With neither main form nor screen the form stays where it is. For a main form at 100, 100 of
    // 1000 x 800, a 462 x 342 box goes to 369, 329.
    if (area.isValid())
        form->move(area.left() + (area.width() - form->width()) / 2, area.top() + (area.height() - form->height()) / 2);
}

ZEL_REGISTER_VIEW_FACTORY(TKorvaneHelpAboutViewFactory)
