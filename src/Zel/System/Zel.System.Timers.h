#pragma once
// The stopwatch of status texts: elapsed wall-clock milliseconds on the
// steady clock, with pause and resume. A value type its owner embeds; one
// owner, one thread.

#include "Zel.System.Exceptions.h"

#include <QtCore/QString>

#include <cstdint>

// A span whose milliseconds do not fit in 64 bits raises EIntOverflow.
// No running flag: the counter advances between Pause and Resume, so every
// Pause is followed by Resume before Total or Elapsed is read again; a pause
// of any length then adds nothing to Total.
struct THiresTimer
{
    std::int64_t FTotal = 0;   // milliseconds of earlier pauses
    std::int64_t FStart = 0;   // counter at the last Start or Resume
    std::int64_t FStop = 0;    // counter at the last reading

    void Start();
    void Pause() { FTotal = Total(); }
    void Resume();
    // Milliseconds since the last Start or Resume; 0 without a usable counter.
    std::int64_t Elapsed();
    std::int64_t Total() { return FTotal + Elapsed(); }
};

// Counts per second of the counter, read once when the unit initialises
// (the steady clock's nanoseconds). Setting it stands in for a platform
// without a usable counter (below 1: every reading is 0).
std::int64_t HiresTimerFrequency();
void SetHiresTimerFrequency(std::int64_t value);
std::int64_t HiresTimerCounter();

// "%d ms": 1234 reads "1234 ms", no separators, no seconds.
QString FormatMilliseconds(std::int64_t value);
