#pragma once
// The Pascal host's own library, declared to every compile before the
// program's: the system routines (Copy, Pos, IntToStr, ...), the class
// Exception and the standard classes the script library builds on: TObject,
// TComponent, TStrings and TStringList, TDataSet and TField, TApplication.
// Objects a script makes join its run, which frees those left at its end.

#include "Zel.Scripting.PasScript.ByteCode.h"
#include "Zel.System.Exceptions.h"

#include <QtCore/QObject>
#include <QtCore/QStringList>

class TPsCompiler;
struct TPsClassDecl;

void PsDeclareSystem(TPsCompiler& Compiler);

// The object behind a script's TStringList.
class TPsStringList : public QObject
{
    Q_OBJECT

public:
    QStringList Items;
};

// The object behind a script's TComponent made by TComponent.Create.
class TPsComponent : public QObject
{
    Q_OBJECT
};

// Self of a method call, of class T; nil and other classes raise.
template <class T>
T* PsSelf(const TPsCall& Call);
QObject* PsSelfObject(const TPsCall& Call);

// Creates an object by its class's factory for a constructor called with
// the class number in argument 0, gives it to the run and returns it.
void PsConstruct(TPsCall& Call);

template <class T>
T* PsSelf(const TPsCall& Call)
{
    auto* object = qobject_cast<T*>(PsSelfObject(Call));
    if (!object)
        throw EInvalidCast();
    return object;
}
