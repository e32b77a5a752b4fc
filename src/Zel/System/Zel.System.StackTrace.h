#pragma once
// The current call stack as text, for logs that show where a failure came
// from. One frame a line, the caller of CaptureStackTrace first; each line
// ends with the module's file name and the symbol (mangled) with its offset,
// two blank-free words: "#3 0x7f12ab34cd56 libKorvaneCommon.so _ZN3Foo3BarEv+0x1c".
// Any thread; allocates, so never from a signal handler.

#include <QtCore/QString>

QString CaptureStackTrace();
// The text without its first Lines lines (the frames of the code that asked).
QString TrimStackTrace(const QString& Text, int Lines);
// One line: of each of the first eleven lines its last two blank-separated
// words (a line of one word gives a blank and that word), joined by "|".
QString CompactStackTrace(const QString& Text);
