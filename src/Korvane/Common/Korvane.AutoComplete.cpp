/*
 * Turns template text into a list of shortcuts with bodies and expands a typed word from it. Each
 * change of the text or of the enabled state runs Refresh, which parses the whole list anew;
 * FindTemplate picks an entry and Expand shapes its body for the word's column. The shared
 * instance is null until Init has run.
 */
#include "Korvane.AutoComplete.h"

#include "Korvane.BaseSettings.h"
#include "Zel.System.Classes.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

TAutoComplete*& Shared()
{
    static TAutoComplete* shared = nullptr;
    return shared;
}

void Init()
{
    Shared() = new TAutoComplete();   // lives for the whole run
}

const TUnitRegistration unitReg("Korvane.AutoComplete", uoRegistrations, &Init);

bool IsBlankOrControl(QChar c)
{
    return c.unicode() <= 32;
}

} // namespace

// Lines before the first heading are dropped, and a body line cannot start with "[" because that
// opens a new heading. A blank line between two entries counts as the last body line, which is why
// such a body ends in CR LF.
QList<TCodeTemplate> ParseCodeTemplates(const QString& Text)
{
    static const QRegularExpression breaks(u"\r\n|\r|\n"_s);
    QList<TCodeTemplate> templates;
    QStringList body;
    auto finish = [&] {
        if (!templates.isEmpty())
            templates.last().Body = body.join(u"\r\n"_s);
        body.clear();
    };
    for (const QString& line : Text.split(breaks)) {
        if (!line.startsWith(u'[')) {
            if (!templates.isEmpty())
                body.append(line);
            continue;
        }
        finish();
        TCodeTemplate t;
        qsizetype i = 1;
        while (i < line.size() && !IsBlankOrControl(line[i]))
            ++i;
        t.Shortcut = line.mid(1, i - 1);
        while (i < line.size() && line[i] == u' ')
            ++i;
        if (i < line.size() && line[i] == u'|')
            ++i;
        while (i < line.size() && line[i] == u' ')
            ++i;
        const qsizetype close = line.indexOf(u']', i);
        t.Description = line.mid(i, close < 0 ? -1 : close - i);
        templates.append(t);
    }
    finish();
    return templates;
}

TAutoComplete::TAutoComplete(QObject* parent) : QObject(parent), FText(DefaultCodeTemplates())
{
    Refresh();
}

void TAutoComplete::SetEnabled(bool value)
{
    FEnabled = value;
    Refresh();
}

void TAutoComplete::SetText(const QString& value)
{
    FText = value;
    Refresh();
}

void TAutoComplete::Refresh()
{
    FTemplates = FEnabled ? ParseCodeTemplates(FText) : QList<TCodeTemplate>();
}

// The pointer leads into FTemplates, so it is valid only until the next Refresh. With the built-in
// list "ct" is an equal hit although "ctt" also begins with it, "cr" finds "crt" alone, and "c"
// fits several and gives null.
const TCodeTemplate* TAutoComplete::FindTemplate(const QString& Word) const
{
    if (Word.isEmpty())
        return nullptr;
    const TCodeTemplate* prefixed = nullptr;
    int prefixes = 0;
    for (qsizetype i = FTemplates.size(); i-- > 0;) {
        const TCodeTemplate& t = FTemplates[i];
        if (t.Shortcut.compare(Word, Qt::CaseInsensitive) == 0)
            return &t;
        if (t.Shortcut.startsWith(Word, Qt::CaseInsensitive)) {
            prefixed = &t;
            ++prefixes;
        }
    }
    return prefixes == 1 ? prefixed : nullptr;
}

std::optional<TTemplateExpansion> TAutoComplete::Expand(const QString& Word, int Column) const
{
    const TCodeTemplate* t = FindTemplate(Word);
    if (!t)
        return std::nullopt;
    QString body = t->Body;
    // Dropped before indenting, or a line of bare spaces would follow the statement.
    if (body.endsWith(u"\r\n"_s))
        body.chop(2);
    const QString indent(std::max(0, Column - 1), u' ');
    body.replace(u"\r\n"_s, u"\r\n"_s + indent);
    TTemplateExpansion e;
    // Searched after indenting, so the offset counts the added spaces: for "i" at column 5 the
    // caret lands at 19.
    const qsizetype bar = body.indexOf(u'|');
    if (bar >= 0) {
        body.remove(bar, 1);
        e.CaretOffset = int(bar);
    } else
        e.CaretOffset = int(body.size());
    e.Text = body;
    return e;
}

TAutoComplete* AutoComplete()
{
    return Shared();
}

ZEL_REGISTER_CLASS(TAutoComplete)
