// Fuzz target of the Pascal Script compiler and run time: any text ends in
// messages or a program, and a program runs under a step bound (it is
// stopped after a few thousand backward jumps and calls) without crashing,
// whatever it does.
// Built with clang and -DKORVANE_FUZZ=ON it is a libFuzzer program; otherwise
// a plain program that runs the files named on its command line.

#include "FuzzFiles.h"

#include "Zel.Scripting.PasScript.Host.h"
#include "Zel.Scripting.PasScript.Imports.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The system share only: the file routines would touch the disk. It is
    // declared once; each input compiles on top of it.
    static const TPsLibraryPtr library = [] {
        InitializeUnits();
        return TPsCompiler::DeclareLibrary(&PsDeclareSystem);
    }();
    if (FuzzInputTooLong(size, 16 * 1024))
        return 0;
    TPsScriptHost host;
    host.Library = library;
    int polls = 0;
    host.OnExecute = [&](TPsExec& exec) {
        exec.OnPoll = [&exec, &polls] {
            if (++polls > 20)
                exec.Stop();
        };
    };
    if (host.Compile(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size))))
        host.Execute();
    for (const TPsMessage& m : host.Messages())
        (void)m.ToString();
    return 0;
}
