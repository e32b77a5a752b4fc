/*
 * Edits a virtual table's description and applies the finished change to the database. The source
 * and target items go to the typed editor. EditorApply then runs the change inside one schema
 * update. When the table is re-created, it runs the script's first half, then the statement from
 * CarryOverSQL, then the second half. Success and failure both leave the script in the last-change
 * record, and a failure is rolled back to the savepoint before it is reported.
 */
#include "Korvane.VirtualTableDesignViewModel.h"

#include "Korvane.LastChangeScript.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Editor.VirtualTable.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.System.Application.h"
#include "Zel.System.Classes.h"

#include <QtCore/QRegularExpression>

using namespace Qt::StringLiterals;

namespace {
const char* const kUnit = "Korvane.VirtualTableDesignViewModel";
}

TKorvaneVirtualTableDesignViewModel::TKorvaneVirtualTableDesignViewModel(QObject* parent)
    : TKorvaneBaseDesignViewModel(std::make_unique<TSQLiteVirtualTableEditor>(), parent)
{
}

TClass TKorvaneVirtualTableDesignViewModel::SourceClass() const
{
    return &TSQLiteVirtualTableInfo::staticMetaObject;
}

TSQLiteVirtualTableEditor* TKorvaneVirtualTableDesignViewModel::VirtualTableEditor() const
{
    // The cast holds because the constructor hands the base class an editor of this type.
    return static_cast<TSQLiteVirtualTableEditor*>(Editor());
}

QString TKorvaneVirtualTableDesignViewModel::ObjectNameOf(const QObject* Item) const
{
    return static_cast<const TSQLiteVirtualTableInfo*>(Item)->TableName();
}

void TKorvaneVirtualTableDesignViewModel::EditorSourceChanged()
{
    VirtualTableEditor()->SetSourceTableInfo(static_cast<TSQLiteVirtualTableInfo*>(Source()));
}

void TKorvaneVirtualTableDesignViewModel::EditorTargetChanged()
{
    VirtualTableEditor()->SetDestTableInfo(static_cast<TSQLiteVirtualTableInfo*>(Target()));
}

QString TKorvaneVirtualTableDesignViewModel::CarryOverSQL(TDLSQLiteDatabase* Database,
                                                         const TSQLiteVirtualTableInfo* Info)
{
    // Blanks around "=" are as valid as none: "content = 'src'" names an
    // external content table too, and "content = ''" a contentless one,
    // whose index a copy of its (always NULL) columns would empty.
    QString arguments = Info->ModuleArguments().toLower();
    // With case and white space gone, "Content = 'src'" reads "content='src'", so one search finds
    // every such spelling.
    arguments.remove(QRegularExpression(u"\\s+"_s));
    if (arguments.contains(u"content="_s)) {
        QString schema, name;
        SplitQualifiedName(Info->TableName(), schema, name);
        return u"INSERT INTO %1(%2) VALUES('rebuild');"_s.arg(QuoteQualifiedName(Info->TableName()),
                                                              QuoteIdentifier(name));
    }
    // Both tables must exist when their columns are read, so EditorApply calls this after the
    // first half of the script and before the second.
    QStringList oldColumns, newColumns;
    Database->GetDataFieldNamesFromTable(Info->OldTableName(), oldColumns);
    Database->GetDataFieldNamesFromTable(Info->TableName(), newColumns);
    QStringList columns;
    // Old columns a, B, c against new columns b, c, d give "B", "c": names match without regard to
    // case, and the old spelling and order are kept.
    for (const QString& column : std::as_const(oldColumns))
        if (newColumns.contains(column, Qt::CaseInsensitive) && column.compare(u"rowid"_s, Qt::CaseInsensitive) != 0)
            columns.append(QuoteIdentifier(column));
    if (columns.isEmpty())
        return {};
    const QString list = columns.join(u", "_s);
    // One arg call fills all the places in a single pass, so a column name that itself holds "%1"
    // is not expanded again.
    return u"INSERT INTO %1(%2)%3SELECT %2 FROM %4;"_s.arg(QuoteQualifiedName(Info->TableName()), list, u"\r\n"_s,
                                                          Info->OldTableName());
}

void TKorvaneVirtualTableDesignViewModel::EditorApply(QObject*, QObject*, QObject* Target)
{
    TDLSQLiteMetadata* metadata = ApplyTargetMetadata(Target, kUnit);
    if (!metadata)
        return;
    auto* target = static_cast<TSQLiteVirtualTableInfo*>(Target);
    const QString script = target->ChangeScript();
    TDLSQLiteDatabase* db = metadata->Database();
    // What the last-change record will show. Until the first half has run it is the whole script;
    // after that it is the two halves with the copy statement between them, even if the copy then
    // fails.
    QString applied = script;
    InSchemaUpdate(metadata, [&] {
        try {
            if (!target->OldTableName().isEmpty()) {
                db->Execute(target->ChangeScript1());
                const QString carry = CarryOverSQL(db, target);
                applied = target->ChangeScript1() + carry + u"\r\n"_s + target->ChangeScript2();
                if (!carry.isEmpty())
                    db->Execute(carry);
                db->Execute(target->ChangeScript2());
            } else
                db->Execute(script);
            RecordLastChangeScript(metadata, target->TableName(), applied + ChangeScriptResultComment(QString()));
        } catch (...) {
            // Held here so that the original error can still be reported once the rollback is
            // done.
            const std::exception_ptr error = std::current_exception();
            RecordLastChangeScript(metadata, DesignedObjectName(),
                                   applied + ChangeScriptResultComment(ExceptionMessage(error)));
            RollBackSavepointQuietly(db, kApplyDesignSavepoint);
            RaiseApplyFailure(error, ExceptionMessage(error), target->TableName());
        }
    });
}

ZEL_REGISTER_CLASS(TKorvaneVirtualTableDesignViewModel)
