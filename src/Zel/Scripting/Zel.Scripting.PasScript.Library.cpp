/*
 * Gives Pascal scripts the file, string, number and date routines of a Pascal run-time library,
 * built on Qt and POSIX calls. Values are converted at the edge: a TDateTime is a double counting
 * days from 30 December 1899, a Currency is an integer scaled by 10000, and TBytes is an array of
 * numbers from 0 to 255. The parsing helpers report bad input by returning false, which the
 * declared routines turn into an exception, a default or a Boolean. DeclareSearchRec has to run
 * before DeclareScriptLibrary, which looks its class up by name, and types are declared ahead of
 * the routines that use them.
 */
#include "Zel.Scripting.PasScript.Library.h"

#include "Zel.Data.FloatField.h"
#include "Zel.Scripting.PasScript.ByteCode.h"
#include "Zel.Scripting.PasScript.Compiler.h"
#include "Zel.Scripting.PasScript.Imports.h"
#include "Zel.Scripting.PasScript.Runtime.h"
#include "Zel.System.Exceptions.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Bits that are combined in one number. Scripts get the same values as constants in
// DeclareScriptLibrary, so the two lists must stay equal.
constexpr int faReadOnly = 1, faHidden = 2, faSysFile = 4, faDirectory = 16, faSymLink = 64, faNormal = 128;
// FindFirst and FindNext return this when nothing is left. A script needs no more than the fact
// that it is not 0, the code for success.
constexpr int kNoMoreFiles = ENOENT;
// Day 0 of a TDateTime. All conversions between dates and numbers below count from here.
const QDate kBaseDate(1899, 12, 30);

// --- dates ---------------------------------------------------------------

double DateValue(const QDate& d)
{
    // 1 January 1900 gives 2; days before the base are negative.
    return double(kBaseDate.daysTo(d));
}

// Cuts towards zero, because before the base date the fraction is still a time of day counted
// forward: -1.25 is day -1 at 06:00. Rounding down would give day -2.
QDate DateOf(double dt)
{
    return kBaseDate.addDays(int64_t(std::trunc(dt)));
}

int64_t MillisOf(double dt)
{
    const int64_t ms = std::llround(std::fabs(dt - std::trunc(dt)) * 86400000.0);
    // A fraction just under 1 can round up to 86400000, which is no time of day. It stays at
    // 23:59:59.999 and does not carry into the next day.
    return std::min<int64_t>(ms, 86399999);
}

QTime TimeOf(double dt)
{
    return QTime::fromMSecsSinceStartOfDay(int(MillisOf(dt)));
}

// Does not check its parts; TryEncodeTime does that. 6 hours are 21600000 of 86400000
// milliseconds, so 0.25.
double TimeValue(int h, int m, int s, int ms)
{
    return (double(h) * 3600000 + double(m) * 60000 + double(s) * 1000 + ms) / 86400000.0;
}

// Accepts the years 1 to 9999 and real dates only, so 30 February fails. value is left alone on
// failure, which lets ParseDateTime try another reading.
bool TryEncodeDate(int64_t y, int64_t m, int64_t d, double& value)
{
    const QDate date{int(y), int(m), int(d)};
    if (y < 1 || y > 9999 || !date.isValid())
        return false;
    value = DateValue(date);
    return true;
}

// Refuses 24:00 and a second of 60. Like TryEncodeDate it writes value only on success.
bool TryEncodeTime(int64_t h, int64_t m, int64_t s, int64_t ms, double& value)
{
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || ms < 0 || ms > 999)
        return false;
    value = TimeValue(int(h), int(m), int(s), int(ms));
    return true;
}

// A plain sum, which is right from the base date on. Earlier days need Combine, because their
// fraction is subtracted.
double FromDateTime(const QDateTime& dt)
{
    return DateValue(dt.date()) + TimeValue(dt.time().hour(), dt.time().minute(), dt.time().second(), dt.time().msec());
}

// Joins whole days with a time of day that must be 0 or more. Day -1 at 06:00 becomes -1.25, which
// DateOf and TimeOf take apart again; a sum would give -0.75, which reads as day 0 at 18:00.
double Combine(double date, double time)
{
    return date < 0 ? date - time : date + time;
}

// A fixed form that does not follow the user's locale, so ParseDate reads it back.
QString DateText(double dt)
{
    return DateOf(dt).toString(u"yyyy-MM-dd"_s);
}
// Whole seconds only: milliseconds are cut off, so a text read back by ParseTime can lie up to a
// second earlier.
QString TimeText(double dt)
{
    return TimeOf(dt).toString(u"HH:mm:ss"_s);
}

// Reads 2024-03-05 year first and 5.3.2024 as day 5 of month 3. The separators may be dash, slash
// or dot. The year is taken as written, with no century added. The pattern checks the form, and
// TryEncodeDate rejects dates that do not exist.
bool ParseDate(const QString& text, double& value)
{
    static const QRegularExpression re(u"^\\s*(\\d{1,4})[-/.](\\d{1,2})[-/.](\\d{1,4})\\s*$"_s);
    const auto m = re.match(text);
    if (!m.hasMatch())
        return false;
    int a = m.captured(1).toInt(), b = m.captured(2).toInt(), c = m.captured(3).toInt();
    // Year first when the first part has four digits, else day-month-year.
    if (m.captured(1).size() == 4)
        return TryEncodeDate(a, b, c, value);
    return TryEncodeDate(c, b, a, value);
}

// Seconds and their fraction are optional; a part that is absent reads as 0. The fraction is
// filled up on the right to three digits, because it is a decimal fraction: in 1:02:03.5 the 5
// becomes 500 milliseconds, not 5.
bool ParseTime(const QString& text, double& value)
{
    static const QRegularExpression re(u"^\\s*(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2})(?:[.,](\\d{1,3}))?)?\\s*$"_s);
    const auto m = re.match(text);
    if (!m.hasMatch())
        return false;
    return TryEncodeTime(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
        m.captured(4).isEmpty() ? 0 : m.captured(4).leftJustified(3, u'0').toInt(), value);
}

// Without a space the text may be a date or a time alone, tried in that order. With a space both
// parts must parse, and value is written only then. Trimming comes first, or a leading blank would
// be taken for the separator.
bool ParseDateTime(const QString& text, double& value)
{
    const QString t = text.trimmed();
    const qsizetype space = t.indexOf(u' ');
    if (space < 0)
        return ParseDate(t, value) || ParseTime(t, value);
    double date = 0, time = 0;
    if (!ParseDate(t.left(space), date) || !ParseTime(t.mid(space + 1), time))
        return false;
    value = Combine(date, time);
    return true;
}

// The run-time library's picture of a date and time: y, m, d, h, n, s, z,
// am/pm and quoted texts.
QString FormatDateTimeText(const QString& format, double dt)
{
    // An empty format leaves the time out at midnight: 45000 gives 2023-03-15 and 45000.25 gives
    // 2023-03-15 06:00:00. The test is made on milliseconds, so half a second past midnight still
    // shows a time, as 00:00:00.
    if (format.isEmpty())
        return MillisOf(dt) ? DateText(dt) + u' ' + TimeText(dt) : DateText(dt);
    const QDate date = DateOf(dt);
    const QTime time = TimeOf(dt);
    // The C locale gives English month and day names whatever the user's language is.
    const QLocale c = QLocale::c();
    // Has to be known before the loop starts, since the hour usually stands in front of the am/pm
    // that switches it to twelve hours.
    const bool twelve = format.contains(u"am/pm"_s, Qt::CaseInsensitive);
    QString out;
    qsizetype i = 0;
    bool lastWasHour = false;
    while (i < format.size()) {
        const QChar ch = format[i];
        const QChar lower = ch.toLower();
        // The length of the run of one letter, in either case, selects the form: d, dd, ddd and
        // dddd are four different outputs.
        qsizetype run = 1;
        while (i + run < format.size() && format[i + run].toLower() == lower)
            ++run;
        // Quoted text is copied as it stands and ends at the same kind of quote that opened it. If
        // no closing quote follows, the rest of the format is taken as text.
        if (ch == u'"' || ch == u'\'') {
            const qsizetype end = format.indexOf(ch, i + 1);
            out += format.mid(i + 1, (end < 0 ? format.size() : end) - i - 1);
            i = end < 0 ? format.size() : end + 1;
            continue;
        }
        // Must be tested ahead of the switch, which would print the a as it is and take the m for
        // a month.
        if (format.mid(i, 5).compare(u"am/pm"_s, Qt::CaseInsensitive) == 0) {
            out += time.hour() < 12 ? u"AM"_s : u"PM"_s;
            i += 5;
            continue;
        }
        switch (lower.unicode()) {
        case u'y':
            // For the year 2024 y and yy give 24, and three or more letters give 2024.
            out += run <= 2 ? QString::number(date.year() % 100).rightJustified(2, u'0')
                            : QString::number(date.year()).rightJustified(4, u'0');
            break;
        case u'm':
            if (lastWasHour && run <= 2) {
                out += run == 2 ? QString::number(time.minute()).rightJustified(2, u'0') : QString::number(time.minute());
            } else if (run >= 4) {
                out += c.monthName(date.month(), QLocale::LongFormat);
            } else if (run == 3) {
                out += c.monthName(date.month(), QLocale::ShortFormat);
            } else {
                out += run == 2 ? QString::number(date.month()).rightJustified(2, u'0') : QString::number(date.month());
            }
            break;
        case u'd':
            if (run >= 4)
                out += c.dayName(date.dayOfWeek(), QLocale::LongFormat);
            else if (run == 3)
                out += c.dayName(date.dayOfWeek(), QLocale::ShortFormat);
            else
                out += run == 2 ? QString::number(date.day()).rightJustified(2, u'0') : QString::number(date.day());
            break;
        case u'h': {
            int h = time.hour();
            if (twelve) {
                // Midnight and noon both show as 12, and 13 becomes 1.
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            out += run >= 2 ? QString::number(h).rightJustified(2, u'0') : QString::number(h);
            break;
        }
        case u'n':
            out += run >= 2 ? QString::number(time.minute()).rightJustified(2, u'0') : QString::number(time.minute());
            break;
        case u's':
            out += run >= 2 ? QString::number(time.second()).rightJustified(2, u'0') : QString::number(time.second());
            break;
        case u'z':
            // For 7 milliseconds z gives 7 and zzz gives 007.
            out += run >= 3 ? QString::number(time.msec()).rightJustified(3, u'0') : QString::number(time.msec());
            break;
        case u'c':
            // Calls itself with an empty format, which returns at the top, so this goes one level
            // deep. A run of several c prints the date once.
            out += FormatDateTimeText({}, dt);
            break;
        default:
            out += QString(run, ch);
            break;
        }
        if (lower != u' ')
            lastWasHour = lower == u'h';
        i += run;
    }
    return out;
}

// --- numbers -------------------------------------------------------------

QString Grouped(const QString& digits)
{
    QString out;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        // Sets a comma wherever the digits still to come are a multiple of three. In 1234567 that
        // is before the 2 (six left) and before the 5 (three left): 1,234,567. The test for i
        // keeps a comma from the front of 123. The text must be digits alone; FixedText keeps sign
        // and decimals away.
        if (i > 0 && (n - i) % 3 == 0)
            out += u',';
        out += digits[i];
    }
    return out;
}

// Formats the size of the number and adds the sign at the end, so the grouping has no minus to
// count as a digit.
QString FixedText(double v, int decimals, bool group)
{
    QString s = QString::number(std::fabs(v), 'f', decimals);
    if (group) {
        const qsizetype dot = s.indexOf(u'.');
        // Only the part before the dot is grouped: 1234.50 becomes 1,234.50.
        s = Grouped(dot < 0 ? s : s.left(dot)) + (dot < 0 ? QString() : s.mid(dot));
    }
    // The minus is set only if a digit other than 0 is left after rounding: -0.004 with two
    // decimals gives 0.00 and not -0.00.
    const bool negative = v < 0 && s.contains(QRegularExpression(u"[1-9]"_s));
    return negative ? u'-' + s : s;
}

// precision counts all digits, so one less goes after the dot. The exponent has its sign and at
// least three digits: 1234.5 with precision 5 is 1.2345e+03 in Qt's form and becomes 1.2345E+003.
QString ExponentText(double v, int precision)
{
    QString s = QString::number(v, 'e', std::max(0, precision - 1));
    const qsizetype e = s.indexOf(u'e');
    QString exponent = s.mid(e + 1);
    const QChar sign = exponent[0];
    exponent = exponent.mid(1).rightJustified(3, u'0');
    return s.left(e).toUpper() + u'E' + sign + exponent;
}

// Writes the shorter of plain and exponent form. A precision outside 1 to 17 falls back to 15. The
// exponent loses its plus and its leading zeros, so 1e+20 becomes 1E20.
QString GeneralText(double v, int precision)
{
    QString s = QString::number(v, 'g', precision > 0 && precision < 18 ? precision : 15);
    const qsizetype e = s.indexOf(u'e');
    if (e >= 0) {
        QString exponent = s.mid(e + 1);
        const bool negative = exponent.startsWith(u'-');
        exponent.remove(0, 1);
        while (exponent.size() > 1 && exponent.startsWith(u'0'))
            exponent.remove(0, 1);
        s = s.left(e) + u'E' + (negative ? u"-"_s : QString()) + exponent;
    }
    return s;
}

// Works on the scaled integer, so no binary rounding gets in: 12500 splits into 1 and 2500 and
// gives 1.25. The sign is taken from scaled as a whole, because -5000 has a whole part of 0 that
// carries none.
QString CurrencyText(int64_t scaled)
{
    QString s = QString::number(std::llabs(scaled) / 10000);
    int64_t frac = std::llabs(scaled) % 10000;
    if (frac) {
        // The padding keeps the place of the digits: a fraction of 500 is 0500 and so .05, not .5.
        QString f = QString::number(frac).rightJustified(4, u'0');
        while (f.endsWith(u'0'))
            f.chop(1);
        s += u'.' + f;
    }
    return scaled < 0 ? u'-' + s : s;
}

// Turns 1.25 into 12500. The negated test refuses NaN as well as amounts whose scaled value would
// not fit in 64 bits, about 9.2e14 upwards.
bool TryCurrency(double v, int64_t& scaled)
{
    const double d = v * 10000;
    if (!(std::fabs(d) < 9.2e18))
        return false;
    scaled = std::llround(d);
    return true;
}

// The decimal sign is a dot in every locale. v is overwritten even when the text is bad, so only
// the result tells.
bool TryFloat(const QString& text, double& v)
{
    bool ok = false;
    v = text.trimmed().toDouble(&ok);
    return ok;
}

// Reads decimal numbers, or hexadecimal ones after a $. It covers the full 64 bits; a caller that
// needs 32 bits tests the range itself, as TryStrToInt does.
bool TryInt(const QString& text, int64_t& v)
{
    const QString t = text.trimmed();
    bool ok = false;
    if (t.startsWith(u'$'))
        v = int64_t(t.mid(1).toULongLong(&ok, 16));
    else
        v = t.toLongLong(&ok);
    return ok;
}

// Takes true and false in any case, and otherwise a number, where all but 0 means true. So the -1
// and 0 that BoolToStr writes without names read back correctly.
bool TryBool(const QString& text, bool& v)
{
    const QString t = text.trimmed();
    if (t.compare(u"true"_s, Qt::CaseInsensitive) == 0) {
        v = true;
        return true;
    }
    if (t.compare(u"false"_s, Qt::CaseInsensitive) == 0) {
        v = false;
        return true;
    }
    double d = 0;
    if (TryFloat(t, d)) {
        v = d != 0;
        return true;
    }
    return false;
}

// An out parameter written only on success, and the success as the result.
template <class F>
void SetOut(TPsCall& c, int index, bool ok, F value)
{
    // value is a callable and not a finished value, for the sake of order: computing the argument
    // ok is what fills the caller's variable, and the callable reads that variable by reference
    // only here, afterwards.
    if (ok)
        c.Var(index) = value();
    c.SetBool(ok);
}

// Being noreturn, it lets PsFormat go on after a failed check as if the check had passed, with no
// return or break behind the call.
[[noreturn]] void FormatError(const QString& format)
{
    throw EConvertError(u"Format '%1' invalid or incompatible with argument"_s.arg(format));
}

// --- files ---------------------------------------------------------------

QByteArray Native(const QString& path)
{
    // System calls need the name in the file system's encoding. The bytes live only as long as the
    // returned array, so callers use constData within the same expression or keep the array.
    return QFile::encodeName(path);
}

// Catches the -1 that a failed FileOpen returned when a script goes on to read or write with it.
int64_t CheckedHandle(int64_t handle)
{
    if (handle < 0)
        throw ERangeError();
    return handle;
}

// A dot counts only behind the last slash: /a.b/c with .txt gives /a.b/c.txt. The new extension
// brings its own dot, and an empty one removes the old.
QString ChangeExt(const QString& name, const QString& ext)
{
    const qsizetype slash = name.lastIndexOf(u'/');
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > slash && dot >= 0)
        return name.left(dot) + ext;
    return name + ext;
}

// Keeps the slash at the end: /a/b.txt gives /a/. Without a slash lastIndexOf gives -1, so the
// length is 0 and the result is empty.
QString ExtractPath(const QString& name)
{
    return name.left(name.lastIndexOf(u'/') + 1);
}

// As ExtractPath but without the slash at the end, except for the root, where dropping it would
// leave nothing: /b.txt gives /.
QString ExtractDir(const QString& name)
{
    const qsizetype slash = name.lastIndexOf(u'/');
    if (slash < 0)
        return {};
    return slash == 0 ? u"/"_s : name.left(slash);
}

// The name need not exist. Parts such as .. are resolved in the text alone, so links on the way
// are not followed. An empty name stands for the current folder.
QString ExpandName(const QString& name)
{
    if (name.isEmpty())
        return QDir::currentPath();
    return QDir::cleanPath(QDir::current().absoluteFilePath(name));
}

// The result includes the dot. In a name such as .profile the dot counts like any other, so the
// whole name is its extension.
QString ExtractExt(const QString& name)
{
    const qsizetype slash = name.lastIndexOf(u'/');
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > slash && dot >= 0 ? name.mid(dot) : QString();
}

// Moves the search to its next entry and fills the record from it. Names are taken out of Pending
// as they are tried, which is how FindNext goes on where the last call stopped. Name, Attr, Size
// and Time change only on success, so they still describe the last entry when the search ends.
bool MatchEntry(TPsSearchRec& rec)
{
    while (!rec.Pending.isEmpty()) {
        const QString name = rec.Pending.takeFirst();
        const QString full = rec.Folder + name;
        int attr = PsFileAttributes(full, false);
        // The names were listed by FindFirst; a file deleted since then is passed over.
        if (attr < 0)
            continue;
        // A link to a folder counts as a folder, as the search reports it.
        if ((attr & faSymLink) && QFileInfo(full).isDir())
            attr |= faDirectory;
        if (name.startsWith(u'.'))
            attr |= faHidden;
        // One excluded bit is enough to leave an entry out. ExcludeAttr holds the kinds that the
        // caller of FindFirst did not ask for.
        if (attr & rec.ExcludeAttr)
            continue;
        // Size and time of what a link leads to, as links are followed elsewhere.
        struct stat st {};
        // lstat steps in for a link whose target is gone, so such a link is still reported, with
        // its own size and time.
        if (::stat(Native(full).constData(), &st) != 0 && ::lstat(Native(full).constData(), &st) != 0)
            continue;
        // The same length as the MAX_PATH that scripts see.
        rec.Name = name.left(260);
        rec.Attr = attr;
        rec.Size = int64_t(st.st_size);
        rec.Time = PsPackFileDate(int64_t(st.st_mtime));
        return true;
    }
    return false;
}

// Ends a search and sets the script's variable to nil, so a second FindClose on it raises. The
// record is deleted only if the run gives it up.
void FindCloseRec(TPsCall& c, int arg)
{
    TPsValue& var = c.Var(arg);
    if (var.Tag != TPsTag::Obj || !var.H)
        throw Exception(u"Access violation: the search record is nil"_s);
    auto* rec = qobject_cast<TPsSearchRec*>(static_cast<TPsObject*>(var.H)->Object.data());
    if (!rec)
        throw Exception(u"Access violation: the search record was freed"_s);
    // Comes before the release: if the record lives on, FindNext through another variable finds it
    // closed and reports the end.
    rec->Open = false;
    if (c.Exec->Release(rec))
        delete rec;
    var = TPsValue::Nil();
}

// Two things can be missing: the variable may be nil, or its value may outlive the record, as a
// copy does after FindClose was called on another variable. qobject_cast gives null for a null
// pointer, so one test covers a deleted record and an object of another class.
TPsSearchRec* SearchRecOf(TPsCall& c, int arg)
{
    TPsValue& var = c.Var(arg);
    if (var.Tag != TPsTag::Obj || !var.H)
        throw Exception(u"Access violation: the search record is nil"_s);
    auto* rec = qobject_cast<TPsSearchRec*>(static_cast<TPsObject*>(var.H)->Object.data());
    if (!rec)
        throw Exception(u"Access violation: the search record was freed"_s);
    return rec;
}

// Each item is cut to its low eight bits. A nil array gives no bytes.
QByteArray BytesOf(const TPsValue& v)
{
    QByteArray bytes;
    if (v.Tag == TPsTag::Arr && v.H)
        for (const TPsValue& item : static_cast<const TPsArray*>(v.H)->Items)
            bytes.append(char(uint8_t(item.I)));
    return bytes;
}

// An empty result is a nil array, which BytesOf reads back as empty. The cast to uint8_t matters
// where char is signed: the byte 0xFF must become 255 and not -1.
TPsValue BytesValue(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return TPsValue::Heap(TPsTag::Arr, nullptr);
    auto* a = new TPsArray;
    a->Items.reserve(size_t(bytes.size()));
    for (char ch : bytes)
        a->Items.push_back(TPsValue::Int(uint8_t(ch)));
    return TPsValue::Heap(TPsTag::Arr, a);
}

// Access and modification time of a packed file date; false for an invalid one.
bool FileTimes(int fileDate, struct timespec (&times)[2])
{
    const double dt = PsFileDateToDateTime(fileDate);
    // 0 can serve as the error mark because a valid packed date starts in 1980, far from day 0.
    if (dt == 0)
        return false;
    // The packed form holds local time, so it is read as such and turned into seconds since the
    // epoch here.
    const QDateTime local(DateOf(dt), TimeOf(dt));
    times[0].tv_sec = time_t(local.toSecsSinceEpoch());
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return true;
}

// Returns 0 or the system's error number, which is what FileSetDate hands to the script. A date
// that cannot be unpacked gives EINVAL and leaves the file alone.
int SetFileTime(const QString& name, int fileDate)
{
    struct timespec times[2];
    if (!FileTimes(fileDate, times))
        return EINVAL;
    return ::utimensat(AT_FDCWD, Native(name).constData(), times, 0) == 0 ? 0 : errno;
}

// searchRec is the class that FindFirst gives to its records; its lambda keeps the pointer.
// Failures are not raised in most of these routines but returned, as False, -1 or an error number,
// depending on the routine.
void DeclareFiles(TPsCompiler& C, const TPsClass* searchRec)
{
    // QFileInfo follows links, so a link to a folder is no file here, and a link to nothing does
    // not exist.
    C.AddFunction(u"function FileExists(const FileName: string): Boolean;"_s, [](TPsCall& c) {
        const QFileInfo info(c.Str(0));
        c.SetBool(info.exists() && !info.isDir());
    });
    C.AddFunction(u"function DirectoryExists(const Directory: string): Boolean;"_s,
        [](TPsCall& c) { c.SetBool(QFileInfo(c.Str(0)).isDir()); });
    C.AddFunction(u"function ForceDirectories(Dir: string): Boolean;"_s, [](TPsCall& c) {
        const QString dir = c.Str(0);
        // mkpath makes missing parents too and succeeds if the folder is there already. An empty
        // name is refused first.
        c.SetBool(!dir.isEmpty() && QDir().mkpath(dir));
    });
    C.AddFunction(u"function ChangeFileExt(const FileName, Extension: string): string;"_s,
        [](TPsCall& c) { c.SetStr(ChangeExt(c.Str(0), c.Str(1))); });
    C.AddFunction(u"function ExtractFilePath(const FileName: string): string;"_s, [](TPsCall& c) { c.SetStr(ExtractPath(c.Str(0))); });
    C.AddFunction(u"function ExtractFileDir(const FileName: string): string;"_s, [](TPsCall& c) { c.SetStr(ExtractDir(c.Str(0))); });
    C.AddFunction(u"function ExtractFileDrive(const FileName: string): string;"_s, [](TPsCall& c) { c.SetStr({}); });
    C.AddFunction(u"function ExtractFileName(const FileName: string): string;"_s,
        [](TPsCall& c) { c.SetStr(c.Str(0).mid(c.Str(0).lastIndexOf(u'/') + 1)); });
    C.AddFunction(u"function ExtractFileExt(const FileName: string): string;"_s, [](TPsCall& c) { c.SetStr(ExtractExt(c.Str(0))); });
    C.AddFunction(u"function ExpandFileName(const FileName: string): string;"_s, [](TPsCall& c) { c.SetStr(ExpandName(c.Str(0))); });
    C.AddFunction(u"function FileSetDateByHandle(Handle: Integer; Age: Integer): Integer;"_s, [](TPsCall& c) {
        struct timespec times[2];
        if (!FileTimes(int(c.Int(1)), times)) {
            c.SetInt(EINVAL);
            return;
        }
        c.SetInt(::futimens(int(c.Int(0)), times) == 0 ? 0 : errno);
    });
    C.AddFunction(u"function FileGetAttr(const FileName: string): Integer;"_s,
        [](TPsCall& c) { c.SetInt(PsFileAttributes(c.Str(0), true)); });
    C.AddFunction(u"function FileSetAttr(const FileName: string; Attr: Integer): Integer;"_s, [](TPsCall& c) {
        struct stat st {};
        const QByteArray name = Native(c.Str(0));
        if (::stat(name.constData(), &st) != 0) {
            c.SetInt(errno);
            return;
        }
        mode_t mode = st.st_mode & 07777;
        // Of the attributes only faReadOnly has an effect. Setting it takes the write permission
        // from everybody, clearing it gives the permission back to the owner alone: 0666 becomes
        // 0444 and then 0644.
        mode = (c.Int(1) & faReadOnly) ? mode & ~mode_t(0222) : mode | S_IWUSR;
        c.SetInt(::chmod(name.constData(), mode) == 0 ? 0 : errno);
    });
    // Asks whether this process may write, not what the permission bits say. A missing file also
    // answers True.
    C.AddFunction(u"function FileIsReadOnly(const FileName: string): Boolean;"_s,
        [](TPsCall& c) { c.SetBool(::access(Native(c.Str(0)).constData(), W_OK) != 0); });
    C.AddFunction(u"function DeleteFile(const FileName: string): Boolean;"_s,
        [](TPsCall& c) { c.SetBool(::unlink(Native(c.Str(0)).constData()) == 0); });
    C.AddFunction(u"function RenameFile(const OldName, NewName: string): Boolean;"_s, [](TPsCall& c) {
        // Never over an existing file, as the run-time library renames.
        if (QFileInfo::exists(c.Str(1))) {
            c.SetBool(false);
            return;
        }
        c.SetBool(::rename(Native(c.Str(0)).constData(), Native(c.Str(1)).constData()) == 0);
    });
    C.AddFunction(u"function FileGetDate(Handle: Integer): Integer;"_s, [](TPsCall& c) {
        struct stat st {};
        // -1 means the handle could not be asked; a 0 comes from PsPackFileDate, for a year it
        // cannot hold.
        c.SetInt(::fstat(int(c.Int(0)), &st) == 0 ? PsPackFileDate(int64_t(st.st_mtime)) : -1);
    });
    C.AddFunction(u"function FileSetDate(const FileName: string; Age: Integer): Integer;"_s,
        [](TPsCall& c) { c.SetInt(SetFileTime(c.Str(0), int(c.Int(1)))); });
    C.AddFunction(u"function GetCurrentDir: string;"_s, [](TPsCall& c) { c.SetStr(QDir::currentPath()); });
    C.AddFunction(u"function SetCurrentDir(const Dir: string): Boolean;"_s, [](TPsCall& c) { c.SetBool(QDir::setCurrent(c.Str(0))); });
    C.AddFunction(u"function CreateDir(const Dir: string): Boolean;"_s,
        [](TPsCall& c) { c.SetBool(::mkdir(Native(c.Str(0)).constData(), 0777) == 0); });
    C.AddFunction(u"function RemoveDir(const Dir: string): Boolean;"_s,
        [](TPsCall& c) { c.SetBool(::rmdir(Native(c.Str(0)).constData()) == 0); });
    C.AddFunction(u"function ExpandUNCFileName(const FileName: string): string;"_s, [](TPsCall& c) { c.SetStr(ExpandName(c.Str(0))); });
    C.AddFunction(u"function ExtractRelativePath(const BaseName, DestName: string): string;"_s, [](TPsCall& c) {
        // Only the folder part of BaseName counts. From /a/b/x.txt to /a/c/y.txt the base is /a/b/
        // and the result ../c/y.txt.
        const QString base = ExtractPath(ExpandName(c.Str(0)));
        const QString dest = ExpandName(c.Str(1));
        QString rel = QDir(base.isEmpty() ? u"/"_s : base).relativeFilePath(dest);
        // ExpandName drops a slash at the end, so it is put back when the caller's name had one.
        if (c.Str(1).endsWith(u'/') && !rel.endsWith(u'/'))
            rel += u'/';
        c.SetStr(rel);
    });
    C.AddFunction(u"function ExtractShortPathName(const FileName: string): string;"_s, [](TPsCall& c) {
        c.SetStr(QFileInfo::exists(c.Str(0)) ? ExpandName(c.Str(0)) : QString());
    });
    C.AddFunction(u"function FileSearch(const Name, DirList: string): string;"_s, [](TPsCall& c) {
        const QString name = c.Str(0);
        QString found;
        // The name as given is tried first, against the current folder if it is relative; the list
        // comes after. Folders in the list are separated by colons, and the first hit ends the
        // search.
        if (QFileInfo(name).isFile())
            found = name;
        for (const QString& dir : c.Str(1).split(u':', Qt::SkipEmptyParts)) {
            if (!found.isEmpty())
                break;
            const QString candidate = dir.endsWith(u'/') ? dir + name : dir + u'/' + name;
            if (QFileInfo(candidate).isFile())
                found = candidate;
        }
        c.SetStr(found);
    });
    auto disk = [](TPsCall& c, bool free) {
        struct statvfs st {};
        // Only drive 0, the file system of the current folder, has an answer; other numbers give
        // -1.
        if (c.Int(0) != 0 || ::statvfs(".", &st) != 0) {
            c.SetInt(-1);
            return;
        }
        // f_bavail counts the blocks open to ordinary users, without those reserved for the
        // system. Both counts are in units of f_frsize: 1000 blocks of 4096 bytes are 4096000. The
        // casts come first so that the product is formed in 64 bits.
        c.SetInt(int64_t(free ? st.f_bavail : st.f_blocks) * int64_t(st.f_frsize));
    };
    C.AddFunction(u"function DiskFree(Drive: Byte): Int64;"_s, [disk](TPsCall& c) { disk(c, true); });
    C.AddFunction(u"function DiskSize(Drive: Byte): Int64;"_s, [disk](TPsCall& c) { disk(c, false); });
    C.AddFunction(u"function FileDateToDateTime(FileDate: Integer): TDateTime;"_s, [](TPsCall& c) {
        const double dt = PsFileDateToDateTime(int(c.Int(0)));
        if (dt == 0)
            throw EConvertError(u"Invalid file date"_s);
        c.SetFloat(dt);
    });
    C.AddFunction(u"function DateTimeToFileDate(DateTime: TDateTime): Integer;"_s, [](TPsCall& c) {
        const double dt = c.Float(0);
        const QDate d = DateOf(dt);
        const QTime t = TimeOf(dt);
        // The year has seven bits counted from 1980, so 2107 is the last one that fits. Others
        // give 0, which FileDateToDateTime refuses.
        if (d.year() < 1980 || d.year() > 2107) {
            c.SetInt(0);
            return;
        }
        // The same layout as in PsPackFileDate, which must be changed together with this.
        const uint32_t packed = (uint32_t((d.year() - 1980) << 9 | d.month() << 5 | d.day()) << 16)
            | uint32_t(t.hour() << 11 | t.minute() << 5 | t.second() / 2);
        c.SetInt(int32_t(packed));
    });
    C.AddFunction(u"function FileAge(const FileName: string; out FileDateTime: TDateTime): Boolean;"_s, [](TPsCall& c) {
        const QFileInfo info(c.Str(0));
        if (!info.exists()) {
            c.SetBool(false);
            return;
        }
        c.Var(1) = TPsValue::Float(FromDateTime(info.lastModified()));
        c.SetBool(true);
    });
    C.AddFunction(u"function FileOpen(const FileName: string; Mode: LongWord): Integer;"_s, [](TPsCall& c) {
        static const int modes[] = {O_RDONLY, O_WRONLY, O_RDWR};
        // The two low bits choose reading, writing or both, and index the table above; 3 has no
        // entry and fails. Higher bits of Mode are ignored. O_CLOEXEC below keeps the handle from
        // programs that this process starts.
        const int64_t access = c.Int(1) & 3;
        if (access > 2) {
            c.SetInt(-1);
            return;
        }
        c.SetInt(::open(Native(c.Str(0)).constData(), modes[access] | O_CLOEXEC));
    });
    C.AddFunction(u"function FileCreate(const FileName: string; Mode: LongWord; Rights: Integer): Integer;"_s, [](TPsCall& c) {
        // An existing file is emptied. Rights is cut to the permission bits, and the process's
        // umask may still remove some of them when the file is new.
        c.SetInt(::open(Native(c.Str(0)).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, mode_t(c.Int(2) & 07777)));
    });
    C.AddFunction(u"function FileRead(Handle: Integer; var Buffer: TBytes; Count: LongWord): Integer;"_s, [](TPsCall& c) {
        const int64_t count = c.Int(2);
        TPsValue& buffer = c.Var(1);
        // Reading nothing empties the buffer and succeeds without looking at the handle.
        if (count <= 0) {
            buffer = BytesValue({});
            c.SetInt(0);
            return;
        }
        CheckedHandle(c.Int(0));
        // Count comes from the script and is allocated in full before the read, so it is limited
        // to 256 MiB.
        if (count > (int64_t(1) << 28))
            throw Exception(u"Out of memory"_s);
        QByteArray bytes(qsizetype(count), '\0');
        const ssize_t got = ::read(int(c.Int(0)), bytes.data(), size_t(count));
        // The buffer ends up as long as what was read, which can be less than Count. At the end of
        // the file it is empty with result 0, after an error empty with result -1.
        bytes.resize(got > 0 ? qsizetype(got) : 0);
        buffer = BytesValue(bytes);
        c.SetInt(got < 0 ? -1 : int64_t(got));
    });
    C.AddFunction(u"function FileWrite(Handle: Integer; var Buffer: TBytes; Count: LongWord): Integer;"_s, [](TPsCall& c) {
        const QByteArray bytes = BytesOf(c.Var(1));
        // A Count beyond the array is cut to its length, so no memory past the bytes is written
        // out.
        const int64_t count = std::min<int64_t>(c.Int(2), bytes.size());
        if (count <= 0) {
            c.SetInt(0);
            return;
        }
        CheckedHandle(c.Int(0));
        const ssize_t put = ::write(int(c.Int(0)), bytes.constData(), size_t(count));
        // The system may take fewer bytes than asked for; the script has to compare the result
        // with Count.
        c.SetInt(put < 0 ? -1 : int64_t(put));
    });
    C.AddFunction(u"function FileSeek(Handle: Integer; const Offset: Int64; Origin: Integer): Int64;"_s, [](TPsCall& c) {
        static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
        const int64_t origin = c.Int(2);
        // Origin indexes the table above (start, current position, end), so it has to be in range
        // first.
        if (origin < 0 || origin > 2) {
            c.SetInt(-1);
            return;
        }
        c.SetInt(int64_t(::lseek(int(c.Int(0)), off_t(c.Int(1)), whence[origin])));
    });
    C.AddFunction(u"procedure FileClose(Handle: Integer);"_s, [](TPsCall& c) {
        if (c.Int(0) >= 0)
            ::close(int(c.Int(0)));
    });
    C.AddFunction(u"function FindFirst(const Path: string; Attr: Integer; var F: TSearchRec): Integer;"_s,
        [searchRec](TPsCall& c) {
            // The unique_ptr frees the record on the early returns below; after release the run
            // takes it over.
            auto rec = std::make_unique<TPsSearchRec>();
            // Only hidden, system and folder entries can be shut out. With Attr faDirectory this
            // is 22 without 16, so 6: hidden and system entries are skipped, folders are not.
            // Read-only files and links come through whatever Attr says.
            rec->ExcludeAttr = (faHidden | faSysFile | faDirectory) & ~int(c.Int(1));
            const QString path = c.Str(0);
            const qsizetype slash = path.lastIndexOf(u'/');
            rec->Folder = slash < 0 ? QString() : path.left(slash + 1);
            const QString pattern = path.mid(slash + 1);
            const QDir dir(rec->Folder.isEmpty() ? u"."_s : rec->Folder);
            if (!dir.exists()) {
                c.Var(2) = TPsValue::Nil();
                c.SetInt(ENOENT);
                return;
            }
            // *.* has to find names without a dot as well, while Qt would insist on the dot, so it
            // is replaced by *. Hidden and system entries are listed here too, as the choice among
            // them is left to MatchEntry.
            QStringList names = dir.entryList({pattern == u"*.*"_s ? u"*"_s : pattern},
                QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Name);
            rec->Pending = names;
            if (pattern == u"*"_s || pattern == u"*.*"_s)
                rec->Pending = QStringList{u"."_s, u".."_s} + names;
            // The folder listing can hold . and .. as well; the copies put in front stay and the
            // later ones go.
            rec->Pending.removeDuplicates();
            rec->Open = true;
            // Without a first match F is nil, and FindClose raises on nil. A script should
            // therefore close only a search whose FindFirst returned 0.
            if (!MatchEntry(*rec)) {
                c.Var(2) = TPsValue::Nil();
                c.SetInt(kNoMoreFiles);
                return;
            }
            TPsSearchRec* made = rec.release();
            c.Exec->Adopt(made);
            c.Var(2) = PsObjectValue(made, searchRec);
            c.SetInt(0);
        });
    C.AddFunction(u"function FindNext(var F: TSearchRec): Integer;"_s, [](TPsCall& c) {
        TPsSearchRec* rec = SearchRecOf(c, 0);
        // A closed search and an exhausted one give the same code. F keeps the last entry found.
        c.SetInt(rec->Open && MatchEntry(*rec) ? 0 : kNoMoreFiles);
    });
    C.AddFunction(u"procedure FindClose(var F: TSearchRec);"_s, [](TPsCall& c) { FindCloseRec(c, 0); });
    C.AddFunction(u"function ExpandFileNameCase(const FileName: string; out MatchFound: TFilenameCaseMatch): string;"_s,
        [](TPsCall& c) {
            const QString full = ExpandName(c.Str(0));
            c.Var(1) = TPsValue::Int(QFileInfo::exists(full) ? 1 : 0); // mkExactMatch or mkNone
            c.SetStr(full);
        });
}

void DeclareStrings(TPsCompiler& C)
{
    // Qt's comparisons promise only the sign of their result, so it is brought down to -1, 0 or 1.
    auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
    // Levels the letters a to z only, so É and é stay different here, while AnsiCompareText treats
    // them as equal.
    auto ascii = [](const QString& a, const QString& b) {
        QString x = a, y = b;
        for (QChar& ch : x)
            if (ch >= u'a' && ch <= u'z')
                ch = QChar(ch.unicode() - 32);
        for (QChar& ch : y)
            if (ch >= u'a' && ch <= u'z')
                ch = QChar(ch.unicode() - 32);
        return QString::compare(x, y);
    };
    C.AddFunction(u"function CompareStr(const S1, S2: string): Integer;"_s,
        [sign](TPsCall& c) { c.SetInt(sign(QString::compare(c.Str(0), c.Str(1)))); });
    C.AddFunction(u"function CompareText(const S1, S2: string): Integer;"_s,
        [sign, ascii](TPsCall& c) { c.SetInt(sign(ascii(c.Str(0), c.Str(1)))); });
    C.AddFunction(u"function SameText(const S1, S2: string): Boolean;"_s,
        [ascii](TPsCall& c) { c.SetBool(ascii(c.Str(0), c.Str(1)) == 0); });
    // Sorts by the rules of the user's locale, so the order can differ from CompareStr, which goes
    // by character codes.
    C.AddFunction(u"function AnsiCompareStr(const S1, S2: string): Integer;"_s,
        [sign](TPsCall& c) { c.SetInt(sign(QString::localeAwareCompare(c.Str(0), c.Str(1)))); });
    C.AddFunction(u"function AnsiSameStr(const S1, S2: string): Boolean; inline;"_s,
        [](TPsCall& c) { c.SetBool(c.Str(0) == c.Str(1)); });
    C.AddFunction(u"function AnsiCompareText(const S1, S2: string): Integer;"_s, [sign](TPsCall& c) {
        c.SetInt(sign(QString::localeAwareCompare(c.Str(0).toLower(), c.Str(1).toLower())));
    });
    C.AddFunction(u"function AnsiSameText(const S1, S2: string): Boolean; inline;"_s,
        [](TPsCall& c) { c.SetBool(c.Str(0).compare(c.Str(1), Qt::CaseInsensitive) == 0); });
    C.AddFunction(u"function TrimLeft(const S: string): string;"_s, [](TPsCall& c) {
        const QString s = c.Str(0);
        qsizetype a = 0;
        while (a < s.size() && s[a].unicode() <= 32)
            ++a;
        c.SetStr(s.mid(a));
    });
    C.AddFunction(u"function TrimRight(const S: string): string;"_s, [](TPsCall& c) {
        const QString s = c.Str(0);
        qsizetype b = s.size();
        while (b > 0 && s[b - 1].unicode() <= 32)
            --b;
        c.SetStr(s.left(b));
    });
    // Doubles the quotes inside the text so that its end stays clear: it's becomes 'it''s'. The
    // replacement is done on a copy.
    auto quoted = [](const QString& s, QChar q) { return q + QString(s).replace(q, QString(2, q)) + q; };
    C.AddFunction(u"function QuotedStr(const S: string): string;"_s, [quoted](TPsCall& c) { c.SetStr(quoted(c.Str(0), u'\'')); });
    C.AddFunction(u"function AnsiQuotedStr(const S: string; Quote: Char): string;"_s,
        [quoted](TPsCall& c) { c.SetStr(quoted(c.Str(0), QChar(char16_t(c.Int(1))))); });
    C.AddFunction(u"function AnsiDequotedStr(const S: string; AQuote: Char): string;"_s, [](TPsCall& c) {
        const QString s = c.Str(0);
        const QChar q(char16_t(c.Int(1)));
        // Text that does not start with the quote, or is too short to hold two, comes back
        // unchanged.
        if (s.size() < 2 || s[0] != q) {
            c.SetStr(s);
            return;
        }
        QString out;
        qsizetype i = 1;
        for (; i < s.size(); ++i) {
            if (s[i] == q) {
                // Two quotes in a row stand for one. A single quote ends the text, and what
                // follows it is dropped: 'ab'cd gives ab.
                if (i + 1 < s.size() && s[i + 1] == q) {
                    out += q;
                    ++i;
                    continue;
                }
                break;
            }
            out += s[i];
        }
        // The index reaches the end only if no closing quote was found; then the original comes
        // back with its opening quote.
        c.SetStr(i < s.size() ? out : s);
    });
    C.AddFunction(u"function AdjustLineBreaks(const S: string; Style: TTextLineBreakStyle): string;"_s, [](TPsCall& c) {
        QString s = c.Str(0);
        // All line ends are brought to LF before CR LF is made, otherwise an existing CR LF would
        // become CR CR LF. Style 1 is tlbsCRLF, the second name of the type declared in
        // DeclareScriptLibrary.
        s.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
        if (c.Int(1) == 1)
            s.replace(u"\n"_s, u"\r\n"_s);
        c.SetStr(s);
    });
    C.AddFunction(u"function IsValidIdent(const Ident: string; AllowDots: Boolean): Boolean;"_s, [](TPsCall& c) {
        static const QRegularExpression plain(u"^[A-Za-z_][A-Za-z0-9_]*$"_s);
        // Each part between dots must be an identifier itself, so a..b and .a fail even with
        // AllowDots.
        static const QRegularExpression dotted(u"^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)*$"_s);
        c.SetBool((c.Bool(1) ? dotted : plain).match(c.Str(0)).hasMatch());
    });
    C.AddFunction(u"function IntToHex(Value: Int64; Digits: Integer): string;"_s, [](TPsCall& c) {
        // Digits is the least width and never shortens the number: 255 with 4 gives 00FF, and -1
        // gives sixteen F, as negative values are read as unsigned 64-bit numbers. Widths above 32
        // count as 32.
        c.SetStr(QString::number(uint64_t(c.Int(0)), 16).toUpper().rightJustified(qsizetype(std::clamp<int64_t>(c.Int(1), 0, 32)), u'0'));
    });
    C.AddFunction(u"function TryStrToInt(const S: string; out Value: Integer): Boolean;"_s, [](TPsCall& c) {
        int64_t v = 0;
        // The text must be a number and also come through the cast to 32 bits unchanged.
        SetOut(c, 1, TryInt(c.Str(0), v) && v == int64_t(int32_t(v)), [&] { return TPsValue::Int(v); });
    });
    C.AddFunction(u"function StrToInt64Def(const S: string; const Default: Int64): Int64;"_s, [](TPsCall& c) {
        int64_t v = 0;
        c.SetInt(TryInt(c.Str(0), v) ? v : c.Int(1));
    });
    C.AddFunction(u"function TryStrToInt64(const S: string; out Value: Int64): Boolean;"_s, [](TPsCall& c) {
        int64_t v = 0;
        SetOut(c, 1, TryInt(c.Str(0), v), [&] { return TPsValue::Int(v); });
    });
    C.AddFunction(u"function StrToBool(const S: string): Boolean;"_s, [](TPsCall& c) {
        bool v = false;
        if (!TryBool(c.Str(0), v))
            throw EConvertError(u"'%1' is not a valid boolean value"_s.arg(c.Str(0)));
        c.SetBool(v);
    });
    C.AddFunction(u"function StrToBoolDef(const S: string; const Default: Boolean): Boolean;"_s, [](TPsCall& c) {
        bool v = false;
        c.SetBool(TryBool(c.Str(0), v) ? v : c.Bool(1));
    });
    C.AddFunction(u"function TryStrToBool(const S: string; out Value: Boolean): Boolean;"_s, [](TPsCall& c) {
        bool v = false;
        SetOut(c, 1, TryBool(c.Str(0), v), [&] { return TPsValue::Int(v ? 1 : 0); });
    });
    C.AddFunction(u"function BoolToStr(B: Boolean; UseBoolStrs: Boolean): string;"_s, [](TPsCall& c) {
        c.SetStr(c.Bool(1) ? (c.Bool(0) ? u"True"_s : u"False"_s) : (c.Bool(0) ? u"-1"_s : u"0"_s));
    });
    C.AddFunction(u"function LoadStr(Ident: Integer): string;"_s, [](TPsCall& c) { c.SetStr({}); });
    C.AddFunction(u"function Format(const Format: string; const Args: array of const): string;"_s,
        [](TPsCall& c) { c.SetStr(PsFormat(c.Str(0), c.Arg(1))); });
    C.AddFunction(u"procedure FmtStr(var Result: string; const Format: string; const Args: array of const);"_s,
        [](TPsCall& c) { c.Var(0) = TPsValue::Str(PsFormat(c.Str(1), c.Arg(2))); });
    // A Currency is held as an integer of ten-thousandths, so it is read with Int and set with
    // SetInt. Reading it as a float would miss the scaling.
    C.AddFunction(u"function CurrToStr(Value: Currency): string;"_s, [](TPsCall& c) { c.SetStr(CurrencyText(c.Int(0))); });
    C.AddFunction(u"function FloatToCurr(const Value: Extended): Currency;"_s, [](TPsCall& c) {
        int64_t v = 0;
        if (!TryCurrency(c.Float(0), v))
            throw EConvertError(u"%1 is not a valid currency value"_s.arg(GeneralText(c.Float(0), 15)));
        c.SetInt(v);
    });
    C.AddFunction(u"function TryFloatToCurr(const Value: Extended; out AResult: Currency): Boolean;"_s, [](TPsCall& c) {
        int64_t v = 0;
        SetOut(c, 1, TryCurrency(c.Float(0), v), [&] { return TPsValue::Int(v); });
    });
    C.AddFunction(u"function FormatFloat(const Format: string; Value: Extended): string;"_s,
        [](TPsCall& c) { c.SetStr(FormatFloat(c.Str(0), c.Float(1), QLocale::c())); });
    // FormatFloat takes the real amount, so the scaling is undone first: 12500 becomes 1.25.
    C.AddFunction(u"function FormatCurr(const Format: string; Value: Currency): string;"_s,
        [](TPsCall& c) { c.SetStr(FormatFloat(c.Str(0), double(c.Int(1)) / 10000, QLocale::c())); });
    C.AddFunction(u"function StrToFloatDef(const S: string; const Default: Extended): Extended;"_s, [](TPsCall& c) {
        double v = 0;
        c.SetFloat(TryFloat(c.Str(0), v) ? v : c.Float(1));
    });
    C.AddFunction(u"function TryStrToFloat(const S: string; out Value: Extended): Boolean;"_s, [](TPsCall& c) {
        double v = 0;
        SetOut(c, 1, TryFloat(c.Str(0), v), [&] { return TPsValue::Float(v); });
    });
    // Two steps that can both fail: the text may be no number, or the number too large for the
    // scaled form.
    auto strToCurr = [](const QString& s, int64_t& v) {
        double d = 0;
        return TryFloat(s, d) && TryCurrency(d, v);
    };
    C.AddFunction(u"function StrToCurr(const S: string): Currency;"_s, [strToCurr](TPsCall& c) {
        int64_t v = 0;
        if (!strToCurr(c.Str(0), v))
            throw EConvertError(u"'%1' is not a valid floating point value"_s.arg(c.Str(0)));
        c.SetInt(v);
    });
    C.AddFunction(u"function StrToCurrDef(const S: string; const Default: Currency): Currency;"_s, [strToCurr](TPsCall& c) {
        int64_t v = 0;
        c.SetInt(strToCurr(c.Str(0), v) ? v : c.Int(1));
    });
    C.AddFunction(u"function TryStrToCurr(const S: string; out Value: Currency): Boolean;"_s, [strToCurr](TPsCall& c) {
        int64_t v = 0;
        SetOut(c, 1, strToCurr(c.Str(0), v), [&] { return TPsValue::Int(v); });
    });
}

// Dates and times pass as floating point values; their parts come back through var parameters as
// integers. Function pointers and texts used by the lambdas are captured by value, because the
// lambdas outlive this function.
void DeclareDates(TPsCompiler& C)
{
    C.AddFunction(u"function EncodeDate(Year, Month, Day: Word): TDateTime;"_s, [](TPsCall& c) {
        double v = 0;
        if (!TryEncodeDate(c.Int(0), c.Int(1), c.Int(2), v))
            throw EConvertError(u"Invalid argument to date encode"_s);
        c.SetFloat(v);
    });
    C.AddFunction(u"function EncodeTime(Hour, Min, Sec, MSec: Word): TDateTime;"_s, [](TPsCall& c) {
        double v = 0;
        if (!TryEncodeTime(c.Int(0), c.Int(1), c.Int(2), c.Int(3), v))
            throw EConvertError(u"Invalid argument to time encode"_s);
        c.SetFloat(v);
    });
    C.AddFunction(u"function TryEncodeDate(Year, Month, Day: Word; out Date: TDateTime): Boolean;"_s, [](TPsCall& c) {
        double v = 0;
        SetOut(c, 3, TryEncodeDate(c.Int(0), c.Int(1), c.Int(2), v), [&] { return TPsValue::Float(v); });
    });
    C.AddFunction(u"function TryEncodeTime(Hour, Min, Sec, MSec: Word; out Time: TDateTime): Boolean;"_s, [](TPsCall& c) {
        double v = 0;
        SetOut(c, 4, TryEncodeTime(c.Int(0), c.Int(1), c.Int(2), c.Int(3), v), [&] { return TPsValue::Float(v); });
    });
    C.AddFunction(u"procedure DecodeDate(const DateTime: TDateTime; var Year, Month, Day: Word);"_s, [](TPsCall& c) {
        const QDate d = DateOf(c.Float(0));
        c.Var(1) = TPsValue::Int(d.year());
        c.Var(2) = TPsValue::Int(d.month());
        c.Var(3) = TPsValue::Int(d.day());
    });
    C.AddFunction(u"function DecodeDateFully(const DateTime: TDateTime; var Year, Month, Day, DOW: Word): Boolean;"_s,
        [](TPsCall& c) {
            const QDate d = DateOf(c.Float(0));
            c.Var(1) = TPsValue::Int(d.year());
            c.Var(2) = TPsValue::Int(d.month());
            c.Var(3) = TPsValue::Int(d.day());
            // Qt counts Monday as 1 and Sunday as 7, Pascal Sunday as 1 and Saturday as 7: 7 % 7 +
            // 1 is 1, and 6 % 7 + 1 is 7.
            c.Var(4) = TPsValue::Int(d.dayOfWeek() % 7 + 1);
            c.SetBool(QDate::isLeapYear(d.year()));
        });
    C.AddFunction(u"procedure DecodeTime(const DateTime: TDateTime; var Hour, Min, Sec, MSec: Word);"_s, [](TPsCall& c) {
        const QTime t = TimeOf(c.Float(0));
        c.Var(1) = TPsValue::Int(t.hour());
        c.Var(2) = TPsValue::Int(t.minute());
        c.Var(3) = TPsValue::Int(t.second());
        c.Var(4) = TPsValue::Int(t.msec());
    });
    C.AddFunction(u"function DayOfWeek(const DateTime: TDateTime): Word;"_s,
        [](TPsCall& c) { c.SetInt(DateOf(c.Float(0)).dayOfWeek() % 7 + 1); });
    C.AddFunction(u"function Date: TDateTime;"_s, [](TPsCall& c) { c.SetFloat(DateValue(QDate::currentDate())); });
    C.AddFunction(u"function Time: TDateTime;"_s, [](TPsCall& c) {
        const QTime t = QTime::currentTime();
        c.SetFloat(TimeValue(t.hour(), t.minute(), t.second(), t.msec()));
    });
    C.AddFunction(u"function Now: TDateTime;"_s, [](TPsCall& c) { c.SetFloat(FromDateTime(QDateTime::currentDateTime())); });
    C.AddFunction(u"function CurrentYear: Word;"_s, [](TPsCall& c) { c.SetInt(QDate::currentDate().year()); });
    C.AddFunction(u"function IncMonth(const DateTime: TDateTime; NumberOfMonths: Integer): TDateTime;"_s, [](TPsCall& c) {
        const double dt = c.Float(0);
        const double time = dt - std::trunc(dt);
        // addMonths cuts the day to the length of the new month: 31 January 2023 plus 1 is 28
        // February. The time of day is set aside before and added again.
        c.SetFloat(DateValue(DateOf(dt).addMonths(int(c.Int(1)))) + time);
    });
    C.AddFunction(u"procedure IncAMonth(var Year, Month, Day: Word; NumberOfMonths: Integer);"_s, [](TPsCall& c) {
        // Moves the first of the month, so the day plays no part until the target month is known.
        // Then it is cut to fit: day 31 moved into February 2024 becomes 29.
        const QDate d = QDate(int(c.Var(0).I), int(c.Var(1).I), 1).addMonths(int(c.Int(3)));
        const int day = std::min<int>(int(c.Var(2).I), d.daysInMonth());
        c.Var(0) = TPsValue::Int(d.year());
        c.Var(1) = TPsValue::Int(d.month());
        c.Var(2) = TPsValue::Int(day);
    });
    C.AddFunction(u"procedure ReplaceTime(var DateTime: TDateTime; const NewTime: TDateTime);"_s, [](TPsCall& c) {
        TPsValue& v = c.Var(0);
        const double newTime = c.Float(1);
        // Takes whole days from the old value and the size of the fraction from the new one.
        // Combine gives the fraction the sign it needs: day -2 with 0.5 becomes -2.5.
        v = TPsValue::Float(Combine(std::trunc(v.D), std::fabs(newTime - std::trunc(newTime))));
    });
    C.AddFunction(u"procedure ReplaceDate(var DateTime: TDateTime; const NewDate: TDateTime);"_s, [](TPsCall& c) {
        TPsValue& v = c.Var(0);
        // The time has to be read before v is overwritten.
        const double time = std::fabs(v.D - std::trunc(v.D));
        v = TPsValue::Float(Combine(std::trunc(c.Float(1)), time));
    });
    C.AddFunction(u"function IsLeapYear(Year: Word): Boolean;"_s, [](TPsCall& c) { c.SetBool(QDate::isLeapYear(int(c.Int(0)))); });
    C.AddFunction(u"function DateToStr(const DateTime: TDateTime): string;"_s, [](TPsCall& c) { c.SetStr(DateText(c.Float(0))); });
    C.AddFunction(u"function TimeToStr(const DateTime: TDateTime): string;"_s, [](TPsCall& c) { c.SetStr(TimeText(c.Float(0))); });
    C.AddFunction(u"function DateTimeToStr(const DateTime: TDateTime): string;"_s,
        [](TPsCall& c) { c.SetStr(FormatDateTimeText({}, c.Float(0))); });
    struct TParser
    {
        const char* Name;
        bool (*Parse)(const QString&, double&);
        const char* Kind;
    };
    // Each row makes three functions: StrToDate, StrToDateDef and TryStrToDate for the first, and
    // the same for Time and DateTime. They share a parser and differ only in what happens to bad
    // text.
    for (const TParser& p : {TParser{"Date", &ParseDate, "date"}, TParser{"Time", &ParseTime, "time"},
             TParser{"DateTime", &ParseDateTime, "date and time"}}) {
        const QString name = QString::fromLatin1(p.Name);
        const QString kind = QString::fromLatin1(p.Kind);
        auto parse = p.Parse;
        C.AddFunction(u"function StrTo%1(const S: string): TDateTime;"_s.arg(name), [parse, kind](TPsCall& c) {
            double v = 0;
            if (!parse(c.Str(0), v))
                throw EConvertError(u"'%1' is not a valid %2"_s.arg(c.Str(0), kind));
            c.SetFloat(v);
        });
        C.AddFunction(u"function StrTo%1Def(const S: string; const Default: TDateTime): TDateTime;"_s.arg(name),
            [parse](TPsCall& c) {
                double v = 0;
                c.SetFloat(parse(c.Str(0), v) ? v : c.Float(1));
            });
        C.AddFunction(u"function TryStrTo%1(const S: string; out Value: TDateTime): Boolean;"_s.arg(name),
            [parse](TPsCall& c) {
                double v = 0;
                SetOut(c, 1, parse(c.Str(0), v), [&] { return TPsValue::Float(v); });
            });
    }
    C.AddFunction(u"function FormatDateTime(const Format: string; DateTime: TDateTime): string; inline;"_s,
        [](TPsCall& c) { c.SetStr(FormatDateTimeText(c.Str(0), c.Float(1))); });
    C.AddFunction(u"procedure DateTimeToString(var Result: string; const Format: string; DateTime: TDateTime);"_s,
        [](TPsCall& c) { c.Var(0) = TPsValue::Str(FormatDateTimeText(c.Str(1), c.Float(2))); });
    C.AddFunction(u"function FloatToDateTime(const Value: Extended): TDateTime;"_s, [](TPsCall& c) {
        const double v = c.Float(0);
        // The limits span the years 1 to 9999 counted from the base date. The negated test also
        // refuses NaN.
        if (!(v >= -693593.0 && v <= 2958466.0))
            throw EConvertError(u"%1 is not a valid date and time"_s.arg(GeneralText(v, 15)));
        c.SetFloat(v);
    });
}

} // namespace

// Builds the attribute bits from the file's mode, its name and what this process may do; -1 means
// the file cannot be examined. lstat is asked in both modes, so faSymLink is set for a link even
// when it is followed: a followed link to a folder has faSymLink and faDirectory. A followed link
// without a target gives -1.
int PsFileAttributes(const QString& Path, bool FollowLinks)
{
    struct stat st {};
    const QByteArray name = Native(Path);
    struct stat link {};
    if (::lstat(name.constData(), &link) != 0)
        return -1;
    if (FollowLinks ? ::stat(name.constData(), &st) != 0 : false)
        return -1;
    // Without following, the remaining tests look at the link itself, so a link to a folder is no
    // folder here. MatchEntry adds that bit on its own.
    if (!FollowLinks)
        st = link;
    int attr = 0;
    if (S_ISLNK(link.st_mode))
        attr |= faSymLink;
    if (S_ISDIR(st.st_mode))
        attr |= faDirectory;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
        attr |= faSysFile;
    // access follows links and would report on the target, so the answer is not used for a link
    // that is described as itself.
    if (::access(name.constData(), W_OK) != 0 && !S_ISLNK(st.st_mode))
        attr |= faReadOnly;
    // The entries . and .. start with a dot but are not hidden files.
    const QString fileName = Path.mid(Path.lastIndexOf(u'/') + 1);
    if (fileName.startsWith(u'.') && fileName != u"."_s && fileName != u".."_s)
        attr |= faHidden;
    // faNormal stands for a plain file with no other bit, so it is never combined with one.
    if (attr == 0 && S_ISREG(st.st_mode))
        attr = faNormal;
    return attr;
}

// Packs local time into 32 bits: year from 1980, month and day in the upper half, hour, minute and
// half the seconds in the lower. 5 March 2024, 10:20:30 gives 44, 3 and 5, so 22629 above, and 10,
// 20 and 15, so 21135 below. Odd seconds are lost. Years outside 1980 to 2107 give 0.
int PsPackFileDate(int64_t SecondsSinceEpoch)
{
    const QDateTime local = QDateTime::fromSecsSinceEpoch(SecondsSinceEpoch);
    const QDate d = local.date();
    const QTime t = local.time();
    if (d.year() < 1980 || d.year() > 2107)
        return 0;
    const uint32_t packed = (uint32_t((d.year() - 1980) << 9 | d.month() << 5 | d.day()) << 16)
        | uint32_t(t.hour() << 11 | t.minute() << 5 | t.second() / 2);
    // From 2044 on the year sets the top bit, so the result is negative. Such dates are valid;
    // PsFileDateToDateTime casts back to unsigned before it shifts.
    return int32_t(packed);
}

// Undoes PsPackFileDate: from 22629 the shifts and masks give 44, 3 and 5, and from 21135 they
// give 10, 20 and 15, doubled to 30 seconds. Fields that make no date or time give 0, as does a
// FileDate of 0, whose month is 0.
double PsFileDateToDateTime(int FileDate)
{
    const uint32_t packed = uint32_t(FileDate);
    const uint32_t date = packed >> 16;
    const uint32_t time = packed & 0xFFFF;
    double d = 0, t = 0;
    if (!TryEncodeDate(int((date >> 9) + 1980), int((date >> 5) & 15), int(date & 31), d)
        || !TryEncodeTime(int(time >> 11), int((time >> 5) & 63), int((time & 31) * 2), 0, t))
        return 0;
    return d + t;
}

// Copies the text and replaces each %[index:][-][width][.precision]type by an argument: %8.2f with
// 3.14159 gives four blanks and 3.14. An argument is itself an array of two items, the kind
// (vtInteger, vtString and so on) and the value. A missing argument, a wrong kind or an unknown
// type raises, and nothing is returned.
QString PsFormat(const QString& Format, const TPsValue& Args)
{
    const std::vector<TPsValue> empty;
    // A nil array counts as no arguments, so a format without specifiers still works.
    const std::vector<TPsValue>& args = Args.Tag == TPsTag::Arr && Args.H ? static_cast<const TPsArray*>(Args.H)->Items : empty;
    QString out;
    size_t next = 0;
    qsizetype i = 0;
    const qsizetype n = Format.size();
    // All access to the arguments goes through here, so an index past the end raises and does not
    // read beyond the list.
    auto argAt = [&](size_t index) -> const TPsArray& {
        if (index >= args.size() || args[index].Tag != TPsTag::Arr || !args[index].H)
            FormatError(Format);
        return *static_cast<const TPsArray*>(args[index].H);
    };
    // Reads a width or a precision, either as digits or, for a star, from the next argument: %*d
    // with 5 and 42 pads 42 to five places. Without either it returns false and leaves value
    // alone.
    auto readNumber = [&](int& value) -> bool {
        if (i < n && Format[i] == u'*') {
            const TPsArray& a = argAt(next++);
            if (a.Items[0].I != vtInteger && a.Items[0].I != vtInt64)
                FormatError(Format);
            value = int(a.Items[1].I);
            ++i;
            return true;
        }
        const qsizetype start = i;
        while (i < n && Format[i].isDigit())
            ++i;
        if (i == start)
            return false;
        value = Format.mid(start, i - start).toInt();
        return true;
    };
    while (i < n) {
        const QChar ch = Format[i++];
        if (ch != u'%') {
            out += ch;
            continue;
        }
        if (i < n && Format[i] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        int number = -1;
        bool left = false;
        int width = -1;
        int precision = -1;
        // An index is digits and a colon; a '*' there is a width.
        qsizetype digitsEnd = i;
        // Digits after the % may be an index or a width, and only the character behind them tells.
        // So this looks ahead without moving i: %1:d names argument 1, while %10d has a width of
        // 10.
        while (digitsEnd < n && Format[digitsEnd].isDigit())
            ++digitsEnd;
        if (digitsEnd > i && digitsEnd < n && Format[digitsEnd] == u':') {
            number = Format.mid(i, digitsEnd - i).toInt();
            // The index also moves the counter, so later specifiers go on from there: %1:s %s uses
            // arguments 1 and 2.
            next = size_t(number);
            i = digitsEnd + 1;
        }
        if (i < n && Format[i] == u'-') {
            left = true;
            ++i;
        }
        readNumber(width);
        if (i < n && Format[i] == u'.') {
            ++i;
            // A dot without digits means precision 0, which differs from no precision at all, kept
            // as -1.
            if (!readNumber(precision))
                precision = 0;
        }
        if (i >= n)
            FormatError(Format);
        const QChar type = Format[i++].toLower();
        // Fetched after width and precision, because stars there take their arguments first.
        const TPsArray& a = argAt(next++);
        const int vt = int(a.Items[0].I);
        const TPsValue& v = a.Items[1];
        const bool isInt = vt == vtInteger || vt == vtInt64;
        const bool isFloat = vt == vtExtended || vt == vtCurrency;
        // Currency is scaled back here. For kinds other than the two float ones the number has no
        // meaning, which is why the cases that use it test isFloat first.
        const double fv = vt == vtCurrency ? double(v.I) / 10000 : v.D;
        QString text;
        switch (type.unicode()) {
        case u'd':
        case u'u': {
            if (!isInt)
                FormatError(Format);
            // For %u a 32-bit value is read as unsigned: -1 gives 4294967295.
            const int64_t iv = type == u'u' && vt == vtInteger ? int64_t(uint32_t(v.I)) : v.I;
            text = QString::number(std::llabs(iv));
            // Precision is the least number of digits. The zeros go in before the sign, so -42
            // with %.4d is -0042.
            if (precision > 0)
                text = text.rightJustified(precision, u'0');
            if (iv < 0)
                text.prepend(u'-');
            break;
        }
        case u'x':
            if (!isInt)
                FormatError(Format);
            // A 32-bit value is narrowed before it is widened, so -1 shows as FFFFFFFF and not as
            // sixteen F.
            text = QString::number(vt == vtInteger ? uint64_t(uint32_t(v.I)) : uint64_t(v.I), 16).toUpper();
            if (precision > 0)
                text = text.rightJustified(precision, u'0');
            break;
        case u'e':
            if (!isFloat)
                FormatError(Format);
            text = ExponentText(fv, precision < 0 ? 15 : std::clamp(precision, 1, 18));
            break;
        case u'f':
        case u'n':
        case u'm':
            if (!isFloat)
                FormatError(Format);
            // Two decimals unless a precision is given; n and m also group the thousands: 1234.5
            // is 1234.50 with f and 1,234.50 with n.
            text = FixedText(fv, precision < 0 ? 2 : std::min(precision, 18), type != u'f');
            break;
        case u'g':
            if (!isFloat)
                FormatError(Format);
            text = GeneralText(fv, precision < 0 ? 15 : precision);
            break;
        case u's':
            if (vt == vtString)
                text = v.AsString();
            else if (vt == vtChar)
                text = QString(QChar(char16_t(v.I)));
            else
                FormatError(Format);
            // For text the precision is the greatest length: %.3s of abcdef gives abc.
            if (precision >= 0)
                text = text.left(precision);
            break;
        default:
            FormatError(Format);
        }
        // The width only fills up with blanks and does not cut a longer text.
        if (width > text.size())
            text = left ? text.leftJustified(width, u' ') : text.rightJustified(width, u' ');
        out += text;
    }
    return out;
}

// Kept apart from DeclareScriptLibrary, which looks this class up and so must run later. TObject
// must be known before. The properties have no setters: a search fills the record and scripts only
// read it.
void DeclareSearchRec(TPsCompiler& C)
{
    TPsClassDecl* rec = C.AddClass(u"TSearchRec"_s, u"TObject"_s);
    auto self = [](const TPsCall& c) { return PsSelf<TPsSearchRec>(c); };
    C.AddProperty(rec, u"Time"_s, u"Integer"_s, [self](TPsCall& c) { c.SetInt(self(c)->Time); }, {});
    C.AddProperty(rec, u"Size"_s, u"Int64"_s, [self](TPsCall& c) { c.SetInt(self(c)->Size); }, {});
    C.AddProperty(rec, u"Attr"_s, u"Integer"_s, [self](TPsCall& c) { c.SetInt(self(c)->Attr); }, {});
    C.AddProperty(rec, u"Name"_s, u"string"_s, [self](TPsCall& c) { c.SetStr(self(c)->Name); }, {});
}

// The order matters: a type comes before the routines whose declarations name it, so TBytes and
// TFilenameCaseMatch stand before DeclareFiles and TTextLineBreakStyle before DeclareStrings.
void DeclareScriptLibrary(TPsCompiler& C)
{
    // The values have to match the attribute bits at the top, which the file routines test.
    const struct { const char* Name; int Value; } constants[] = {{"MAX_PATH", 260}, {"faReadOnly", 1},
        {"faHidden", 2}, {"faSysFile", 4}, {"faVolumeID", 8}, {"faDirectory", 16}, {"faArchive", 32},
        {"faSymLink", 64}, {"faNormal", 128}, {"faTemporary", 256}, {"faAnyFile", 511}};
    for (const auto& k : constants)
        C.AddConstant(QString::fromLatin1(k.Name), u"Longint"_s, TPsValue::Int(k.Value));
    C.AddType(u"TFileName"_s, u"string"_s);
    C.AddType(u"TBytes"_s, u"array of Byte"_s);
    C.AddType(u"THandle"_s, u"Longint"_s);
    C.AddType(u"WideChar"_s, u"Char"_s);
    C.AddType(u"DWORD"_s, u"LongWord"_s);
    // The order of the names gives their numbers; ExpandFileNameCase returns 0 and 1 and relies on
    // the first two.
    C.AddType(u"TFilenameCaseMatch"_s, u"(mkNone, mkExactMatch, mkSingleMatch, mkAmbiguous)"_s);
    // Looks up the class made by DeclareSearchRec. FindFirst keeps the pointer and puts it on the
    // records it returns.
    DeclareFiles(C, C.ClassNamed(u"TSearchRec"_s));
    C.AddType(u"TTextLineBreakStyle"_s, u"(tlbsLF, tlbsCRLF)"_s);
    DeclareStrings(C);
    C.AddConstant(u"MinDateTime"_s, u"TDateTime"_s, TPsValue::Float(-657434.0));
    C.AddConstant(u"MaxDateTime"_s, u"TDateTime"_s, TPsValue::Float(2958465.99999));
    C.AddType(u"Comp"_s, u"Int64"_s);
    C.AddType(u"TSystemTime"_s,
        u"record wYear: Word; wMonth: Word; wDayOfWeek: Word; wDay: Word; wHour: Word; wMinute: Word; wSecond: Word; wMilliseconds: Word; end"_s);
    DeclareDates(C);
    // The array holds the encoded bytes without a closing zero, so its length can exceed that of
    // the string: é becomes the two bytes 195 and 169. An empty string gives a nil array.
    C.AddFunction(u"procedure StringToUTF8Bytes(const Val: string; out Bytes: TBytes);"_s,
        [](TPsCall& c) { c.Var(1) = BytesValue(c.Str(0).toUtf8()); });
    // The program's default encoding is UTF-8: both give the same bytes.
    C.AddFunction(u"procedure StringToBytes(const Val: string; out Bytes: TBytes);"_s,
        [](TPsCall& c) { c.Var(1) = BytesValue(c.Str(0).toUtf8()); });
}
