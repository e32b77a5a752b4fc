#pragma once
// TIdentString, the type of every identifier-valued published property, and
// its property comparer: two identifiers are the same when they name the
// same object under any identifier quoting, letter case counting. The unit
// registers the comparer, the text conversions and the type as a JSON text
// at unit initialisation.

#include "Zel.System.Rtti.h"

#include <QtCore/QMetaType>
#include <QtCore/QString>

// Its own C++ type (a typedef would share QString's meta-type), used as text.
struct TIdentString : QString
{
    using QString::QString;
    TIdentString() = default;
    TIdentString(const QString& text) : QString(text) {}
    TIdentString(QString&& text) : QString(std::move(text)) {}
};
Q_DECLARE_METATYPE(TIdentString)

class TIdentifierPropertyComparer : public TPropertyComparer
{
public:
    static QMetaType GetTypeInfo() { return QMetaType::fromType<TIdentString>(); }
    // SameObjectName(source text, target text, case-sensitive).
    static bool SameProperty(const QObject* Source, const QObject* Target, const QString& PropertyName);
};
