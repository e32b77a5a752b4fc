/*
 * Looks an address up with dladdr and formats the answer piece by piece into the caller's buffer,
 * using only that buffer and a small stack array. A unit registration installs the function at
 * start-up.
 */
#include "Zel.System.AddressToText.h"

#include "Zel.System.HeapProbe.h"
#include "Zel.System.Initialization.h"

#include <cstring>
#include <dlfcn.h>

namespace {

class TTextOut
{
public:
    TTextOut(char* buffer, std::size_t size) : FBuffer(buffer), FSize(size) {}
    void Add(const char* text)
    {
        // The + 1 keeps a byte free for the terminator Finish writes: a size of 8 takes 7
        // characters and the rest is dropped.
        while (*text && FLength + 1 < FSize)
            FBuffer[FLength++] = *text++;
    }
    void AddHex(std::uintptr_t value)
    {
        char digits[16];
        int n = 0;
        // Digits come out lowest first, so 0x1f is stored as f, 1 and written back in reverse.
        // Testing at the end gives zero its one digit.
        do {
            digits[n++] = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        } while (value != 0);
        Add("0x");
        while (n > 0 && FLength + 1 < FSize)
            FBuffer[FLength++] = digits[--n];
    }
    std::size_t Finish()
    {
        if (FSize > 0)
            FBuffer[FLength] = '\0';
        return FLength;
    }

private:
    char* FBuffer;
    std::size_t FSize;
    std::size_t FLength = 0;
};

void InitAddressToText()
{
    SetAddressToTextProc(&AddressToText);
}

const TUnitRegistration unitReg("Zel.System.AddressToText", uoAddressToText, &InitAddressToText);

} // namespace

std::size_t AddressToText(std::uintptr_t address, char* buffer, std::size_t size)
{
    if (size == 0)
        return 0;
    buffer[0] = '\0';
    Dl_info info{};
    if (address == 0 || !dladdr(reinterpret_cast<void*>(address), &info) || !info.dli_fname || !info.dli_fname[0])
        return 0;
    TTextOut out(buffer, size);
    out.Add(info.dli_fname);
    if (info.dli_sname && info.dli_saddr) {
        out.Add("(");
        out.Add(info.dli_sname);
        out.Add("+");
        out.AddHex(address - reinterpret_cast<std::uintptr_t>(info.dli_saddr));
        out.Add(")");
    } else {
        out.Add("+");
        out.AddHex(address - reinterpret_cast<std::uintptr_t>(info.dli_fbase));
    }
    return out.Finish();
}
