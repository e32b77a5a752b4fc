/*
 * Takes a snapshot of the open databases' statements and the lock holds, and turns it into rows,
 * counters and a summary line. OpenStatementSources picks the connected databases, and
 * CollectOpenStatements walks them and then the holds within one pass of the caller's tracker. The
 * show-all choice is stored separately in the key-value settings and reaches the pass as a plain
 * parameter.
 */
#include "Korvane.OpenStatementList.h"

#include "Korvane.MetadataList.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Metadata.h"

using namespace Qt::StringLiterals;

namespace {

const QString kShowAllKey = u"OpenStatements.ShowAll"_s;

void AddAlias(QStringList& Aliases, const QString& Alias)
{
    // Several holds on one database must name it only once in the summary, in the order first met.
    if (!Aliases.contains(Alias))
        Aliases.append(Alias);
}

// Ends the pass however the refresh leaves, so a failure half way does not
// leave the tracker with two sets of starts.
class TPassGuard
{
public:
    explicit TPassGuard(TStatementHoldTimes& Times) : FTimes(Times) { FTimes.BeginPass(); }
    ~TPassGuard() { FTimes.EndPass(); }
    // A copy would end the same pass a second time.
    TPassGuard(const TPassGuard&) = delete;
    TPassGuard& operator=(const TPassGuard&) = delete;

private:
    TStatementHoldTimes& FTimes;
};

} // namespace

std::vector<TOpenStatementSource> OpenStatementSources(const TMetadataList* List)
{
    std::vector<TOpenStatementSource> sources;
    if (!List)
        return sources;
    for (TDLSQLiteMetadata* model : *List) {
        TDLSQLiteDatabase* db = model ? model->Database() : nullptr;
        // The source borrows the connection, so the result must not be used after the database is
        // destroyed.
        if (db && db->Connected())
            sources.push_back({model->AliasName(), db});
    }
    return sources;
}

TOpenStatementPass CollectOpenStatements(const std::vector<TOpenStatementSource>& Sources,
                                         const std::vector<TLockHold>& Holds, TStatementHoldTimes& Times,
                                         bool ShowAll, TDateTime Now)
{
    TOpenStatementPass pass;
    {
        // The inner block ends the pass before the summary is built, which needs only the
        // counters.
        TPassGuard guard(Times);
        std::vector<TOpenStatement> statements;
        for (const TOpenStatementSource& source : Sources) {
            // The connection may have closed since the sources were gathered.
            if (!source.Database || !source.Database->Connected())
                continue;
            statements.clear();
            source.Database->GetOpenStatements(statements);
            for (const TOpenStatement& statement : statements) {
                ++pass.Open;
                const bool busy = source.Database->StatementIsBusy(statement.Statement);
                const bool own = source.Database->IsOwnStatement(statement.Statement);
                const QString key = TStatementHoldTimes::KeyFor(source.Alias, statement.Statement, statement.SQL);
                if (busy) {
                    ++pass.Holding;
                    AddAlias(pass.HoldingAliases, source.Alias);
                } else if (!own) {
                    // Counted with ShowAll too; only the summary drops the number then. With 2
                    // busy, 1 own idle and 2 other idle statements, Open is 5, Holding 2 and
                    // Hidden 2, with 3 rows, or 5 with ShowAll.
                    ++pass.Hidden;
                }
                // Asked for statements without a row as well, so the tracker is given their state
                // in this pass too.
                const QString held = HeldText(Times, key, busy, Now);
                if (busy || own || ShowAll)
                    pass.Rows.push_back({source.Alias, busy ? u"yes"_s : QString(), held, statement.SQL});
            }
        }
        for (const TLockHold& hold : Holds) {
            // A hold counts as both open and holding, so one hold added to 5 open and 2 holding
            // gives 6 and 3.
            ++pass.Open;
            ++pass.Holding;
            AddAlias(pass.HoldingAliases, hold.Owner);
            const QString held = HeldText(Times, QString::number(hold.Token), true, Now, hold.Since);
            pass.Rows.push_back({hold.Owner, u"yes"_s, held, hold.What});
        }
    }
    pass.Summary = OpenStatementsSummary(pass.Open, pass.Holding, pass.HoldingAliases, pass.Hidden, ShowAll);
    return pass;
}

QString OpenStatementsSummary(int Open, int Holding, const QStringList& HoldingAliases, int Hidden, bool ShowAll)
{
    // The aliases are filled in last, so a "%1" inside an alias is not taken for a placeholder by
    // a later arg call.
    QString text = Holding == 0
        ? u"%1 open, none holding. Another application can read and write every open database."_s.arg(Open)
        : u"%1 open, %2 holding. Another application cannot write to: %3"_s.arg(Open).arg(Holding).arg(
              HoldingAliases.join(u", "_s));
    if (!ShowAll && Hidden > 0)
        text += u" (%1 not shown, holding nothing)"_s.arg(Hidden);
    return text;
}

bool ReadShowAllStatements()
{
    const auto settings = KeyValueSettings();
    // Without a settings service the answer is false, and writing does nothing.
    return settings && settings->GetValues(kShowAllKey) == u"1"_s;
}

void WriteShowAllStatements(bool Value)
{
    if (const auto settings = KeyValueSettings())
        settings->SetValues(kShowAllKey, Value ? u"1"_s : u"0"_s);
}
