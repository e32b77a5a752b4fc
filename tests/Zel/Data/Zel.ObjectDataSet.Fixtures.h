/*
 * Declares small QObject classes whose published properties a dataset can discover through the
 * meta-object. The order of the properties is the order of the fields, and the member defaults of
 * TListItem are what an appended record shows, so the tests depend on both. TListItem owns a
 * TListItemNote, while TListItemViewModel supplies titles and visibility for the item's columns.
 */
#pragma once
// Item classes of the object dataset's and the list editor's tests: an item
// with one property of each kind the dataset maps (announcing its changes),
// its nested object, a class with the remaining types and one with a type
// the dataset cannot show.

#include "Zel.ObjectEditor.ViewModel.h"
#include "Zel.System.Collections.h"
#include "Zel.System.NotifyProperty.h"

#include <QtCore/QDateTime>
#include <QtCore/QSize>

namespace ZelObjectDataSetFixtures {
// Gives the namespace a meta-object, so that enumeration values can be turned into member names
// such as "shGreen" and back.
Q_NAMESPACE
enum TItemShade { shRed, shGreen, shBlue };
Q_ENUM_NS(TItemShade)
enum TItemFlavour { flSweet = 1, flSour = 2, flBitter = 4 };
// The members are single bits, so a set is their sum: flSweet | flSour is 3 and reads as
// "flSweet,flSour".
Q_DECLARE_FLAGS(TItemFlavours, TItemFlavour)
Q_FLAG_NS(TItemFlavours)
} // namespace ZelObjectDataSetFixtures
Q_DECLARE_OPERATORS_FOR_FLAGS(ZelObjectDataSetFixtures::TItemFlavours)
using ZelObjectDataSetFixtures::TItemFlavours;
using ZelObjectDataSetFixtures::TItemShade;

// A plain QObject without notices: changing Text or Level on an item's note is not announced,
// while TListItem::SetNote is.
class TListItemNote : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(int Level READ Level WRITE SetLevel)

public:
    // Q_INVOKABLE makes the constructor callable through the meta-object, which a class known only
    // at run time needs to be created.
    Q_INVOKABLE explicit TListItemNote(QObject* parent = nullptr) : QObject(parent) {}
    const QString& Text() const { return FText; }
    void SetText(const QString& v) { FText = v; }
    int Level() const { return FLevel; }
    void SetLevel(int v) { FLevel = v; }

private:
    QString FText;
    int FLevel = 0;
};

class TListItem : public TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(int Id READ Id WRITE SetId)
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
    Q_PROPERTY(ZelObjectDataSetFixtures::TItemShade Shade READ Shade WRITE SetShade)
    Q_PROPERTY(ZelObjectDataSetFixtures::TItemFlavours Flavours READ Flavours WRITE SetFlavours)
    Q_PROPERTY(QDateTime Stamp READ Stamp WRITE SetStamp)
    Q_PROPERTY(TListItemNote* Note READ Note WRITE SetNote)

public:
    Q_INVOKABLE explicit TListItem(QObject* parent = nullptr);

    int Id() const { return FId; }
    // This and the setters below hand the property's own name to SetPropertyValue, so observers
    // can tell what changed.
    void SetId(int v) { SetPropertyValue(FId, v, QStringLiteral("Id")); }
    bool Active() const { return FActive; }
    void SetActive(bool v) { SetPropertyValue(FActive, v, QStringLiteral("Active")); }
    TItemShade Shade() const { return FShade; }
    void SetShade(TItemShade v) { SetPropertyValue(FShade, v, QStringLiteral("Shade")); }
    TItemFlavours Flavours() const { return FFlavours; }
    void SetFlavours(TItemFlavours v) { SetPropertyValue(FFlavours, v, QStringLiteral("Flavours")); }
    const QDateTime& Stamp() const { return FStamp; }
    void SetStamp(const QDateTime& v) { SetPropertyValue(FStamp, v, QStringLiteral("Stamp")); }
    // The item owns its note; setting one copies its content.
    TListItemNote* Note() const { return FNote; }
    void SetNote(TListItemNote* v);

private:
    // These defaults differ from zero, false and the first enumeration member, so a new record
    // that shows them must have taken them from a constructed item; the append test expects 7,
    // shBlue and flSour.
    int FId = 7;
    bool FActive = true;
    TItemShade FShade = ZelObjectDataSetFixtures::shBlue;
    TItemFlavours FFlavours = ZelObjectDataSetFixtures::flSour;
    QDateTime FStamp;
    // Created in the constructor with the item as parent, so it is there for the item's whole life
    // and is deleted with it.
    TListItemNote* FNote;
};

class TListItems : public TZelObjectList<TListItem>
{
    Q_OBJECT

public:
    Q_INVOKABLE explicit TListItems(QObject* parent = nullptr) : TZelObjectList<TListItem>(parent) {}
};

class TOtherItems : public TZelObjectList<TListItem>
{
    Q_OBJECT

public:
    Q_INVOKABLE explicit TOtherItems(QObject* parent = nullptr) : TZelObjectList<TListItem>(parent) {}
};

// The remaining mapped types: text, a character, 64 bits, a double and a
// single-precision number (which gets no field).
class TMeasure : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(QChar Initial READ Initial WRITE SetInitial)
    Q_PROPERTY(qint64 Big READ Big WRITE SetBig)
    Q_PROPERTY(double Ratio READ Ratio WRITE SetRatio)
    Q_PROPERTY(float Rough READ Rough WRITE SetRough)
    Q_PROPERTY(int Fixed READ Fixed)

public:
    Q_INVOKABLE explicit TMeasure(QObject* parent = nullptr) : QObject(parent) {}
    const QString& Name() const { return FName; }
    void SetName(const QString& v) { FName = v; }
    QChar Initial() const { return FInitial; }
    void SetInitial(QChar v) { FInitial = v; }
    qint64 Big() const { return FBig; }
    void SetBig(qint64 v) { FBig = v; }
    double Ratio() const { return FRatio; }
    void SetRatio(double v) { FRatio = v; }
    float Rough() const { return FRough; }
    void SetRough(float v) { FRough = v; }
    // Without a WRITE function the property still gets a field, but posting skips it.
    int Fixed() const { return 42; }

private:
    QString FName;
    QChar FInitial = u'x';
    qint64 FBig = 0;
    double FRatio = 0;
    float FRough = 1.5f;
};

// A QSize has no matching field type, so opening a dataset on this class fails at Extent.
class TWithSize : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Id READ Id WRITE SetId)
    Q_PROPERTY(QSize Extent READ Extent WRITE SetExtent)

public:
    Q_INVOKABLE explicit TWithSize(QObject* parent = nullptr) : QObject(parent) {}
    int Id() const { return FId; }
    void SetId(int v) { FId = v; }
    QSize Extent() const { return FExtent; }
    void SetExtent(QSize v) { FExtent = v; }

private:
    int FId = 0;
    QSize FExtent;
};

// Titles "Number" for Id, hides Stamp.
class TListItemViewModel : public TObjectViewModel
{
    Q_OBJECT

public:
    Q_INVOKABLE TListItemViewModel();
    // Ties the view model to TListItem; being static, it can be asked without creating a view
    // model.
    static TClass SourceClassType() { return &TListItem::staticMetaObject; }
};
