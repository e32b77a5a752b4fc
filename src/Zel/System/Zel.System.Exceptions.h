#pragma once
// The exception classes of the system. `Exception` is the general class
// (message text and the error that caused it); the platform-like kinds below
// it name the usual failures; `ECustomException` adds named text parameters
// and a fatal flag that the error dialog shows and handlers branch on.
// Exceptions are thrown by value and caught by const reference.

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <exception>

class Exception : public std::exception
{
public:
    explicit Exception(const QString& message);
    // The error raised while another was being handled: the cause is kept
    // as InnerException (std::current_exception() when called in a handler).
    Exception(const QString& message, std::exception_ptr inner);

    const QString& Message() const { return FMessage; }
    void SetMessage(const QString& message);
    std::exception_ptr InnerException() const { return FInner; }
    // The message of the inner error, when it is an Exception or a std::exception.
    QString InnerMessage() const;

    const char* what() const noexcept override { return FWhat.constData(); }

private:
    QString FMessage;
    QByteArray FWhat;
    std::exception_ptr FInner;
};

// A call of an operation that its class leaves abstract: "Abstract Error".
class EAbstractError : public Exception
{
public:
    EAbstractError();
    using Exception::Exception;
};

// A cast to a class or interface the object does not have: "Invalid class typecast".
class EInvalidCast : public Exception
{
public:
    EInvalidCast();
    using Exception::Exception;
};

// An index, count or capacity outside the valid range: "Range check error"
// unless a message says which.
class ERangeError : public Exception
{
public:
    ERangeError();
    using Exception::Exception;
};

// A whole number that does not fit 64 bits: "Integer overflow".
class EIntOverflow : public Exception
{
public:
    EIntOverflow();
    using Exception::Exception;
};

// A text that cannot be read as the value asked for.
class EConvertError : public Exception
{
public:
    using Exception::Exception;
};

// A variant operation on values that do not support it: "Invalid variant operation".
class EVariantInvalidOpError : public Exception
{
public:
    EVariantInvalidOpError();
    using Exception::Exception;
};

// A class looked up by a name that is not registered: "Class <name> not found".
class EClassNotFound : public Exception
{
public:
    using Exception::Exception;
};

// A broken invariant: the message names the unit, "<text> (<unit>)".
class EAssertionFailed : public Exception
{
public:
    EAssertionFailed(const QString& text, const char* unitName);
};

class ECustomException : public Exception
{
public:
    using Exception::Exception;

    bool IsFatal() const { return FIsFatal; }
    void SetIsFatal(bool value) { FIsFatal = value; }

    // Names compare without regard to letter case; an existing parameter
    // keeps its place and first spelling and takes the new value.
    void SetParam(const QString& name, const QString& value);
    // Empty when no parameter of that name was set.
    QString GetParam(const QString& name) const;
    // Appends one "name=value" line per parameter, in order of first setting.
    void AddDataFields(QStringList& dataFields) const;

    const QStringList& ParamNames() const { return FNames; }
    const QStringList& ParamValues() const { return FValues; }

private:
    qsizetype IndexOfParam(const QString& name) const;

    bool FIsFatal = false;
    QStringList FNames;
    QStringList FValues;
};
