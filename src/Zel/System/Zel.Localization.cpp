/*
 * Routes resource strings through one process-wide dictionary, hooked in at unit initialisation.
 * Loading goes from folder to file to lines: the encoding comes from the file's first bytes, the
 * lines are walked in order, and each finished pair goes through RegisterText into one flat
 * vector. Lookups scan that vector for the current language, then for English. With no entries and
 * English current, a text comes back unchanged.
 */
#include "Zel.Localization.h"

#include "Zel.AppFolders.h"
#include "Zel.System.Classes.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.FileTools.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.TextEncoding.h"
#include "Zel.System.Unicode.Tools.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <algorithm>
#include <atomic>

using namespace Qt::StringLiterals;

namespace {

const QString english = u"English"_s;

std::atomic<TLocalizer*> localizer {nullptr};

QString LocalizedResString(const QString& text)
{
    const TLocalizer* dictionary = localizer.load();
    return dictionary ? dictionary->Localize(text) : text;
}

void InitLocalization()
{
    // Between the redirect and the store the pointer is still null, so LocalizedResString returns
    // a text as it came.
    LoadResStringHook.Redirect(&LocalizedResString);
    localizer.store(new TLocalizer);
}

void FiniLocalization()
{
    // The pointer is emptied before the dictionary is deleted, so a lookup that starts later falls
    // back to the untranslated text.
    delete localizer.exchange(nullptr);
}

const TUnitRegistration unitReg("Zel.Localization", uoRegistrations, &InitLocalization, &FiniLocalization);

// Everything after the first "=", blanks around it removed; a quoted value
// of at least two characters loses its two quotes and nothing else.
QString LineValue(const QString& line)
{
    // Only the first "=" separates, so Text="a=b" yields a=b. A value that is one lone quote stays
    // as it is, because the size test keeps it from counting as both opening and closing quote.
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return QString();
    QString value = TrimBlanks(QStringView(line).mid(eq + 1));
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
        value = value.mid(1, value.size() - 2);
    return value;
}

// The mark tells the encoding; without one the file is in the system's
// encoding.
std::unique_ptr<TEncoding> EncodingByMark(const QByteArray& head)
{
    for (auto make : {&TEncoding::UTF8, &TEncoding::Unicode, &TEncoding::BigEndianUnicode}) {
        std::unique_ptr<TEncoding> encoding = make();
        if (head.startsWith(encoding->GetPreamble()))
            return encoding;
    }
    return TEncoding::Default();
}

} // namespace

TLocalizer::TLocalizer(QObject* parent)
    : TNotifyPropertyChanged(parent), FLanguage(english), FCurrentLanguage(english), FLanguages{english}
{
}

void TLocalizer::LoadLanguages(const QString& folder)
{
    const QString dir = folder.isEmpty() ? GetProgramFolder() : IncludeTrailingSlash(folder);
    const QStringList files = QDir(dir).entryList({u"*.lng"_s}, QDir::Files | QDir::Hidden, QDir::Unsorted);
    for (const QString& name : files)
        LoadLanguageFile(dir + name);
}

void TLocalizer::LoadLanguageFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFileError(LoadResString(u"Cannot open file"_s) + u" \""_s + fileName + u"\". "_s + file.errorString());
    // Peeking leaves the read position at the start, so ReadTextFromStream still gets the whole
    // file, mark included.
    const std::unique_ptr<TEncoding> encoding = EncodingByMark(file.peek(4));
    LoadLanguageLines(SplitTextLines(ReadTextFromStream(file, *encoding)));
}

void TLocalizer::LoadLanguageLines(const QStringList& lines)
{
    QString language;
    QString pendingID;
    for (const QString& line : lines) {
        // "TextID" must be tested before "Text", since a TextID line also begins with "Text" and
        // would otherwise be taken for a translation.
        if (line.startsWith(u"Language"_s)) {
            if (language.isEmpty()) {
                language = LineValue(line);
                AddLanguage(language);
            }
        } else if (line.startsWith(u"TextID"_s)) {
            pendingID = LineValue(line);
        } else if (line.startsWith(u"Text"_s)) {
            const QString text = LineValue(line);
            // A Text line counts only after a language and a TextID. Clearing the identifier pairs
            // it with one translation: a second Text line under the same TextID is skipped instead
            // of raising as a duplicate.
            if (!language.isEmpty() && !pendingID.isEmpty()) {
                RegisterText(language, pendingID, text);
                pendingID.clear();
            }
        }
    }
}

void TLocalizer::AddLanguage(const QString& language)
{
    if (language.isEmpty() || FLanguages.contains(language))
        return;
    // Inserting at the lower bound keeps the list sorted without a separate sort: French goes
    // between English and German.
    FLanguages.insert(std::lower_bound(FLanguages.begin(), FLanguages.end(), language), language);
    NotifyPropertyChanged(u"Languages"_s);
}

void TLocalizer::RegisterText(const QString& Language, const QString& TextID, const QString& Text)
{
    // The duplicate test comes before the empty test, so even an empty Text raises when the
    // identifier is already registered for that language.
    if (Find(TextID, Language))
        throw Exception(LoadResString(u"Text already exists in dictionary: %s %s"_s, {TextID, Language}));
    if (Text.isEmpty())
        return;
    FDictionary.push_back({Language, TextID, Text});
}

// Scans linearly. The result points into the vector, so it is valid only until the next
// RegisterText, which may move the entries.
const TTextEntry* TLocalizer::Find(const QString& TextID, const QString& language) const
{
    for (const TTextEntry& entry : FDictionary) {
        if (UnicodeSameText(entry.FTextID, TextID) && UnicodeSameText(entry.FLanguage, language))
            return &entry;
    }
    return nullptr;
}

// With German current, "Cancel" gives the German entry if there is one, else the English entry's
// text in capitals, else ###CANCEL###. With English current, the first lookup already returns the
// English entry as written, so capitals never appear.
QString TLocalizer::Localize(const QString& TextID) const
{
    if (const TTextEntry* entry = Find(TextID, FCurrentLanguage))
        return entry->FText;
    if (const TTextEntry* entry = Find(TextID, english))
        return UpperCaseAZ(entry->FText);
    if (FCurrentLanguage == english)
        return TextID;
    return u"###"_s + UpperCaseAZ(TextID) + u"###"_s;
}

QString TLocalizer::Localize(const QString& TextID, const QStringList& Args) const
{
    return FormatText(Localize(TextID), Args);
}

TLocalizer* Localizer()
{
    return localizer.load();
}

ZEL_REGISTER_CLASS(TLocalizer)
