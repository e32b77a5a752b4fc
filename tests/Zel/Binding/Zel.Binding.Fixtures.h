/*
 * Supplies the objects that the binding tests connect. TBindModel announces its changes through
 * SetPropertyValue or its list's handler, whereas TBindControl stores values silently and has
 * event members that a test fires. TActionTarget offers invokable methods, some fitting an event
 * and some not, and writes the calls to Clicked, CloseQuery, Close and Sql into a list the test
 * owns. Writes in the first two counts setter calls, whether or not the value changed.
 */
#pragma once
// Bound objects of the binding tests: an observable model and a control-like
// object whose changes arrive through a hooked change event.

#include "Zel.System.Classes.h"
#include "Zel.System.Exceptions.h"
#include "Zel.Binding.ActionHandlers.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.System.NotifyProperty.h"

#include <QtCore/QObject>
#include <QtCore/QStringList>

class TBindModel : public TNotifyPropertyChanged
{
    Q_OBJECT
public:
    enum TMode { mdFirst, mdSecond, mdThird };
    // Q_ENUM and Q_FLAG put the names and values into the meta-object, where a conversion by name
    // or a range check can find them.
    Q_ENUM(TMode)
    enum TOption { opA = 1, opB = 2, opC = 4 };
    Q_DECLARE_FLAGS(TOptions, TOption)
    Q_FLAG(TOptions)

private:
    Q_PROPERTY(int Count READ Count WRITE SetCount)
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(bool Flag READ Flag WRITE SetFlag)
    Q_PROPERTY(TMode Mode READ Mode WRITE SetMode)
    Q_PROPERTY(TOptions Options READ Options WRITE SetOptions)
    Q_PROPERTY(TStringList* Lines READ Lines WRITE SetLines)
    Q_PROPERTY(QObject* Ref READ Ref WRITE SetRef)
    Q_PROPERTY(double Ratio READ Ratio WRITE SetRatio)

public:
    Q_INVOKABLE explicit TBindModel(QObject* parent = nullptr);

    int Count() const { return FCount; }
    // The count rises before SetPropertyValue sees the value, so setting an equal value is counted
    // too.
    void SetCount(int v) { ++Writes; SetPropertyValue(FCount, v, QStringLiteral("Count")); }
    QString Text() const { return FText; }
    void SetText(const QString& v) { ++Writes; SetPropertyValue(FText, v, QStringLiteral("Text")); }
    bool Flag() const { return FFlag; }
    void SetFlag(bool v) { ++Writes; SetPropertyValue(FFlag, v, QStringLiteral("Flag")); }
    TMode Mode() const { return FMode; }
    void SetMode(TMode v) { ++Writes; SetPropertyValue(FMode, v, QStringLiteral("Mode")); }
    TOptions Options() const { return FOptions; }
    void SetOptions(TOptions v) { ++Writes; SetPropertyValue(FOptions, v, QStringLiteral("Options")); }
    TStringList* Lines() const { return FLines; }
    void SetLines(TStringList* v);
    // A reference, kept as given.
    QObject* Ref() const { return FRef; }
    void SetRef(QObject* v) { ++Writes; SetPropertyValue(FRef, v, QStringLiteral("Ref")); }
    double Ratio() const { return FRatio; }
    void SetRatio(double v) { ++Writes; SetPropertyValue(FRatio, v, QStringLiteral("Ratio")); }

    int Writes = 0;

private:
    int FCount = 0;
    QString FText;
    bool FFlag = false;
    TMode FMode = mdFirst;
    TOptions FOptions;
    // Created with the model as parent and not replaced later: SetLines copies into it, so a
    // pointer from Lines() stays good as long as the model lives.
    TStringList* FLines;
    QObject* FRef = nullptr;
    double FRatio = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TBindModel::TOptions)

// The text of the error a call raises, "EBindingException: " before a
// binding error's; "no error" when it raises none.
QString BindingErrorText(const std::function<void()>& call);

// An event type no adapter serves.
using TCountEvent = TEvent<QObject*, int>;
// Registered as an event type, so Add finds OnCount and fails only for want of an adapter.
ZEL_EVENT_TYPE(TCountEvent)

// A control: plain setters, its own change events.
class TBindControl : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(int Value READ Value WRITE SetValue)
    Q_PROPERTY(QObject* Ref READ Ref WRITE SetRef)

public:
    Q_INVOKABLE explicit TBindControl(QObject* parent = nullptr) : QObject(parent) {}

    int Height() const { return FHeight; }
    // Nothing is announced here, so a binding can learn of a new value only from an event that is
    // fired separately.
    void SetHeight(int v) { ++Writes; FHeight = v; }
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& v) { ++Writes; FCaption = v; }
    int Value() const { return FValue; }
    void SetValue(int v) { ++Writes; FValue = v; }
    QObject* Ref() const { return FRef; }
    void SetRef(QObject* v) { ++Writes; FRef = v; }

    // Fires OnResize as a control does after its size changed.
    void Resize(int height)
    {
        // Sets the field directly, not through SetHeight, so a resize does not count in Writes.
        FHeight = height;
        if (OnResize)
            OnResize(this);
    }

    TNotifyEvent OnResize;
    TNotifyEvent OnChange;
    TNotifyEvent OnClick;
    TNotifyEvent OnDestroy;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;
    TCountEvent OnCount;
    TDBNotifyEvent OnClosure;   // a closure: not a TNotifyEvent
    int Writes = 0;

private:
    int FHeight = 0;
    QString FCaption;
    int FValue = 0;
    QObject* FRef = nullptr;
};

// A descendant inherits its ancestor's event table.
class TBindControlChild : public TBindControl
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TBindControlChild(QObject* parent = nullptr) : TBindControl(parent) {}
};

// The methods action bindings call; each call is recorded as "name:sender".
class TActionTarget : public QObject
{
    Q_OBJECT
public:
    explicit TActionTarget(QStringList* calls = nullptr, const QString& id = QString())
        : FCalls(calls), FId(id)
    {
    }

    Q_INVOKABLE void Clicked(QObject* Sender) { Record(QStringLiteral("Clicked"), Sender); if (OnCall) OnCall(); }
    Q_INVOKABLE void CloseQuery(QObject* Sender, bool& CanClose)
    {
        // Records the value that came in before overwriting it, which shows what an earlier target
        // left.
        Record(QStringLiteral("CloseQuery:") + (CanClose ? QStringLiteral("1") : QStringLiteral("0")), Sender);
        CanClose = AnswerCanClose;
    }
    Q_INVOKABLE void Close(QObject* Sender, TCloseAction& Action) { Record(QStringLiteral("Close"), Sender); Action = caFree; }
    Q_INVOKABLE void Sql(QObject* Sender, const QString& SQL) { Record(QStringLiteral("Sql:") + SQL, Sender); if (OnCall) OnCall(); }
    // These methods record nothing: Answer returns a value, TwoSenders and NoSender have
    // parameters that do not fit, and Counted matches TCountEvent.
    Q_INVOKABLE int Answer(QObject*) { return 1; }
    Q_INVOKABLE void Counted(QObject*, int) {}
    Q_INVOKABLE void TwoSenders(QObject*, QObject*) {}
    Q_INVOKABLE void NoSender() {}
    Q_INVOKABLE void Fails(QObject*) { throw Exception(QStringLiteral("target failed")); }

    // Runs inside Clicked and Sql after the call is recorded, so even a target that unbinds itself
    // shows up in the list.
    std::function<void()> OnCall;
    bool AnswerCanClose = true;

private:
    void Record(const QString& what, QObject* sender)
    {
        // An id of "1." and a sender named button give "1.Clicked:button". Without a list the
        // sender is not touched; with one it must not be null.
        if (FCalls)
            FCalls->append(FId + what + QStringLiteral(":") + sender->objectName());
    }
    // Belongs to the test and must outlive this object's last call.
    QStringList* FCalls;
    QString FId;
};
