/*
 * Builds the Compare window and joins its view to the view model by property and action names.
 * Registration enters the factory class and hands the view model its test for pictures.
 * CreateCompareWindow sizes and places a form, then has the registry build the view into it, and
 * BindViewModelToView makes the links. Bindings copy when they are added, so their order is part
 * of the behaviour.
 */
#include "Korvane.CompareViewFactory.h"

#include "Korvane.CompareView.h"
#include "Korvane.CompareViewModel.h"
#include "Zel.Binding.Action.h"
#include "Zel.Binding.Properties.h"
#include "Zel.System.Initialization.h"
#include "Zel.Controls.h"
#include "Zel.UI.ImageTools.h"
#include "Zel.UI.Scaling.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QBuffer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Whether the first bytes of a value start a picture the program shows.
bool IsShownImage(const QByteArray& Bytes)
{
    // QBuffer wants a pointer to a non-const array; the copy shares its bytes with the original,
    // so no second block is allocated.
    QByteArray head = Bytes;
    QBuffer buffer(&head);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    return SupportedImageFormats().contains(ImageTools()->GetImageFormat(buffer));
}

void RegisterCompareViewFactory()
{
    TViewFactory::RegisterViewFactoryClass<TKorvaneCompareViewFactory>("TKorvaneCompareViewFactory");
    TKorvaneCompareViewModel::ImageTest() = &IsShownImage;
}

const TUnitRegistration unitReg("Korvane.CompareViewFactory", uoRegistrations, &RegisterCompareViewFactory);

} // namespace

TClass TKorvaneCompareViewFactory::ViewModelClass()
{
    return &TKorvaneCompareViewModel::staticMetaObject;
}

void TKorvaneCompareViewFactory::BindViewModelToView(TViewModel* ViewModel, TViewModel* MainViewModel,
                                                     QObject* Container)
{
    auto* vm = static_cast<TKorvaneCompareViewModel*>(ViewModel);
    auto& props = PropertyBinding();
    auto& actions = ActionBinding();
    // The container may publish Caption or be a plain widget; the title goes to whichever property
    // its meta-object has, with windowTitle as the fallback.
    const bool hasCaption = Container->metaObject()->indexOfProperty("Caption") >= 0;
    props.Add(vm, u"Title"_s, Container, hasCaption ? u"Caption"_s : u"windowTitle"_s);
    auto* view = new TKorvaneCompareView(qobject_cast<QWidget*>(Container));
    PlaceView(view, Container);
    // Without a published list, both the list and its CurrentMetadata link are left out and the
    // rest is still bound.
    if (auto* list = qobject_cast<TMetadataList*>(PublishedObject(MainViewModel, "MetadataList"))) {
        vm->SetMetadataList(list);
        props.Add(list, u"CurrentMetadata"_s, vm, u"CurrentMetadata"_s);
    }
    // The lists before their selections, ValueColumns before ValueColumn,
    // CheckDepths before CheckDepth: every binding copies when it is added.
    props.Add(vm, u"Databases"_s, view, u"Databases"_s);
    props.Add(vm, u"LeftObjects"_s, view, u"LeftObjects"_s);
    props.Add(vm, u"RightObjects"_s, view, u"RightObjects"_s);
    props.Add(vm, u"ObjectsDataSet"_s, view, u"ObjectsDataSet"_s);
    props.Add(vm, u"RowsDataSet"_s, view, u"RowsDataSet"_s);
    props.Add(vm, u"Detail"_s, view, u"Detail"_s);
    props.Add(vm, u"LeftDDL"_s, view, u"LeftDDL"_s);
    props.Add(vm, u"RightDDL"_s, view, u"RightDDL"_s);
    props.Add(vm, u"LeftRow"_s, view, u"LeftRow"_s);
    props.Add(vm, u"RightRow"_s, view, u"RightRow"_s);
    props.Add(vm, u"ValueColumns"_s, view, u"ValueColumns"_s);
    // Two-way properties are bound twice, the direction towards the view first: adding it copies
    // the view model's value into the view. Were the return link added first, the new view's value
    // would overwrite the view model's. The last argument of the return link names the event that
    // announces a change in the view.
    props.Add(vm, u"ValueColumn"_s, view, u"ValueColumn"_s);
    props.Add(view, u"ValueColumn"_s, vm, u"ValueColumn"_s, u"OnValueColumnChange"_s);
    props.Add(vm, u"ValueModes"_s, view, u"ValueModes"_s);
    props.Add(vm, u"ValueMode"_s, view, u"ValueMode"_s);
    props.Add(view, u"ValueMode"_s, vm, u"ValueMode"_s, u"OnValueModeChange"_s);
    props.Add(vm, u"LeftValue"_s, view, u"LeftValue"_s);
    props.Add(vm, u"RightValue"_s, view, u"RightValue"_s);
    props.Add(vm, u"LeftImage"_s, view, u"LeftImage"_s);
    props.Add(vm, u"RightImage"_s, view, u"RightImage"_s);
    props.Add(vm, u"ScriptText"_s, view, u"ScriptText"_s);
    // The view model can outlive the window, so the callback holds a guarded pointer; once the
    // view is gone, Script and Edited stay as the caller set them.
    vm->OnReadScript = [view = QPointer(view)](QString& Script, bool& Edited) {
        if (view)
            view->ReadScript(Script, Edited);
    };
    props.Add(vm, u"ScriptStale"_s, view, u"ScriptStale"_s);
    props.Add(vm, u"ScriptLog"_s, view, u"ScriptLog"_s);
    actions.Add(view, u"OnGenerate"_s, vm, u"GenerateScript"_s);
    actions.Add(view, u"OnExecute"_s, vm, u"ExecuteScript"_s);
    if (QObject* ui = UISettingsObject())
        props.Add(ui, u"EditorFont"_s, view, u"EditorFont"_s);
    props.Add(vm, u"Status"_s, view, u"Status"_s);
    props.Add(vm, u"CanCompare"_s, view, u"CanCompare"_s);
    props.Add(vm, u"CanScript"_s, view, u"CanScript"_s);
    props.Add(vm, u"HasResult"_s, view, u"HasResult"_s);
    // These select from the lists bound above, so they must stay below Databases, LeftObjects and
    // RightObjects.
    props.Add(vm, u"LeftAlias"_s, view, u"LeftAlias"_s);
    props.Add(vm, u"RightAlias"_s, view, u"RightAlias"_s);
    props.Add(vm, u"LeftObject"_s, view, u"LeftObject"_s);
    props.Add(vm, u"RightObject"_s, view, u"RightObject"_s);
    props.Add(view, u"LeftAlias"_s, vm, u"LeftAlias"_s, u"OnLeftAliasChange"_s);
    props.Add(view, u"RightAlias"_s, vm, u"RightAlias"_s, u"OnRightAliasChange"_s);
    props.Add(view, u"LeftObject"_s, vm, u"LeftObject"_s, u"OnLeftObjectChange"_s);
    props.Add(view, u"RightObject"_s, vm, u"RightObject"_s, u"OnRightObjectChange"_s);
    props.Add(vm, u"ShowAll"_s, view, u"ShowAll"_s);
    props.Add(view, u"ShowAll"_s, vm, u"ShowAll"_s, u"OnShowAllChange"_s);
    props.Add(vm, u"IncludeData"_s, view, u"IncludeData"_s);
    props.Add(view, u"IncludeData"_s, vm, u"IncludeData"_s, u"OnIncludeDataChange"_s);
    props.Add(vm, u"CheckDepths"_s, view, u"CheckDepths"_s);
    props.Add(vm, u"CheckDepth"_s, view, u"CheckDepth"_s);
    props.Add(view, u"CheckDepth"_s, vm, u"CheckDepth"_s, u"OnCheckDepthChange"_s);
    props.Add(vm, u"CanReport"_s, view, u"CanReport"_s);
    actions.Add(view, u"OnReport"_s, vm, u"WriteReport"_s);
    props.Add(vm, u"Running"_s, view, u"Running"_s);
    props.Add(vm, u"Interruptible"_s, view, u"Interruptible"_s);
    actions.Add(view, u"OnStop"_s, vm, u"StopOperation"_s);
    view->OnTakeProgress = [vm = QPointer(vm)](QString& Text, int& Done, int& Total) {
        if (vm)
            vm->TakeProgress(Text, Done, Total);
    };
    actions.Add(view, u"OnCompare"_s, vm, u"Compare"_s);
    actions.Add(view, u"OnSwap"_s, vm, u"Swap"_s);
    actions.Add(view, u"OnCompareData"_s, vm, u"CompareData"_s);
}

TCompareWindowSize CompareWindowSize(const QSize& Screen)
{
    // Integer arithmetic rounds down: a 1280 x 1024 screen gives 1152 x 921. Unscaled, the minimum
    // is then 1000 x 512 and the initial size 1152 x 921, because 1600 x 1000 would not fit. Both
    // sizes share the cap, so the minimum never exceeds the initial size.
    const int w = Screen.width() * 9 / 10, h = Screen.height() * 9 / 10;
    return {QSize(std::min(ScaleByDpi(1000), w), std::min(ScaleByDpi(512), h)),
            QSize(std::min(ScaleByDpi(1600), w), std::min(ScaleByDpi(1000), h))};
}

TViewForm* CreateCompareWindow(TViewModel* ViewModel)
{
    auto form = std::make_unique<TViewForm>();
    form->setObjectName(u"Compare"_s);
    form->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                         | Qt::WindowCloseButtonHint);
    // With no primary screen the sizes are worked out for an assumed 1280 x 1024.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const TCompareWindowSize size = CompareWindowSize(screen ? screen->geometry().size() : QSize(1280, 1024));
    form->setMinimumSize(size.Minimum);
    form->resize(size.Initial);
    // A form wider than the main form sticks out evenly: 1000 over 800 at left 100 gives 100 +
    // (-200) / 2 = 0.
    if (const QWidget* main = ApplicationMainForm(); main && main != form.get()) {
        const QRect area = main->frameGeometry();
        form->move(area.left() + (area.width() - form->width()) / 2, area.top() + (area.height() - form->height()) / 2);
    }
    form->PersistPlacementAs(u"Compare"_s);
    TViewFactory::InitializeView(ViewModel, form.get());
    // The view exists only after InitializeView has run, so the font link must follow it; it is
    // skipped if the view or the settings object is missing.
    if (auto* view = form->findChild<TKorvaneCompareView*>())
        if (QObject* ui = TKorvaneTabViewFactory::UISettingsObject())
            PropertyBinding().Add(ui, u"ApplicationFont"_s, view, u"Font"_s);
    return form.release();
}

void ShowCompareWindow(TViewModel* ViewModel)
{
    // Takes over the released form, so it is deleted when ShowModal returns or throws; the view
    // model is not deleted here.
    std::unique_ptr<TViewForm> form(CreateCompareWindow(ViewModel));
    form->ShowModal();
}
