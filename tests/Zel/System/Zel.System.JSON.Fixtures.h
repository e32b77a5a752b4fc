/*
 * Supplies the objects that the serializer tests write and read. Most properties are bound to
 * public fields with MEMBER, so a test sets a field directly while the serializer reaches it
 * through Qt's meta-object. The order of the properties matters, because the expected JSON is
 * compared as text. TJsonSample's constructor and TJsonSelfWriter's two JSON methods are only
 * declared here and need one definition in the test program.
 */
#pragma once
// Classes with one published property of every kind the serializer knows,
// for the serializer's tests.

#include "Zel.System.Collections.h"
#include "Zel.System.JSON.Serializer.h"
#include "Zel.System.NotifyProperty.h"

#include <QtCore/QObject>
#include <QtCore/QVariant>

namespace ZelJSONFixtures {
// Gives the enums a meta-object that holds their names, which the JSON uses instead of numbers.
Q_NAMESPACE
enum TShade { shLight, shDark };
Q_ENUM_NS(TShade)
enum TMark { mkBold = 1, mkItalic = 2, mkUnderline = 4 };
Q_DECLARE_FLAGS(TMarks, TMark)
Q_FLAG_NS(TMarks)
} // namespace ZelJSONFixtures
Q_DECLARE_OPERATORS_FOR_FLAGS(ZelJSONFixtures::TMarks)
using ZelJSONFixtures::TShade;
using ZelJSONFixtures::TMarks;
using enum ZelJSONFixtures::TShade;
using enum ZelJSONFixtures::TMark;

class TJsonLeaf : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Name MEMBER FName)
    Q_PROPERTY(int Size MEMBER FSize)

public:
    // Invokable, so that the meta-object can create an instance without knowing the type at
    // compile time.
    Q_INVOKABLE explicit TJsonLeaf(QObject* parent = nullptr) : QObject(parent) {}
    QString FName;
    int FSize = 0;
};

class TJsonSample : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Count MEMBER FCount)
    Q_PROPERTY(qint64 Big MEMBER FBig)
    Q_PROPERTY(double Ratio MEMBER FRatio)
    Q_PROPERTY(QString Text MEMBER FText)
    Q_PROPERTY(QChar Letter MEMBER FLetter)
    Q_PROPERTY(bool Flag MEMBER FFlag)
    Q_PROPERTY(ZelJSONFixtures::TShade Shade MEMBER FShade)
    Q_PROPERTY(ZelJSONFixtures::TMarks Marks MEMBER FMarks)
    Q_PROPERTY(TJsonLeaf* Leaf READ Leaf)
    Q_PROPERTY(int ReadOnly READ ReadOnly)

public:
    Q_INVOKABLE explicit TJsonSample(QObject* parent = nullptr);
    // The property has no setter. Reading JSON fills the object already there, so the pointer must
    // not be null.
    TJsonLeaf* Leaf() const { return FLeaf; }
    int ReadOnly() const { return 7; }

    int FCount = 0;
    qint64 FBig = 0;
    double FRatio = 0;
    QString FText;
    QChar FLetter = u'x';
    bool FFlag = false;
    TShade FShade = shLight;
    TMarks FMarks;
    TJsonLeaf* FLeaf;
};

// An unsupported kind: QVariant.
class TJsonVariantHolder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Before MEMBER FBefore)
    Q_PROPERTY(QVariant Anything MEMBER FAnything)

public:
    Q_INVOKABLE explicit TJsonVariantHolder(QObject* parent = nullptr) : QObject(parent) {}
    // Declared ahead of the unsupported property and so already set when that one fails.
    int FBefore = 0;
    QVariant FAnything;
};

// Holds an object whose writing fails.
class TJsonOuter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(TJsonVariantHolder* Broken READ Broken)
    Q_PROPERTY(int After MEMBER FAfter)

public:
    Q_INVOKABLE explicit TJsonOuter(QObject* parent = nullptr)
        : QObject(parent), FBroken(new TJsonVariantHolder(this)) {}
    TJsonVariantHolder* Broken() const { return FBroken; }
    TJsonVariantHolder* FBroken;
    // Comes after the failing property and shows that writing continues past it.
    int FAfter = 0;
};

class TJsonLeafList : public TZelObjectList<TJsonLeaf>
{
    Q_OBJECT
    Q_PROPERTY(QString Caption MEMBER FCaption)

public:
    Q_INVOKABLE explicit TJsonLeafList(QObject* parent = nullptr) : TZelObjectList<TJsonLeaf>(parent) {}
    QString FCaption;
};

// Writes itself as {"Digits": "..."}.
class TJsonSelfWriter : public QObject, public IJSONObjectSerializer
{
    Q_OBJECT
    Q_PROPERTY(int Ignored MEMBER FIgnored)

public:
    Q_INVOKABLE explicit TJsonSelfWriter(QObject* parent = nullptr) : QObject(parent) {}
    TJSONValue ToJSON() const override;
    void FromJSON(const TJSONValue& Value) override;
    QString FDigits;
    // Stays out of the JSON, since ToJSON and FromJSON deal with FDigits alone.
    int FIgnored = 0;
};
