#pragma once
// A small, forgiving HTML tokenizer: the next tag from a position, one
// attribute of a tag's attribute text, character references, and the plain
// text of a piece of markup. No document tree; positions are 1-based
// character indexes into the whole page held as one string.

#include <QtCore/QString>

struct TZelHtmlTag
{
    // Lower case, without "/".
    QString Name;
    // Trimmed text between the name and ">", a self-closing "/" removed.
    QString Attributes;
    bool Closing = false;
    bool SelfClosing = false;
    // The position of the tag's "<".
    int Start = 0;
    // Where scanning continues after the tag (behind script and style content).
    int Next = 0;
};

// The position just behind the first Sub at or after From; Length + 1 when none.
int PosAfter(const QString& Text, const QString& Sub, int From);
// Comments and "<!" declarations are skipped; a "<" not followed by a name
// (beginning with a letter) is text. At the end Pos goes behind the text.
bool NextHtmlTag(const QString& Text, int& Pos, TZelHtmlTag& Tag);
// The decoded value of attribute Name (letter case ignored); empty when
// absent or without a value.
QString GetHtmlAttribute(const QString& Attributes, const QString& Name);
// The text of the reference between "&" and ";"; anything it cannot decode
// stays as written.
QString DecodeHtmlEntity(const QString& Entity);
// Tags dropped, blanks collapsed (br, p and div count as one), references
// decoded, trimmed.
QString HtmlToText(const QString& Html);
