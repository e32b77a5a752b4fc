/*
 * Checks the editable counterpart of the type mapping list, whose items and lists announce their
 * changes to observers. An item reports a change by property name and its list passes it on as a
 * list notice; TRecorder collects both. The user's list is topped up from the defaults and sorted,
 * edited item by item, and copied into the plain list a connection reads. Class registration and
 * published properties are checked too, as they let items be created by class name.
 */
#include "Zel.DbCommon.TypeMappingExt.h"

#include "Zel.System.Exceptions.h"
#include "Zel.System.Rtti.h"
#include "Zel.System.Unicode.Tools.h"

#include "Zel.Test.Support.h"

#include <QtCore/QMetaEnum>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Records property names, and the kinds of list notices.
class TRecorder : public QObject
{
public:
    void PropertyChanged(QObject*, const QString& name) { Properties.append(name); }
    void ListChanged(QObject*, QObject*, TZelCollectionNotification action)
    {
        // Other actions are left out, so the expected sequences in the tests speak only of these
        // three.
        if (action == vnListModified)
            Kinds.append(u"ListModified"_s);
        else if (action == vnEndUpdate)
            Kinds.append(u"EndUpdate"_s);
        else if (action == vnModified)
            Kinds.append(u"Modified"_s);
    }
    // A new handler for the same object and method is built on each call, so a test need not keep
    // the one it passed to AddObserver in order to remove it.
    TPropertyChangedEvent PropertyHandler()
    {
        return TPropertyChangedEvent::Of<&TRecorder::PropertyChanged>(this);
    }
    TZelCollectionNotifyEvent ListHandler()
    {
        return TZelCollectionNotifyEvent::Of<&TRecorder::ListChanged>(this);
    }

    QStringList Properties;
    QStringList Kinds;
};

QStringList DeclaredTypes(const TDLTypeMappingsExt& list)
{
    QStringList names;
    for (const TDLTypeMappingExt* item : list)
        names.append(item->DeclaredType());
    return names;
}

} // namespace

TEST(TypeMappingExt, PropertiesNotifyOnlyRealChanges)
{
    TRecorder recorder;
    TDLTypeMappingExt item;
    item.AddObserver(recorder.PropertyHandler());

    item.SetDeclaredType(u"varchar"_s);
    EXPECT_EQ(item.DeclaredType(), u"varchar"_s);   // stored as given
    item.SetDeclaredType(u"varchar"_s);
    item.SetDataType(ftWideString);
    item.SetDataType(ftWideString);
    EXPECT_EQ(recorder.Properties, (QStringList{u"DeclaredType"_s, u"DataType"_s}));

    // Order matters: the type carries over from case to case, and a case must differ from the one
    // before it or no notice would come. WideString stands between "nonsense" and the empty text
    // because both of these give ftUnknown. Case is ignored on input, so WIDEMEMO is accepted and
    // reads back as WideMemo.
    const struct
    {
        QString Display;
        TFieldType DataType;
        QString Shown;
    } displays[] = {
        {u"Largeint"_s, ftLargeint, u"Largeint"_s},
        {u"WIDEMEMO"_s, ftWideMemo, u"WideMemo"_s},
        {u"single"_s, ftSingle, u"Single"_s},
        {u"FMTBcd"_s, ftFMTBcd, u"FMTBcd"_s},
        {u"nonsense"_s, ftUnknown, u"Unknown"_s},
        {u"WideString"_s, ftWideString, u"WideString"_s},
        {u""_s, ftUnknown, u"Unknown"_s},
    };
    for (const auto& c : displays) {
        SCOPED_TRACE(c.Display.toStdString());
        recorder.Properties.clear();
        item.SetDisplayType(c.Display);
        EXPECT_EQ(item.DataType(), c.DataType);
        EXPECT_EQ(item.DisplayType(), c.Shown);
        // The display type is another view of the data type, so one call announces both names,
        // DataType first.
        EXPECT_EQ(recorder.Properties, (QStringList{u"DataType"_s, u"DisplayType"_s}));
    }
    recorder.Properties.clear();
    item.SetDisplayType(u"UNKNOWN"_s);   // the same type: no notice
    EXPECT_TRUE(recorder.Properties.isEmpty());
}

TEST(TypeMappingExt, ItemsArePublishedAndCreatedByClassName)
{
    const TClass cls = GetClass(u"TDLTypeMappingExt"_s);
    ASSERT_EQ(cls, &TDLTypeMappingExt::staticMetaObject);
    EXPECT_EQ(GetClass(u"TDLTypeMappingsExt"_s), &TDLTypeMappingsExt::staticMetaObject);

    QStringList names;
    for (const QMetaProperty& p : PublishedProperties(cls))
        names.append(QString::fromLatin1(p.name()));
    EXPECT_EQ(names, (QStringList{u"DeclaredType"_s, u"DataType"_s, u"DisplayType"_s}));

    // The field type is an enumeration to the meta-object: files hold the member name.
    const QMetaProperty dataType = FindPublishedProperty(cls, u"DataType"_s);
    ASSERT_TRUE(dataType.isEnumType());
    EXPECT_STREQ(dataType.enumerator().valueToKey(ftLargeint), "ftLargeint");

    std::unique_ptr<QObject> made = CreateInstance(cls);
    auto* item = qobject_cast<TDLTypeMappingExt*>(made.get());
    ASSERT_NE(item, nullptr);
    // Written by property name through the meta-object, without using the item's own setter;
    // DisplayType follows although only DataType was set.
    ASSERT_TRUE(made->setProperty("DataType", QVariant::fromValue(ftGuid)));
    EXPECT_EQ(item->DataType(), ftGuid);
    EXPECT_EQ(made->property("DisplayType").toString(), u"Guid"_s);
}

TEST(TypeMappingsExt, SettingsFillingKeepsUserTypesAndSorts)
{
    TDLTypeMappings defaults;
    AddDefaultTypeMappings(defaults);

    // What loading the settings does with a user's list that changed INT and lacks the rest.
    TDLTypeMappingsExt list;
    // AddTypeMapping stores the name in upper case, unlike SetDeclaredType, which keeps it as
    // given.
    list.AddTypeMapping(u"int"_s, ftInteger);
    list.AddTypeMapping(u"MyType"_s, ftBlob);
    EXPECT_EQ(list.Items(0)->DeclaredType(), u"INT"_s);
    EXPECT_EQ(list.Items(1)->DeclaredType(), u"MYTYPE"_s);

    TRecorder recorder;
    list.AddObserver(recorder.ListHandler());
    list.EnsureFrom(&defaults);
    list.EnsureSQLiteTypeMappings();
    list.Sort();
    // Three calls give only two pairs of notices: after EnsureFrom the six SQLite names are all in
    // the list, so EnsureSQLiteTypeMappings finds nothing to add.
    EXPECT_EQ(recorder.Kinds, (QStringList{u"ListModified"_s, u"EndUpdate"_s, u"ListModified"_s,
                                           u"EndUpdate"_s}));
    // recorder is declared after list and so destroyed before it; without this call the list would
    // keep a handler to a dead object.
    list.RemoveObserver(recorder.ListHandler());

    // The 50 defaults plus MYTYPE; INT was there already and is not added twice.
    ASSERT_EQ(list.Count(), 51);
    EXPECT_EQ(list.FindDeclaredType(u"int")->DataType(), ftInteger);   // the user's type survives
    EXPECT_EQ(list.FindDeclaredType(u"MYTYPE")->DataType(), ftBlob);
    const QStringList names = DeclaredTypes(list);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return CompareTextAZ(a, b) < 0;
    })) << names.join(u',').toStdString();
    EXPECT_EQ(names.first(), u"ANY"_s);
    // A name that is the beginning of another one sorts before it.
    EXPECT_LT(names.indexOf(u"BLOB"_s), names.indexOf(u"BLOB_TEXT"_s));
    EXPECT_LT(names.indexOf(u"DOUBLE"_s), names.indexOf(u"DOUBLE PRECISION"_s));

    // A null source is allowed and changes nothing.
    list.EnsureFrom(nullptr);
    EXPECT_EQ(list.Count(), 51);
    try {
        list.AddTypeMapping(u"Text"_s, ftMemo);
        ADD_FAILURE() << "a duplicate was added";
    } catch (const EAssertionFailed& e) {
        EXPECT_TRUE(e.Message().endsWith(u"(Zel.DbCommon.TypeMappingExt)"_s)) << e.what();
    }

    // The basic SQLite names alone, in their order.
    TDLTypeMappingsExt basic;
    basic.EnsureSQLiteTypeMappings();
    EXPECT_EQ(DeclaredTypes(basic), (QStringList{u"INT"_s, u"INTEGER"_s, u"REAL"_s, u"TEXT"_s,
                                                 u"BLOB"_s, u"ANY"_s}));
    EXPECT_EQ(basic.FindDeclaredType(u"real")->DataType(), ftFloat);
}

TEST(TypeMappingsExt, ConnectionsReceiveTheUsersListAsWritten)
{
    TDLTypeMappings defaults;
    AddDefaultTypeMappings(defaults);
    TDLTypeMappingsExt list;
    list.Assign(defaults);
    ASSERT_EQ(list.Count(), 50);
    EXPECT_EQ(list.Items(8)->DeclaredType(), u"DOUBLE PRECISION"_s);
    EXPECT_EQ(list.Items(8)->DataType(), ftFloat);

    // The user writes in lower case and even repeats a name.
    list.Items(0)->SetDeclaredType(u"integer"_s);
    // The item setter has no duplicate check, unlike AddTypeMapping, so a list edited this way can
    // hold a name twice.
    list.Items(1)->SetDeclaredType(u"integer"_s);
    list.Items(1)->SetDataType(ftInteger);

    TDLTypeMappings connection;
    connection.AddTypeMapping(u"STALE"_s, ftBlob);
    // AssignTo replaces the target's content, so STALE goes, and it copies names and types
    // unchanged: no upper case and no refusal of the repeated name, both of which AddTypeMapping
    // would bring.
    list.AssignTo(connection);
    ASSERT_EQ(connection.Count(), 50);
    EXPECT_EQ(connection[0]->DeclaredType(), u"integer"_s);
    EXPECT_EQ(connection[1]->DataType(), ftInteger);
    EXPECT_EQ(connection.FindDeclaredType(u"STALE"), nullptr);
    TFieldType dataType = ftUnknown;
    int size = 0, scale = 0;
    connection.SQLStrToDataType(u"INTEGER"_s, dataType, size, scale);
    EXPECT_EQ(dataType, ftLargeint);   // the first of the two, in list order

    // A copy of the user's list is made of new items with the same state.
    TDLTypeMappingsExt copy;
    copy.Assign(list);
    ASSERT_EQ(copy.Count(), 50);
    EXPECT_NE(copy.Items(0), list.Items(0));
    // Compares by state, not by address, so different items with equal properties count as the
    // same.
    EXPECT_TRUE(SameObjects(&copy, &list));
    copy.Items(2)->SetDataType(ftGuid);
    EXPECT_FALSE(SameObjects(&copy, &list));
    EXPECT_EQ(list.Items(2)->DataType(), ftLargeint);
}

TEST(TypeMappingsExt, ItemChangesReachTheListsObservers)
{
    TDLTypeMappingsExt list;
    list.AddTypeMapping(u"A"_s, ftBlob);
    TRecorder recorder;
    list.AddObserver(recorder.ListHandler());
    list.Items(0)->SetDisplayType(u"Memo"_s);
    // One call gives two notices, since SetDisplayType announces DataType and DisplayType and the
    // list passes on both.
    EXPECT_EQ(recorder.Kinds, (QStringList{u"Modified"_s, u"Modified"_s}));
    list.RemoveObserver(recorder.ListHandler());
}
