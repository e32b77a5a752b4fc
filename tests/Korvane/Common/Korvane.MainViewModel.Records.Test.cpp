// The grid, cell and record commands of the main view model on real
// datasets, with the widget side's editors, prompts and dialogs scripted
// through the hooks; and the statements copied for the current table.
#include "Korvane.MainViewModel.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.DbCacheSettings.Intf.h"
#include "Korvane.GridTools.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.SQLite3.DbCache.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.SQLite3.Table.h"
#include "Zel.System.Exceptions.h"
#include "Zel.Test.Digest.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.Dialogs.Intf.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

// Puts a real view model over a small database file while the test plays the widget side. SetUp
// opens the file as "shop", makes it current and answers message dialogs with OK, keeping their
// texts in FMessages and their types in FTypes. The dataset reaches the commands through the
// GridDataSet hook, which reads FGridDataSet afresh at each call, or through SetCurrentDataSet, so
// a test picks it by setting one of them. Hooks and dialog procedure are process-wide, hence the
// saved copies that TearDown puts back.
class RecordCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        FSavedHooks = MainViewModelHooks();
        FSavedDialog = SetMessageDlgProc([this](const QString& msg, TMsgDlgType type, TMsgDlgButtons, int,
                                                std::optional<TMsgDlgBtn>) {
            FMessages.append(msg);
            FTypes.append(type);
            return int(mrOk);
        });
        FVM = std::make_unique<TKorvaneMainViewModel>();
        // The tables cover three cases: the key of orders is an integer primary key and so the
        // rowid itself, pairs has a text key and no rowid, and the name a.b holds a dot that could
        // be taken for a schema separator.
        const QString file = CreateTestDatabaseFile(
            FDir.path() + u"/shop.db"_s,
            u"create table orders(id integer primary key, name text, qty integer);"
            u"create table pairs(k text primary key, v text) without rowid;"
            u"create table [a.b](x integer);"
            u"insert into orders values (1, 'one', 10), (2, 'two', 20);"
            u"insert into pairs values ('k1', 'v1')"_s);
        FVM->MetadataList()->OpenDatabase(file, u"shop"_s, false, {}, nullptr);
        FShop = FVM->MetadataList()->FindAlias(u"shop"_s);
        ASSERT_NE(FShop, nullptr);
        FVM->SetCurrentMetadata(FShop);
        MainViewModelHooks().GridDataSet = [this](QObject*) { return FGridDataSet; };
        FVM->SetCurrentGrid(&FGrid);
    }

    // The model first lets go of the dataset and the grid, which it does not outlive by design of
    // the tests, then it is destroyed while the scripted hooks are still in place, and only then
    // do the saved hooks and the dialog procedure return.
    void TearDown() override
    {
        FVM->SetCurrentDataSet(nullptr);
        FVM->SetCurrentGrid(nullptr);
        FVM.reset();
        MainViewModelHooks() = FSavedHooks;
        SetMessageDlgProc(FSavedDialog);
    }

    // Opens the statement on the shop connection and hands the dataset to the caller. FGridDataSet
    // and the model's current dataset are set to plain pointers to it, so a test clears them
    // before the result goes out of scope.
    std::unique_ptr<TDLQuery> Query(const QString& sql)
    {
        auto query = std::make_unique<TDLQuery>();
        query->SetDatabase(FShop->Database());
        query->SetSQLText(sql);
        query->Open();
        return query;
    }

    QString Value(const QString& sql) { return FShop->Database()->QueryFirstValue(sql); }

    QTemporaryDir FDir;
    TMainViewModelHooks FSavedHooks;
    TMessageDlgProc FSavedDialog;
    std::unique_ptr<TKorvaneMainViewModel> FVM;
    TDLSQLiteMetadata* FShop = nullptr;
    QObject FGrid;
    TDataSet* FGridDataSet = nullptr;
    QStringList FMessages;
    QList<TMsgDlgType> FTypes;
};

// Builds an expected statement text with CR LF between the lines and one more after the last, so
// Lines({"a", "b"}) gives "a\r\nb\r\n".
QString Lines(std::initializer_list<QString> lines)
{
    return QStringList(lines).join(u"\r\n"_s) + u"\r\n"_s;
}

} // namespace

// Each typed text is turned into a value, written through the SetSelectedCellsValue hook and
// stored under LastSetCellValue, from where the next prompt takes its preset. The loop therefore
// depends on the order of the cases: a round expects to be offered the text of the round before.
TEST_F(RecordCommandsTest, SetCellsTurnsTheTypedTextIntoAValueAndOffersItNextTime)
{
    QStringList offered;
    QString typed;
    bool ok = true;
    // Stands for the input box. It overwrites the value even when it reports a cancel, so the
    // cancelled run below also shows that the text left behind is ignored.
    MainViewModelHooks().InputQuery = [&](const QString& caption, const QString& prompt, QString& value) {
        offered << caption + u'|' + prompt + u'|' + value;
        value = typed;
        return ok;
    };
    QList<QVariant> written;
    MainViewModelHooks().SetSelectedCellsValue = [&](QObject* grid, TDLSQLiteDatabase* db, const QVariant& value) {
        EXPECT_EQ(grid, &FGrid);
        EXPECT_EQ(db, FShop->Database());
        written.append(value);
    };
    KeyValueSettings()->SetValues(u"LastSetCellValue"_s, u"start"_s);
    // Unquoted NULL is the null value, quoted NULL the four-letter text. 007 stays text, since a
    // number would lose its leading zeros, 42 becomes a number, and x'00ff' a blob of two bytes.
    const struct { QString text; QVariant value; } cases[] = {
        {u"NULL"_s, QVariant()},
        {u"'NULL'"_s, QVariant(u"NULL"_s)},
        {u"007"_s, QVariant(u"007"_s)},
        {u"42"_s, QVariant(qlonglong(42))},
        {u"x'00ff'"_s, QVariant(QByteArray("\x00\xff", 2))},
    };
    QString last = u"start"_s;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        typed = c.text;
        written.clear();
        offered.clear();
        FVM->acSetCellsToValueExecute(nullptr);
        EXPECT_EQ(offered, QStringList{u"Set cells to the same value|Enter the value to set the cells to:|"_s + last});
        ASSERT_EQ(written.size(), 1);
        EXPECT_EQ(written[0].isValid(), c.value.isValid());
        if (c.value.isValid()) {
            EXPECT_EQ(written[0].toString(), c.value.toString());
            // toString gives "42" for the number and for the text alike, so the type is checked
            // too. Comparing only text against not text leaves the width of the integer open.
            EXPECT_EQ(written[0].typeId() == QMetaType::QString, c.value.typeId() == QMetaType::QString);
        }
        // What is remembered is the typed text, not the converted value: after the null case it is
        // the word NULL, not an empty text.
        EXPECT_EQ(KeyValueSettings()->GetValues(u"LastSetCellValue"_s), c.text);
        last = c.text;
    }
    // Cancelled: nothing written, the remembered text stays.
    ok = false;
    typed = u"ignored"_s;
    written.clear();
    FVM->acSetCellsToValueExecute(nullptr);
    EXPECT_TRUE(written.isEmpty());
    EXPECT_EQ(KeyValueSettings()->GetValues(u"LastSetCellValue"_s), last);
    // Set cells to null writes the null value.
    FVM->acSetCellsToNullExecute(nullptr);
    ASSERT_EQ(written.size(), 1);
    EXPECT_FALSE(written[0].isValid());
}

// The clone is compared with values read before the command, since the dataset stands on the new
// record afterwards. The first part cancels and expects the digest of orders unchanged; the second
// posts and looks for the extra row.
TEST_F(RecordCommandsTest, CloneCopiesEveryColumnButTheRowidOneAndStaysInInsertState)
{
    const QString before = TableDigest(*FShop->Database(), u"orders"_s);
    // In orders the key is the rowid, so a copied value would collide with the source row, and the
    // field is left null for SQLite to fill. In pairs the key is ordinary text and is copied;
    // posting it unchanged would break the primary key.
    const struct { QString sql; QString table; QString keyColumn; bool keyCopied; } cases[] = {
        {u"select * from orders where id = 2"_s, u"orders"_s, u"id"_s, false},
        {u"select * from pairs"_s, u"pairs"_s, u"k"_s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table.toStdString());
        auto query = Query(c.sql);
        FGridDataSet = query.get();
        QStringList source;
        for (int i = 0; i < query->Fields().Count(); ++i)
            source << query->Fields()[i]->AsString();
        FVM->acCloneRecordExecute(nullptr);
        EXPECT_EQ(query->State(), dsInsert);
        for (int i = 0; i < query->Fields().Count(); ++i) {
            TField* field = query->Fields()[i];
            if (field->FieldName().startsWith(u"korvane."_s))
                continue;
            SCOPED_TRACE(field->FieldName().toStdString());
            if (field->FieldName() == c.keyColumn && !c.keyCopied)
                EXPECT_TRUE(field->IsNull());
            else
                EXPECT_EQ(field->AsString(), source[i]);
        }
        query->Cancel();
        FGridDataSet = nullptr;
    }
    // The user cancels; nothing reached the table.
    EXPECT_EQ(TableDigest(*FShop->Database(), u"orders"_s), before);
    // Posted, the clone is a new row beside the old ones.
    auto query = Query(u"select * from orders where id = 1"_s);
    FGridDataSet = query.get();
    FVM->acCloneRecordExecute(nullptr);
    query->Post();
    EXPECT_EQ(Value(u"select count(*) from orders where name = 'one' and qty = 10"_s), u"2"_s);
    // The ids 1 and 2 are still there and no other lies below 3, so the clone was given a higher
    // one.
    EXPECT_EQ(Value(u"select group_concat(id) from orders where id <= 2"_s), u"1,2"_s);
    FGridDataSet = nullptr;
}

// The hook plays the column dialog: what it receives is kept for the checks, and choice is what it
// returns. The first run stores the choice under the database alias and the table name; the second
// returns an empty one, which drops the stored entry and shows the columns again.
TEST_F(RecordCommandsTest, ChosenColumnsAreShownAndRememberedAndNoChoiceShowsAllAgain)
{
    const auto settings = KorvaneBaseSettings();
    settings->SetShowRowid(true);
    settings->SetShowRecordNumbers(false);
    TDLTable table;
    table.SetDatabase(FShop->Database());
    table.SetTableName(u"orders"_s);
    table.Open();
    FGridDataSet = &table;
    FVM->SetCurrentDataSet(&table);
    QStringList names, displayNames, choice, offeredSelected;
    QString caption;
    MainViewModelHooks().SelectFields = [&](const QStringList& n, const QStringList& d, QStringList& selected,
                                            const QString& c) {
        names = n;
        displayNames = d;
        caption = c;
        // The list is both input and output, so the offered selection is copied before the choice
        // overwrites it.
        offeredSelected = selected;
        selected = choice;
        return true;
    };
    // Collects the names in field order, unsorted. Comparing the result with the choice, qty
    // before name, thus checks the order as well, since the table declares name first.
    const auto visible = [&] {
        QStringList list;
        for (int i = 0; i < table.Fields().Count(); ++i)
            if (table.Fields()[i]->Visible())
                list << table.Fields()[i]->FieldName();
        return list;
    };
    const QStringList all = visible();
    choice = {u"qty"_s, u"name"_s};
    FVM->acSelectColumnsExecute(nullptr);
    EXPECT_EQ(caption, u"Select columns to display"_s);
    EXPECT_EQ(names.first(), FShop->Database()->GetRowIDFieldName(u"orders"_s));
    EXPECT_TRUE(names.contains(u"name"_s) && names.contains(u"qty"_s));
    EXPECT_EQ(displayNames, names);
    EXPECT_EQ(offeredSelected, all);
    EXPECT_EQ(visible(), choice);
    const TColumnsCacheItem* saved = DbCacheSettings()->GetColumnsCache()->Find(u"shop"_s, u"orders"_s);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->Columns()->Lines(), choice);

    // Nothing chosen: every column again and the record numbers as the setting says.
    settings->SetShowRecordNumbers(true);
    choice.clear();
    FVM->acSelectColumnsExecute(nullptr);
    // Record numbers are on now, so their field comes first. Its display name differs from its
    // field name, unlike in the first run, where both lists were equal.
    EXPECT_EQ(names.first(), RecordNumberFieldName());
    EXPECT_EQ(displayNames.first(), u"RecNo"_s);
    EXPECT_TRUE(visible().contains(RecordNumberFieldName()));
    EXPECT_TRUE(visible().contains(u"name"_s) && visible().contains(u"qty"_s));
    EXPECT_EQ(DbCacheSettings()->GetColumnsCache()->Find(u"shop"_s, u"orders"_s), nullptr);
    settings->SetShowRecordNumbers(false);
    settings->SetShowRowid(false);
    FVM->SetCurrentDataSet(nullptr);
    FGridDataSet = nullptr;
}

// The command saves the grid's filter, changes the columns and loads the filter again. Here the
// load raises, as the filter names qty, which the choice leaves out. The error must end in a
// cleared filter instead of reaching the caller.
TEST_F(RecordCommandsTest, AFilterThatCannotComeBackAfterChoosingColumnsIsCleared)
{
    TDLTable table;
    table.SetDatabase(FShop->Database());
    table.SetTableName(u"orders"_s);
    table.Open();
    FGridDataSet = &table;
    FVM->SetCurrentDataSet(&table);
    QStringList calls;
    MainViewModelHooks().SelectFields = [](const QStringList&, const QStringList&, QStringList& selected,
                                           const QString&) {
        selected = {u"name"_s};
        return true;
    };
    MainViewModelHooks().SaveGridFilter = [&](QObject*) { calls << u"save"_s; return QByteArray("qty > 1"); };
    MainViewModelHooks().LoadGridFilter = [&](QObject*, const QByteArray& filter) {
        calls << u"load "_s + QString::fromUtf8(filter);
        throw ECustomException(u"no column qty"_s);
    };
    MainViewModelHooks().ClearGridFilter = [&](QObject*) { calls << u"clear"_s; };
    FVM->acSelectColumnsExecute(nullptr);
    EXPECT_EQ(calls, (QStringList{u"save"_s, u"load qty > 1"_s, u"clear"_s}));
    FVM->SetCurrentDataSet(nullptr);
    FGridDataSet = nullptr;
}

// The count travels to the dialog hook and back by reference. "lots" is no number, so the first
// offer is 100; the dialog leaves 7 and reports no change, yet 7 is offered next; then it leaves
// 12 and adds a row, and 12 is the stored value at the end.
TEST_F(RecordCommandsTest, TheRandomDataCountStartsAtAHundredAndSurvivesACancelledDialog)
{
    auto query = Query(u"select * from orders"_s);
    FVM->SetCurrentDataSet(query.get());
    KeyValueSettings()->SetValues(u"RandomRecordCount"_s, u"lots"_s);
    QList<int> offered;
    QString table;
    bool modified = false;
    int leave = 0;
    MainViewModelHooks().GenerateRandomData = [&](const QString& name, TDLSQLiteDatabase* db, int& count) {
        EXPECT_EQ(db, FShop->Database());
        table = name;
        offered << count;
        count = leave;
        if (modified)
            db->Execute(u"insert into orders(name, qty) values ('random', 1)"_s);
        return modified;
    };
    leave = 7;
    FVM->acGenerateRandomDataExecute(nullptr);
    EXPECT_EQ(table, u"orders"_s);
    leave = 12;
    modified = true;
    FVM->acGenerateRandomDataExecute(nullptr);
    EXPECT_EQ(offered, (QList<int>{100, 7}));
    EXPECT_EQ(KeyValueSettings()->GetValues(u"RandomRecordCount"_s), u"12"_s);
    // The dataset was refreshed: it shows the added row.
    EXPECT_EQ(query->RecordCount(), 3);
    FVM->SetCurrentDataSet(nullptr);
}

// One hook result stands for both outcomes: false means the editor had nothing to show and leads
// to the message, true means it opened, and then no message may follow.
TEST_F(RecordCommandsTest, TheJsonEditorOnABlobWithoutJsonExplainsWhyInstead)
{
    auto query = Query(u"select * from orders"_s);
    FVM->SetCurrentDataSet(query.get());
    FVM->SetCurrentField(query->FindField(u"name"_s));
    bool accepts = false;
    int opened = 0;
    MainViewModelHooks().EditJson = [&](TField*, TDLSQLiteDatabase*) {
        opened += accepts ? 1 : 0;
        return accepts;
    };
    FVM->acJsonEditorExecute(nullptr);
    EXPECT_EQ(FMessages, QStringList{u"This BLOB is not JSON, so the JSON editor has nothing to show.\n\n"
                                     u"To put JSON here, set the cell to null first -- the editor then opens empty."_s});
    EXPECT_EQ(FTypes, QList<TMsgDlgType>{mtInformation});
    accepts = true;
    FMessages.clear();
    FVM->acJsonEditorExecute(nullptr);
    EXPECT_TRUE(FMessages.isEmpty());
    EXPECT_EQ(opened, 1);
    FVM->SetCurrentDataSet(nullptr);
}

// Each command builds its statement from the current dataset's table and selected columns, with 0
// or '' standing in for values according to the column type. The last part uses a computed result,
// which belongs to no column, and expects nothing copied.
TEST_F(RecordCommandsTest, StatementsOfTheCurrentTableGoToTheClipboardOnlyFromAModifiableDataset)
{
    QStringList copied;
    MainViewModelHooks().PutTextOnClipboard = [&](const QString& text) { copied << text; };
    // The cases also cover names: main.orders comes out as [orders] without its schema, while
    // [a.b] stays one name and is not split at the dot. Selecting only name or qty leaves the
    // other columns out of the statement.
    const struct { QString sql; void (TKorvaneMainViewModel::*command)(QObject*); QString text; } cases[] = {
        {u"select * from main.orders"_s, &TKorvaneMainViewModel::acGenerateDeleteStatementToClipboardExecute,
         Lines({u"DELETE"_s, u"FROM"_s, u"  [orders]"_s, u"WHERE"_s, u"  [id] = 0"_s, u"  AND [name] = ''"_s,
                u"  AND [qty] = 0;"_s})},
        {u"select x from [a.b]"_s, &TKorvaneMainViewModel::acGenerateSelectStatementToClipboardExecute,
         Lines({u"SELECT"_s, u"  [x]"_s, u"FROM"_s, u"  [a.b]"_s, u"WHERE"_s, u"  [x] = 0;"_s})},
        {u"select name from orders"_s, &TKorvaneMainViewModel::acGenerateUpdateStatementToClipboardExecute,
         Lines({u"UPDATE"_s, u"  [orders]"_s, u"SET"_s, u"  [name] = ''"_s, u"WHERE"_s, u"  [name] = '';"_s})},
        {u"select qty from orders"_s, &TKorvaneMainViewModel::acGenerateInsertStatementToClipboardExecute,
         Lines({u"INSERT"_s, u"INTO"_s, u"  [orders]("_s, u"    [qty])"_s, u"VALUES("_s, u"    0);"_s})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        auto query = Query(c.sql);
        ASSERT_TRUE(query->CanModify());
        FVM->SetCurrentDataSet(query.get());
        copied.clear();
        (FVM.get()->*c.command)(nullptr);
        EXPECT_EQ(copied, QStringList{c.text});
        FVM->SetCurrentDataSet(nullptr);
    }
    // A dataset that cannot be modified copies nothing.
    auto counted = Query(u"select count(*) as n from orders"_s);
    ASSERT_FALSE(counted->CanModify());
    FVM->SetCurrentDataSet(counted.get());
    copied.clear();
    FVM->acGenerateSelectStatementToClipboardExecute(nullptr);
    EXPECT_TRUE(copied.isEmpty());
    FVM->SetCurrentDataSet(nullptr);
}

TEST_F(RecordCommandsTest, TheToggleSwitchesBetweenCellAndRowSelection)
{
    const bool start = FVM->CellSelect();
    FVM->acToggleCellSelectExecute(nullptr);
    EXPECT_EQ(FVM->CellSelect(), !start);
    FVM->UpdateActionStates();
    // The caption names the mode a click leads to, not the current one: in cell selection it
    // offers the row mode.
    EXPECT_EQ(FVM->Actions()->GetItemByName(u"acToggleCellSelect"_s)->Caption(),
              !start ? u"Switch to Row Select Mode"_s : u"Switch to Cell Select Mode"_s);
    FVM->acToggleCellSelectExecute(nullptr);
    EXPECT_EQ(FVM->CellSelect(), start);
}

// The hooks append a word and the field name to one list, which so shows what opened, in which
// order and on which field. The first round runs with no current field and must leave the list
// empty.
TEST_F(RecordCommandsTest, EachEditorCommandOpensItsEditorOnTheCurrentFieldAndNothingWithoutOne)
{
    auto query = Query(u"select * from orders"_s);
    TField* name = query->FindField(u"name"_s);
    QStringList opened;
    TMainViewModelHooks& hooks = MainViewModelHooks();
    hooks.EditText = [&](TField* f) { opened << u"text "_s + f->FieldName(); };
    hooks.EditNumber = [&](TField* f) { opened << u"number "_s + f->FieldName(); };
    // Lets only qty pass, so the numeric command on name opens nothing and "number name" is absent
    // from the expected list.
    hooks.IsNumericEditorField = [](TField* f) { return f->FieldName() == u"qty"_s; };
    hooks.EditBlob = [&](TField* f) { opened << u"hex "_s + f->FieldName(); };
    hooks.EditImage = [&](TField* f) { opened << u"image "_s + f->FieldName(); };
    hooks.InspectValue = [&](TField* f, TDLSQLiteDatabase* db) {
        opened << u"inspect "_s + f->FieldName() + (db == FShop->Database() ? u" shop"_s : u" ?"_s);
    };
    hooks.RunRecordEditor = [&](TDataSet* ds) { opened << (ds == query.get() ? u"record"_s : u"record ?"_s); };
    // Starts as true, so the later check for false fails if the paste hook is not called at all.
    bool mapped = true;
    hooks.PasteRecords = [&](QObject* grid, bool mapFields) {
        opened << (grid == &FGrid ? u"paste"_s : u"paste ?"_s);
        mapped = mapFields;
    };
    const auto runAll = [&] {
        FVM->acTextEditorExecute(nullptr);
        FVM->acNumericEditorExecute(nullptr);
        FVM->acHexEditorExecute(nullptr);
        FVM->acImageEditorExecute(nullptr);
        FVM->acValueInspectorExecute(nullptr);
    };
    runAll();
    EXPECT_TRUE(opened.isEmpty());
    FVM->SetCurrentDataSet(query.get());
    FVM->SetCurrentField(name);
    runAll();
    FVM->acRecordEditorExecute(nullptr);
    FVM->acPasteRecordsExecute(nullptr);
    // The numeric editor only for a field the calculator takes.
    EXPECT_EQ(opened, (QStringList{u"text name"_s, u"hex name"_s, u"image name"_s, u"inspect name shop"_s,
                                   u"record"_s, u"paste"_s}));
    // No field-mapping dialog in this program: the paste pairs fields by name.
    EXPECT_FALSE(mapped);
    opened.clear();
    FVM->SetCurrentField(query->FindField(u"qty"_s));
    FVM->acNumericEditorExecute(nullptr);
    EXPECT_EQ(opened, QStringList{u"number qty"_s});
    // The grid has no conditional-formatting dialog: its command stays hidden.
    FVM->UpdateActionStates();
    EXPECT_FALSE(FVM->Actions()->GetItemByName(u"acShowCustomFormatDialog"_s)->Visible());
    FVM->SetCurrentDataSet(nullptr);
}
