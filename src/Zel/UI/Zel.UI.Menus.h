#pragma once
// Menus as a flat list of observable items in declaration order; the tree is
// given by ParentName (empty: top level), a separator is an item of its own
// that starts a group with the next item. Items name their action by
// ActionName; the bars render them. Names compare without regard to letter
// case; a parent must be declared before its children. Main thread.

#include "Zel.System.Collections.h"
#include "Zel.System.NotifyProperty.h"

class TZelMenuItem : public TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(QString ParentName READ ParentName WRITE SetParentName)
    Q_PROPERTY(QString ActionName READ ActionName WRITE SetActionName)
    Q_PROPERTY(QString DefaultCaption READ DefaultCaption WRITE SetDefaultCaption)
    Q_PROPERTY(QString ImageName READ ImageName WRITE SetImageName)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(bool IsSeparator READ IsSeparator WRITE SetIsSeparator)
    Q_PROPERTY(bool IsSubItem READ IsSubItem WRITE SetIsSubItem)

public:
    Q_INVOKABLE explicit TZelMenuItem(QObject* parent = nullptr);

    const QString& Name() const { return FName; }
    void SetName(const QString& Value);
    const QString& ParentName() const { return FParentName; }
    void SetParentName(const QString& Value);
    const QString& ActionName() const { return FActionName; }
    void SetActionName(const QString& Value);
    const QString& DefaultCaption() const { return FDefaultCaption; }
    // Also sets Caption to the same text.
    void SetDefaultCaption(const QString& Value);
    const QString& ImageName() const { return FImageName; }
    void SetImageName(const QString& Value);
    const QString& Caption() const { return FCaption; }
    void SetCaption(const QString& Value);
    bool IsSeparator() const { return FIsSeparator; }
    void SetIsSeparator(bool Value);
    bool IsSubItem() const { return FIsSubItem; }
    void SetIsSubItem(bool Value);

private:
    QString FName;
    QString FParentName;
    QString FDefaultCaption;
    QString FActionName;
    QString FCaption;
    bool FIsSeparator = false;
    QString FImageName;
    bool FIsSubItem = false;
};

class TZelMenu : public TZelObjectList<TZelMenuItem>
{
    Q_OBJECT

public:
    Q_INVOKABLE explicit TZelMenu(QObject* parent = nullptr);

    using TZelObjectList<TZelMenuItem>::Add;
    // The adders raise EAssertionFailed (Zel.UI.Menus) for a parent not yet
    // declared, and append nothing then.
    TZelMenuItem* Add(const QString& Name, const QString& ParentName, const QString& ActionName,
                      const QString& DefaultCaption = QString(), const QString& ImageName = QString());
    TZelMenuItem* AddSeparator(const QString& ParentName = QString());
    // An item without action that opens the submenu of the items naming it.
    TZelMenuItem* AddSubItem(const QString& Name, const QString& ParentName, const QString& DefaultCaption,
                             const QString& ImageName = QString());

    int ChildCount(const QString& Name) const;
    TZelMenuItem* GetItemByName(const QString& Name) const;

private:
    void CheckParent(const QString& ParentName) const;
    TZelMenuItem* AddItem(const QString& Name, const QString& ParentName, const QString& ActionName,
                          const QString& DefaultCaption, const QString& ImageName, bool IsSeparator, bool IsSubItem);
};
