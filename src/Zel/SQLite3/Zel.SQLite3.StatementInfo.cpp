#include "Zel.SQLite3.StatementInfo.h"

#include "Zel.Data.BinaryTools.h"
#include "Zel.Data.QuoteTools.h"

#include <QtCore/QStringList>

using namespace Qt::StringLiterals;

namespace {

// A token of the scan: its text as written and where it stands.
struct TWord
{
    qsizetype Start = 0;
    qsizetype End = 0;   // one past the last character
    // A view into the scanned SQL, quotes included, so it must not outlive the text the scanner
    // was given.
    QStringView Text;
    bool IsWord() const
    {
        if (Text.isEmpty())
            return false;
        const QChar c = Text.front();
        return c.isLetter() || c == u'_';
    }
};

// Keeps one position that moves only forward, always just past the last token or at the character
// that stopped it. The functions below pass the scanner on by reference, so a callee continues
// where its caller stopped.
class TScanner
{
public:
    explicit TScanner(QStringView sql) : FSql(sql) {}

    // The next token; false at the end of the text or at a ";" outside quotes.
    bool Next(TWord& word)
    {
        SkipBlanks();
        // The ";" is not consumed, so a further call returns false again and a second statement is
        // never entered.
        if (FPos >= FSql.size() || FSql[FPos] == u';')
            return false;
        const qsizetype start = FPos;
        const QChar c = FSql[FPos];
        if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
            const QChar closer = c == u'[' ? QChar(u']') : c;
            ++FPos;
            // A quote that is never closed runs to the end of the text and still counts as one
            // token.
            while (FPos < FSql.size()) {
                if (FSql[FPos] == closer) {
                    // A doubled closer stands for one quote character inside the token, so 'it''s'
                    // is one token, not two. Brackets have no such escape: the first "]" ends the
                    // name.
                    if (closer != u']' && FPos + 1 < FSql.size() && FSql[FPos + 1] == closer) {
                        FPos += 2;
                        continue;
                    }
                    ++FPos;
                    break;
                }
                ++FPos;
            }
        } else if (IsWordChar(c)) {
            // x'..' blob literals stay one token.
            if ((c == u'x' || c == u'X') && FPos + 1 < FSql.size() && FSql[FPos + 1] == u'\'') {
                ++FPos;
                return NextQuoted(word, start);
            }
            while (FPos < FSql.size() && IsWordChar(FSql[FPos]))
                ++FPos;
        } else {
            // Any other character is a token by itself. The parenthesis counting and the split of
            // main.cache_size into three tokens rest on this.
            ++FPos;
        }
        word.Start = start;
        word.End = FPos;
        word.Text = FSql.mid(start, FPos - start);
        return true;
    }

    qsizetype Pos() const { return FPos; }
    // The text from pos to the end of the statement (its ";" excluded), trimmed.
    QString Rest(qsizetype pos) const
    {
        // A second scanner walks to the last token, so a ";" inside quotes does not cut the text
        // short and a comment after the last token is left out. Comments between tokens stay in.
        qsizetype end = pos;
        TScanner probe(FSql);
        probe.FPos = pos;
        TWord w;
        while (probe.Next(w))
            end = w.End;
        return FSql.mid(pos, end - pos).trimmed().toString();
    }

private:
    bool NextQuoted(TWord& word, qsizetype start)
    {
        // Called with the position on the quote after the x. Next reads the quoted part, and the
        // token is then widened back to start so that it includes the x.
        TWord inner;
        Next(inner);
        word.Start = start;
        word.End = FPos;
        word.Text = FSql.mid(start, FPos - start);
        return true;
    }

    static bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; }

    void SkipBlanks()
    {
        while (FPos < FSql.size()) {
            const QChar c = FSql[FPos];
            if (c.unicode() <= 0x20) {
                ++FPos;
            } else if (c == u'-' && FPos + 1 < FSql.size() && FSql[FPos + 1] == u'-') {
                while (FPos < FSql.size() && FSql[FPos] != u'\n')
                    ++FPos;
            } else if (c == u'/' && FPos + 1 < FSql.size() && FSql[FPos + 1] == u'*') {
                const qsizetype close = FSql.indexOf(u"*/"_s, FPos + 2);
                FPos = close < 0 ? FSql.size() : close + 2;
            } else {
                break;
            }
        }
    }

    QStringView FSql;
    qsizetype FPos = 0;
};

// Compares the text as written, so a quoted name such as "table" never passes for the keyword.
bool Is(const TWord& w, QStringView keyword)
{
    return w.Text.compare(keyword, Qt::CaseInsensitive) == 0;
}

// Most kinds follow from the first word alone. CREATE, DROP and WITH read further from scan, which
// must stand right after first.
TSQLCommand CommandOfWord(TScanner& scan, const TWord& first)
{
    if (Is(first, u"select") || Is(first, u"values"))
        return scSelect;
    if (Is(first, u"insert") || Is(first, u"replace"))
        return scInsert;
    if (Is(first, u"update"))
        return scUpdate;
    if (Is(first, u"delete"))
        return scDelete;
    if (Is(first, u"pragma"))
        return scPragma;
    if (Is(first, u"begin"))
        return scBegin;
    if (Is(first, u"commit"))
        return scCommit;
    if (Is(first, u"end"))
        return scEnd;
    if (Is(first, u"rollback"))
        return scRollback;
    if (Is(first, u"savepoint"))
        return scSavepoint;
    if (Is(first, u"release"))
        return scRelease;
    if (Is(first, u"attach"))
        return scAttach;
    if (Is(first, u"detach"))
        return scDetach;
    if (Is(first, u"explain"))
        return scExplain;
    if (Is(first, u"analyze"))
        return scAnalyze;
    if (Is(first, u"reindex"))
        return scReindex;
    if (Is(first, u"vacuum"))
        return scVacuum;
    if (Is(first, u"alter"))
        return scAlterTable;
    TWord w;
    if (Is(first, u"create")) {
        while (scan.Next(w)) {
            if (Is(w, u"temp") || Is(w, u"temporary") || Is(w, u"unique"))
                continue;
            if (Is(w, u"table"))
                return scCreateTable;
            if (Is(w, u"index"))
                return scCreateIndex;
            if (Is(w, u"trigger"))
                return scCreateTrigger;
            if (Is(w, u"view"))
                return scCreateView;
            if (Is(w, u"virtual"))
                return scCreateVirtualTable;
            return scUnknown;
        }
        return scUnknown;
    }
    if (Is(first, u"drop")) {
        if (!scan.Next(w))
            return scUnknown;
        if (Is(w, u"table"))
            return scDropTable;
        if (Is(w, u"index"))
            return scDropIndex;
        if (Is(w, u"trigger"))
            return scDropTrigger;
        if (Is(w, u"view"))
            return scDropView;
        return scUnknown;
    }
    if (Is(first, u"with")) {
        // The statement after the common table expressions: the first of
        // these words outside parentheses.
        int depth = 0;
        // In "with a as (select 1) delete from t" the select is met at depth 1 and passed over,
        // and the delete at depth 0 gives scDelete. The recursion goes one level deep, as each of
        // these words is answered at once.
        while (scan.Next(w)) {
            if (w.Text == u"(")
                ++depth;
            else if (w.Text == u")")
                --depth;
            else if (depth == 0 && (Is(w, u"select") || Is(w, u"values") || Is(w, u"insert")
                         || Is(w, u"replace") || Is(w, u"update") || Is(w, u"delete")))
                return CommandOfWord(scan, w);
        }
        return scUnknown;
    }
    return scUnknown;
}

QString NameOf(const TWord& w)
{
    return UnquoteIdentifier(w.Text.toString());
}

} // namespace

TSQLCommand MainSQLCommand(QStringView sql)
{
    TScanner scan(sql);
    TWord first;
    if (!scan.Next(first))
        return scUnknown;
    return CommandOfWord(scan, first);
}

bool IsSelectSQL(QStringView sql)
{
    return MainSQLCommand(sql) == scSelect;
}

QString GetSavepointName(QStringView sql)
{
    // The word SAVEPOINT is optional after RELEASE and after TO, so it is skipped before the name
    // is read: "rollback transaction to savepoint a" and "rollback to a" both give a.
    TScanner scan(sql);
    TWord w;
    if (!scan.Next(w))
        return {};
    if (Is(w, u"savepoint"))
        return scan.Next(w) ? NameOf(w) : QString();
    if (Is(w, u"release")) {
        if (!scan.Next(w))
            return {};
        if (Is(w, u"savepoint") && !scan.Next(w))
            return {};
        return NameOf(w);
    }
    if (Is(w, u"rollback")) {
        // Only TRANSACTION makes the loop go round again; any other word either leads to the name
        // or ends the search with an empty answer.
        while (scan.Next(w)) {
            if (Is(w, u"transaction"))
                continue;
            if (!Is(w, u"to") || !scan.Next(w))
                return {};
            if (Is(w, u"savepoint") && !scan.Next(w))
                return {};
            return NameOf(w);
        }
    }
    return {};
}

QString GetDatabaseName(QStringView sql)
{
    TScanner scan(sql);
    TWord w;
    if (!scan.Next(w))
        return {};
    if (Is(w, u"detach")) {
        if (!scan.Next(w))
            return {};
        if (Is(w, u"database") && !scan.Next(w))
            return {};
        return NameOf(w);
    }
    if (Is(w, u"attach")) {
        // ATTACH [DATABASE] expr AS name: the name after the last AS outside parentheses.
        int depth = 0;
        QString name;
        // An AS inside parentheses, as in cast(x as text), belongs to the file expression and is
        // passed over. The token after AS is consumed as the name at once, so a schema called key
        // does not end the loop. A later KEY does, which keeps the key's own expression from being
        // searched for a name.
        while (scan.Next(w)) {
            if (w.Text == u"(")
                ++depth;
            else if (w.Text == u")")
                --depth;
            else if (depth == 0 && Is(w, u"as")) {
                if (scan.Next(w))
                    name = NameOf(w);
            } else if (depth == 0 && Is(w, u"key"))
                break;
        }
        return name;
    }
    return {};
}

QByteArray GetEncryptionKey(QStringView sql)
{
    TScanner scan(sql);
    TWord w;
    if (!scan.Next(w) || !Is(w, u"attach"))
        return {};
    int depth = 0;
    bool afterAs = false;
    // KEY counts only after the AS, so a bare word key in the file expression is not mistaken for
    // the clause. Everything behind it up to the end of the statement is the literal.
    while (scan.Next(w)) {
        if (w.Text == u"(")
            ++depth;
        else if (w.Text == u")")
            --depth;
        else if (depth == 0 && Is(w, u"as"))
            afterAs = true;
        else if (depth == 0 && afterAs && Is(w, u"key"))
            return SQLLiteralToBytes(scan.Rest(w.End));
    }
    return {};
}

TPragmaInfo GetPragmaInfo(QStringView sql)
{
    TPragmaInfo info;
    TScanner scan(sql);
    TWord w;
    if (!scan.Next(w) || !Is(w, u"pragma") || !scan.Next(w))
        return info;
    info.IsPragma = true;
    info.PragmaName = NameOf(w);
    if (!scan.Next(w))
        return info;
    if (w.Text == u".") {
        info.DatabaseName = info.PragmaName;
        if (!scan.Next(w))
            return info;
        info.PragmaName = NameOf(w);
        if (!scan.Next(w))
            return info;
    }
    if (w.Text == u"=") {
        info.Value = scan.Rest(w.End);
    } else if (w.Text == u"(") {
        info.UseParen = true;
        QString rest = scan.Rest(w.End);
        // Rest still holds the closing parenthesis: for table_info(t) it is "t)". Just one is
        // removed, so parentheses that belong to the value stay.
        if (rest.endsWith(u')'))
            rest.chop(1);
        info.Value = rest.trimmed();
    }
    return info;
}

QStringList LeadingTokens(QStringView sql, int max)
{
    QStringList tokens;
    TScanner scan(sql);
    TWord w;
    // The size is tested first, so nothing is scanned past the last token wanted, and a max of
    // zero or less gives an empty list.
    while (int(tokens.size()) < max && scan.Next(w))
        tokens.append(w.Text.toString());
    return tokens;
}
