/*
 * Compares two SQLite schema models and writes the outcome into a TComparison, and also delivers
 * the definition text of single objects. For a table, the builders turn columns, indexes,
 * constraints and options into lists of names and texts, which are then matched by name; the other
 * kinds are compared through their whole CREATE statement. A full compare first lists the names of
 * a kind on both sides, then pairs them without letter case and looks each object up again by
 * name. No state is kept between calls, and the models must stay alive and unchanged while one
 * runs.
 */
#include "Korvane.Compare.Structure.h"

#include "Zel.SQLite3.Metadata.h"

#include <QtCore/QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Decides which tables the compare lists; FindCompareObject does not apply this filter, so a table
// left out here can still be found by name.
bool IsComparedTable(const TBaseTableInfo* table)
{
    if (table->IsSystemTable())
        return false;
    // A table that is not a TSQLiteTableInfo gives a null cast and counts as an ordinary one.
    const auto* sqliteTable = qobject_cast<const TSQLiteTableInfo*>(table);
    return !(sqliteTable && sqliteTable->IsShadow());
}

// Accepts a table or a view and copies the trigger pointers into one list type, so callers can
// treat both owners alike. Any other object, or null, gives an empty list. The triggers still
// belong to the model.
QList<TBaseTriggerInfo*> TriggersOf(const QObject* owner)
{
    QList<TBaseTriggerInfo*> list;
    if (const auto* table = qobject_cast<const TBaseTableInfo*>(owner)) {
        for (TBaseTriggerInfo* trigger : *table->Triggers())
            list.append(trigger);
    } else if (const auto* view = qobject_cast<const TSQLiteViewInfo*>(owner)) {
        for (TSQLiteTriggerInfo* trigger : *view->Triggers())
            list.append(trigger);
    }
    return list;
}

// Walks the model in its own order, which becomes the order of the compare's entries. The model
// must not be null; ComparedObjectNames checks that for its callers.
QStringList NamesOfKind(TDLSQLiteMetadata* model, TCompareObjectKind kind)
{
    QStringList names;
    switch (kind) {
    case cokTable:
        for (const TBaseTableInfo* table : *model->Tables())
            if (IsComparedTable(table))
                names.append(table->TableName());
        break;
    case cokView:
        for (const TBaseViewInfo* view : *model->Views())
            names.append(view->ViewName());
        break;
    case cokVirtualTable:
        for (const TSQLiteVirtualTableInfo* table : *model->VirtualTables())
            names.append(table->TableName());
        break;
    // Triggers have no list of their own at the model level here, so they are gathered from their
    // owners: first those of the compared tables, then those of the views.
    case cokTrigger:
        for (const TBaseTableInfo* table : *model->Tables())
            if (IsComparedTable(table))
                for (const TBaseTriggerInfo* trigger : TriggersOf(table))
                    names.append(trigger->TriggerName());
        for (const TBaseViewInfo* view : *model->Views())
            for (const TBaseTriggerInfo* trigger : TriggersOf(view))
                names.append(trigger->TriggerName());
        break;
    }
    return names;
}

bool ContainsName(const QStringList& names, const QString& name)
{
    return std::any_of(names.cbegin(), names.cend(), [&](const QString& n) { return SameName(n, name); });
}

// Returns a pointer into the list, valid only until the list is changed; with several equal names
// the first one wins.
const TNamedText* FindNamed(const TNamedTextList& list, const QString& name)
{
    for (const TNamedText& item : list)
        if (SameName(item.Name, name))
            return &item;
    return nullptr;
}

// Reports the right side's way to the left: what only the left has is added, what only the right
// has is removed, and a changed item carries the left text before the right one. Left items come
// first in their order, then the right-only ones. Items are paired by name alone, so their
// position plays no part.
void CompareLists(const TNamedTextList& left, const TNamedTextList& right, TDifferenceCategory category,
                  TComparedObject& entry)
{
    for (const TNamedText& item : left) {
        const TNamedText* other = FindNamed(right, item.Name);
        // Texts are compared with letter case, unlike the names: "INTEGER" against "integer" is a
        // change, while columns "Id" and "ID" are a pair.
        if (!other)
            entry.AddDifference(dkAdded, category, item.Name, item.Text, QString());
        else if (other->Text != item.Text)
            entry.AddDifference(dkChanged, category, item.Name, item.Text, other->Text);
    }
    for (const TNamedText& item : right)
        if (!FindNamed(left, item.Name))
            entry.AddDifference(dkRemoved, category, item.Name, QString(), item.Text);
}

// Tries the item types one after the other, because the SQL getter is called on the concrete
// classes and not on the common base. Null or a type not listed gives an empty string.
QString ItemSQL(const TMetadataBaseItem* item)
{
    if (const auto* table = qobject_cast<const TBaseTableInfo*>(item))
        return table->SQL();
    if (const auto* view = qobject_cast<const TBaseViewInfo*>(item))
        return view->SQL();
    if (const auto* virtualTable = qobject_cast<const TSQLiteVirtualTableInfo*>(item))
        return virtualTable->SQL();
    if (const auto* trigger = qobject_cast<const TBaseTriggerInfo*>(item))
        return trigger->SQL();
    if (const auto* index = qobject_cast<const TBaseIndexInfo*>(item))
        return index->SQL();
    return QString();
}

// The unnamed ones of one constraint kind are keyed by their place among
// their sorted texts, so the order they were written in does not count.
void AddConstraints(TNamedTextList& list, const QString& baseName, const QList<QPair<QString, QString>>& items)
{
    QStringList unnamed;
    for (const auto& [name, text] : items) {
        if (name.isEmpty())
            unnamed.append(text);
        else
            list.push_back({baseName + u' ' + name, text});
    }
    // Sorting gives equal sets the same keys on both sides. Checks "b > 0" and "a > 0", in either
    // order, become "CHECK #0" with "a > 0" and "CHECK #1" with "b > 0". The number is a place in
    // this order, so one text more on a side can shift the numbers of those sorted after it.
    std::stable_sort(unnamed.begin(), unnamed.end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    // The "#" form marks a place, where a named constraint is keyed by its kind and name, such as
    // "CHECK positive".
    for (qsizetype i = 0; i < unnamed.size(); ++i)
        list.push_back({baseName + u" #"_s + QString::number(i), unnamed.at(i)});
}

} // namespace

// ---------------------------------------------------------------- text routines

QString NormalizeWhitespace(const QString& Text)
{
    QString result;
    result.reserve(Text.size());
    bool pending = false;
    for (const QChar c : Text) {
        if (c == u'\t' || c == u'\n' || c == u'\r' || c == u' ') {
            // White space is only remembered here and written once the next other character
            // arrives. That drops it at the start, where the result is still empty, and at the
            // end, where nothing follows: "  a \n b " becomes "a b".
            pending = !result.isEmpty();
            continue;
        }
        if (pending)
            result.append(u' ');
        pending = false;
        result.append(c);
    }
    return result;
}

QString EnsureSemicolon(const QString& Text)
{
    // Trailing white space has to go before the test, or "x; " would get a second semicolon. Text
    // of white space alone shrinks to empty and stays without one.
    qsizetype end = Text.size();
    while (end > 0 && Text.at(end - 1).isSpace())
        --end;
    QString result = Text.left(end);
    if (!result.isEmpty() && !result.endsWith(u';'))
        result.append(u';');
    return result;
}

QString LineBreakOf(const QString& Text)
{
    for (qsizetype i = 0; i < Text.size(); ++i) {
        if (Text.at(i) == u'\n')
            return u"\n"_s;
        // A CR counts as half of CR LF only if an LF follows directly; the bound check keeps a CR
        // at the very end from reading past the text.
        if (Text.at(i) == u'\r')
            return i + 1 < Text.size() && Text.at(i + 1) == u'\n' ? u"\r\n"_s : u"\r"_s;
    }
    return u"\r\n"_s;
}

// ---------------------------------------------------------------- the four lists of a table

void TableColumnTexts(const TSQLiteTableInfo* Table, TNamedTextList& List)
{
    // Each column becomes one text in a fixed order of parts, whatever order the statement used,
    // for example "INTEGER NOT NULL DEFAULT 0". Both sides must be built by this same routine for
    // the exact comparison to hold.
    for (const TBaseFieldInfo* base : *Table->Fields()) {
        QString text = base->FullSQLType();
        if (base->NotNull())
            text += u" NOT NULL"_s;
        if (!base->DefaultValue().isEmpty())
            text += u" DEFAULT "_s + base->DefaultValue();
        // Collation, uniqueness, generated expressions and column checks exist only on the SQLite
        // field class, so a field of another class is described by the base parts alone.
        if (const auto* field = qobject_cast<const TSQLiteFieldInfo*>(base)) {
            if (!field->CollateValue().isEmpty())
                text += u" COLLATE "_s + field->CollateValue();
            if (field->Unique())
                text += u" UNIQUE"_s;
            // Expressions are normalised so that a different line break or indent inside them is
            // not reported as a change.
            if (!field->GeneratedExpr().isEmpty()) {
                text += u" AS ("_s + NormalizeWhitespace(field->GeneratedExpr()) + u')';
                if (!field->GeneratedStorage().isEmpty())
                    text += u' ' + field->GeneratedStorage();
            }
            for (const TSQLiteCheckConstraintInfo* check : *field->CheckConstraints())
                text += u" CHECK ("_s + NormalizeWhitespace(check->Expression()) + u')';
        }
        // A column without a declared type would otherwise start with the blank put before the
        // next part.
        List.push_back({base->FieldName(), text.trimmed()});
    }
}

void TableIndexTexts(const TSQLiteTableInfo* Table, TNamedTextList& List)
{
    for (const TBaseIndexInfo* base : *Table->Indexes()) {
        const auto* index = qobject_cast<const TSQLiteIndexInfo*>(base);
        QString text;
        if (index && index->Unique())
            text += u"UNIQUE "_s;
        // The indexed fields go into the text and the index name is the key, so an index that was
        // merely renamed shows as one added and one removed.
        text += u'(' + base->IndexFieldsDisplay() + u')';
        if (index && !index->Where().isEmpty())
            text += u" WHERE "_s + NormalizeWhitespace(index->Where());
        List.push_back({base->IndexName(), text});
    }
}

void TableConstraintTexts(const TSQLiteTableInfo* Table, TNamedTextList& List)
{
    // A table without a primary key gets no entry at all, so a key on one side only is reported as
    // added or removed rather than changed.
    if (Table->PrimaryKeyColumns()->Count() > 0) {
        QStringList columns;
        for (const TSQLitePrimaryKeyFieldInfo* column : *Table->PrimaryKeyColumns()) {
            // A key column without a field name is described by its expression instead.
            QString name = column->FieldName().isEmpty() ? column->Expression() : column->FieldName();
            if (column->Autoincrement())
                name += u" AUTOINCREMENT"_s;
            columns.append(name);
        }
        QString text = u'(' + columns.join(u", "_s) + u')';
        if (!Table->PrimaryKeyConflictClause().isEmpty())
            text += u" ON CONFLICT "_s + Table->PrimaryKeyConflictClause();
        // The place of declaration is part of the text: "a INTEGER PRIMARY KEY" and a separate
        // "PRIMARY KEY (a)" clause count as different.
        text += Table->PrimaryKeyIsTableConstraint() ? u" on the table"_s : u" on the column"_s;
        List.push_back({u"PRIMARY KEY"_s, text});
    }
    // Constraints are first gathered as pairs of name and text, since AddConstraints needs the
    // whole kind at once to number the unnamed ones.
    QList<QPair<QString, QString>> uniques;
    for (const TSQLiteUniqueConstraintInfo* unique : *Table->UniqueConstraints()) {
        QString text = u'(' + unique->FieldsDisplay() + u')';
        if (!unique->ConflictClause().isEmpty())
            text += u" ON CONFLICT "_s + unique->ConflictClause();
        uniques.append({unique->ConstraintName(), text});
    }
    AddConstraints(List, u"UNIQUE"_s, uniques);
    QList<QPair<QString, QString>> checks;
    for (const TSQLiteCheckConstraintInfo* check : *Table->CheckConstraints())
        checks.append({check->ConstraintName(), NormalizeWhitespace(check->Expression())});
    AddConstraints(List, u"CHECK"_s, checks);
    QList<QPair<QString, QString>> keys;
    for (const TSQLiteForeignKeyInfo* key : *Table->ForeignKeys()) {
        QString text = u'(' + key->ChildKeyDisplay() + u") REFERENCES "_s + key->ParentTableName();
        // The parent columns may be left out in SQLite, which then means the parent's primary key;
        // the text keeps that form, so it differs from one that names the columns.
        if (key->ParentKey()->Count() > 0)
            text += u'(' + key->ParentKeyDisplay() + u')';
        if (!key->OnDeleteAction().isEmpty())
            text += u" ON DELETE "_s + key->OnDeleteAction();
        if (!key->OnUpdateAction().isEmpty())
            text += u" ON UPDATE "_s + key->OnUpdateAction();
        text += key->IsTableConstraint() ? u" on the table"_s : u" on the column"_s;
        keys.append({key->ConstraintName(), text});
    }
    AddConstraints(List, u"FOREIGN KEY"_s, keys);
}

void TableOptionTexts(const TSQLiteTableInfo* Table, TNamedTextList& List)
{
    QStringList options;
    if (Table->WithoutRowID())
        options.append(u"WITHOUT ROWID"_s);
    if (Table->Strict())
        options.append(u"STRICT"_s);
    // All options share one entry, so turning STRICT on in a table that is already WITHOUT ROWID
    // shows as one change, from "WITHOUT ROWID" to "WITHOUT ROWID, STRICT".
    if (!options.isEmpty())
        List.push_back({u"Table options"_s, options.join(u", "_s)});
}

// ---------------------------------------------------------------- comparing

void CompareTables(const TSQLiteTableInfo* LeftTable, const TSQLiteTableInfo* RightTable, TComparedObject& Entry)
{
    using TBuild = void (*)(const TSQLiteTableInfo*, TNamedTextList&);
    // The order of this table is the order in which the differences appear in the entry.
    static constexpr struct { TBuild Build; TDifferenceCategory Category; } kLists[] = {
        {&TableColumnTexts, dcColumn},
        {&TableIndexTexts, dcIndex},
        {&TableConstraintTexts, dcConstraint},
        {&TableOptionTexts, dcTableOption},
    };
    // The entry may already hold differences, so only growth beyond this count marks the tables as
    // different.
    const std::size_t before = Entry.Differences().size();
    for (const auto& list : kLists) {
        TNamedTextList left, right;
        list.Build(LeftTable, left);
        list.Build(RightTable, right);
        CompareLists(left, right, list.Category, Entry);
    }
    if (Entry.Differences().size() > before) {
        Entry.SetStructure(cvDiffers);
        return;
    }
    Entry.SetStructure(cvSame);
    // Reached only when the four lists agree. The statements can still vary, for instance in
    // keyword case or in the order of clauses, and the user is told so by a note while the result
    // stays the same.
    if (NormalizeWhitespace(LeftTable->SQL()) != NormalizeWhitespace(RightTable->SQL()))
        Entry.SetNote(u"The two are written differently but mean the same."_s);
}

// The comparison is exact apart from white space, so a change of letter case or a comment counts
// as a difference. At most one difference is added, and it holds both normalised statements in
// full.
void CompareDefinitions(const TMetadataBaseItem* LeftObject, const TMetadataBaseItem* RightObject,
                        TComparedObject& Entry)
{
    const QString left = NormalizeWhitespace(ItemSQL(LeftObject));
    const QString right = NormalizeWhitespace(ItemSQL(RightObject));
    if (left == right) {
        Entry.SetStructure(cvSame);
        return;
    }
    Entry.AddDifference(dkChanged, dcDefinition, Entry.DisplayName(), left, right);
    Entry.SetStructure(cvDiffers);
}

// Searches the model from the start on each call. The pointer belongs to the model and is valid
// only as long as the model keeps the item.
TMetadataBaseItem* FindCompareObject(TDLSQLiteMetadata* Model, TCompareObjectKind Kind, const QString& Name)
{
    if (!Model || Name.isEmpty())
        return nullptr;
    switch (Kind) {
    case cokTable:
        for (TBaseTableInfo* table : *Model->Tables())
            if (SameName(table->TableName(), Name))
                return table;
        break;
    case cokView:
        for (TBaseViewInfo* view : *Model->Views())
            if (SameName(view->ViewName(), Name))
                return view;
        break;
    case cokVirtualTable:
        for (TSQLiteVirtualTableInfo* table : *Model->VirtualTables())
            if (SameName(table->TableName(), Name))
                return table;
        break;
    case cokTrigger:
        for (TBaseTableInfo* table : *Model->Tables())
            for (TBaseTriggerInfo* trigger : TriggersOf(table))
                if (SameName(trigger->TriggerName(), Name))
                    return trigger;
        for (TBaseViewInfo* view : *Model->Views())
            for (TBaseTriggerInfo* trigger : TriggersOf(view))
                if (SameName(trigger->TriggerName(), Name))
                    return trigger;
        break;
    }
    return nullptr;
}

namespace {

// Both pointers must be non-null and of the entry's kind; for tables they are cast without a
// check.
void CompareFound(TMetadataBaseItem* left, TMetadataBaseItem* right, TComparedObject& entry)
{
    if (entry.Kind() == cokTable)
        CompareTables(static_cast<const TSQLiteTableInfo*>(left), static_cast<const TSQLiteTableInfo*>(right), entry);
    else
        CompareDefinitions(left, right, entry);
}

} // namespace

// Both models must be non-null. Names are matched without letter case, so "Orders" and "orders"
// form one entry that keeps each side's spelling only when CompareTwoObjects supplied it; here a
// pair takes the left spelling for both.
void CompareObjectsOfKind(TDLSQLiteMetadata* LeftModel, TDLSQLiteMetadata* RightModel, TCompareObjectKind Kind,
                          TComparison& Comparison)
{
    const QStringList left = NamesOfKind(LeftModel, Kind);
    const QStringList right = NamesOfKind(RightModel, Kind);
    for (const QString& name : left) {
        if (!ContainsName(right, name)) {
            Comparison.Add(Kind, name, QString())->SetPresence(cpLeftOnly);
            continue;
        }
        TComparedObject* entry = Comparison.Add(Kind, name, name);
        // Both lookups succeed, because the name was just listed on the left and matched on the
        // right, and the lookup covers at least the objects that were listed.
        CompareFound(FindCompareObject(LeftModel, Kind, name), FindCompareObject(RightModel, Kind, name), *entry);
    }
    for (const QString& name : right)
        if (!ContainsName(left, name))
            Comparison.Add(Kind, QString(), name)->SetPresence(cpRightOnly);
}

QStringList ComparedObjectNames(TDLSQLiteMetadata* Model, TCompareObjectKind Kind)
{
    return Model ? NamesOfKind(Model, Kind) : QStringList();
}

// Earlier results are cleared first, so pointers to old entries must not be kept across this call.
// The compared mark is set last, after all four kinds are in.
void CompareStructure(TDLSQLiteMetadata* LeftModel, TDLSQLiteMetadata* RightModel, TComparison& Comparison)
{
    Comparison.Clear();
    for (TCompareObjectKind kind : {cokTable, cokView, cokVirtualTable, cokTrigger})
        CompareObjectsOfKind(LeftModel, RightModel, kind, Comparison);
    Comparison.SetCompared(true);
}

// The first kind with a match wins. Kind is written only on success, so the caller's starting
// value survives a miss.
bool FindObjectKind(TDLSQLiteMetadata* Model, const QString& Name, TCompareObjectKind& Kind)
{
    for (TCompareObjectKind kind : {cokTable, cokView, cokVirtualTable, cokTrigger})
        if (FindCompareObject(Model, kind, Name)) {
            Kind = kind;
            return true;
        }
    return false;
}

void CompareTwoObjects(TDLSQLiteMetadata* LeftModel, TDLSQLiteMetadata* RightModel, const QString& LeftName,
                       const QString& RightName, TComparison& Comparison)
{
    Comparison.Clear();
    // Both fallbacks read the parameters and not each other's result: "a" with an empty right name
    // compares "a" with "a". If both are empty, the lookups find nothing and no entry is added.
    const QString leftName = LeftName.isEmpty() ? RightName : LeftName;
    const QString rightName = RightName.isEmpty() ? LeftName : RightName;
    TCompareObjectKind leftKind = cokTable;
    TCompareObjectKind rightKind = cokTable;
    const bool onLeft = FindObjectKind(LeftModel, leftName, leftKind);
    const bool onRight = FindObjectKind(RightModel, rightName, rightKind);
    static const QString noOther = u"There is no object of that name on the other side."_s;
    if (onLeft && !onRight) {
        TComparedObject* entry = Comparison.Add(leftKind, leftName, QString());
        entry->SetPresence(cpLeftOnly);
        entry->SetNote(noOther);
    } else if (!onLeft && onRight) {
        TComparedObject* entry = Comparison.Add(rightKind, QString(), rightName);
        entry->SetPresence(cpRightOnly);
        entry->SetNote(noOther);
    } else if (onLeft && onRight) {
        TComparedObject* entry = Comparison.Add(leftKind, leftName, rightName);
        // Objects of different kinds get the note but no structural result, since CompareFound
        // needs both to be of one kind. The entry is filed under the left one's kind.
        if (leftKind != rightKind)
            entry->SetNote(u"The two are not the same kind of object."_s);
        else
            CompareFound(FindCompareObject(LeftModel, leftKind, leftName),
                         FindCompareObject(RightModel, rightKind, rightName), *entry);
    }
    Comparison.SetCompared(true);
}

QString ObjectCreateSQL(TDLSQLiteMetadata* Model, TCompareObjectKind Kind, const QString& Name)
{
    const TMetadataBaseItem* item = FindCompareObject(Model, Kind, Name);
    return item ? ItemSQL(item) : QString();
}

// Builds the text from stored statements as written, without normalising them, so line breaks and
// indents stay for display. Views, virtual tables and triggers end after their own statement.
QString ObjectDefinitionText(TDLSQLiteMetadata* Model, TCompareObjectKind Kind, const QString& Name)
{
    const QString sql = ObjectCreateSQL(Model, Kind, Name);
    if (sql.isEmpty())
        return QString();
    QString text = EnsureSemicolon(sql);
    if (Kind != cokTable)
        return text;
    // The non-empty statement above shows that the table exists, so this second lookup does not
    // give null.
    const auto* table = qobject_cast<const TBaseTableInfo*>(FindCompareObject(Model, Kind, Name));
    QList<const TBaseIndexInfo*> indexes;
    // Indexes that SQLite creates itself for UNIQUE and PRIMARY KEY constraints have no stored
    // statement and are left out.
    for (const TBaseIndexInfo* index : *table->Indexes())
        if (!index->SQL().isEmpty())
            indexes.append(index);
    // A fixed order by name keeps two tables with the same indexes aligned side by side, even if
    // the indexes were created in a different order.
    std::stable_sort(indexes.begin(), indexes.end(), [](const TBaseIndexInfo* a, const TBaseIndexInfo* b) {
        return a->IndexName().compare(b->IndexName(), Qt::CaseInsensitive) < 0;
    });
    // Taken from the table's statement so that the joined text does not mix in another kind of
    // break; a one-line statement falls back to CR LF.
    const QString lineBreak = LineBreakOf(sql);
    for (const TBaseIndexInfo* index : indexes)
        text += lineBreak + lineBreak + EnsureSemicolon(index->SQL());
    return text;
}
