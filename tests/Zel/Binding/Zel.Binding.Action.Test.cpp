/*
 * Connects events to methods by name through a TActionBinding and checks delivery, removal, errors
 * and the end of bound objects. The cases take it from ActionBinding(), so records left by one
 * case could be counted by the next; the checks for a count of zero rely on bindings being removed
 * or ending with their objects. TActionTarget records calls as text, and its OnCall lets a case
 * change the bindings in the middle of a delivery.
 */
#include "Zel.Binding.Action.h"

#include "Zel.Binding.ActionHandlers.h"
#include "Zel.Binding.Exceptions.h"
#include "Zel.Binding.Fixtures.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.Test.Support.h"

#include <QtCore/QDir>

#include <memory>

using namespace Qt::StringLiterals;

namespace {


// Refuses to call an unassigned event. ASSERT_TRUE returns from Fire alone, so the calling test
// goes on after such a failure.
void Fire(TBindControl& c)
{
    ASSERT_TRUE(bool(c.OnClick));
    c.OnClick(&c);
}

// Fills OnClick without going through the binding, so that Add meets an event it does not own.
void ForeignHandler(QObject*) {}

} // namespace

TEST(ActionBinding, TargetsRunInBindingOrderAndMayUnbindEachOther)
{
    TActionBinding& binding = ActionBinding();
    QStringList calls;
    TBindControl button;
    button.setObjectName(u"button"_s);
    TActionTarget first(&calls, u"1."_s), second(&calls, u"2."_s);
    binding.Add(&button, u"OnClick"_s, &first, u"clicked"_s);   // method names in any case
    binding.Add(&button, u"onclick"_s, &second, u"Clicked"_s);
    Fire(button);
    EXPECT_EQ(calls, (QStringList {u"1.Clicked:button"_s, u"2.Clicked:button"_s}));

    calls.clear();
    // The removal runs while the click is being delivered: second was bound when it began, yet
    // must not be called any more.
    first.OnCall = [&] { binding.Remove(&button, u"OnClick"_s, &second, u"Clicked"_s); };
    Fire(button);
    EXPECT_EQ(calls, QStringList {u"1.Clicked:button"_s});
    EXPECT_TRUE(bool(button.OnClick));   // one target left

    // The last target unbinding itself frees the adapter during its own delivery.
    calls.clear();
    first.OnCall = [&] { binding.Remove(&button, u"OnClick"_s, &first, u"Clicked"_s); };
    Fire(button);
    EXPECT_EQ(calls, QStringList {u"1.Clicked:button"_s});
    EXPECT_FALSE(bool(button.OnClick));
    EXPECT_EQ(binding.ActionSourceInfos().Count(), 0);
}

TEST(ActionBinding, CloseQueryTargetsShareOneCanClose)
{
    TActionBinding& binding = ActionBinding();
    QStringList calls;
    TBindControl form;
    TActionTarget first(&calls, u"1."_s), second(&calls, u"2."_s);
    first.AnswerCanClose = false;
    second.AnswerCanClose = true;
    binding.Add(&form, u"OnCloseQuery"_s, &first, u"CloseQuery"_s);
    binding.Add(&form, u"OnCloseQuery"_s, &second, u"CloseQuery"_s);
    // One variable runs through both targets: true arrives at first, which records 1 and writes
    // false; second records 0 and writes true, the final answer. The form has no object name, so
    // the records end in a colon.
    bool canClose = true;
    form.OnCloseQuery(&form, canClose);
    EXPECT_EQ(calls, (QStringList {u"1.CloseQuery:1:"_s, u"2.CloseQuery:0:"_s}));
    EXPECT_TRUE(canClose);   // the second target decides

    binding.Add(&form, u"OnClose"_s, &first, u"Close"_s);
    TCloseAction action = caHide;
    form.OnClose(&form, action);
    EXPECT_EQ(action, caFree);
}

TEST(ActionBinding, SQLEventsOfARealConnection)
{
    TActionBinding& binding = ActionBinding();
    QStringList calls;
    TSQLite3Driver driver;
    ASSERT_TRUE(driver.sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
    TDLSQLiteDatabase db;
    db.SetSQLite3Driver(&driver);
    db.setObjectName(u"db"_s);
    db.SetFileName(ZelTest::ProcessTempFolder() + u"/actions.db"_s);
    {
        // The maker creates the file and is destroyed with its block, before db opens the same
        // file.
        TDLSQLiteDatabase maker;
        maker.SetSQLite3Driver(&driver);
        maker.SetFileName(db.FileName());
        maker.CreateDatabase(0, 4096, u"UTF-8"_s, {});
    }
    TActionTarget first(&calls, u"1."_s), second(&calls, u"2."_s);
    // Bound ahead of SetConnected, during which the event fires.
    binding.Add(&db, u"AfterConnect"_s, &first, u"Clicked"_s);   // a TDBNotifyEvent closure
    db.SetConnected(true);
    // Bound after connecting, so statements run while connecting could not enter the expected
    // list.
    binding.Add(&db, u"BeforeExecute"_s, &first, u"Sql"_s);
    binding.Add(&db, u"BeforeExecute"_s, &second, u"Sql"_s);
    first.OnCall = [&] { binding.Remove(&db, u"BeforeExecute"_s, &second, u"Sql"_s); };
    db.Execute(u"CREATE TABLE t(a)"_s);
    // Otherwise the next statement would ask to remove second's binding again.
    first.OnCall = nullptr;
    db.Execute(u"INSERT INTO t VALUES (1)"_s);
    EXPECT_EQ(calls, (QStringList {u"1.Clicked:db"_s, u"1.Sql:CREATE TABLE t(a):db"_s,
                                   u"1.Sql:INSERT INTO t VALUES (1):db"_s}));
    // Sql takes a sender and a text; neither TSQLAfterEvent nor TDBNotifyEvent has that number of
    // parameters.
    EXPECT_EQ(BindingErrorText([&] { binding.Add(&db, u"AfterPrepare"_s, &first, u"Sql"_s); }),
              u"EBindingException: Number of parameters do not match for Sql and TSQLAfterEvent"_s);
    EXPECT_EQ(BindingErrorText([&] { binding.Add(&db, u"OnRenameAlias"_s, &first, u"Sql"_s); }),
              u"EBindingException: Number of parameters do not match for Sql and TDBNotifyEvent"_s);
    binding.Add(&db, u"OnRenameAlias"_s, &second, u"Clicked"_s);   // the base class's table
    db.SetAliasName(u"other"_s);
    db.SetConnected(false);
    binding.Remove(&db, u"BeforeExecute"_s, &first, u"Sql"_s);
    // Events of one source are kept apart: removing the last BeforeExecute target leaves
    // AfterConnect bound.
    EXPECT_FALSE(bool(db.BeforeExecute));
    EXPECT_TRUE(bool(db.AfterConnect));
}

TEST(ActionBinding, ErrorsOfAddNameWhatIsWrong)
{
    TActionBinding& binding = ActionBinding();
    TBindControl button;
    TActionTarget target;
    // OnDestroy is registered for TBindControl and refused all the same. Counted has the
    // parameters of TCountEvent and fails only because no adapter serves that type. A message
    // without the EBindingException prefix comes from another exception class.
    const struct { QString event, method, message; } cases[] = {
        {u"OnDestroy"_s, u"Clicked"_s, u"OnDestroy cannot be bound"_s},
        {u"OnMissing"_s, u"Clicked"_s, u"EBindingException: Method not found TBindControl.OnMissing"_s},
        {u"OnClick"_s, u"Missing"_s, u"EBindingException: Method Missing not found in TActionTarget"_s},
        {u"OnClick"_s, u"Answer"_s, u"EBindingException: Method types do not match for Answer and TNotifyEvent"_s},
        {u"OnClick"_s, u"NoSender"_s,
         u"EBindingException: Number of parameters do not match for NoSender and TNotifyEvent"_s},
        {u"OnCloseQuery"_s, u"TwoSenders"_s,
         u"EBindingException: Type of parameters do not match for TwoSenders and TCloseQueryEvent"_s},
        {u"OnCount"_s, u"Counted"_s, u"EBindingException: Event handler not found for TCountEvent"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        EXPECT_EQ(BindingErrorText([&] { binding.Add(&button, c.event, &target, c.method); }), c.message);
    }
    EXPECT_EQ(binding.ActionSourceInfos().Count(), 0);

    button.OnClick = TNotifyEvent::Of<&ForeignHandler>();
    EXPECT_EQ(BindingErrorText([&] { binding.Add(&button, u"OnClick"_s, &target, u"Clicked"_s); }),
              u"EBindingException: Source event handler already assigned"_s);
    EXPECT_EQ(binding.ActionSourceInfos().Count(), 0);   // no empty record is left behind
    // Add refused to replace the foreign handler, so it is cleared here to let the next Add
    // succeed.
    button.OnClick = TNotifyEvent();
    binding.Add(&button, u"OnClick"_s, &target, u"Clicked"_s);
    EXPECT_EQ(BindingErrorText([&] { binding.Add(&button, u"OnClick"_s, &target, u"CLICKED"_s); }),
              u"Action binding already exists"_s);
    // A signature mismatch is found also when the event has targets already.
    EXPECT_EQ(BindingErrorText([&] { binding.Add(&button, u"OnClick"_s, &target, u"NoSender"_s); }),
              u"EBindingException: Number of parameters do not match for NoSender and TNotifyEvent"_s);
    EXPECT_TRUE(binding.Has(&button, u"onclick"_s, &target, u"clicked"_s));
}

TEST(ActionBinding, ATargetsErrorReachesTheCodeThatFired)
{
    TActionBinding& binding = ActionBinding();
    QStringList calls;
    TBindControl button;
    TActionTarget failing, after(&calls);
    binding.Add(&button, u"OnClick"_s, &failing, u"Fails"_s);
    binding.Add(&button, u"OnClick"_s, &after, u"Clicked"_s);
    // The failing target was bound first, so its exception ends the delivery before the other is
    // called. It has no call list itself; the empty list speaks for the second target alone.
    EXPECT_EQ(BindingErrorText([&] { button.OnClick(&button); }), u"target failed"_s);
    EXPECT_TRUE(calls.isEmpty());
}

TEST(ActionBinding, DestroyedTargetsAndSourcesEndTheirRecords)
{
    TActionBinding& binding = ActionBinding();
    QStringList calls;
    TBindControl button;
    auto target = std::make_unique<TActionTarget>(&calls);
    TActionTarget other(&calls, u"o."_s);
    binding.Add(&button, u"OnClick"_s, target.get(), u"Clicked"_s);
    // Destroyed while still bound, with no call to Remove.
    target.reset();
    EXPECT_FALSE(bool(button.OnClick));   // its only target went
    EXPECT_EQ(binding.ActionSourceInfos().Count(), 0);

    auto source = std::make_unique<TBindControl>();
    binding.Add(source.get(), u"OnClick"_s, &other, u"Clicked"_s);
    source.reset();
    EXPECT_EQ(binding.ActionSourceInfos().Count(), 0);

    binding.Add(&button, u"OnClick"_s, &other, u"Clicked"_s);
    // Given the source, this one call ends its bindings without naming event, target or method.
    binding.RemoveBindingsForObject(&button);
    EXPECT_FALSE(bool(button.OnClick));
}
