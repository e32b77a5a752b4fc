#pragma once
// The Design tab's view model: owns the table, view and virtual-table
// designers, passes the object to design to all three, shows only the one
// whose class fits, and condenses their state into the tab's title and one
// modified flag (the main view model's DesignModified). A new object of a
// kind is designed by setting SourceObject to none and then SourceClass;
// setting SourceObject always resets SourceClass to the object's class.
// Main thread; made by the main view model among its tab view models.

#include "Korvane.TableDesignViewModel.h"
#include "Korvane.ViewDesignViewModel.h"
#include "Korvane.VirtualTableDesignViewModel.h"
#include "Zel.UI.ViewModel.h"

#include <QtCore/QPointer>

class TKorvaneDesignViewModel : public TViewModel
{
    Q_OBJECT
    Q_PROPERTY(TKorvaneTableDesignViewModel* TableDesignViewModel READ TableDesignViewModel)
    Q_PROPERTY(TKorvaneViewDesignViewModel* ViewDesignViewModel READ ViewDesignViewModel)
    Q_PROPERTY(TKorvaneVirtualTableDesignViewModel* VirtualTableDesignViewModel READ VirtualTableDesignViewModel)
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(QObject* SourceObject READ SourceObject WRITE SetSourceObject)
    Q_PROPERTY(bool Modified READ Modified WRITE SetModified)

public:
    Q_INVOKABLE explicit TKorvaneDesignViewModel(QObject* parent = nullptr);
    ~TKorvaneDesignViewModel() override;

    TKorvaneTableDesignViewModel* TableDesignViewModel() const { return FTable; }
    TKorvaneViewDesignViewModel* ViewDesignViewModel() const { return FView; }
    TKorvaneVirtualTableDesignViewModel* VirtualTableDesignViewModel() const { return FVirtualTable; }

    // The tab's own caption, apart from the base's Title.
    const QString& Title() const { return FTitle; }
    void SetTitle(const QString& Value);
    QObject* SourceObject() const { return FSourceObject; }
    void SetSourceObject(QObject* Value);
    // Chooses the visible designer; none for a class no designer edits.
    TClass SourceClass() const { return FSourceClass; }
    void SetSourceClass(TClass Value);
    bool Modified() const { return FModified; }
    void SetModified(bool Value);

    // ResetTab of the visible designer, if any.
    Q_INVOKABLE void ResetTab();
    Q_INVOKABLE void RefreshChangeScript();

private:
    QList<TKorvaneBaseDesignViewModel*> Designers() const;
    void DesignerChanged(QObject* Sender, const QString& PropertyName);
    void UpdateTitle();

    TKorvaneTableDesignViewModel* FTable = nullptr;
    TKorvaneViewDesignViewModel* FView = nullptr;
    TKorvaneVirtualTableDesignViewModel* FVirtualTable = nullptr;
    QString FTitle;
    QPointer<QObject> FSourceObject;
    TClass FSourceClass = nullptr;
    bool FModified = false;
};
