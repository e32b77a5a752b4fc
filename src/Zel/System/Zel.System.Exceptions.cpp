/*
 * Keeps each message in two forms, the QString for the program and its UTF-8 bytes for what(), and
 * adds fixed, resource-loaded messages and named parameters on top.
 */
#include "Zel.System.Exceptions.h"

#include "Zel.System.ResourceStrings.h"

using namespace Qt::StringLiterals;

Exception::Exception(const QString& message)
    : FMessage(message), FWhat(message.toUtf8())
{
}

Exception::Exception(const QString& message, std::exception_ptr inner)
    : FMessage(message), FWhat(message.toUtf8()), FInner(std::move(inner))
{
}

void Exception::SetMessage(const QString& message)
{
    FMessage = message;
    // Both forms change together, or what() would still give the old text. A pointer obtained from
    // what() earlier must not be used after this.
    FWhat = message.toUtf8();
}

QString Exception::InnerMessage() const
{
    if (!FInner)
        return {};
    // An exception_ptr can only be examined by throwing it again, so the cause is rethrown and
    // caught here, and nothing leaves the method.
    try {
        std::rethrow_exception(FInner);
    } catch (const Exception& e) {
        // Comes before std::exception, its base class, which would otherwise catch this kind too.
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return {};
}

EAbstractError::EAbstractError() : Exception(LoadResString(u"Abstract Error"_s)) {}
ERangeError::ERangeError() : Exception(LoadResString(u"Range check error"_s)) {}

EIntOverflow::EIntOverflow() : Exception(LoadResString(u"Integer overflow"_s)) {}

EInvalidCast::EInvalidCast() : Exception(LoadResString(u"Invalid class typecast"_s)) {}

EVariantInvalidOpError::EVariantInvalidOpError() : Exception(LoadResString(u"Invalid variant operation"_s)) {}

EAssertionFailed::EAssertionFailed(const QString& text, const char* unitName)
    : Exception(text + u" ("_s + QString::fromUtf8(unitName) + u')')
{
}

// Index into both lists, which run in parallel: FValues[i] belongs to FNames[i].
qsizetype ECustomException::IndexOfParam(const QString& name) const
{
    for (qsizetype i = 0; i < FNames.size(); ++i)
        if (FNames.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void ECustomException::SetParam(const QString& name, const QString& value)
{
    const qsizetype i = IndexOfParam(name);
    if (i >= 0) {
        FValues[i] = value;
        return;
    }
    // Name and value are appended together to keep the two lists equally long.
    FNames.append(name);
    FValues.append(value);
}

QString ECustomException::GetParam(const QString& name) const
{
    const qsizetype i = IndexOfParam(name);
    return i >= 0 ? FValues.at(i) : QString();
}

void ECustomException::AddDataFields(QStringList& dataFields) const
{
    for (qsizetype i = 0; i < FNames.size(); ++i)
        dataFields.append(FNames.at(i) + u'=' + FValues.at(i));
}
