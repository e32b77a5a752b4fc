/*
 * Keeps the last script of each object in a process-wide store and words the outcome of a script
 * as SQL comments or as a message. Storing and finding both go through LastChangeScriptKey and
 * hold the store's lock while they use its lists. The text functions share no state.
 */
#include "Korvane.LastChangeScript.h"

#include <QtCore/QStringList>

#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// Two parallel lists, entry i of one belonging to entry i of the other. Made
// on first use and never freed: a store read from any thread must outlive
// every caller, and the process ends without static destructors.
struct TStore
{
    std::mutex Lock;
    QStringList Keys;
    QStringList Scripts;
};

TStore& Store()
{
    static TStore* store = new TStore;
    return *store;
}

const QString kCRLF = u"\r\n"_s;

} // namespace

QString LastChangeScriptKey(const QString& Database, const QString& ObjectName)
{
    // The separator keeps pairs apart that would otherwise join to the same text, such as ab with
    // c and a with bc.
    return Database.toLower() + QChar(1) + ObjectName.toLower();
}

void StoreLastChangeScript(const QString& Database, const QString& ObjectName, const QString& Script)
{
    if (ObjectName.trimmed().isEmpty())
        return;
    const QString key = LastChangeScriptKey(Database, ObjectName);
    const bool remove = Script.trimmed().isEmpty();
    TStore& store = Store();
    std::scoped_lock lock(store.Lock);
    const qsizetype index = store.Keys.indexOf(key);
    // Both lists change at the same index under one lock; touching only one would hand later
    // objects a neighbour's script.
    if (remove) {
        if (index >= 0) {
            store.Keys.removeAt(index);
            store.Scripts.removeAt(index);
        }
    } else if (index >= 0) {
        store.Scripts[index] = Script;
    } else {
        store.Keys.append(key);
        store.Scripts.append(Script);
    }
}

QString FindLastChangeScript(const QString& Database, const QString& ObjectName)
{
    const QString key = LastChangeScriptKey(Database, ObjectName);
    TStore& store = Store();
    std::scoped_lock lock(store.Lock);
    const qsizetype index = store.Keys.indexOf(key);
    // The result is copied while the lock is still held, so another thread cannot change the list
    // in between.
    return index >= 0 ? store.Scripts.at(index) : QString();
}

QString CommentLines(const QString& Text)
{
    if (Text.isEmpty())
        return {};
    QString normalized = Text;
    // CR LF has to go first; replacing single CRs first would turn each pair into two line breaks
    // and add empty comment lines.
    normalized.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
    QStringList lines = normalized.split(u'\n');
    // A text ended by a line break has no empty last line of its own.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    QString result;
    for (const QString& line : std::as_const(lines))
        result += u"-- "_s + line + kCRLF;
    return result;
}

QString ChangeScriptResultComment(const QString& ErrorMessage)
{
    if (ErrorMessage.trimmed().isEmpty())
        return u"-- This executed with no errors."_s + kCRLF;
    // Each line of the message gets its own comment mark, so a message of several lines cannot
    // spill into the script as SQL.
    return CommentLines(u"Error: "_s + ErrorMessage);
}

QString RenameFailureMessage(const QString& ErrorMessage, bool ObjectRenamed)
{
    if (!ObjectRenamed || !ErrorMessage.toLower().contains(u"error in "_s))
        return {};
    const QString gap = kCRLF + kCRLF;
    return u"This change was not applied, because another object in the database no longer works:"_s + gap
        + u"    "_s + ErrorMessage.trimmed() + gap
        + u"Renaming carries the new name into every view and trigger that refers to the old "_s
        + u"one, and SQLite cannot do that while any of them is broken."_s + gap
        + u"Correct or drop the object named above, then try again. Nothing has been changed."_s;
}
