// The filter row: the criteria written from its texts, and the edits above
// the columns that apply them to the dataset.
#include "Zel.DBGrid.DX.h"

#include "Zel.DataSet.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.DBGrid.DX.Internal.h"
#include "Zel.SQLite3.SQLClasses.h"
#include "Zel.SQLite3.SQLDataSet.h"

#include <QtCore/QRegularExpression>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

using namespace Qt::StringLiterals;

// ---------------------------------------------------------------------------

QString TZelFilterCriteria::FieldNameText(const QString& FieldName)
{
    return IsKeyword(FieldName) ? QuoteIdentifier(FieldName) : QuoteIdentifierIfNeeded(FieldName);
}

QString TZelFilterCriteria::ItemText(const QString& FieldName, const QString& Text, bool ComparesAsNumber)
{
    const QString t = Text.trimmed();
    if (t.isEmpty())
        return {};
    const QString name = FieldNameText(FieldName);
    auto literal = [](QString v) { return u"'"_s + v.replace(u"'"_s, u"''"_s) + u"'"_s; };
    // A column without affinity (a view's expression, an untyped column)
    // compares a number with a quoted literal as less than any text: a
    // number typed for it is written as a number.
    static const QRegularExpression number(u"^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?$"_s);
    auto value = [&](const QString& v) { return ComparesAsNumber && number.match(v).hasMatch() ? v : literal(v); };
    if (t.compare(u"null"_s, Qt::CaseInsensitive) == 0)
        return name + u" is null"_s;
    for (const QString& op : {u"<>"_s, u"<="_s, u">="_s, u"="_s, u"<"_s, u">"_s})
        if (t.startsWith(op))
            return name + u" "_s + op + u" "_s + value(t.mid(op.size()).trimmed());
    QString pattern = t;
    return name + u" like "_s + literal(pattern + u"%"_s);
}

QString TZelFilterCriteria::FilterText(const QStringList& FieldNames, const QStringList& Texts,
                                       const QList<bool>& ComparesAsNumber)
{
    QStringList items;
    for (qsizetype i = 0; i < FieldNames.size() && i < Texts.size(); ++i) {
        const QString item = ItemText(FieldNames[i], Texts[i], ComparesAsNumber.value(i, false));
        if (!item.isEmpty())
            items << u"("_s + item + u")"_s;
    }
    return items.join(u" and "_s);
}

// --- Filter -----------------------------------------------------------------

QLineEdit* TZelDBGridDX::FilterEdit(int Column) const
{
    return Column >= 0 && Column < int(FFilterEdits.size()) ? FFilterEdits[std::size_t(Column)] : nullptr;
}

QString TZelDBGridDX::FilterText() const
{
    QStringList names, texts;
    QList<bool> numbers;
    const auto& fields = FController->Fields();
    auto* sql = qobject_cast<TDLSQLDataSet*>(DataSet());
    for (std::size_t c = 0; c < fields.size() && c < FFilterEdits.size(); ++c) {
        TField* f = fields[c];
        names << f->FieldName();
        texts << FFilterEdits[c]->text();
        // numbers by type, or no declared type: no affinity turns a quoted literal into a number
        numbers << (IsNumberType(f->DataType()) || (sql && sql->Active() && f->FieldKind() == fkData && !sql->HasDeclaredType(f)));
    }
    return TZelFilterCriteria::FilterText(names, texts, numbers);
}

void TZelDBGridDX::FilterChanged()
{
    TDLDataSet* ds = DLDataSet();
    if (!ds)
        return;
    FFiltering = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Each reopen for the filter keeps the rows in the order the header shows.
    auto* sql = qobject_cast<TDLSQLDataSet*>(ds);
    const auto keepOrder = [sql](bool keep) {
        if (sql)
            sql->SetKeepOrderClause(keep);
    };
    try {
        const QString text = FilterText();
        keepOrder(true);
        ds->SetFilter(text);
        keepOrder(true);
        ds->SetFiltered(!text.isEmpty());
        keepOrder(false);
    } catch (...) {
        keepOrder(false);
        FFiltering = false;
        QApplication::restoreOverrideCursor();
        FAppliedFilter = AppliedFilter();
        UpdateFilterBox();
        throw;
    }
    FAppliedFilter = AppliedFilter();
    FFiltering = false;
    QApplication::restoreOverrideCursor();
    AdjustColumns();   // the reopened dataset has new field objects
    UpdateFilterBox();
}

void TZelDBGridDX::ClearFilter()
{
    for (QLineEdit* e : FFilterEdits)
        e->clear();
    FilterChanged();
}

void TZelDBGridDX::UpdateFilterBox()
{
    // The filter the rows show, not what is being typed.
    const QString text = FShowFilter ? FAppliedFilter : QString();
    FFilterBoxLabel->setText(text);
    FFilterBox->setVisible(FShowFilter);
    FFilterClear->setEnabled(!text.isEmpty());
}

void TZelDBGridDX::LayoutFilterRow()
{
    if (!FFilterRow->isVisible() && !FShowFilter)
        return;
    QHeaderView* header = FView->horizontalHeader();
    const int x0 = FView->verticalHeader()->width() + FView->frameWidth();
    for (int c = 0; c < int(FFilterEdits.size()); ++c) {
        QLineEdit* e = FFilterEdits[std::size_t(c)];
        e->setGeometry(x0 + header->sectionViewportPosition(c), 1, header->sectionSize(c) - 1, FFilterRow->height() - 2);
    }
}
