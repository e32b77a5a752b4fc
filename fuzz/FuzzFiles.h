#pragma once
// Without libFuzzer a fuzz target is a plain program that runs
// LLVMFuzzerTestOneInput on each file named on its command line, so every
// target always builds. Included once, by the target's source.

#include <QtCore/QFile>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// Inputs above a target's cap are skipped: the paths a fuzzer finds are
// those of short inputs, and a long one run under the sanitizers would cost
// the time of a thousand short ones (a run should stay under 10 ms).
inline bool FuzzInputTooLong(std::size_t size, std::size_t cap)
{
    return size > cap;
}

// A file in memory, reached through a link whose name carries the extension
// (readers choose by it): a new file on disk per input cost more than many a
// read, and writing one (the workbook a target puts together) more still.
// Made once per target; each input replaces its bytes.
class TFuzzMemoryFile
{
public:
    explicit TFuzzMemoryFile(const char* extension)
        : FHandle(::memfd_create("fuzz-input", MFD_CLOEXEC)),
          FPath(FDir.path() + QStringLiteral("/input") + QString::fromLatin1(extension))
    {
        if (FHandle < 0
            || ::symlink(qPrintable(QStringLiteral("/proc/self/fd/%1").arg(FHandle)), QFile::encodeName(FPath).constData()) != 0)
            FPath.clear();
    }
    ~TFuzzMemoryFile()
    {
        if (FHandle >= 0)
            ::close(FHandle);
    }
    TFuzzMemoryFile(const TFuzzMemoryFile&) = delete;
    TFuzzMemoryFile& operator=(const TFuzzMemoryFile&) = delete;

    // Empty when the memory file or its link could not be made.
    const QString& Path() const { return FPath; }
    // The file holds these bytes alone.
    bool Write(const std::uint8_t* data, std::size_t size) const
    {
        return !FPath.isEmpty() && ::ftruncate(FHandle, 0) == 0 && ::pwrite(FHandle, data, size, 0) == ssize_t(size);
    }

private:
    QTemporaryDir FDir;
    int FHandle;
    QString FPath;
};

#ifdef KORVANE_LIBFUZZER
// The address checks record a stack at every allocation and free, for the
// report of a fault that later touches that memory; thirty frames (the
// default) were a good part of each input's time. Five name the caller and
// its callers well enough. Only a report's allocation stacks get shorter:
// every fault is found as before. ASAN_OPTIONS given to a run still wins.
extern "C" const char* __asan_default_options()
{
    return "malloc_context_size=5";
}
#else
int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        QFile file(QString::fromLocal8Bit(argv[i]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        const QByteArray bytes = file.readAll();
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.constData()), size_t(bytes.size()));
    }
    return 0;
}
#endif
