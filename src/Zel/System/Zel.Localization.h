#pragma once
// The language dictionary. Every resource string (LoadResString) passes
// through Localize, which puts the current language's translation in its
// place. The English text is its own key. A text that the current language
// lacks shows in capitals when only an English entry has it, between "###"
// marks when no entry has it, and unchanged when the current language is
// English, so translators can spot what is missing.
// Translations come from "*.lng" files in the program folder:
//   Language=German          (the first such line names the file's language)
//   TextID=Cancel import?    (the English text)
//   Text="Import abbrechen?" (its translation; surrounding quotes optional)
// Lines are classified by how they begin, letter case significant:
// "Language", then "TextID", then "Text"; every other line is ignored.
// Filled on the main thread at start, read-only afterwards: lookups take no
// lock and may come from any thread.

#include "Zel.System.NotifyProperty.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <vector>

class TTextEntry
{
public:
    QString FLanguage;
    QString FTextID;
    QString FText;
};

class TLocalizer : public TNotifyPropertyChanged
{
    Q_OBJECT
    // Sorted, without duplicates; "English" from the start.
    Q_PROPERTY(QStringList Languages READ Languages)

public:
    explicit TLocalizer(QObject* parent = nullptr);

    const QStringList& Languages() const { return FLanguages; }

    // The language chosen in the settings, and the one lookups use.
    const QString& Language() const { return FLanguage; }
    void SetLanguage(const QString& value) { FLanguage = value; }
    const QString& CurrentLanguage() const { return FCurrentLanguage; }
    void SetCurrentLanguage(const QString& value) { FCurrentLanguage = value; }

    // Loads every "*.lng" file directly in folder (the program folder when
    // empty), in the order of the directory listing. A file that cannot be
    // read, or a text defined twice, raises; files loaded before stay loaded.
    void LoadLanguages(const QString& folder = QString());
    void LoadLanguageFile(const QString& fileName);
    // The lines of one language file, as LoadLanguageFile walks them.
    void LoadLanguageLines(const QStringList& lines);

    // Raises "Text already exists in dictionary: <TextID> <Language>" when
    // the identifier exists for the language (letter case ignored in both);
    // an empty Text registers nothing.
    void RegisterText(const QString& Language, const QString& TextID, const QString& Text);

    QString Localize(const QString& TextID) const;
    // Localize, then the place-holders filled with Args (FormatText).
    QString Localize(const QString& TextID, const QStringList& Args) const;

    qsizetype EntryCount() const { return static_cast<qsizetype>(FDictionary.size()); }

private:
    void AddLanguage(const QString& language);
    const TTextEntry* Find(const QString& TextID, const QString& language) const;

    QString FLanguage;
    QString FCurrentLanguage;
    std::vector<TTextEntry> FDictionary;
    QStringList FLanguages;
};

// The process-wide dictionary, made at unit initialisation; nullptr before
// and after an orderly halt.
TLocalizer* Localizer();
