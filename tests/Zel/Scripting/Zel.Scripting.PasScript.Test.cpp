// The Pascal Script engine through its engine contract: what the language
// accepts and computes, the compiler's positioned messages, run-time errors
// with their report, stopping a script from another thread, and the
// debugger driven from its events.
#include "Zel.Scripting.PasScript.Ext.h"

#include "Zel.Scripting.Fixture.h"
#include "Zel.Scripting.PasScript.Compiler.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>

#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Each test gets one engine in FEngine from ScriptFixture and runs scripts through Run, which
// leaves the printed text in FOutput and the engine's messages in FMessages. The two helpers turn
// those texts, whose lines end in CR LF, into lists that can be compared whole.
class PasScript : public ScriptFixture<TPasScriptEngineExt>
{
protected:
    // The printed lines of a run that must succeed.
    QStringList Lines(const QString& script)
    {
        // A failed run is reported with the engine's messages, but the helper still returns what
        // was printed, so the caller's comparison also shows how far the script got.
        EXPECT_TRUE(Run(script)) << FMessages.toStdString();
        QStringList lines = FOutput.split(u"\r\n"_s);
        // The CR LF after the last line leaves one empty piece behind the split, and only that one
        // is dropped. "a\r\n\r\n" splits into "a", "" and "" and gives "a" and "", so an empty
        // line the script printed is kept. Empty output gives an empty list.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
    QStringList MessageLines() const
    {
        // Split as in Lines, but without running anything, so it also serves after a run that was
        // meant to fail.
        QStringList lines = FMessages.split(u"\r\n"_s);
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
};

// One row of the language table: a complete program and everything it must print.
struct TProgramCase
{
    // Shown as the trace of a failing row, so it should say which rule of the language the row
    // holds.
    const char* Name;
    // Read as UTF-8, which the string row needs for its 'héllo'.
    const char* Script;
    const char* Output; // lines joined with '|'
};

} // namespace

// Rows are independent programs checked by their output alone. To cover another rule, add a row; a
// failing one does not keep the later ones from running.
TEST_F(PasScript, TheLanguageComputesWhatPascalDoes)
{
    // Some results worth tracing: 250 + 10 in a Byte is 260 - 256 = 4. -7 div 2 truncates towards
    // zero to -3 and leaves -1. -1 shr 28 shifts zeros into 32 one bits and leaves 15. Round takes
    // halves to the even neighbour, so 2.5 and 3.5 give 2 and 4, printed with Trunc(-2.7) as
    // "24-2". In the fused downto loop 5 is added, 4 skipped, 3 added and 2 breaks, hence "8 2".
    const TProgramCase cases[] = {
        {"integer arithmetic wraps at 32 bits, Int64 at 64",
            "var i: Integer; j: Int64; b: Byte; begin i := 2147483647; i := i + 1; writeln(IntToStr(i));"
            " j := 9223372036854775807; j := j + 1; writeln(IntToStr(j)); b := 250; b := b + 10; writeln(IntToStr(b));"
            " writeln(IntToStr(-7 div 2) + ' ' + IntToStr(-7 mod 2) + ' ' + IntToStr(1 shl 4) + ' ' + IntToStr(-1 shr 28));"
            " writeln(IntToStr(5 and 3) + ' ' + IntToStr(5 or 3) + ' ' + IntToStr(5 xor 3) + ' ' + IntToStr(not 0)); end.",
            "-2147483648|-9223372036854775808|4|-3 -1 16 15|1 7 6 -1"},
        {"the same on a procedure's locals, where the compiler fuses loads, additions and loop steps",
            "procedure Locals; var i, j, k: Integer; n: Int64;"
            " begin i := 2147483647; j := 1; k := i + j; writeln(IntToStr(k)); k := i + 1; writeln(IntToStr(k));"
            " k := j - 5; writeln(IntToStr(k)); n := 9223372036854775807; n := n + 1; writeln(IntToStr(n));"
            " k := 0; for i := 5 downto 1 do begin if i = 4 then continue; if i = 2 then break; k := k + i; end;"
            " writeln(IntToStr(k) + ' ' + IntToStr(i)); j := -3; k := Abs(j) + j; writeln(IntToStr(k)); Inc(k, 7); Dec(k);"
            " writeln(IntToStr(k)); end; begin Locals; end.",
            "-2147483648|-2147483648|-4|-9223372036854775808|8 2|0|6"},
        {"floats, currency and conversions",
            "var d: Double; c: Currency; begin d := 7 / 2; writeln(FloatToStr(d)); writeln(FloatToStr(0.1 + 0.2));"
            " c := 1.25; c := c * 3; writeln(CurrToStr(c)); writeln(IntToStr(Round(2.5)) + IntToStr(Round(3.5)) + IntToStr(Trunc(-2.7)));"
            " writeln(FloatToStr(StrToFloat('1.5e3'))); writeln(IntToStr(StrToInt('$ff') + StrToIntDef('x', 7))); end.",
            "3.5|0.3|3.75|24-2|1500|262"},
        {"strings are UTF-16, indexed from 1, with the routines on them",
            "var s: string; begin s := 'héllo'; writeln(IntToStr(Length(s)) + s[2]); s[1] := 'H'; writeln(s);"
            " writeln(Copy(s, 2, 3) + '|' + IntToStr(Pos('l', s))); Delete(s, 2, 2); writeln(s); Insert('ey', s, 2); writeln(s);"
            " writeln(UpperCase('abc') + LowerCase('DEF') + Trim('  x  ') + 'it''s' + #65 + #$42);"
            " if 'abc' < 'abd' then writeln('less'); end.",
            "5é|Héllo|éll|3|Hlo|Heylo|ABCdefxit'sAB|less"},
        {"case with values, ranges, strings and else",
            "procedure Show(i: Integer); begin case i of 1: write('one '); 2..4, 7: write('few '); else write('many '); end; end;"
            " var s: string; begin Show(1); Show(3); Show(7); Show(9); writeln('');"
            " s := 'b'; case s of 'a': writeln('A'); 'b', 'c': writeln('BC'); end; end.",
            "one few few many |BC"},
        {"loops with break and continue",
            "var i, n: Integer; begin n := 0; for i := 1 to 10 do begin if i mod 2 = 0 then continue; if i > 7 then break; n := n + i; end;"
            " writeln(IntToStr(n) + ' ' + IntToStr(i)); for i := 3 downto 1 do write(IntToStr(i)); writeln('');"
            " i := 0; while i < 5 do Inc(i, 2); writeln(IntToStr(i)); repeat Dec(i) until i < 3; writeln(IntToStr(i));"
            " for i := 2 to 1 do writeln('never'); end.",
            "16 9|321|6|2"},
        {"records and static arrays are values, dynamic arrays grow",
            "type TPoint = record X, Y: Integer; end; TRow = array[1..3] of Integer;"
            " var a, b: TPoint; r, q: TRow; d: array of string; m: array[0..1, 0..1] of Integer; i: Integer;"
            " begin a.X := 1; a.Y := 2; b := a; b.X := 10; writeln(IntToStr(a.X) + ' ' + IntToStr(b.X));"
            " r[1] := 5; q := r; q[1] := 6; writeln(IntToStr(r[1]) + IntToStr(q[1]) + IntToStr(Low(r)) + IntToStr(High(r)));"
            " SetLength(d, 2); d[0] := 'x'; d[1] := 'y'; SetLength(d, 3); d[2] := 'z';"
            " for i := Low(d) to High(d) do write(d[i]); writeln(IntToStr(Length(d)));"
            " m[1, 0] := 4; m[0][1] := 3; writeln(IntToStr(m[1][0] * 10 + m[0, 1])); end.",
            "1 10|5613|xyz3|43"},
        {"var and out parameters, functions, recursion and forward",
            "procedure Swap(var a, b: Integer); var t: Integer; begin t := a; a := b; b := t; end;"
            " procedure Make(out s: string); begin s := 'made'; end;"
            " function Fact(n: Integer): Int64; begin if n <= 1 then Result := 1 else Result := n * Fact(n - 1); end;"
            " function Odd2(n: Integer): Boolean; forward;"
            " function Even2(n: Integer): Boolean; begin if n = 0 then Even2 := True else Result := Odd2(n - 1); end;"
            " function Odd2(n: Integer): Boolean; begin if n = 0 then Result := False else Result := Even2(n - 1); end;"
            " var x, y: Integer; s: string; a: array[0..1] of Integer;"
            " begin x := 1; y := 2; Swap(x, y); writeln(IntToStr(x) + IntToStr(y)); Make(s); writeln(s);"
            " a[0] := 7; a[1] := 8; Swap(a[0], a[1]); writeln(IntToStr(a[0]) + IntToStr(a[1]));"
            " writeln(IntToStr(Fact(20))); if Even2(10) and not Odd2(10) then writeln('even'); end.",
            "21|made|87|2432902008176640000|even"},
        {"enumerations and ordinal routines",
            "type TColor = (Red, Green, Blue); var c: TColor; begin c := Green; writeln(IntToStr(Ord(c)) + IntToStr(Ord(Succ(c))));"
            " c := Pred(c); if c = Red then writeln('red'); writeln(IntToStr(Ord(High(TColor)))); writeln(Chr(Ord('a') + 1)); end.",
            "12|red|2|b"},
        {"exceptions are caught, re-raised and finally runs on every way out",
            "procedure Fails; begin raise Exception.Create('inner'); end;"
            " function Guarded: Integer; begin Result := 1; try exit; finally writeln('finally on exit'); end; Result := 2; end;"
            " var i: Integer; begin try Fails; except on E: Exception do writeln('caught ' + E.Message); end;"
            " try try i := 0; i := 10 div i; finally writeln('finally'); end; except on E: Exception do writeln(E.Message); end;"
            " try try raise Exception.Create('again'); except writeln('first'); raise; end; except on E: Exception do writeln(E.Message); end;"
            " writeln(IntToStr(Guarded)); for i := 1 to 3 do try if i = 2 then break; finally writeln('loop ' + IntToStr(i)); end;"
            " try StrToInt('x1') except on E: Exception do writeln(E.Message) end; end.",
            "caught inner|finally|Division by zero|first|again|finally on exit|1|loop 1|loop 2|'x1' is not a valid integer value"},
        {"short-circuit Boolean operators and typed constants",
            "const Limit = 3 * 4; Name: string = 'n'; Primes: array[0..2] of Integer = (2, 3, 5);"
            " function Boom: Boolean; begin raise Exception.Create('evaluated'); end;"
            " var s: TStringList; begin if False and Boom then writeln('no'); if True or Boom then writeln('yes');"
            " writeln(IntToStr(Limit) + Name + IntToStr(Primes[2])); s := nil; if not Assigned(s) then writeln('nil');"
            " writeln(Format('%d|%5.2f|%s|%x|%-3s|%2:s', [42, 3.14159, 'str', 255, 'a'])); end.",
            "yes|12n5|nil|42| 3.14|str|FF|a  |str"},
        {"the standard classes",
            "var l: TStringList; i: Integer; begin l := TStringList.Create; l.Add('b'); l.Add('a'); writeln(IntToStr(l.Count) + l[0] + l.Strings[1]);"
            " l[0] := 'c'; writeln(IntToStr(l.IndexOf('A'))); l.Text := 'x' + #13#10 + 'y'; for i := 0 to l.Count - 1 do write(l[i]); writeln('');"
            " l.Delete(0); writeln(l.Text + IntToStr(l.Count)); l.Free; end.",
            "2ba|1|xy|y|1"},
    };
    // More traces: the loop to 10 adds 1, 3, 5 and 7 to get 16 and breaks with i at 9.
    // IndexOf('A') finds 'a' at index 1, so the list compares without regard to case. Guarded
    // returns 1 because exit keeps the Result set before it, while its finally part still prints
    // first. In the Format call, %2:s goes back to the argument with index 2, which is 'str'.
    for (const TProgramCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The lines are compared as one joined text, so a '|' printed by the script itself looks
        // like a line break here: Copy(s, 2, 3) + '|' + '3' is one printed line but reads "éll|3"
        // in the table.
        EXPECT_EQ(Lines(QString::fromUtf8(c.Script)).join(u'|'), QString::fromUtf8(c.Output));
    }
}

// Every script here must be turned down as a whole: Run returns false, exactly one message comes
// out, and statements in front of the error have no effect.
TEST_F(PasScript, CompileErrorsNameTheirTokenAndNothingRuns)
{
    // Positions are (line:column), both counted from 1, and name the token at which the compiler
    // gave up. A missing semicolon is therefore reported on the line after it, at the second
    // writeln in (3:3), and a type mismatch at the value, not at the variable: in "  i := 'text';"
    // the literal starts in column 8. A surplus argument is reported at that argument, column 15
    // for the 2 in IntToStr(1, 2).
    const struct
    {
        const char* Script;
        const char* Message;
    } cases[] = {
        {"begin\n  writeln('a');\n  x := 1;\nend.", "[Error] (3:3): Unknown identifier 'x'"},
        {"var i: Integer;\nbegin\n  writeln('ran');\n  i := 'text';\nend.", "[Error] (4:8): Type mismatch"},
        {"begin\n  writeln('a')\n  writeln('b');\nend.", "[Error] (3:3): 'END' expected"},
        {"var s: TSearchRec;\nbegin\n  s.Name := 'x';\nend.", "[Error] (3:5): Cannot assign to a read-only property"},
        {"begin\n  with x do;\nend.", "[Error] (2:3): 'with' is not supported"},
        {"uses SysUtils;\nbegin end.", "[Error] (1:1): Units are not supported"},
        {"type T = class end;\nbegin end.", "[Error] (1:10): Classes declared by a script are not supported"},
        {"function F: Integer; external 'libc.so';\nbegin end.", "[Error] (1:22): External routines are not supported"},
        {"{$I other.inc}\nbegin end.", "[Error] (1:1): Compiler directives are not supported"},
        {"var p: ^Integer;\nbegin end.", "[Error] (1:8): Pointers are not supported"},
        {"var v: Variant;\nbegin end.", "[Error] (1:8): Variants are not supported"},
        {"begin\n  break;\nend.", "[Error] (2:3): BREAK or CONTINUE outside of a loop"},
        {"procedure P(var x: Integer); begin end;\nbegin\n  P(1 + 2);\nend.", "[Error] (3:5): Variable required"},
        {"begin\n  writeln('unterminated);\nend.", "[Error] (2:11): Unterminated string"},
        {"begin\n  IntToStr(1, 2);\nend.", "[Error] (2:15): Invalid number of parameters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Script);
        EXPECT_FALSE(Run(QString::fromUtf8(c.Script)));
        // Comparing the whole list also proves that no second error follows the first and that no
        // success line is added.
        EXPECT_EQ(MessageLines(), QStringList{QString::fromUtf8(c.Message)});
        EXPECT_TRUE(FOutput.isEmpty()) << "a script that does not compile runs nothing";
        // value(0) gives an empty string when there was no message, so a row that already failed
        // above does not index past the end of the list.
        const TBufferCoord at = FEngine->GetErrorRowCol(MessageLines().value(0));
        EXPECT_GT(at.Line, 0);
    }
}

// Three ways to use up memory or stack, each of which must end in an ordinary failed run with a
// message. The first is caught while compiling, the other two while the script runs.
TEST_F(PasScript, RunawayScriptsFailInsteadOfTakingTheProgramDown)
{
    // nesting deep enough to exhaust a compiler that recursed without bound
    const QString deep = u"begin writeln(IntToStr("_s + QString(5000, u'(') + u"1"_s + QString(5000, u')') + u")); end."_s;
    EXPECT_FALSE(Run(deep));
    EXPECT_TRUE(FMessages.startsWith(u"[Error] (1:"_s) && FMessages.endsWith(u"): Nesting too deep\r\n"_s))
        << FMessages.toStdString();
    // a string doubling for ever, and an array asked to be enormous
    for (const char* script : {"var s: string; begin s := 'x'; while true do s := s + s; end.",
             "var a: array of Integer; begin SetLength(a, 2000000000); end."}) {
        // The string holds 2 to the power of n characters after n turns, over a thousand million
        // after 30, so the limit is met within a few turns. 2000000000 still fits an Integer,
        // whose largest value is 2147483647, so it is the size that fails and not the number.
        EXPECT_FALSE(Run(QString::fromLatin1(script)));
        // Only the end of the message is compared, since the position and the byte code offset in
        // front of it are not the point here.
        EXPECT_TRUE(FMessages.endsWith(u"): Out of memory\r\n"_s)) << FMessages.toStdString();
    }
}

// A hint does not make the run fail. It is put in front of the success lines and follows the
// position format of the errors.
TEST_F(PasScript, HintsComeBeforeTheSuccessLines)
{
    ASSERT_TRUE(Run(u"var unused: Integer;\n    used: string;\nbegin\n  used := 'x';\n  writeln(used);\nend."_s)) << FMessages.toStdString();
    // The messages are compared letter for letter and in order, so the spelling here has to match
    // the engine's. 'used' gets no hint although it is declared in the same var section.
    EXPECT_EQ(MessageLines(), (QStringList{u"[Hint] (1:5): Variable 'unused' never used"_s, u"Succesfully compiled"_s,
                                  u"Succesfully executed"_s}));
    // Hints and success lines go to the messages only; the printed output holds nothing but the
    // script's own text.
    EXPECT_EQ(FOutput, u"x\r\n"_s);
}

// A run-time error leaves two messages: the script compiled, and then where and why it stopped.
// The position is that of the failing statement, not of the operator or call within it.
TEST_F(PasScript, RunTimeErrorsReportWhereTheFailingStatementIs)
{
    // In "  i := 5 div i;" the report says (5:3), where the statement begins, although the
    // division stands further right. The first number after "bytecode(" is 0 for a failure in the
    // main block and 1 for one in the only routine a script declares. The offset behind it is left
    // out, so a change in the generated code does not break the rows.
    const struct
    {
        const char* Script;
        const char* Line;
    } cases[] = {
        {"var i: Integer;\nbegin\n  i := 0;\n  writeln('before');\n  i := 5 div i;\n  writeln('after');\nend.",
            "[Runtime error] (5:3), bytecode(0:"},
        {"procedure P;\nvar a: array of Integer;\nbegin\n    a[3] := 1;\nend;\nbegin\n  writeln('before');\n  P;\nend.",
            "[Runtime error] (4:5), bytecode(1:"},
        {"var l: TStringList;\nbegin\n  writeln('before');\n  l.Add('x');\nend.", "[Runtime error] (4:3), bytecode(0:"},
        {"begin\n  writeln('before');\n  raise Exception.Create('mine');\nend.", "[Runtime error] (3:3), bytecode(0:"},
        {"function F(n: Integer): Integer;\nbegin\n  Result := F(n + 1);\nend;\nbegin\n  writeln('before');\n  F(0);\nend.",
            "[Runtime error] (3:3), bytecode(1:"},
    };
    // Matched to the rows above by index, so both tables must keep the same order and length.
    const char* const texts[] = {"Division by zero", "Range check error", "Access violation: the object is nil", "mine",
        "Stack overflow"};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].Script);
        EXPECT_FALSE(Run(QString::fromUtf8(cases[i].Script)));
        // 'before' shows that the statements ahead of the failure really ran, which sets these
        // errors apart from compile errors, where nothing is printed.
        EXPECT_EQ(FOutput, u"before\r\n"_s) << "the run stopped at the failing statement";
        const QStringList lines = MessageLines();
        // Has to end the test on a mismatch, because lines[1] is read below.
        ASSERT_EQ(lines.size(), 2) << FMessages.toStdString();
        EXPECT_EQ(lines[0], u"Succesfully compiled"_s);
        // Start and end are checked apart, which skips the byte code offset between them.
        EXPECT_TRUE(lines[1].startsWith(QString::fromLatin1(cases[i].Line))) << lines[1].toStdString();
        EXPECT_TRUE(lines[1].endsWith(u"): "_s + QString::fromLatin1(texts[i]))) << lines[1].toStdString();
        const TBufferCoord at = FEngine->GetErrorRowCol(lines[1]);
        const QString pair = QString::fromLatin1(cases[i].Line).section(u'(', 1, 1).section(u')', 0, 0);
        EXPECT_EQ(at.Line, pair.section(u':', 0, 0).toInt());
        EXPECT_EQ(at.Char, pair.section(u':', 1, 1).toInt());
    }
}

TEST_F(PasScript, ErrorPositionsAreReadFromTheFirstParentheses)
{
    const struct
    {
        const char* Text;
        int Line;
        int Char;
    } cases[] = {{"Succesfully compiled", 1, 1}, {"[Error] (0:5): x", 1, 1}, {"[Error] ( 12 : 7 ): x (3:4)", 12, 7},
        {"[Runtime error] (4:2), bytecode(0:17): Division by zero", 4, 2}, {"a ) ( : b", 1, 1}, {"(x:y)", 1, 1}};
    // TBufferCoord takes the column first, while the message has the line first, hence the swapped
    // order.
    for (const auto& c : cases)
        EXPECT_EQ(FEngine->GetErrorRowCol(QString::fromLatin1(c.Text)), (TBufferCoord{c.Char, c.Line})) << c.Text;
}

// Goes through what the host relies on: the fixed names, loading a script from a file, the print
// and readln events, and compiling apart from executing.
TEST_F(PasScript, TheEngineContract)
{
    EXPECT_EQ(FEngine->GetLanguage(), u"Pascal Script"_s);
    EXPECT_EQ(FEngine->GetDefaultExt(), u".pas"_s);
    EXPECT_EQ(FEngine->GetFileFilter(), u"Pascal Script Files (*.pas)|*.pas|All Files (*.*)|*.*"_s);
    EXPECT_EQ(FEngine->GetImageResourceName(), u"PNG_PASCAL_SCRIPT"_s);
    EXPECT_STREQ(FEngine->GetHighlighterClass()->className(), "TSynPasSyn");

    const QString file = Path(u"main.pas"_s);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("begin writeln('from the file'); end.");
    // Closing writes out the buffered bytes; the engine opens the file by its name in the next
    // call and could otherwise find it empty.
    f.close();
    FEngine->SetMainFileName(file);
    // This engine takes over the text of the file but reports no main file name afterwards.
    EXPECT_TRUE(FEngine->GetMainFileName().isEmpty());
    EXPECT_EQ(FEngine->GetScript(), u"begin writeln('from the file'); end."_s);

    // write adds nothing, writeln CR LF; readln leaves its variable without a handler
    EXPECT_EQ(Lines(u"var s: string; begin write('a'); writeln('a'); s := 'kept'; readln(s); writeln(s); end."_s),
        (QStringList{u"aa"_s, u"kept"_s}));
    // The handler receives the variable's current value and may change it in place, which is why
    // 'kept' comes back as 'kept and read'.
    FEngine->SetOnReadln([](QObject*, QString& value) { value = value + u" and read"_s; });
    EXPECT_EQ(Lines(u"var s: string; begin s := 'kept'; readln(s); writeln(s); end."_s), QStringList{u"kept and read"_s});
    FEngine->SetOnReadln({});

    // Compile and Execute in two steps
    FEngine->SetScript(u"begin writeln('two steps'); end."_s);
    QString messages;
    ASSERT_TRUE(FEngine->Compile(messages));
    EXPECT_EQ(messages, u"Succesfully compiled\r\n"_s);
    // Compile and Execute are called directly here and not through Run, so what the previous
    // script printed has to be removed by hand.
    FOutput.clear();
    ASSERT_TRUE(FEngine->Execute(messages));
    // Execute replaces the messages; the line left by Compile is gone.
    EXPECT_EQ(messages, u"Succesfully executed\r\n"_s);
    EXPECT_EQ(FOutput, u"two steps\r\n"_s);
}

// Objects a script creates belong to the run. Whatever it does not free itself is freed when the
// run ends, whether the run succeeded or failed.
TEST_F(PasScript, ObjectsTheScriptMadeAreFreedAtTheEndOfTheRun)
{
    // A QPointer turns null when its object is destroyed, so it can be asked after the run without
    // touching freed memory.
    QList<QPointer<QObject>> created;
    FEngine->SetOnObjectCreated([&](QObject*, QObject* object) { created.append(object); });
    // one freed by the script, one left, and a failing run that leaves one too
    ASSERT_TRUE(Run(u"var a, b: TStringList; begin a := TStringList.Create; b := TStringList.Create; a.Free; b.Add('x'); end."_s));
    // Using an object after Free must end in a run-time error with its own text, not in a call on
    // the dead object.
    EXPECT_FALSE(Run(u"var c: TStringList; begin c := TStringList.Create; c.Free; c.Add('freed'); end."_s));
    EXPECT_TRUE(FMessages.contains(u"Access to a freed object"_s)) << FMessages.toStdString();
    EXPECT_FALSE(Run(u"var c: TStringList; begin c := TStringList.Create; raise Exception.Create('x'); end."_s));
    // The handler refers to the local list, so it is taken off before that list goes out of scope.
    FEngine->SetOnObjectCreated({});
    // Two objects from the first run and one from each failing run. Without this count the loop
    // below would also pass on an empty list.
    ASSERT_EQ(created.size(), 4);
    for (const auto& object : created)
        EXPECT_TRUE(object.isNull());
}

// The run blocks the test's own thread, so the stop has to come from a second one. The later part
// stops a run from inside, through the keep-responsive handler.
TEST_F(PasScript, StopEndsAnEndlessLoopFromAnotherThreadWithinMilliseconds)
{
    // Three shapes of endless loop: an empty body, a repeat whose condition stays false, and a
    // body that does nothing but call a procedure.
    for (const char* loop : {"begin while true do ; end.", "var i: Integer; begin repeat Inc(i) until false; end.",
             "procedure P; begin end; begin while True do P; end."}) {
        SCOPED_TRACE(loop);
        // Written by the stopping thread and read by this one.
        std::atomic<qint64> stoppedAt{0};
        QElapsedTimer clock;
        clock.start();
        std::thread stopper([&] {
            // The wait lets the run begin first. A Cancel that came earlier would be forgotten at
            // the start of the run, and the loop would then never end.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // Taken just before Cancel, so the measured time includes the call itself.
            stoppedAt = clock.nsecsElapsed();
            FEngine->Cancel();
        });
        const bool ok = Run(QString::fromLatin1(loop));
        const qint64 endedAt = clock.nsecsElapsed();
        // The thread uses clock and stoppedAt by reference, so it must be finished before they go
        // out of scope at the end of this round.
        stopper.join();
        EXPECT_FALSE(ok);
        EXPECT_TRUE(FMessages.endsWith(u": Stopped.\r\n"_s)) << FMessages.toStdString();
        EXPECT_TRUE(FMessages.contains(u"[Runtime error] (1:"_s)) << FMessages.toStdString();
        // Generous for a loaded machine; the run notices the flag at its next backward jump.
        EXPECT_LT((endedAt - stoppedAt) / 1000000, 100) << "milliseconds from Stop to the end of the run";
    }
    // The keep-responsive handler runs during a loop that calls nothing, at
    // most every 100 ms, and may stop the run from there.
    int calls = 0;
    QElapsedTimer sinceStart;
    sinceStart.start();
    // Cancel is called here on the running thread itself, and the loop makes no calls, so the
    // engine has to look at the time while it merely jumps.
    FEngine->SetOnKeepResponsive([&](QObject*) {
        if (++calls == 3)
            FEngine->Cancel();
    });
    EXPECT_FALSE(Run(u"var i: Integer; begin while true do i := i + 1; end."_s));
    FEngine->SetOnKeepResponsive({});
    // Exactly three: after the Cancel in the third call the handler is not called again.
    EXPECT_EQ(calls, 3);
    // If the first call comes one interval after the start, the third falls near 300 ms, and 250
    // leaves some slack. A first call right at the start would put the third near 200 and fail.
    EXPECT_GE(sinceStart.elapsed(), 250) << "three calls 100 ms apart";
    EXPECT_TRUE(FMessages.endsWith(u"Stopped.\r\n"_s)) << FMessages.toStdString();
    // a Cancel before the run does not stop it
    FEngine->Cancel();
    EXPECT_EQ(Lines(u"begin writeln('ran'); end."_s), QStringList{u"ran"_s});
}

// The handlers run on the same thread as the script, inside Execute, and the idle handler is where
// a paused run receives its next command. The test records what each pause shows and compares the
// whole record at the end.
TEST_F(PasScript, TheDebuggerStepsStopsAtBreakpointsAndShowsTheStack)
{
    // The numbers at the right are the script's rows used below. Row 12 is blank and row 14 holds
    // only a comment, to have rows without code between executable ones.
    const QString script = u"var g: Integer;\n"          // 1
                           "procedure Inner(x: Integer);\n" // 2
                           "var y: Integer;\n"          // 3
                           "begin\n"                    // 4
                           "  y := x * 2;\n"            // 5
                           "  g := g + y;\n"            // 6
                           "end;\n"                     // 7
                           "procedure Outer;\n"         // 8
                           "begin\n"                    // 9
                           "  Inner(21);\n"             // 10
                           "end;\n"                     // 11
                           "\n"                         // 12
                           "begin\n"                    // 13
                           "  // a comment\n"           // 14
                           "  g := 1;\n"                // 15
                           "  Outer;\n"                 // 16
                           "  writeln(IntToStr(g));\n"  // 17
                           "end.\n"_s;
    // The debugger is another interface of the same engine, so breakpoints, status and stack
    // always belong to the script loaded in FEngine.
    IScriptDebugger& debugger = *FEngine;
    EXPECT_THROW(debugger.GetDisassembly(), Exception) << "nothing compiled yet";
    EXPECT_EQ(debugger.GetStatus(), dsNotLoaded);
    // Breakpoints can be set before anything is compiled. The empty name stands for the script
    // itself, and the break event below reports the same empty name.
    debugger.SetBreakPoint(QString(), 6);
    EXPECT_TRUE(debugger.HasBreakPoint(QString(), 6));
    debugger.SetBreakPoint(QString(), 16);
    debugger.ClearBreakPoint(QString(), 16);
    EXPECT_FALSE(debugger.HasBreakPoint(QString(), 16));
    ASSERT_EQ(debugger.GetBreakPointCount(), 1);
    // The entry stays connected to the breakpoint: it is fetched before the compile and still
    // shows the procedure name found afterwards.
    ILineInfoPtr bp = debugger.GetBreakPoint(0);
    // An index past the last breakpoint gives a null pointer and no exception.
    EXPECT_EQ(debugger.GetBreakPoint(1), nullptr);
    // The setters have no lasting effect on a breakpoint: the file name stays empty, and after
    // compiling the procedure is Inner, not 'other'.
    bp->SetFileName(u"other"_s);
    bp->SetProc(u"other"_s);
    EXPECT_EQ(bp->GetFileName(), QString());
    EXPECT_EQ(bp->GetLine(), 6);

    FEngine->SetScript(script);
    QString messages;
    ASSERT_TRUE(FEngine->Compile(messages)) << messages.toStdString();
    EXPECT_EQ(debugger.GetStatus(), dsLoaded);
    // Row 6 lies in the body of Inner, which is only known once the script is compiled.
    EXPECT_EQ(bp->GetProc(), u"Inner"_s);
    EXPECT_TRUE(debugger.GetDisassembly().contains(u"Inner"_s));
    // A blank row, a comment, a declaration and the begin of a procedure carry no code to stop at.
    for (int line : {12, 14, 1, 4})
        EXPECT_FALSE(debugger.IsExecutableLine(QString(), line)) << line;
    for (int line : {5, 10, 15, 17})
        EXPECT_TRUE(debugger.IsExecutableLine(QString(), line)) << line;

    QStringList lines;
    debugger.SetOnLineInfo([&](QObject*, const QString&, int, int row, int) { lines.append(QString::number(row)); });
    QStringList seen;
    int idleCalls = 0;
    // Called for a breakpoint only. The three later pauses come from stepping and add no "break"
    // entry to the record.
    debugger.SetOnBreakPoint([&](QObject*, const QString& file, int, int row, int) {
        seen.append(u"break %1 %2"_s.arg(file).arg(row));
    });
    int step = 0;
    // Each call gives exactly one command, so the number of calls equals the number of pauses: the
    // breakpoint and three steps.
    debugger.SetOnIdle([&](QObject*) {
        ++idleCalls;
        EXPECT_EQ(debugger.GetStatus(), dsPaused);
        const int count = debugger.GetStackInfoCount();
        QStringList stack;
        // Index 0 is the main block and the last index the innermost procedure, so the text reads
        // from the outside in.
        for (int i = 0; i < count; ++i) {
            ILineInfoPtr e = debugger.GetStackInfo(i);
            stack.append(u"%1:%2"_s.arg(e->GetProc()).arg(e->GetLine()));
        }
        // g is asked for as "G" because names are looked up without regard to case. y exists only
        // while Inner is on the stack; after that the answer is a text saying so, not an error.
        seen.append(stack.join(u' ') + u" y="_s + debugger.GetVarContents(u"y"_s) + u" g="_s + debugger.GetVarContents(u"G"_s));
        switch (step++) {
        case 0:
            // The parameter x is listed apart from the locals, so the count of locals is 1, for y
            // alone.
            EXPECT_EQ(debugger.GetLocalParams(0), u"x"_s);
            EXPECT_EQ(debugger.GetLocalVarCount(), 1);
            debugger.StepOver(); // to line 7's end of Inner
            break;
        case 1: debugger.StepOver(); break; // back in Outer
        // The run stands at the end of Outer, where there is nothing to step into, so this step
        // leads back to the caller at row 17.
        case 2: debugger.TraceInto(); break;
        default: debugger.Resume(); break;
        }
    });
    ASSERT_TRUE(FEngine->Execute(messages)) << messages.toStdString();
    // The handlers refer to locals of this test and would outlive them in the engine. Having no
    // idle handler also matters for the last run below.
    debugger.SetOnIdle({});
    debugger.SetOnLineInfo({});
    debugger.SetOnBreakPoint({});
    EXPECT_EQ(FOutput, u"43\r\n"_s);
    // The events follow execution, not the order of the text. The end of a procedure and the final
    // end count as rows, here 7, 11 and 18, while a begin does not.
    EXPECT_EQ(lines.join(u','), u"15,16,10,5,6,7,11,17,18"_s) << "one event per executed line";
    // A pause comes before its row is executed: at row 6 y is already 21 * 2 = 42 but g is still
    // 1, and only at row 7 does g show 1 + 42 = 43. The two blanks in "break  6" surround the
    // empty file name.
    EXPECT_EQ(seen, (QStringList{u"break  6"_s, u"!MAIN:16 Outer:10 Inner:6 y=42 g=1"_s,
                        u"!MAIN:16 Outer:10 Inner:7 y=42 g=43"_s, u"!MAIN:16 Outer:11 y=Unknown identifier: y g=43"_s,
                        u"!MAIN:17 y=Unknown identifier: y g=43"_s}));
    EXPECT_EQ(idleCalls, 4);
    // The program stays loaded after its run, so it could be executed again without a compile.
    EXPECT_EQ(debugger.GetStatus(), dsLoaded);
    EXPECT_EQ(debugger.GetDebugMode(), dmRun);
    ASSERT_TRUE(FEngine->Compile(messages));
    EXPECT_TRUE(debugger.HasBreakPoint(QString(), 6)) << "breakpoints survive compiles";
    debugger.ClearBreakPoints();
    EXPECT_EQ(debugger.GetBreakPointCount(), 0);
    // paused with no idle handler the run goes on by itself
    debugger.SetBreakPoint(QString(), 15);
    EXPECT_TRUE(Run(script));
    debugger.ClearBreakPoints();
}

// A stop given while the run is held at a breakpoint must end it like any other stop, with the run
// failing and the position in the message.
TEST_F(PasScript, StopWhilePausedEndsTheRun)
{
    IScriptDebugger& debugger = *FEngine;
    // Row 2 is the first statement. The run is held before executing it, so the output must stay
    // empty.
    debugger.SetBreakPoint(QString(), 2);
    debugger.SetOnIdle([&](QObject*) { debugger.Stop(); });
    EXPECT_FALSE(Run(u"begin\n  writeln('a');\n  writeln('b');\nend."_s));
    debugger.SetOnIdle({});
    debugger.ClearBreakPoints();
    EXPECT_TRUE(FOutput.isEmpty());
    // The reported place is the statement the run was held at.
    EXPECT_TRUE(FMessages.contains(u"[Runtime error] (2:3)"_s)) << FMessages.toStdString();
    EXPECT_TRUE(FMessages.endsWith(u"Stopped.\r\n"_s));
}

// The line event comes before its statement is executed, so a Pause given there holds the run in
// front of that same statement and not the next one.
TEST_F(PasScript, PauseFromALineEventHoldsTheRunAtThatStatement)
{
    IScriptDebugger& debugger = *FEngine;
    QStringList seen;
    debugger.SetOnLineInfo([&](QObject*, const QString&, int, int row, int) {
        seen.append(QString::number(row));
        if (row == 2)
            debugger.Pause();
    });
    // The last stack entry is the innermost one, here the main block. The printed text goes into
    // the record to show that 'a' has not been written yet at the pause.
    debugger.SetOnIdle([&](QObject*) {
        seen.append(u"paused at %1, output '%2', mode %3"_s
                        .arg(debugger.GetStackInfo(debugger.GetStackInfoCount() - 1)->GetLine())
                        .arg(FOutput.trimmed())
                        .arg(int(debugger.GetDebugMode())));
        // Without this the handler would leave the run paused.
        debugger.Resume();
    });
    EXPECT_TRUE(Run(u"begin\n  writeln('a');\n  writeln('b');\nend."_s)) << FMessages.toStdString();
    debugger.SetOnLineInfo({});
    debugger.SetOnIdle({});
    // Row 2 appears once, so resuming does not announce the held statement again. Row 4 is the
    // final end.
    EXPECT_EQ(seen, (QStringList{u"2"_s, u"paused at 2, output '', mode 3"_s, u"3"_s, u"4"_s}));
    EXPECT_EQ(FOutput, u"a\r\nb\r\n"_s);
}

// Runs each script twice, first with the shared declarations and then with them switched off, and
// compares the result, messages, output and byte code.
TEST_F(PasScript, TheSharedDeclarationsCompileAndRunAsDeclaringThemForEachScriptDoes)
{
    // The engine declares the standard share, the search record and the
    // database classes once for the process and the rest for every compile;
    // each script must give the same messages, byte code and output as when
    // every text is declared into its compiler.
    QFile marker(Path(u"marker.txt"_s));
    // An empty file gives the search script exactly one match of known size 0 in the test's
    // folder.
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    const QString folder = FDir.path();
    // Besides plain uses of the declared classes and records, the rows include a script that
    // replaces writeln with its own procedure, one with a hint, and names that clash with declared
    // ones. Rows 1, 3 and 6 are used by index below, so new scripts belong at the end.
    const QString scripts[] = {
        u"var l: TStringList; i: Integer; begin l := TStringList.Create; l.Add('b'); l.Add('a');"
        u" for i := 0 to l.Count - 1 do write(l[i]); writeln(Format('|%d', [l.Count])); l.Free; end."_s,
        u"var r: TSearchRec; begin if FindFirst('"_s + folder + u"/*.txt', faAnyFile, r) = 0 then begin"
        u" writeln(r.Name + ' ' + IntToStr(r.Size)); FindClose(r); end; end."_s,
        u"var d: TSQLiteDatabase; q: TSQLiteQuery; t: TSystemTime; begin d := GetCurrentDatabase; q := nil;"
        u" if not Assigned(d) and not Assigned(q) then writeln('none'); t.wYear := 2024; writeln(IntToStr(t.wYear));"
        u" if Application = nil then writeln('no application'); end."_s,
        u"procedure writeln(const s: string); begin write('[' + s + ']'); end; begin writeln('own'); end."_s,
        u"begin try raise Exception.Create('raised'); except on E: Exception do writeln(E.Message + E.ClassName); end; end."_s,
        u"var unused: Integer;\nbegin\n  writeln('hinted');\nend."_s,
        u"var TSQLiteQuery: Integer;\nbegin end."_s,
        u"var writeln: Integer;\nbegin end."_s,
        u"var q: TSQLiteQuery;\nbegin\n  q.Nowhere;\nend."_s,
    };
    for (const QString& script : scripts) {
        SCOPED_TRACE(script.toStdString());
        const bool shared = Run(script);
        // Copied because the second run overwrites the fixture's messages and output.
        const QString sharedMessages = FMessages;
        const QString sharedOutput = FOutput;
        // Asked for only after a successful run, since a script that does not compile leaves no
        // program to list.
        const QString sharedProgram = shared ? FEngine->Disassembly() : QString();
        // The switch is static and so holds for every compiler in the process. It is set back
        // right after the run, before any comparison, so that later scripts use the shared
        // declarations again.
        TPsCompiler::SetUseDeclaredLibraries(false);
        const bool fresh = Run(script);
        TPsCompiler::SetUseDeclaredLibraries(true);
        EXPECT_EQ(shared, fresh);
        EXPECT_EQ(sharedMessages, FMessages);
        EXPECT_EQ(sharedOutput, FOutput);
        if (fresh) {
            EXPECT_EQ(sharedProgram, FEngine->Disassembly());
        }
    }
    // The table covers scripts that run and scripts that do not compile.
    EXPECT_EQ(Lines(scripts[1]), QStringList{u"marker.txt 0"_s});
    // A script may declare a procedure with the name of a built-in one, and its own then wins. Its
    // inner write still reaches the engine's routine.
    EXPECT_EQ(Lines(scripts[3]), QStringList{u"[own]"_s});
    EXPECT_FALSE(Run(scripts[6]));
    // A variable named like a declared class is refused, however, at the position of the name.
    EXPECT_EQ(MessageLines(), QStringList{u"[Error] (1:5): Duplicate identifier 'TSQLiteQuery'"_s});
}

// The scripts do the checking themselves: they print a 'clobbered' line when a local changed
// during a deeper call, and a single such line makes the comparison fail.
TEST_F(PasScript, EveryFrameKeepsItsLocalsThroughDeepCallsAndWideProcedures)
{
    // Frames fill chunks of locals of growing sizes; a frame that does not
    // fit the rest of a chunk starts the next one. Each frame checks its own
    // locals after the deeper calls returned.
    const QString deep = u"function Depth(n: Integer): Integer; var a: Integer; s: string;"
                         u" begin a := n * 7; s := IntToStr(n); if n > 0 then Result := Depth(n - 1) + 1 else Result := 0;"
                         u" if (a <> n * 7) or (s <> IntToStr(n)) then writeln('clobbered at ' + IntToStr(n)); end;"
                         u" begin writeln(IntToStr(Depth(3000))); end."_s;
    // Depth gives 0 at the bottom and adds 1 on each way back, so 3000 also proves that every
    // level returned. A string is checked beside the integer.
    EXPECT_EQ(Lines(deep), QStringList{u"3000"_s});
    // More locals than the first chunk holds, called at depths that land on
    // every chunk boundary.
    QString wide = u"procedure Wide(n: Integer);\nvar "_s;
    // Must stay at 1000 or below, because the values written further down are n * 1000 plus the
    // index.
    constexpr int kLocals = 300;
    // Builds one declaration, "v0, v1, ... v299: Integer;", in which only the last name is
    // followed by the type.
    for (int i = 0; i < kLocals; ++i)
        wide += u"v%1%2"_s.arg(i).arg(i + 1 < kLocals ? u", "_s : u": Integer;\n"_s);
    wide += u"begin\n"_s;
    // Each local gets a value no other local in any live frame has: v5 holds 40005 at n = 40 and
    // 39005 at n = 39. A mixed-up frame or slot therefore cannot go unnoticed.
    for (int i = 0; i < kLocals; ++i)
        wide += u"  v%1 := n * 1000 + %1;\n"_s.arg(i);
    // The recursive call stands between writing and checking, so all deeper frames have come and
    // gone before a frame looks at its locals.
    wide += u"  if n > 0 then Wide(n - 1);\n"_s;
    for (int i = 0; i < kLocals; ++i)
        wide += u"  if v%1 <> n * 1000 + %1 then writeln('clobbered v%1 at ' + IntToStr(n));\n"_s.arg(i);
    // Wide(40) puts 41 frames of 300 locals on the stack, 12300 in all. 'deepest' is printed only
    // in the frame where n is 0, and so once.
    wide += u"  if n = 0 then writeln('deepest');\nend;\nbegin\n  Wide(40);\n  writeln('done');\nend."_s;
    EXPECT_EQ(Lines(wide), (QStringList{u"deepest"_s, u"done"_s}));
}
