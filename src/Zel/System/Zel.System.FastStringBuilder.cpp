/*
 * Manages the character buffer, which starts at a fixed size, doubles when full and is replaced on
 * Clear if it has grown.
 */
#include "Zel.System.FastStringBuilder.h"

#include <algorithm>

TFastStringBuilder::TFastStringBuilder() : FChars(new char16_t[kInitialCapacity]) {}

void TFastStringBuilder::Clear()
{
    FLength = 0;
    if (FCapacity != kInitialCapacity) {
        FChars.reset(new char16_t[kInitialCapacity]);
        FCapacity = kInitialCapacity;
    }
}

void TFastStringBuilder::Grow()
{
    // Doubling keeps repeated appends cheap: 256, 512, 1024. The old buffer is released only after
    // its characters are copied.
    const qsizetype capacity = FCapacity * 2;
    std::unique_ptr<char16_t[]> chars(new char16_t[std::size_t(capacity)]);
    std::copy_n(FChars.get(), FLength, chars.get());
    FChars = std::move(chars);
    FCapacity = capacity;
}
