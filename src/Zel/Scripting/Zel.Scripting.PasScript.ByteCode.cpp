/*
 * Builds script values and gives native routines checked access to their arguments. The accessors
 * of TPsCall go through Arg for the range check, and those for references, objects and fields test
 * the tag before casting the heap pointer. For objects and fields nil comes back as nullptr, while
 * a wrong kind or a vanished host object raises. PsObjectValue and PsFieldValue make the
 * references that are read there.
 */
#include "Zel.Scripting.PasScript.ByteCode.h"

#include "Zel.Data.DB.h"
#include "Zel.System.Exceptions.h"

using namespace Qt::StringLiterals;

TPsValue TPsValue::Str(const QString& s)
{
    // An empty text allocates nothing; AsString maps the null pointer back to an empty text.
    if (s.isEmpty())
        return Heap(TPsTag::Str, nullptr);
    return Heap(TPsTag::Str, new TPsString(s));
}

const QString& TPsValue::AsString() const
{
    static const QString empty;
    if (Tag != TPsTag::Str || !H)
        return empty;
    return static_cast<const TPsString*>(H)->S;
}

const TPsValue& TPsCall::Arg(int i) const
{
    if (i < 0 || i >= Count)
        throw ERangeError();
    return Args[i];
}

TPsValue& TPsCall::Var(int i) const
{
    const TPsValue& v = Arg(i);
    if (v.Tag != TPsTag::Ref || !v.H)
        throw Exception(u"Variable required"_s);
    return *static_cast<TPsRef*>(v.H)->Slot;
}

QObject* TPsCall::Object(int i) const
{
    const TPsValue& v = Arg(i);
    if (v.Tag != TPsTag::Obj || !v.H)
        return nullptr;
    auto* o = static_cast<TPsObject*>(v.H);
    if (o->Class && o->Class->IsField)
        throw EInvalidCast();
    // Object is a QPointer, which Qt clears when the object is destroyed, so null here means
    // freed, not nil.
    if (!o->Object)
        throw Exception(u"Access to a freed object"_s);
    return o->Object.data();
}

TField* TPsCall::FieldArg(int i) const
{
    const TPsValue& v = Arg(i);
    if (v.Tag != TPsTag::Obj || !v.H)
        return nullptr;
    auto* o = static_cast<TPsObject*>(v.H);
    if (!o->Class || !o->Class->IsField)
        throw EInvalidCast();
    // The field is looked up again: its data set may have closed or gone.
    TDataSet* dataSet = o->FieldDataSet.data();
    TField* field = dataSet ? dataSet->FindField(o->FieldName) : nullptr;
    if (!field)
        throw Exception(u"Access to a freed object"_s);
    return field;
}

TPsValue PsObjectValue(QObject* object, const TPsClass* cls)
{
    if (!object)
        return TPsValue::Nil();
    auto* o = new TPsObject;
    o->Object = object;
    o->Address = object;
    o->Class = cls;
    return TPsValue::Heap(TPsTag::Obj, o);
}

TPsValue PsFieldValue(TField* field, const TPsClass* cls)
{
    if (!field)
        return TPsValue::Nil();
    auto* o = new TPsObject;
    o->FieldDataSet = field->DataSet();
    o->FieldName = field->FieldName();
    // FieldArg does not follow this pointer; it finds the field again by set and name.
    o->Field = field;
    o->Class = cls;
    return TPsValue::Heap(TPsTag::Obj, o);
}
