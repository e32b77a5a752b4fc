#pragma once
// The process-wide SQL word lists: SQLKeywords decides which names the SQL
// writer quotes and what the editor colours; SQLReservedWords is what the
// grammar rejects as a bare name. Words compare with only A to Z folded.
// Any thread: every read and every refill takes the list's lock, so a reader
// sees either the old or the new list, never a half-filled one.

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QStringView>

#include <shared_mutex>

// A sorted word list without duplicates (letter case ignored).
class TSQLWordList
{
public:
    bool Contains(QStringView word) const;
    int Count() const;
    // A copy of the words in sorted order (the highlighter joins them with commas).
    QStringList Words() const;
    // Replaces the whole content; a word given twice (in any case) is kept once.
    void Assign(const QStringList& words);

private:
    // What a word must have to be one of the list: a length between the
    // shortest and the longest, and only characters some word holds (a to z
    // folded). Most names the parser asks about fail this before the search.
    struct TShape
    {
        qsizetype MinLength = 1;
        qsizetype MaxLength = 0;
        quint64 Chars[2] = {0, 0};   // folded code units below 128
        bool Wide = false;           // a word holds a code unit from 128 on
        // The sorted words whose first folded code unit is c (128: from 128
        // on; an empty word counts as 0) are [Start[c], Start[c + 1]).
        int Start[130] = {};
        bool Admits(QStringView word) const;
        static int Key(QStringView word);
    };

    mutable std::shared_mutex FLock;
    QStringList FWords;
    TShape FShape;
};

// Created on first use, filled with the built-in keywords, never freed.
TSQLWordList& SQLKeywords();
// The 58 reserved words; never changed.
const TSQLWordList& SQLReservedWords();
// SQLReservedWords().Contains(word), without the list's lock or search.
bool IsReservedSQLWord(QStringView word);

// The 147 keywords the program knows without a library.
const QStringList& DefaultSQLKeywords();

// Puts the built-in keywords back: at start, when a loaded library cannot
// name its keywords, and after the library has been released.
void LoadDefaultKeywords();

// The refill call of the engine binding: after loading a library it hands
// over the keyword names the library reports (already decoded from UTF-8),
// one entry each; they replace the list whole.
void ReplaceSQLKeywords(const QStringList& names);
