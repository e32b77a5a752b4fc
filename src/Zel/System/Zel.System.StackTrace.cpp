/*
 * Turns the return addresses that backtrace finds into text and trims or condenses such text
 * afterwards. FrameWords ends a line with two blank-free words, and CompactStackTrace depends on
 * that when it cuts its words from the right.
 */
#include "Zel.System.StackTrace.h"

#include "Zel.System.AddressToText.h"

#include <QtCore/QStringList>

#include <execinfo.h>

#include <cstring>

using namespace Qt::StringLiterals;

namespace {

constexpr int kMaxFrames = 64;
constexpr int kCompactLines = 11;

// "module(symbol+0xoff)" or "module+0xoff" as two words: the module's file
// name and what follows it.
QString FrameWords(std::uintptr_t address)
{
    char text[1024];
    if (AddressToText(address, text, sizeof text) == 0)
        return u"? ?"_s;
    const QString s = QString::fromLocal8Bit(text);
    const qsizetype open = s.indexOf(u'(');
    // "/lib/a.so(f+0x1c)" gives "a.so" and "f+0x1c"; "/lib/a.so+0x1c" gives "a.so" and "+0x1c".
    // The symbol is cut by the length of the full path, so the directory may go only afterwards.
    QString module = open >= 0 ? s.left(open) : s.left(s.indexOf(u'+'));
    QString symbol = open >= 0 ? s.mid(open + 1).chopped(1) : s.mid(module.size());
    module = module.mid(module.lastIndexOf(u'/') + 1);
    module.replace(u' ', u'_');
    symbol.replace(u' ', u'_');
    return module + u' ' + (symbol.isEmpty() ? u"?"_s : symbol);
}

} // namespace

// Must not be inlined: the loop skips frame 0 as this routine's own, and would otherwise drop the
// caller.
__attribute__((noinline)) QString CaptureStackTrace()
{
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    QStringList lines;
    for (int i = 1; i < count; ++i) {   // frame 0 is this routine
        const auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
        lines.append(u"#%1 0x%2 "_s.arg(i - 1).arg(address, 0, 16) + FrameWords(address));
    }
    return lines.join(u'\n');
}

QString TrimStackTrace(const QString& Text, int Lines)
{
    QStringList lines = Text.split(u'\n');
    // Clamped at both ends: a negative count removes nothing, one beyond the last line leaves an
    // empty text.
    lines.remove(0, std::min<qsizetype>(std::max(Lines, 0), lines.size()));
    return lines.join(u'\n');
}

QString CompactStackTrace(const QString& Text)
{
    const QStringList lines = Text.split(u'\n', Qt::SkipEmptyParts);
    QStringList parts;
    for (qsizetype i = 0; i < lines.size() && i < kCompactLines; ++i) {
        QString line = lines[i].trimmed();
        qsizetype blank = line.lastIndexOf(u' ');
        const QString last = line.mid(blank + 1);
        line = blank >= 0 ? line.left(blank).trimmed() : QString();
        blank = line.lastIndexOf(u' ');
        const QString before = line.mid(blank + 1);
        parts.append(before + u' ' + last);
    }
    return parts.join(u'|');
}
