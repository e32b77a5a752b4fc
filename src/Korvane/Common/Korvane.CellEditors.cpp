/*
 * Prepares a field for editing and finds clickable links in its text. CellEditorReadOnly comes
 * before BeginCellEdit, which needs a field with a dataset. Link text from FindTextLinks goes to
 * OpenableLinkUrl, which decides whether it may open.
 */
#include "Korvane.CellEditors.h"

#include "Zel.Data.DB.h"
#include "Zel.DataSet.h"
#include "Zel.System.Exceptions.h"

using namespace Qt::StringLiterals;

bool CellEditorReadOnly(TField* field)
{
    return field->ReadOnly() || !field->DataSet() || !field->DataSet()->CanModify();
}

void BeginCellEdit(TField* field)
{
    TDataSet* ds = field->DataSet();
    if (ds->State() != dsEdit && ds->State() != dsInsert)
        ds->Edit();
}

void RequireFullData(TField* field)
{
    auto* ds = dynamic_cast<TDLDataSet*>(field->DataSet());
    // A row being inserted has no stored value to load.
    if (!ds || ds->State() == dsInsert)
        return;
    // A failed request is still accepted when the field already holds everything.
    if (!ds->RequestFullData(field) && !ds->HasFullData(field))
        throw Exception(u"Could not load data for field %1"_s.arg(field->DisplayName()));
}

namespace {

const QString kLinkStarts[] = {u"http://"_s, u"https://"_s, u"mailto:"_s, u"www."_s};

bool EndsLink(QChar c)
{
    return c.unicode() <= 0x20 || c == u'"' || c == u'\'' || c == u'<' || c == u'>' || c.isSpace();
}

} // namespace

QList<TTextLink> FindTextLinks(QStringView text)
{
    QList<TTextLink> links;
    qsizetype i = 0;
    while (i < text.size()) {
        const bool wordStart = i == 0 || !text[i - 1].isLetterOrNumber();
        qsizetype prefix = 0;
        if (wordStart)
            for (const QString& start : kLinkStarts)
                if (text.mid(i).startsWith(start, Qt::CaseInsensitive)) {
                    prefix = start.size();
                    break;
                }
        if (prefix == 0) {
            ++i;
            continue;
        }
        qsizetype end = i + prefix;
        while (end < text.size() && !EndsLink(text[end]))
            ++end;
        while (end > i + prefix && u".,;:!?)"_s.contains(text[end - 1]))
            --end;
        if (end > i + prefix)
            links.append({i, end - i});
        i = std::max(end, i + prefix);
    }
    return links;
}

std::optional<QUrl> OpenableLinkUrl(const QString& linkText)
{
    QString text = linkText;
    if (text.startsWith(u"www."_s, Qt::CaseInsensitive))
        text = u"http://"_s + text;
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https" && scheme != u"mailto"))
        return std::nullopt;
    return url;
}
