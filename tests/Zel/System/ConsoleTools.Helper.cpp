// A console program for the console-capture tests: writes to standard output
// and error on request, or waits until it is stopped.
//   out TEXT | err TEXT   the text on that stream
//   order                 "a" on out, "b" on err, "c" on out, each flushed
//   big N                 N euro signs (3 bytes each) in one write on out
//   sleep | stubborn      "started PID" on out, then waits; stubborn ignores SIGTERM
//   (nothing)             writes nothing
// Started under a name that ends in "sleepy" it waits whatever it is given,
// standing in for a program that takes long over a file.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <chrono>
#include <unistd.h>

namespace {

void WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::string self = argv[0];
    const bool sleepy = self.size() >= 6 && self.compare(self.size() - 6, 6, "sleepy") == 0;
    if (argc < 2 && !sleepy)
        return 0;
    const std::string mode = sleepy ? "sleep" : argv[1];
    const std::string arg = !sleepy && argc > 2 ? argv[2] : "";
    if (mode == "out")
        WriteAll(1, arg);
    else if (mode == "err")
        WriteAll(2, arg);
    else if (mode == "order") {
        for (const char* part : {"a", "b", "c"}) {
            WriteAll(part[0] == 'b' ? 2 : 1, part);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    } else if (mode == "big") {
        const long count = std::atol(arg.c_str());
        std::string text;
        text.reserve(size_t(count) * 3);
        for (long i = 0; i < count; ++i)
            text += "\xE2\x82\xAC";
        WriteAll(1, text);
    } else if (mode == "sleep" || mode == "stubborn") {
        if (mode == "stubborn")
            std::signal(SIGTERM, SIG_IGN);
        WriteAll(1, "started " + std::to_string(getpid()) + "\n");
        for (;;)
            pause();
    }
    return 7;   // callers must not depend on the exit code
}
