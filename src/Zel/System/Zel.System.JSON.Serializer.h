#pragma once
// An object that writes and reads its own JSON content; the serializer then
// writes no "Items" and no published properties for it.

#include "Zel.System.Interfaces.h"
#include "Zel.System.JSON.h"

class IJSONObjectSerializer : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{B7141623-5B07-4650-BF58-342F1C68D6AC}")
    // The object's "Value".
    virtual TJSONValue ToJSON() const = 0;
    // Fills the object from its "Value" object.
    virtual void FromJSON(const TJSONValue& Value) = 0;
};
