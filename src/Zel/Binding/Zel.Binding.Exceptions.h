#pragma once
// The error of the property and action bindings: a name that is not
// published, a wrong event type, a conversion no converter serves.

#include "Zel.System.Exceptions.h"

class EBindingException : public Exception
{
public:
    using Exception::Exception;
};
