#pragma once
// Text lists: list to list by text, list to a text property and back. The
// text of a list is its lines joined by CR LF; a missing list on either side
// writes nothing.

#include "Zel.Binding.Converters.h"

class TPropertyConverterStrings : public TPropertyConverter
{
public:
    static bool Handles(const QMetaProperty& SourceProperty, const QMetaProperty& TargetProperty);
    // Lists whose texts differ only by trailing blanks and line breaks are
    // left alone.
    static void UpdateProperty(QObject* Source, const QMetaProperty& SourceProperty, QObject* Target,
                               const QMetaProperty& TargetProperty);
};

class TPropertyConverterStringsToString : public TPropertyConverter
{
public:
    static bool Handles(const QMetaProperty& SourceProperty, const QMetaProperty& TargetProperty);
    static void UpdateProperty(QObject* Source, const QMetaProperty& SourceProperty, QObject* Target,
                               const QMetaProperty& TargetProperty);
};

class TPropertyConverterStringToStrings : public TPropertyConverter
{
public:
    static bool Handles(const QMetaProperty& SourceProperty, const QMetaProperty& TargetProperty);
    // The text is split at CR LF, LF or CR; a final break makes no empty line.
    static void UpdateProperty(QObject* Source, const QMetaProperty& SourceProperty, QObject* Target,
                               const QMetaProperty& TargetProperty);
};
