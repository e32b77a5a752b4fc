#pragma once
// The SQL highlighter the program attaches: the SQLite dialect, plus the
// names of the process-wide function list (functions of loaded extensions,
// when something fills it) coloured as functions. Main thread.

#include "Zel.SynHighlighterSQL.h"

#include <QtCore/QList>

class TZelSynSQLiteSyn;

// The shared list of extra function names; it knows the SQLite highlighters
// alive (not owned) and hands each a copy whenever it changes outside an
// update bracket.
class TFunctionList : public TStringList
{
    Q_OBJECT

public:
    explicit TFunctionList(QObject* parent = nullptr);
    void Subscribe(TZelSynSQLiteSyn* Highlighter);
    void Unsubscribe(TZelSynSQLiteSyn* Highlighter);

private:
    void Changed();
    QList<TZelSynSQLiteSyn*> FSubscribers;
};

// Made when the unit initialises, starts empty; never freed.
TFunctionList* FunctionList();

class TZelSynSQLiteSyn : public TZelSynSQLSyn
{
    Q_OBJECT

public:
    Q_INVOKABLE explicit TZelSynSQLiteSyn(QObject* parent = nullptr);
    ~TZelSynSQLiteSyn() override;
};
