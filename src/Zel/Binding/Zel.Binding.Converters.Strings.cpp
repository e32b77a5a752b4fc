#include "Zel.Binding.Converters.Strings.h"

#include "Zel.System.Initialization.h"

using namespace Qt::StringLiterals;

namespace {

bool IsStringListProperty(const QMetaProperty& p)
{
    const TClass cls = DeclaredClass(p);
    return cls && InheritsFrom(cls, &TStringList::staticMetaObject);
}

TStringList* ListValue(const QObject* obj, const QMetaProperty& p)
{
    return qobject_cast<TStringList*>(GetObjectValue(obj, p));
}

QStringView WithoutTrailingControls(const QString& text)
{
    qsizetype n = text.size();
    while (n > 0 && text.at(n - 1).unicode() <= 32)
        --n;
    return QStringView(text).left(n);
}

QStringList SplitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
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
    if (WithoutTrailingControls(text) != WithoutTrailingControls(target->Text()))
        target->SetLines(SplitLines(text));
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
    if (target && target->Text() != text)
        target->SetLines(SplitLines(text));
}

namespace {

const TUnitRegistration unitReg("Zel.Binding.Converters.Strings", uoRegistrations + 4, [] {
    RegisterPropertyConverter(ZEL_PROPERTY_CONVERTER(TPropertyConverterStrings));
    RegisterPropertyConverter(ZEL_PROPERTY_CONVERTER(TPropertyConverterStringsToString));
    RegisterPropertyConverter(ZEL_PROPERTY_CONVERTER(TPropertyConverterStringToStrings));
});

} // namespace
