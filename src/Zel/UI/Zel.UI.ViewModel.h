#pragma once
// The base of every view model: the state and commands of a window or tab,
// with no widget, and the owning list of view models with one selected item.
// A view model's view comes from the view-factory registry
// (Zel.UI.ViewFactory) and is wired to it only through the property and
// action bindings. Main thread; owned like every model object.
//
// Class answers: a class declares Q_CLASSINFO("IsMainViewModel", "true") or
// Q_CLASSINFO("IsSplashScreen", "true"); descendants inherit the answer.

#include "Zel.System.Collections.h"
#include "Zel.System.NotifyProperty.h"

#include <QtCore/QPointer>

#include <memory>

class TViewModel : public TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(bool Selected READ Selected WRITE SetSelected)

public:
    explicit TViewModel(QObject* parent = nullptr);

    const QString& Title() const { return FTitle; }
    void SetTitle(const QString& Value);
    bool Selected() const { return FSelected; }
    // Descendants override it to react to their selection.
    virtual void SetSelected(bool Value);

    // The object hosting the view; set by TViewFactory::InitializeView, not owned.
    QObject* ViewContainer() const { return FViewContainer; }
    void SetViewContainer(QObject* Value) { FViewContainer = Value; }

    static bool IsSplashScreen(TClass Cls);
    static bool IsMainViewModel(TClass Cls);

private:
    QString FTitle;
    bool FSelected = false;
    QPointer<QObject> FViewContainer;
};

// Owns its view models. Selecting one (through the list or through the
// item's own Selected) deselects the others; the list notifies "Selected"
// once, with itself as sender, through the notifier it owns. A departed
// item never stays selected.
class TViewModelList : public TZelObjectList<TViewModel>, public INotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(TViewModel* Selected READ Selected WRITE SetSelected)

public:
    explicit TViewModelList(QObject* parent = nullptr);
    // The notifier goes before the items.
    ~TViewModelList() override;

    TViewModel* Selected() const { return FSelected; }
    void SetSelected(TViewModel* Value);
    // The first item whose Selected is true, or nullptr.
    TViewModel* FindSelected() const;

    using TZelObjectListBase::AddObserver;
    using TZelObjectListBase::RemoveObserver;
    // INotifyPropertyChanged, handed to the notifier
    void NotifyPropertyChanged(QObject* Sender, const QString& PropertyName) override;
    void AddObserver(const TPropertyChangedEvent& Handler) override;
    void RemoveObserver(const TPropertyChangedEvent& Handler) override;

protected:
    void CollectionChanged(QObject* Item, TZelCollectionNotification Action) override;
    void ItemPropertyChanged(QObject* Sender, const QString& PropertyName) override;

private:
    TViewModel* FindSelectedExcept(const QObject* Leaving) const;

    std::unique_ptr<TNotifyPropertyChanged> FNotifier;
    TViewModel* FSelected = nullptr;
};
