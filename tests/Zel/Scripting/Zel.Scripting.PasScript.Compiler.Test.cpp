// Host declarations as the compiler shares them: a declaration text is read
// once per process, yet every host keeps its own routines and its own types,
// and a compile reading shared headers makes exactly the program and the
// messages of one reading every text afresh.
#include "Zel.Scripting.PasScript.Host.h"
#include "Zel.Scripting.PasScript.Imports.h"
#include "Zel.Scripting.PasScript.Library.h"

#include <gtest/gtest.h>

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QString MessagesOf(const TPsScriptHost& host)
{
    QStringList lines;
    for (const TPsMessage& m : host.Messages())
        lines.append(m.ToString());
    return lines.join(u'\n');
}

// Compiles with the system share, the search record, the script library and
// the extra declarations, in the program's order; the
// disassembly of the program (empty when it failed) and the messages.
struct TCompiled
{
    bool Ok = false;
    QString Program;
    QString Messages;
};

TCompiled CompileWith(const QString& script, const std::function<void(TPsCompiler&)>& extra = {})
{
    TPsScriptHost host;
    host.OnCompile = [&](TPsCompiler& compiler) {
        PsDeclareSystem(compiler);
        DeclareSearchRec(compiler);
        DeclareScriptLibrary(compiler);
        if (extra)
            extra(compiler);
    };
    TCompiled r;
    r.Ok = host.Compile(script);
    if (r.Ok)
        r.Program = host.Disassembly();
    r.Messages = MessagesOf(host);
    return r;
}

struct TReuseOff
{
    TReuseOff() { TPsCompiler::SetReuseHostHeaders(false); }
    ~TReuseOff() { TPsCompiler::SetReuseHostHeaders(true); }
};

} // namespace

TEST(PasScriptHostHeaders, HostsSharingADeclarationTextEachCallTheirOwnRoutine)
{
    const QString decl = u"function Twist(X: Integer): Integer;"_s;
    QStringList calls;
    auto hostWith = [&](const QString& tag, int factor) {
        auto host = std::make_unique<TPsScriptHost>();
        host->OnCompile = [&calls, decl, tag, factor](TPsCompiler& compiler) {
            compiler.AddFunction(decl, [&calls, tag, factor](TPsCall& c) {
                calls.append(tag + QString::number(c.Int(0)));
                c.Result = TPsValue::Int(c.Int(0) * factor);
            });
            compiler.AddFunction(u"procedure Show(X: Integer);"_s,
                [&calls, tag](TPsCall& c) { calls.append(tag + u'=' + QString::number(c.Int(0))); });
        };
        return host;
    };
    auto a = hostWith(u"a"_s, 10);
    auto b = hostWith(u"b"_s, 100);
    // Compiled in turns, so each compile finds the headers the other one read.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(a->Compile(u"begin Show(Twist(2)); end."_s)) << MessagesOf(*a).toStdString();
        ASSERT_TRUE(b->Compile(u"begin Show(Twist(3)); end."_s)) << MessagesOf(*b).toStdString();
        ASSERT_TRUE(a->Execute());
        ASSERT_TRUE(b->Execute());
    }
    EXPECT_EQ(calls.join(u' '), u"a2 a=20 b3 b=300 a2 a=20 b3 b=300"_s);
}

TEST(PasScriptHostHeaders, TypeNamesMeanTheTypesOfTheCompilerAtHand)
{
    const QString decl = u"function Key(V: TKey): TKey;"_s;
    auto declare = [&](const QString& keyType) {
        return [&, keyType](TPsCompiler& compiler) {
            compiler.AddType(u"TKey"_s, keyType);
            compiler.AddFunction(decl, [](TPsCall& c) { c.Result = c.Arg(0); });
        };
    };
    const QString withInt = u"var i: Integer; begin i := Key(1); end."_s;
    const QString withStr = u"var s: string; begin s := Key('x'); end."_s;
    // One text, two meanings of TKey; the second compile of each finds the header read.
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(CompileWith(withInt, declare(u"Integer"_s)).Ok);
        EXPECT_TRUE(CompileWith(withStr, declare(u"string"_s)).Ok);
        const TCompiled wrong = CompileWith(withStr, declare(u"Integer"_s));
        EXPECT_FALSE(wrong.Ok);
        EXPECT_TRUE(wrong.Messages.startsWith(u"[Error] (1:"_s)) << wrong.Messages.toStdString();
        const TReuseOff off;
        EXPECT_EQ(wrong.Messages, CompileWith(withStr, declare(u"Integer"_s)).Messages);
    }
    // A host that never declared TKey: the header is known, the type is not,
    // and it is still the host's fault with the reason.
    TPsCompiler bare;
    try {
        bare.AddFunction(decl, [](TPsCall&) {});
        FAIL() << "a header naming an unknown type was accepted";
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        EXPECT_TRUE(text.contains(u"Unknown type 'TKey'"_s)) << e.what();
    }
}

TEST(PasScriptHostHeaders, OneCompileDeclaresNothingForTheNext)
{
    int compiles = 0;
    TPsScriptHost host;
    host.OnCompile = [&](TPsCompiler& compiler) {
        if (++compiles == 1)
            compiler.AddFunction(u"function OnlyOnce: Integer;"_s, [](TPsCall& c) { c.Result = TPsValue::Int(1); });
    };
    const QString script = u"var i: Integer; begin i := OnlyOnce; end."_s;
    ASSERT_TRUE(host.Compile(script)) << MessagesOf(host).toStdString();
    EXPECT_FALSE(host.Compile(script));
    EXPECT_TRUE(MessagesOf(host).contains(u"OnlyOnce"_s)) << MessagesOf(host).toStdString();
}

TEST(PasScriptHostHeaders, SharedHeadersMakeTheProgramAndMessagesOfAFreshReading)
{
    // Host texts of the shapes read from the shared headers (names, dynamic
    // arrays, array of const, var/out, several names to one type, directives)
    // and of the shapes read afresh (static arrays, enumerations, faults).
    auto extra = [](TPsCompiler& compiler) {
        compiler.AddFunction(u"function SumAll(const A, B: array of Integer; var Total: Int64): Integer; overload;"_s,
            [](TPsCall& c) { c.Result = TPsValue::Int(0); });
        compiler.AddFunction(u"procedure Grid(var G: array of array of string; Args: array of const);"_s,
            [](TPsCall&) {});
        compiler.AddFunction(u"procedure writeln(const S: string);"_s, [](TPsCall&) {});
        compiler.AddFunction(u"function Fixed(const F: array[0..2] of Integer): Integer;"_s,
            [](TPsCall& c) { c.Result = TPsValue::Int(0); });
    };
    const char* const scripts[] = {
        // the seed program of the fuzz target
        "type TPoint = record X, Y: Integer; end;\n"
        "var p: array[1..3] of TPoint; i: Integer; s: string; l: TStringList;\n"
        "function Twice(n: Integer): Integer; begin Result := n * 2; end;\n"
        "begin\n"
        "  for i := 1 to 3 do p[i].X := Twice(i);\n"
        "  s := Format('%d-%s', [i, s]);\n"
        "  if TryStrToInt('12', i) then s := IntToStr(i);\n"
        "  try l := TStringList.Create; l.Add(s); l.Free;\n"
        "  except on E: Exception do s := E.Message; end;\n"
        "end.",
        "var a, b: array of Integer; t: Int64; g: array of array of string;\n"
        "begin SetLength(a, 2); t := 0; writeln(IntToStr(SumAll(a, b, t))); Grid(g, [1, 'x']); end.",
        // faults against host signatures: the same message at the same place
        "var t: Integer; a: array of Integer;\nbegin\n  SumAll(a, a, t);\nend.",
        "var s: string;\nbegin\n  if TryStrToInt('1', s) then ;\nend.",
        "begin\n  writeln(Format('%d'));\nend.",
        "var x: Integer;\nbegin\n  x := StrToInt(1, 2);\nend.",
    };
    for (const char* text : scripts) {
        const QString script = QString::fromUtf8(text);
        const TCompiled shared = CompileWith(script, extra);
        const TCompiled sharedAgain = CompileWith(script, extra);
        TCompiled fresh;
        {
            const TReuseOff off;
            fresh = CompileWith(script, extra);
        }
        SCOPED_TRACE(text);
        EXPECT_EQ(shared.Ok, fresh.Ok);
        EXPECT_EQ(shared.Messages, fresh.Messages);
        EXPECT_EQ(shared.Program, fresh.Program);
        EXPECT_EQ(sharedAgain.Messages, fresh.Messages);
        EXPECT_EQ(sharedAgain.Program, fresh.Program);
    }
    EXPECT_TRUE(CompileWith(QString::fromUtf8(scripts[0]), extra).Ok) << CompileWith(QString::fromUtf8(scripts[0]), extra).Messages.toStdString();
    EXPECT_TRUE(CompileWith(QString::fromUtf8(scripts[1]), extra).Ok) << CompileWith(QString::fromUtf8(scripts[1]), extra).Messages.toStdString();
    EXPECT_FALSE(CompileWith(QString::fromUtf8(scripts[2]), extra).Ok);
}

TEST(PasScriptHostHeaders, CompilesOnSeveralThreadsReadNewTextsTogether)
{
    // Texts no other test declares, so the threads meet while the table fills.
    constexpr int kTexts = 40;
    constexpr int kThreads = 4;
    QString script = u"begin"_s;
    for (int i = 0; i < kTexts; ++i)
        script += u" Put(Shared%1(%1));"_s.arg(i);
    script += u" end."_s;
    std::vector<std::vector<int64_t>> seen(kThreads);
    std::vector<QString> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                TPsScriptHost host;
                host.OnCompile = [&, t](TPsCompiler& compiler) {
                    for (int i = 0; i < kTexts; ++i)
                        compiler.AddFunction(u"function Shared%1(X: Integer): Integer;"_s.arg(i),
                            [t](TPsCall& c) { c.Result = TPsValue::Int(c.Int(0) * 1000 + t); });
                    compiler.AddFunction(u"procedure Put(X: Integer);"_s, [&seen, t](TPsCall& c) { seen[t].push_back(c.Int(0)); });
                };
                if (!host.Compile(script) || !host.Execute()) {
                    failures[t] = MessagesOf(host) + host.RunError().Text;
                    return;
                }
            }
        });
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(failures[t], QString());
        ASSERT_EQ(seen[t].size(), size_t(3 * kTexts));
        for (size_t k = 0; k < seen[t].size(); ++k)
            EXPECT_EQ(seen[t][k], int64_t(k % kTexts) * 1000 + t);
    }
}

// A declared library: the host's texts declared once and shared by every
// compile, which must make the program and the messages of the same texts
// declared into each compiler, call the natives of its own library and
// leave the library as it found it.
namespace {

struct TLibrariesOff
{
    TLibrariesOff() { TPsCompiler::SetUseDeclaredLibraries(false); }
    ~TLibrariesOff() { TPsCompiler::SetUseDeclaredLibraries(true); }
};

TCompiled CompileOn(const TPsLibraryPtr& library, const QString& script, const std::function<void(TPsCompiler&)>& extra = {})
{
    TPsScriptHost host;
    host.Library = library;
    host.OnCompile = extra;
    TCompiled r;
    r.Ok = host.Compile(script);
    if (r.Ok)
        r.Program = host.Disassembly();
    r.Messages = MessagesOf(host);
    return r;
}

void Nothing(TPsCall&) {}

// Declarations of the test's own after the program's: a text shadowing a
// library routine, a host variable and a constant holding a counted value.
void TestExtras(TPsCompiler& compiler)
{
    compiler.AddFunction(u"procedure writeln(const S: string);"_s, &Nothing);
    compiler.AddFunction(u"function SumAll(const A, B: array of Integer; var Total: Int64): Integer;"_s, &Nothing);
    compiler.AddVariable(u"Seen"_s, u"TStringList"_s);
    compiler.AddConstant(u"Greeting"_s, u"string"_s, TPsValue::Str(u"hello"_s));
}

} // namespace

TEST(PasScriptDeclaredLibrary, ProgramsAndMessagesAreThoseOfTheTextsDeclaredIntoEachCompiler)
{
    // The program's declarations cut in two places: the library ends after
    // the search record, or after the script library (records, enumerations
    // and constants of the library then come from it).
    const TPsLibraryPtr systemOnly = TPsCompiler::DeclareLibrary([](TPsCompiler& compiler) {
        PsDeclareSystem(compiler);
        DeclareSearchRec(compiler);
    });
    const TPsLibraryPtr withScriptLibrary = TPsCompiler::DeclareLibrary([](TPsCompiler& compiler) {
        PsDeclareSystem(compiler);
        DeclareSearchRec(compiler);
        DeclareScriptLibrary(compiler);
    });
    auto afterSystem = [](TPsCompiler& compiler) {
        DeclareScriptLibrary(compiler);
        TestExtras(compiler);
    };
    const char* const scripts[] = {
        // the seed program of the fuzz target
        "type TPoint = record X, Y: Integer; end;\n"
        "var p: array[1..3] of TPoint; i: Integer; s: string; l: TStringList;\n"
        "function Twice(n: Integer): Integer; begin Result := n * 2; end;\n"
        "begin\n"
        "  for i := 1 to 3 do p[i].X := Twice(i);\n"
        "  while Length(s) < 5 do s := s + IntToStr(p[2].X);\n"
        "  try l := TStringList.Create; l.Add(s); l.Free;\n"
        "  except on E: Exception do s := E.Message; end;\n"
        "end.",
        // the library's record, enumeration, constants and classes
        "var t: TSystemTime; m: TFilenameCaseMatch; r: TSearchRec; b: TBytes; d: TDateTime;\n"
        "begin\n  t.wYear := 2000; m := mkExactMatch; d := MaxDateTime;\n"
        "  if FindFirst('/nowhere/*', faAnyFile, r) = 0 then FindClose(r);\n"
        "  StringToUTF8Bytes('x', b); writeln(Greeting + IntToStr(faDirectory) + IntToStr(Length(b)));\n"
        "  Seen.Add(Format('%d', [t.wYear]));\nend.",
        "var a, b: array of Integer; t: Int64; q: TSQLiteQuery;\n"
        "begin SetLength(a, 2); t := 0; writeln(IntToStr(SumAll(a, b, t))); q := nil; if Assigned(q) then ; end.",
        // a script routine in place of a library routine
        "function IntToStr(i: Integer): string; begin Result := 'x'; end;\nbegin writeln(IntToStr(1)); end.",
        // names the library holds, declared again by the script
        "var IntToStr: Integer;\nbegin end.",
        "const faHidden = 3;\nbegin end.",
        "type TStringList = Integer;\nbegin end.",
        "type TColor = (mkNone, Red);\nbegin end.",
        "procedure TObject;\nbegin end;\nbegin end.",
        "var Greeting: string;\nbegin end.",
        // hints and faults against library signatures and members
        "var used, unused: Integer; l: TStringList;\nbegin\n  used := 1;\n  l := nil;\n  l.Add(used);\nend.",
        "var s: string;\nbegin\n  if TryStrToInt('1', s) then ;\nend.",
        "begin\n  writeln(Format('%d'));\nend.",
        "var r: TSearchRec;\nbegin\n  r.Name := 'x';\nend.",
        "begin\n  Unknown(1);\nend.",
    };
    for (const char* text : scripts) {
        const QString script = QString::fromUtf8(text);
        SCOPED_TRACE(text);
        const TCompiled fresh = CompileWith(script, TestExtras);
        const TCompiled cutAfterSystem = CompileOn(systemOnly, script, afterSystem);
        const TCompiled cutAfterLibrary = CompileOn(withScriptLibrary, script, TestExtras);
        // A second compile on each finds the library as the first left it.
        const TCompiled again = CompileOn(withScriptLibrary, script, TestExtras);
        for (const TCompiled* shared : {&cutAfterSystem, &cutAfterLibrary, &again}) {
            EXPECT_EQ(shared->Ok, fresh.Ok);
            EXPECT_EQ(shared->Messages, fresh.Messages);
            EXPECT_EQ(shared->Program, fresh.Program);
        }
        const TLibrariesOff off;
        const TCompiled declaredEachTime = CompileOn(withScriptLibrary, script, TestExtras);
        EXPECT_EQ(declaredEachTime.Messages, fresh.Messages);
        EXPECT_EQ(declaredEachTime.Program, fresh.Program);
    }
    // The table holds programs that compile and faults that do not.
    EXPECT_TRUE(CompileOn(withScriptLibrary, QString::fromUtf8(scripts[1]), TestExtras).Ok);
    EXPECT_TRUE(CompileOn(withScriptLibrary, QString::fromUtf8(scripts[3]), TestExtras).Ok);
    const TCompiled duplicate = CompileOn(withScriptLibrary, QString::fromUtf8(scripts[4]), TestExtras);
    EXPECT_EQ(duplicate.Messages, u"[Error] (1:5): Duplicate identifier 'IntToStr'"_s);
}

TEST(PasScriptDeclaredLibrary, HostsWithLibrariesOfTheSameTextsEachCallTheirOwnNatives)
{
    QStringList calls;
    auto libraryOf = [&calls](const QString& tag, int factor) {
        return TPsCompiler::DeclareLibrary([&calls, tag, factor](TPsCompiler& compiler) {
            compiler.AddFunction(u"function Twist(X: Integer): Integer;"_s, [&calls, tag, factor](TPsCall& c) {
                calls.append(tag + QString::number(c.Int(0)));
                c.Result = TPsValue::Int(c.Int(0) * factor);
            });
            TPsClassDecl* box = compiler.AddClass(u"TBox"_s, {});
            compiler.ClassOf(box)->Factory = [] { return new QObject; };
            compiler.AddConstructor(box, u"constructor Create"_s, &PsConstruct);
            compiler.AddMethod(box, u"function Tag: string"_s, [tag](TPsCall& c) { c.SetStr(tag); });
        });
    };
    auto hostOn = [&calls](const TPsLibraryPtr& library, const QString& tag) {
        auto host = std::make_unique<TPsScriptHost>();
        host->Library = library;
        // The compile's own native comes after the library's.
        host->OnCompile = [&calls, tag](TPsCompiler& compiler) {
            compiler.AddFunction(u"procedure Show(const S: string; N: Integer);"_s,
                [&calls, tag](TPsCall& c) { calls.append(tag + u'=' + c.Str(0) + QString::number(c.Int(1))); });
        };
        return host;
    };
    const TPsLibraryPtr first = libraryOf(u"a"_s, 10);
    const TPsLibraryPtr second = libraryOf(u"b"_s, 100);
    auto a = hostOn(first, u"A"_s);
    auto b = hostOn(second, u"B"_s);
    auto c = hostOn(first, u"C"_s);
    const QString script = u"var o: TBox; begin o := TBox.Create; Show(o.Tag, Twist(2)); end."_s;
    for (int round = 0; round < 2; ++round)
        for (TPsScriptHost* host : {a.get(), b.get(), c.get()}) {
            ASSERT_TRUE(host->Compile(script)) << MessagesOf(*host).toStdString();
            ASSERT_TRUE(host->Execute()) << host->RunError().Text.toStdString();
        }
    EXPECT_EQ(calls.join(u' '), u"a2 A=a20 b2 B=b200 a2 C=a20 a2 A=a20 b2 B=b200 a2 C=a20"_s);
}

TEST(PasScriptDeclaredLibrary, ACompileLeavesTheLibraryAsItFoundIt)
{
    TPsClassDecl* libraryClass = nullptr;
    const TPsLibraryPtr library = TPsCompiler::DeclareLibrary([&libraryClass](TPsCompiler& compiler) {
        PsDeclareSystem(compiler);
        compiler.AddType(u"TShade"_s, u"(Light, Dark)"_s);
        compiler.AddType(u"TPair"_s, u"record Name: string; Items: array[0..1] of Integer; end"_s);
        compiler.AddConstant(u"Motto"_s, u"string"_s, TPsValue::Str(u"kept"_s));
        libraryClass = compiler.AddClass(u"TShelf"_s, u"TObject"_s);
    });
    ASSERT_NE(libraryClass, nullptr);
    auto shape = [&library] {
        TPsCompiler compiler(library);
        EXPECT_TRUE(compiler.Compile(u"begin end."_s));
        const TPsProgram& p = *compiler.Program();
        return std::vector<size_t>{p.Natives.size(), p.Classes.size(), p.Globals.size(), p.Constants.size()};
    };
    const std::vector<size_t> before = shape();

    // What one compile declares, the host's and the script's, is gone for the next.
    {
        TPsCompiler compiler(library);
        compiler.AddFunction(u"function OnlyHere: Integer;"_s, &Nothing);
        compiler.AddVariable(u"HostVar"_s, u"TPair"_s);
        compiler.AddClass(u"TOwn"_s, u"TShelf"_s);
        ASSERT_TRUE(compiler.Compile(u"var ScriptVar: TPair; begin ScriptVar.Name := Motto; ScriptVar.Items[1] := 2;"
                                     u" HostVar := ScriptVar; HostVar.Name := HostVar.Name + 'x'; end."_s));
    }
    for (const char* name : {"OnlyHere", "HostVar", "ScriptVar", "TOwn"}) {
        TPsCompiler compiler(library);
        EXPECT_FALSE(compiler.Compile(u"begin %1; end."_s.arg(QLatin1StringView(name))));
        ASSERT_EQ(compiler.Messages().size(), 1u) << name;
        EXPECT_EQ(compiler.Messages()[0].Text, u"Unknown identifier '%1'"_s.arg(QLatin1StringView(name)));
    }
    EXPECT_EQ(shape(), before);

    // A script that wrote into a variable of the library's record type and
    // into the library's text constant left their first values alone.
    TPsScriptHost host;
    host.Library = library;
    QString printed;
    host.OnCompile = [&printed](TPsCompiler& compiler) {
        compiler.AddFunction(u"procedure Put(const S: string);"_s, [&printed](TPsCall& c) { printed += c.Str(0) + u';'; });
    };
    const QString script = u"var p: TPair; s: string; begin Put(p.Name + IntToStr(p.Items[1])); p.Name := 'changed';"
                           u" p.Items[1] := 9; s := Motto; s[1] := 'K'; Put(s); Put(Motto); end."_s;
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(host.Compile(script)) << MessagesOf(host).toStdString();
        ASSERT_TRUE(host.Execute()) << host.RunError().Text.toStdString();
    }
    EXPECT_EQ(printed, u"0;Kept;kept;0;Kept;kept;"_s);

    // The library's classes and types belong to every compile: adding to
    // them or renaming them is refused as the host's fault.
    TPsCompiler compiler(library);
    auto refused = [](const std::function<void()>& declare, const QString& reason) {
        try {
            declare();
            ADD_FAILURE() << "accepted: " << reason.toStdString();
        } catch (const std::exception& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(reason)) << e.what();
        }
    };
    refused([&] { compiler.AddMethod(libraryClass, u"procedure Tidy"_s, &Nothing); },
        u"The class 'TShelf' belongs to the declared library"_s);
    refused([&] { compiler.AddProperty(libraryClass, u"Size"_s, u"Integer"_s, &Nothing, {}); },
        u"The class 'TShelf' belongs to the declared library"_s);
    refused([&] { compiler.ClassOf(libraryClass)->Factory = [] { return new QObject; }; },
        u"The class 'TShelf' belongs to the declared library"_s);
    refused([&] { compiler.AddType(u"TTone"_s, u"TShade"_s); },
        u"The type 'TShade' belongs to the declared library"_s);
    compiler.AddType(u"TCount"_s, u"Integer"_s); // a name for a library type that keeps its own
    ASSERT_TRUE(compiler.Compile(u"var s: TShade; n: TCount; begin s := Dark; n := Ord(s); if n = 1 then ; end."_s));
    EXPECT_EQ(shape(), before);
}

TEST(PasScriptDeclaredLibrary, AProgramSharesNoCountedValueWithTheLibrary)
{
    // Counts of values are not atomic, and compiles on other threads read
    // the library: each program holds its texts, records and arrays alone.
    const TPsLibraryPtr library = TPsCompiler::DeclareLibrary([](TPsCompiler& compiler) {
        compiler.AddType(u"TPair"_s, u"record Name: string; Items: array[0..1] of string; end"_s);
        compiler.AddConstant(u"Motto"_s, u"string"_s, TPsValue::Str(u"kept"_s));
    });
    std::shared_ptr<TPsProgram> program;
    {
        TPsCompiler compiler(library);
        compiler.AddVariable(u"HostPair"_s, u"TPair"_s);
        ASSERT_TRUE(compiler.Compile(u"var p: TPair; s: string; begin s := Motto; p.Name := s; HostPair := p; end."_s));
        program = compiler.Program();
    }
    int heapValues = 0;
    std::function<void(const TPsValue&)> alone = [&](const TPsValue& v) {
        if (!v.IsHeap() || !v.H)
            return;
        ++heapValues;
        EXPECT_EQ(v.H->Refs, 1);
        if (v.Tag == TPsTag::Arr)
            for (const TPsValue& item : static_cast<const TPsArray*>(v.H)->Items)
                alone(item);
    };
    for (const TPsValue& v : program->Constants)
        alone(v);
    // The record's template with its array, and the text of Motto.
    EXPECT_GE(heapValues, 3);
}

TEST(PasScriptDeclaredLibrary, CompilesAndRunsOnSeveralThreadsShareOneLibrary)
{
    const TPsLibraryPtr library = TPsCompiler::DeclareLibrary([](TPsCompiler& compiler) {
        PsDeclareSystem(compiler);
        compiler.AddType(u"TEntry"_s, u"record Key: string; Marks: array[1..2] of string; end"_s);
        compiler.AddConstant(u"Prefix"_s, u"string"_s, TPsValue::Str(u"p"_s));
    });
    constexpr int kThreads = 4;
    constexpr int kRounds = 25;
    std::vector<QStringList> seen(kThreads);
    std::vector<QString> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                TPsScriptHost host;
                host.Library = library;
                host.OnCompile = [&seen, t](TPsCompiler& compiler) {
                    compiler.AddFunction(u"procedure Put(const S: string);"_s, [&seen, t](TPsCall& c) { seen[t].append(c.Str(0)); });
                };
                const QString script = u"var e: TEntry; l: TStringList; begin e.Key := Prefix + '%1'; e.Marks[2] := e.Key;"
                                       u" l := TStringList.Create; l.Add(e.Marks[2] + e.Marks[1]); Put(l[0]); l.Free; end."_s.arg(round);
                if (!host.Compile(script) || !host.Execute()) {
                    failures[t] = MessagesOf(host) + host.RunError().Text;
                    return;
                }
            }
        });
    for (std::thread& th : threads)
        th.join();
    QStringList expected;
    for (int round = 0; round < kRounds; ++round)
        expected.append(u"p%1"_s.arg(round));
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(failures[t], QString());
        EXPECT_EQ(seen[t], expected);
    }
}
