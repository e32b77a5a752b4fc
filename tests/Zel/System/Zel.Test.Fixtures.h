#pragma once
// A small model hierarchy with published properties of every kind the object
// tools handle, shared by the tests of the object framework.

#include "Zel.System.Classes.h"
#include "Zel.System.Collections.h"
#include "Zel.System.NotifyProperty.h"

#include <QtCore/QFlags>
#include <QtCore/QObject>
#include <QtCore/QString>

namespace ZelTestFixtureEnums {
Q_NAMESPACE
enum TFixtureColour { fcRed, fcGreen, fcBlue };
Q_ENUM_NS(TFixtureColour)
enum TFixtureStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4 };
Q_DECLARE_FLAGS(TFixtureStyles, TFixtureStyle)
Q_FLAG_NS(TFixtureStyles)
} // namespace ZelTestFixtureEnums
Q_DECLARE_OPERATORS_FOR_FLAGS(ZelTestFixtureEnums::TFixtureStyles)

using ZelTestFixtureEnums::TFixtureColour;
using ZelTestFixtureEnums::TFixtureStyle;
using ZelTestFixtureEnums::TFixtureStyles;
using enum ZelTestFixtureEnums::TFixtureColour;
using enum ZelTestFixtureEnums::TFixtureStyle;

// A list item: two published values.
class TFixtureItem : public TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(int Size READ Size WRITE SetSize)

public:
    explicit TFixtureItem(QObject* parent = nullptr) : TNotifyPropertyChanged(parent) {}
    TFixtureItem(const QString& name, int size) : FName(name), FSize(size) {}

    QString Name() const { return FName; }
    void SetName(const QString& value);
    int Size() const { return FSize; }
    void SetSize(int value);

private:
    QString FName;
    int FSize = 0;
};

class TFixtureItems : public TZelObjectList<TFixtureItem>
{
    Q_OBJECT

public:
    explicit TFixtureItems(QObject* parent = nullptr) : TZelObjectList<TFixtureItem>(parent) {}
};

// The base model: simple values and one read-only property.
class TFixtureBase : public TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(int Count READ Count WRITE SetCount)
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(int Serial READ Serial)

public:
    explicit TFixtureBase(QObject* parent = nullptr) : TNotifyPropertyChanged(parent) {}

    int Count() const { return FCount; }
    void SetCount(int value);
    QString Title() const { return FTitle; }
    void SetTitle(const QString& value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    // Read-only: never copied, never makes two objects differ.
    int Serial() const { return FSerial; }
    void SetSerialForTest(int value) { FSerial = value; }

private:
    int FCount = 0;
    QString FTitle;
    bool FEnabled = false;
    int FSerial = 0;
};

// The full model: enumeration, set, float, an owned object, a plain
// reference, an owned list and an owned text list.
class TFixtureModel : public TFixtureBase
{
    Q_OBJECT
    Q_PROPERTY(ZelTestFixtureEnums::TFixtureColour Colour READ Colour WRITE SetColour)
    Q_PROPERTY(ZelTestFixtureEnums::TFixtureStyles Styles READ Styles WRITE SetStyles)
    Q_PROPERTY(double Ratio READ Ratio WRITE SetRatio)
    Q_PROPERTY(TFixtureItem* Child READ Child WRITE SetChild)
    Q_PROPERTY(TFixtureItem* Link READ Link WRITE SetLink)
    Q_PROPERTY(TFixtureItems* Items READ Items WRITE SetItems)
    Q_PROPERTY(TStringList* Lines READ Lines WRITE SetLines)

public:
    explicit TFixtureModel(QObject* parent = nullptr);

    TFixtureColour Colour() const { return FColour; }
    void SetColour(TFixtureColour value);
    TFixtureStyles Styles() const { return FStyles; }
    void SetStyles(TFixtureStyles value);
    double Ratio() const { return FRatio; }
    void SetRatio(double value);
    // Owned: the setter copies the content of the given object.
    TFixtureItem* Child() const { return FChild; }
    void SetChild(TFixtureItem* value);
    // Not owned: the setter keeps the reference.
    TFixtureItem* Link() const { return FLink; }
    void SetLink(TFixtureItem* value);
    TFixtureItems* Items() const { return FItems; }
    void SetItems(TFixtureItems* value);
    TStringList* Lines() const { return FLines; }
    void SetLines(TStringList* value);

private:
    TFixtureColour FColour = fcRed;
    TFixtureStyles FStyles;
    double FRatio = 0;
    TFixtureItem* FChild;     // child QObject
    TFixtureItem* FLink = nullptr;
    TFixtureItems* FItems;    // child QObject
    TStringList* FLines;      // child QObject
};

class TFixtureDerived : public TFixtureModel
{
    Q_OBJECT
    Q_PROPERTY(QString Extra READ Extra WRITE SetExtra)

public:
    explicit TFixtureDerived(QObject* parent = nullptr) : TFixtureModel(parent) {}
    QString Extra() const { return FExtra; }
    void SetExtra(const QString& value) { FExtra = value; }

private:
    QString FExtra;
};

// A sibling class with the base's properties only.
class TFixtureOther : public TFixtureBase
{
    Q_OBJECT

public:
    explicit TFixtureOther(QObject* parent = nullptr) : TFixtureBase(parent) {}
};

// A value type without equality: the object tools cannot compare or copy it.
struct TFixtureBlob
{
    int X = 0;
};
Q_DECLARE_METATYPE(TFixtureBlob)

class TFixtureUnsupported : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Before READ Before WRITE SetBefore)
    Q_PROPERTY(TFixtureBlob Blob READ Blob WRITE SetBlob)
    Q_PROPERTY(int After READ After WRITE SetAfter)

public:
    explicit TFixtureUnsupported(QObject* parent = nullptr) : QObject(parent) {}
    int Before() const { return FBefore; }
    void SetBefore(int v) { FBefore = v; }
    TFixtureBlob Blob() const { return FBlob; }
    void SetBlob(const TFixtureBlob& v) { FBlob = v; }
    int After() const { return FAfter; }
    void SetAfter(int v) { FAfter = v; }

private:
    int FBefore = 0;
    TFixtureBlob FBlob;
    int FAfter = 0;
};

// An identifier text: its own type, so a comparer can be registered for it.
struct TFixtureName
{
    QString Text;
    friend bool operator==(const TFixtureName& a, const TFixtureName& b) { return a.Text == b.Text; }
};
Q_DECLARE_METATYPE(TFixtureName)

class TFixtureNamed : public QObject
{
    Q_OBJECT
    Q_PROPERTY(TFixtureName Name READ Name WRITE SetName)

public:
    explicit TFixtureNamed(QObject* parent = nullptr) : QObject(parent) {}
    TFixtureName Name() const { return FName; }
    void SetName(const TFixtureName& v) { FName = v; }

private:
    TFixtureName FName;
};
