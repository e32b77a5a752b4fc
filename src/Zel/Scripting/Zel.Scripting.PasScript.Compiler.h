#pragma once
// TPsCompiler: compiles the Pascal that scripts use into the byte code of
// Zel.Scripting.PasScript.ByteCode. The host declares its library first
// (types, constants, routines and classes, given as Pascal declaration
// texts bound to native routines), then Compile reads the script. The first
// error ends the compile; hints follow a successful one. Every message has
// the line and column (from 1) of its token. A compiler serves one compile;
// what it reads of the host's routine headers is shared by all of them.
// A host that declares the same library for every compile declares it once
// (DeclareLibrary) and makes each compiler from it: the compiler consults
// the library after its own symbols and starts its program from the
// library's natives, classes and globals, so the byte code is the same as
// when the texts are declared into it.

#include "Zel.Scripting.PasScript.ByteCode.h"

#include <QtCore/QHash>
#include <QtCore/QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

enum class TPsMessageKind { Error, Warning, Hint };

struct TPsMessage
{
    TPsMessageKind Kind = TPsMessageKind::Error;
    int Line = 0;
    int Col = 0;
    QString Text;
    // "[Error] (3:5): text"; the main script's module name is empty.
    QString ToString() const;
};

struct TPsType;
struct TPsClassDecl;
class TPsLibrary;

// Declarations of a host made once and never changed after: any number of
// compilers on any threads start from it.
using TPsLibraryPtr = std::shared_ptr<const TPsLibrary>;

class TPsCompiler
{
public:
    TPsCompiler();
    // Starts with the library's declarations; the host's next ones come
    // after them, as if the library's texts had been declared first.
    explicit TPsCompiler(TPsLibraryPtr Library);
    ~TPsCompiler();
    TPsCompiler(const TPsCompiler&) = delete;
    TPsCompiler& operator=(const TPsCompiler&) = delete;

    // Declarations of the host; a malformed text raises (it is the host's fault).
    void AddType(const QString& Name, const QString& TypeText);
    void AddConstant(const QString& Name, const QString& TypeName, const TPsValue& Value);
    // "function Name(params): Type;" bound to Function.
    void AddFunction(const QString& Declaration, TPsNative Function);
    // A global variable of the type, nil or zero.
    void AddVariable(const QString& Name, const QString& TypeName);
    TPsClassDecl* AddClass(const QString& Name, const QString& ParentName);
    // The class to give a factory or mark as a field: only one this
    // compiler declared.
    TPsClass* ClassOf(TPsClassDecl* Class) const;
    // "function Name(params): Type" called with the object as its first argument.
    void AddMethod(TPsClassDecl* Class, const QString& Declaration, TPsNative Function);
    // "constructor Create(params)": called with the class's number, then the arguments.
    void AddConstructor(TPsClassDecl* Class, const QString& Declaration, TPsNative Function);
    // Getter: (object [, index]) to result; Setter: (object [, index], value);
    // no setter makes it read-only. IndexType non-empty for an indexed property.
    void AddProperty(TPsClassDecl* Class, const QString& Name, const QString& TypeName, TPsNative Getter,
        TPsNative Setter, const QString& IndexType = {}, bool IsDefault = false);
    // The class number the constructors are called with.
    int ClassIndex(const QString& Name) const;
    // The class declared under the name (it must exist).
    const TPsClass* ClassNamed(const QString& Name) const;
    // The routine headers of host texts are read once per process and reused
    // by every compiler (any thread); false reads each text afresh, for tests
    // that compare the two.
    static void SetReuseHostHeaders(bool Reuse);
    // Runs Declare on a fresh compiler and keeps what it declared as a
    // library. Its natives are the ones Declare binds: two hosts with
    // libraries of the same texts each call their own. A compiler made from
    // it cannot add members to the library's classes nor rename its types
    // (that raises, as a fault of the host): whatever is declared there
    // belongs to every compile.
    static TPsLibraryPtr DeclareLibrary(const std::function<void(TPsCompiler&)>& Declare);
    // False makes every compiler made from a library run the library's
    // Declare itself, for tests that compare the two.
    static void SetUseDeclaredLibraries(bool Use);

    bool Compile(const QString& Text);
    const std::vector<TPsMessage>& Messages() const { return FMessages; }
    // The program of a successful compile.
    std::shared_ptr<TPsProgram> Program() const { return FProgram; }

private:
    class TImpl;
    // Before FImpl: the library outlives the compiler that reads it.
    TPsLibraryPtr FLibrary;
    std::unique_ptr<TImpl> FImpl;
    std::vector<TPsMessage> FMessages;
    std::shared_ptr<TPsProgram> FProgram;
};
