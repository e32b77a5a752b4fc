/*
 * Copies text between string lists and string properties in three pairings: list to list, list to
 * string and string to list. The declared property types choose the pairing, while the list
 * objects are fetched anew at each update. Text is compared before a write, and a target list gets
 * its new content through SetLines, so its object stays the same.
 */
#include "Zel.Binding.Converters.Strings.h"

#include "Zel.System.FileTools.h"
#include "Zel.System.Initialization.h"

using namespace Qt::StringLiterals;

namespace {

bool IsStringListProperty(const QMetaProperty& p)
{
    // The declared class decides, not the current object: a property declared as plain QObject* is
    // no list here even while it holds one.
    const TClass cls = DeclaredClass(p);
    return cls && InheritsFrom(cls, &TStringList::staticMetaObject);
}

TStringList* ListValue(const QObject* obj, const QMetaProperty& p)
{
    return qobject_cast<TStringList*>(GetObjectValue(obj, p));
}

// Cuts every trailing character with a code of 32 or less, so "a", "a " and "a" followed by CR LF
// give the same view. The view borrows the characters of text and may be used only while that
// string lives; a temporary argument lasts until the full comparison is done.
QStringView WithoutTrailingControls(const QString& text)
{
    qsizetype n = text.size();
    while (n > 0 && text.at(n - 1).unicode() <= 32)
        --n;
    return QStringView(text).left(n);
}

} // namespace

bool TPropertyConverterStrings::Handles(const QMetaProperty& SourceProperty, const QMetaProperty& TargetProperty)
{
    return IsStringListProperty(SourceProperty) && IsStringListProperty(TargetProperty);
}

void TPropertyConverterStrings::UpdateProperty(QObject* Source, const QMetaProperty& SourceProperty, QObject* Target,
                                               const QMetaProperty& TargetProperty)
{
    CheckTypes<TPropertyConverterStrings>(SourceProperty, TargetProperty);
    TStringList* source = ListValue(Source, SourceProperty);
    TStringList* target = ListValue(Target, TargetProperty);
    if (!source || !target || source == target)
        return;
    const QString text = source->Text();
    // The trimmed texts only decide whether to write; the lines written come from the full text.
    if (WithoutTrailingControls(text) != WithoutTrailingControls(target->Text()))
        target->SetLines(SplitTextLines(text));
}

bool TPropertyConverterStringsToString::Handles(const QMetaProperty& SourceProperty, const QMetaProperty& TargetProperty)
{
    return IsStringListProperty(SourceProperty) && BindKind(TargetProperty) == bkString;
}

void TPropertyConverterStringsToString::UpdateProperty(QObject* Source, const QMetaProperty& SourceProperty,
                                                       QObject* Target, const QMetaProperty& TargetProperty)
{
    CheckTypes<TPropertyConverterStringsToString>(SourceProperty, TargetProperty);
    const TStringList* source = ListValue(Source, SourceProperty);
    if (!source)
        return;
    const QString text = source->Text();   // the lines joined: no final CR LF
    if (TargetProperty.read(Target).toString() != text)
        TargetProperty.write(Target, text);
}

bool TPropertyConverterStringToStrings::Handles(const QMetaProperty& SourceProperty, const QMetaProperty& TargetProperty)
{
    return BindKind(SourceProperty) == bkString && IsStringListProperty(TargetProperty);
}

void TPropertyConverterStringToStrings::UpdateProperty(QObject* Source, const QMetaProperty& SourceProperty,
                                                       QObject* Target, const QMetaProperty& TargetProperty)
{
    CheckTypes<TPropertyConverterStringToStrings>(SourceProperty, TargetProperty);
    const QString text = SourceProperty.read(Source).toString();
    TStringList* target = ListValue(Target, TargetProperty);
    // Here the comparison is exact, so "a " does replace "a", unlike in the list-to-list copy.
    if (target && target->Text() != text)
        target->SetLines(SplitTextLines(text));
}

namespace {

// A pair of list properties also satisfies the object converter, so this unit registers after it
// and is found first by the search from the newest entry. The three pairings exclude one another,
// so their own order does not matter.
const TUnitRegistration unitReg("Zel.Binding.Converters.Strings", uoRegistrations + 4, [] {
    RegisterPropertyConverter(ZEL_PROPERTY_CONVERTER(TPropertyConverterStrings));
    RegisterPropertyConverter(ZEL_PROPERTY_CONVERTER(TPropertyConverterStringsToString));
    RegisterPropertyConverter(ZEL_PROPERTY_CONVERTER(TPropertyConverterStringToStrings));
});

} // namespace
