/*
 * Keeps one process-wide list of function names in step with the live SQLite highlighters. A
 * highlighter subscribes and takes the names when constructed, and unsubscribes when destroyed. In
 * between, the list's change handler passes the list to each subscriber again through
 * SetFunctionNames.
 */
#include "Zel.SynHighlighterSQLite.h"

#include "Zel.System.Initialization.h"

namespace {

TFunctionList*& SharedList()
{
    static TFunctionList* list = nullptr;
    return list;
}

void Init()
{
    SharedList() = new TFunctionList();   // lives for the whole run
}

const TUnitRegistration unitReg("Zel.SynHighlighterSQLite", uoRegistrations, &Init);

} // namespace

TFunctionList::TFunctionList(QObject* parent) : TStringList(parent)
{
    SetOnChange([this] { Changed(); });
}

void TFunctionList::Subscribe(TZelSynSQLiteSyn* Highlighter)
{
    if (!FSubscribers.contains(Highlighter))
        FSubscribers.append(Highlighter);
}

void TFunctionList::Unsubscribe(TZelSynSQLiteSyn* Highlighter)
{
    FSubscribers.removeAll(Highlighter);
}

void TFunctionList::Changed()
{
    const QList<TZelSynSQLiteSyn*> subscribers = FSubscribers;   // a rebuild may add editors
    for (TZelSynSQLiteSyn* h : subscribers)
        h->SetFunctionNames(this);
}

TFunctionList* FunctionList()
{
    return SharedList();
}

TZelSynSQLiteSyn::TZelSynSQLiteSyn(QObject* parent) : TZelSynSQLSyn(parent)
{
    SetSQLDialect(sqlSQLite);
    // The list is null until Init has run; a highlighter built before that neither subscribes nor
    // gets extra names, and keeps just the SQLite dialect.
    if (TFunctionList* list = FunctionList()) {
        list->Subscribe(this);
        SetFunctionNames(list);
    }
}

TZelSynSQLiteSyn::~TZelSynSQLiteSyn()
{
    if (TFunctionList* list = FunctionList())
        list->Unsubscribe(this);
}

ZEL_REGISTER_CLASS(TFunctionList)
ZEL_REGISTER_CLASS(TZelSynSQLiteSyn)
