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
