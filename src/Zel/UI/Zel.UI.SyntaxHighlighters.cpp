#include "Zel.UI.SyntaxHighlighters.h"

#include "Zel.System.Exceptions.h"
#include "Zel.System.JSON.Serialization.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Rtti.h"

using namespace Qt::StringLiterals;

namespace {

struct TDefaults
{
    std::function<void(TZelSyntaxHighlighterList*)> Reset;
    std::function<void(TZelSyntaxHighlighterList*)> AddMissing;
};

TDefaults& Defaults()
{
    static auto* defaults = new TDefaults();   // lives for the whole run
    return *defaults;
}

TZelSyntaxHighlighterList*& ProgramList()
{
    static TZelSyntaxHighlighterList* list = nullptr;
    return list;
}

void Init()
{
    ProgramList() = new TZelSyntaxHighlighterList();   // lives for the whole run
}

const TUnitRegistration unitReg("Zel.UI.SyntaxHighlighters", uoRegistrations, &Init);

} // namespace

TZelSyntaxHighlighterList::TZelSyntaxHighlighterList(QObject* parent) : TZelObjectList<QObject>(parent) {}

void TZelSyntaxHighlighterList::Assign(const TZelSyntaxHighlighterList* Source)
{
    if (!Source || Source == this)
        return;
    BeginUpdate();
    try {
        Clear();
        for (QObject* scheme : *Source)
            Add(CloneObject(scheme).release());
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

TJSONValue TZelSyntaxHighlighterList::ToJSON() const
{
    TJSONValue v = TJSONValue::Object();
    v.Add(u"Type"_s, TJSONValue::String(ClassName(this)));
    TJSONValue items = TJSONValue::Array();
    for (QObject* scheme : *this)
        items.Append(ObjectToJSON(scheme));
    v.Add(u"Items"_s, std::move(items));
    return v;
}

void TZelSyntaxHighlighterList::FromJSON(const TJSONValue& Value)
{
    const TJSONValue* type = Value.Find(u"Type");
    if (!type || type->Text().compare(ClassName(this), Qt::CaseInsensitive) != 0)
        throw Exception(LoadResString(u"Class type mismatch in JSONToObject"_s));
    BeginUpdate();
    try {
        Clear();
        if (const TJSONValue* items = Value.Find(u"Items")) {
            if (!items->IsArray())
                throw EInvalidCast();
            for (qsizetype i = 0; i < items->Count(); ++i)
                Add(JSONToObject(items->At(i)).release());
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

TZelSyntaxHighlighterList* SyntaxHighlighters()
{
    return ProgramList();
}

void ResetDefaultHighlighters(TZelSyntaxHighlighterList* List)
{
    if (!List)
        return;
    if (Defaults().Reset)
        Defaults().Reset(List);
    else
        List->Clear();
}

void AddMissingDefaultHighlighters(TZelSyntaxHighlighterList* List)
{
    if (List && Defaults().AddMissing)
        Defaults().AddMissing(List);
}

void SetDefaultHighlighterRoutines(std::function<void(TZelSyntaxHighlighterList*)> reset,
                                   std::function<void(TZelSyntaxHighlighterList*)> addMissing)
{
    Defaults().Reset = std::move(reset);
    Defaults().AddMissing = std::move(addMissing);
}

ZEL_REGISTER_CLASS(TZelSyntaxHighlighterList, IJSONObjectSerializer)
