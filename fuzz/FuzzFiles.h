#pragma once
// Without libFuzzer a fuzz target is a plain program that runs
// LLVMFuzzerTestOneInput on each file named on its command line, so every
// target always builds. Included once, by the target's source.

#include <QtCore/QFile>
#include <QtCore/QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// Inputs above a target's cap are skipped: the paths a fuzzer finds are
// those of short inputs, and a long one run under the sanitizers would cost
// the time of a thousand short ones (a run should stay under 10 ms).
inline bool FuzzInputTooLong(std::size_t size, std::size_t cap)
{
    return size > cap;
}

#ifndef KORVANE_LIBFUZZER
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
