#pragma once
// Commands as plain observable objects, independent of any widget: a view
// model fills a TZelActionList, the bars render the actions and follow their
// notices through the property binding. Enabling and visibility are written
// by the view model that owns the actions. Every live action is listed, so
// that switching the explain-commands flag (Zel.UI.Themes) renews every
// tooltip. Main thread.

#include "Zel.System.Collections.h"
#include "Zel.System.NotifyProperty.h"

class TZelAction : public TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
    Q_PROPERTY(QString Description READ Description WRITE SetDescription)
    Q_PROPERTY(QString ToolTip READ ToolTip)
    Q_PROPERTY(QString DefaultCaption READ DefaultCaption WRITE SetDefaultCaption)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(QString ImageName READ ImageName WRITE SetImageName)
    Q_PROPERTY(int Shortcut READ Shortcut WRITE SetShortcut)

public:
    Q_INVOKABLE explicit TZelAction(QObject* parent = nullptr);
    ~TZelAction() override;

    const QString& Name() const { return FName; }
    void SetName(const QString& Value);
    const QString& Caption() const { return FCaption; }
    // Notifies "Caption", then "ToolTip".
    void SetCaption(const QString& Value);
    const QString& Hint() const { return FHint; }
    void SetHint(const QString& Value);
    const QString& Description() const { return FDescription; }
    void SetDescription(const QString& Value);
    // Hint, else Caption; while commands are explained, then a CR LF (when
    // the text is not empty) and Description.
    QString ToolTip() const;
    const QString& DefaultCaption() const { return FDefaultCaption; }
    // Notifies "DefaultCaption", then sets Caption to the same text.
    void SetDefaultCaption(const QString& Value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value);
    const QString& ImageName() const { return FImageName; }
    void SetImageName(const QString& Value);
    // An event of the action's event table; the setter notifies "OnExecute".
    const TNotifyEvent& OnExecute() const { return FOnExecute; }
    void SetOnExecute(const TNotifyEvent& Value);
    // A Qt key combination (QKeyCombination::toCombined()); 0 is none.
    int Shortcut() const { return FShortcut; }
    void SetShortcut(int Value);

private:
    void SetText(QString& field, const QString& value, const QString& name);

    QString FName;
    bool FEnabled = true;
    QString FDefaultCaption;
    bool FVisible = true;
    TNotifyEvent FOnExecute;
    QString FImageName;
    int FShortcut = 0;
    QString FCaption;
    QString FHint;
    QString FDescription;
};

class TZelActionList : public TZelObjectList<TZelAction>
{
    Q_OBJECT

public:
    Q_INVOKABLE explicit TZelActionList(QObject* parent = nullptr);

    using TZelObjectList<TZelAction>::Add;
    // Sets Name, DefaultCaption (and so Caption), ImageName and Shortcut in
    // that order and appends the action.
    TZelAction* Add(const QString& Name, const QString& DefaultCaption, const QString& ImageName, int Shortcut = 0);
    TZelAction* Add(const QString& Name, const QString& DefaultCaption, const QString& ImageName,
                    const TNotifyEvent& OnExecute, int Shortcut = 0);
    // The first action of exactly that name (letter case counts), or nullptr.
    TZelAction* GetItemByName(const QString& Name) const;
};

// The number of live actions (each action counts from its constructor to its destructor).
qsizetype LiveActionCount();
