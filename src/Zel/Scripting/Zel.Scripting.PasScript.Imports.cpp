/*
 * Declares the routines and classes that a Pascal script finds built in, pairing Pascal
 * declarations with lambdas that read arguments from the call and write the result back into it. A
 * plain routine counts its arguments from 0; a method or property accessor finds its object in
 * argument 0 and its own arguments from 1. Objects made by a script's constructor are handed to
 * the run (Adopt, or Keep for exceptions), and Free deletes a target only when the run releases
 * it. Classes are declared parents first, because a class names its parent. Failures reach the
 * script as exceptions thrown from the lambdas.
 */
#include "Zel.Scripting.PasScript.Imports.h"

#include "Zel.Data.DB.h"
#include "Zel.Scripting.PasScript.Compiler.h"
#include "Zel.Scripting.PasScript.Runtime.h"
#include "Zel.System.FileTools.h"

#include <cmath>

using namespace Qt::StringLiterals;

// Raises on nil, so a caller may use the result without a test of its own. The class is not
// checked here: PsSelf adds that with a qobject_cast on what this returns.
QObject* PsSelfObject(const TPsCall& Call)
{
    QObject* object = Call.Object(0);
    if (!object)
        throw Exception(u"Access violation: the object is nil"_s);
    return object;
}

// Walks from the class asked for up through its parents to the nearest one with a factory. A
// script class derived from TStringList has no factory of its own and so gets a TPsStringList
// behind it.
void PsConstruct(TPsCall& Call)
{
    const auto& classes = Call.Exec->Program().Classes;
    const int index = int(Call.Int(0));
    // The negative case has to be tested before the cast: as size_t, -1 would become a huge index.
    if (index < 0 || size_t(index) >= classes.size())
        throw ERangeError();
    const TPsClass* cls = classes[size_t(index)].get();
    for (const TPsClass* c = cls; c; c = c->Parent)
        if (c->Factory) {
            QObject* object = c->Factory();
            Call.Exec->Adopt(object);
            // Passes cls, the class the script named, and not c, the ancestor whose factory made
            // the object.
            Call.Result = PsObjectValue(object, cls);
            return;
        }
    // Reached when no class up to the root has a factory, as with TObject and TStrings, to which
    // DeclareClasses gives none.
    throw Exception(u"Cannot create an object of class %1"_s.arg(cls->Name));
}

namespace {

// Writes up to 15 significant digits and turns Qt's exponent into the Pascal form: 1e+20 becomes
// 1E20 and 1e-07 becomes 1E-7. Numbers without an exponent, such as 0.1, pass through as Qt wrote
// them.
QString FloatText(double v)
{
    if (std::isnan(v))
        return u"NAN"_s;
    if (std::isinf(v))
        return v > 0 ? u"INF"_s : u"-INF"_s;
    QString s = QString::number(v, 'g', 15);
    const qsizetype e = s.indexOf(u'e');
    if (e >= 0) {
        QString mantissa = s.left(e);
        QString exponent = s.mid(e + 1);
        const bool negative = exponent.startsWith(u'-');
        // The || binds before the ?:, so one character goes for a sign of either kind. A minus is
        // put back below from negative; a plus is dropped for good.
        exponent.remove(0, exponent.startsWith(u'+') || negative ? 1 : 0);
        // Stops at the last digit, so the exponent cannot become empty.
        while (exponent.size() > 1 && exponent.startsWith(u'0'))
            exponent.remove(0, 1);
        s = mantissa + u'E' + (negative ? u"-"_s : QString()) + exponent;
    }
    return s;
}

// Takes decimal, $FF, -$FF and 0xFF. The hexadecimal forms go through an unsigned 64-bit number,
// so $FFFFFFFFFFFFFFFF is accepted and gives -1, where a signed parse would overflow. On failure
// value is overwritten all the same, so callers must go by the result.
bool ParseInt(const QString& text, int64_t& value)
{
    const QString t = text.trimmed();
    bool ok = false;
    if (t.startsWith(u'$'))
        value = int64_t(t.mid(1).toULongLong(&ok, 16));
    else if (t.startsWith(u"-$"_s))
        value = -int64_t(t.mid(2).toULongLong(&ok, 16));
    else if (t.startsWith(u"0x"_s, Qt::CaseInsensitive))
        value = int64_t(t.mid(2).toULongLong(&ok, 16));
    else
        value = t.toLongLong(&ok, 10);
    return ok && !t.isEmpty();
}

bool ParseFloat(const QString& text, double& value)
{
    bool ok = false;
    value = text.trimmed().toDouble(&ok);
    return ok;
}

// Arguments are numbered as the declaration lists them: in Insert, Source is 0, S is 1 and Index
// is 2. A var parameter is changed by assigning to the reference that Var returns. Script strings
// count from 1 and QString from 0, hence the index - 1 in the string routines.
void DeclareRoutines(TPsCompiler& C)
{
    C.AddFunction(u"function Copy(const S: string; Index, Count: Integer): string;"_s, [](TPsCall& c) {
        const QString s = c.Str(0);
        int64_t index = c.Int(1);
        int64_t count = c.Int(2);
        // An Index below 1 moves to the first character without shortening Count: Copy('abcd', 0,
        // 2) gives 'ab'.
        if (index < 1)
            index = 1;
        if (index > s.size() || count <= 0) {
            c.SetStr({});
            return;
        }
        // The count is cut to the string's length before it is narrowed, and mid stops at the end
        // by itself: Copy('abcd', 3, 100) asks for 4 characters from offset 2 and gets 'cd'.
        c.SetStr(s.mid(qsizetype(index - 1), qsizetype(std::min<int64_t>(count, s.size()))));
    });
    C.AddFunction(u"function Pos(const SubStr, S: string): Integer;"_s, [](TPsCall& c) {
        const QString sub = c.Str(0);
        // indexOf gives -1 for no match, so adding 1 yields Pascal's 0. An empty SubStr needs its
        // own case, as Qt finds it at offset 0 and the result would be 1.
        c.SetInt(sub.isEmpty() ? 0 : c.Str(1).indexOf(sub) + 1);
    });
    C.AddFunction(u"procedure Delete(var S: string; Index, Count: Integer);"_s, [](TPsCall& c) {
        TPsValue& var = c.Var(0);
        QString s = var.AsString();
        const int64_t index = c.Int(1);
        const int64_t count = c.Int(2);
        // Unlike Copy, an Index outside the string is not moved into it: the string then stays as
        // it was.
        if (index >= 1 && index <= s.size() && count > 0)
            s.remove(qsizetype(index - 1), qsizetype(std::min<int64_t>(count, s.size())));
        var = TPsValue::Str(s);
    });
    C.AddFunction(u"procedure Insert(const Source: string; var S: string; Index: Integer);"_s, [](TPsCall& c) {
        TPsValue& var = c.Var(1);
        QString s = var.AsString();
        // An Index out of range inserts at the nearer end. For 'abc', 0 becomes 1 and puts Source
        // in front; 9 becomes 4, offset 3, and appends it.
        const int64_t index = std::clamp<int64_t>(c.Int(2), 1, s.size() + 1);
        s.insert(qsizetype(index - 1), c.Str(0));
        var = TPsValue::Str(s);
    });
    C.AddFunction(u"function IntToStr(Value: Int64): string;"_s, [](TPsCall& c) { c.SetStr(QString::number(c.Int(0))); });
    C.AddFunction(u"function StrToInt(const S: string): Integer;"_s, [](TPsCall& c) {
        int64_t v = 0;
        // A number that does not fit 32 bits changes in the cast to int32_t and back, so the
        // comparison fails: 3000000000 comes back as -1294967296 and raises.
        if (!ParseInt(c.Str(0), v) || v != int64_t(int32_t(v)))
            throw EConvertError(u"'%1' is not a valid integer value"_s.arg(c.Str(0)));
        c.SetInt(v);
    });
    C.AddFunction(u"function StrToIntDef(const S: string; Default: Integer): Integer;"_s, [](TPsCall& c) {
        int64_t v = 0;
        // Bad text and a number beyond 32 bits both give Default, where StrToInt raises.
        c.SetInt(ParseInt(c.Str(0), v) && v == int64_t(int32_t(v)) ? v : c.Int(1));
    });
    C.AddFunction(u"function StrToInt64(const S: string): Int64;"_s, [](TPsCall& c) {
        int64_t v = 0;
        if (!ParseInt(c.Str(0), v))
            throw EConvertError(u"'%1' is not a valid integer value"_s.arg(c.Str(0)));
        c.SetInt(v);
    });
    C.AddFunction(u"function FloatToStr(Value: Extended): string;"_s, [](TPsCall& c) { c.SetStr(FloatText(c.Float(0))); });
    C.AddFunction(u"function StrToFloat(const S: string): Extended;"_s, [](TPsCall& c) {
        double v = 0;
        if (!ParseFloat(c.Str(0), v))
            throw EConvertError(u"'%1' is not a valid floating point value"_s.arg(c.Str(0)));
        c.SetFloat(v);
    });
    C.AddFunction(u"function UpperCase(const S: string): string;"_s, [](TPsCall& c) {
        // The letters a to z only, as the run-time library's UpperCase.
        QString s = c.Str(0);
        // Capitals lie 32 below the small letters: 'a' is 97 and 'A' is 65. A letter such as é
        // stays as it is here, while AnsiUpperCase changes it.
        for (QChar& ch : s)
            if (ch >= u'a' && ch <= u'z')
                ch = QChar(ch.unicode() - 32);
        c.SetStr(s);
    });
    C.AddFunction(u"function LowerCase(const S: string): string;"_s, [](TPsCall& c) {
        QString s = c.Str(0);
        for (QChar& ch : s)
            if (ch >= u'A' && ch <= u'Z')
                ch = QChar(ch.unicode() + 32);
        c.SetStr(s);
    });
    C.AddFunction(u"function AnsiUpperCase(const S: string): string;"_s, [](TPsCall& c) { c.SetStr(c.Str(0).toUpper()); });
    C.AddFunction(u"function AnsiLowerCase(const S: string): string;"_s, [](TPsCall& c) { c.SetStr(c.Str(0).toLower()); });
    // Cuts every character with a code up to 32, control characters included. QString::trimmed is
    // no substitute, since it would also take Unicode spaces such as the no-break space.
    C.AddFunction(u"function Trim(const S: string): string;"_s, [](TPsCall& c) {
        const QString s = c.Str(0);
        qsizetype a = 0;
        qsizetype b = s.size();
        while (a < b && s[a].unicode() <= 32)
            ++a;
        while (b > a && s[b - 1].unicode() <= 32)
            --b;
        c.SetStr(s.mid(a, b - a));
    });
    // Guards the cast to int64_t, which is undefined for numbers that do not fit. The test is
    // written as a negation because a comparison with NaN is false, so NaN raises as well.
    auto toInt = [](double v) {
        if (!(std::fabs(v) < 9.2e18))
            throw Exception(u"Invalid floating point operation"_s);
        return int64_t(v);
    };
    // With the default rounding mode 2.5 gives 2 and 3.5 gives 4. The range is checked after
    // rounding, by toInt.
    C.AddFunction(u"function Round(X: Extended): Int64;"_s, [toInt](TPsCall& c) {
        // Halves go to the even neighbour, as the run-time library rounds.
        c.SetInt(toInt(std::nearbyint(c.Float(0))));
    });
    C.AddFunction(u"function Trunc(X: Extended): Int64;"_s, [toInt](TPsCall& c) { c.SetInt(toInt(std::trunc(c.Float(0)))); });
    C.AddFunction(u"function Frac(X: Extended): Extended;"_s, [](TPsCall& c) {
        const double v = c.Float(0);
        // The fraction keeps the sign of the number: -2.75 minus -2 is -0.75.
        c.SetFloat(v - std::trunc(v));
    });
    // The result stays a floating point number, so numbers beyond the Int64 range that Trunc
    // refuses pass here.
    C.AddFunction(u"function Int(X: Extended): Extended;"_s, [](TPsCall& c) { c.SetFloat(std::trunc(c.Float(0))); });
    C.AddFunction(u"function Sqrt(X: Extended): Extended;"_s, [](TPsCall& c) { c.SetFloat(std::sqrt(c.Float(0))); });
    C.AddFunction(u"function StringOfChar(Ch: Char; Count: Integer): string;"_s, [](TPsCall& c) {
        const int64_t n = c.Int(1);
        // More than 268435456 characters (2 to the 28th) raises before anything is allocated. A
        // negative count is lifted to 0 below and gives an empty string.
        if (n > (int64_t(1) << 28))
            throw Exception(u"Out of memory"_s);
        c.SetStr(QString(qsizetype(std::max<int64_t>(n, 0)), QChar(char16_t(c.Int(0)))));
    });
}

// A property without a setter passes {} and is read-only. A setter finds the new value in argument
// 1, or in argument 2 when the property has an index, as Strings does.
void DeclareClasses(TPsCompiler& C)
{
    TPsClassDecl* object = C.AddClass(u"TObject"_s, {});
    C.AddConstructor(object, u"constructor Create"_s, &PsConstruct);
    C.AddMethod(object, u"procedure Free"_s, [](TPsCall& c) {
        // Reads the raw argument because PsSelfObject would raise on nil, and Free has to accept
        // nil.
        const TPsValue& self = c.Arg(0);
        if (self.Tag != TPsTag::Obj || !self.H)
            return; // Free of nil does nothing
        auto* o = static_cast<TPsObject*>(self.H);
        if (o->Class && o->Class->IsField)
            return; // fields belong to their data set
        QObject* target = o->Object.data();
        // A script may hold a value whose object is gone already. That is reported and not passed
        // over as nil is, so a second Free through another variable shows up.
        if (!target)
            throw Exception(u"Invalid pointer operation: the object was freed before"_s);
        // What the host handed out stays the host's.
        if (c.Exec->Release(target))
            delete target;
    });
    C.AddMethod(object, u"function ClassName: string"_s, [](TPsCall& c) {
        // The name comes from the class recorded in the value, so the object behind it is not
        // touched. A nil value has no class to read and raises.
        const TPsValue& self = c.Arg(0);
        const TPsClass* cls = self.Tag == TPsTag::Obj && self.H ? static_cast<TPsObject*>(self.H)->Class : nullptr;
        if (!cls)
            throw Exception(u"Access violation: the object is nil"_s);
        c.SetStr(cls->Name);
    });

    TPsClassDecl* exception = C.AddClass(u"Exception"_s, u"TObject"_s);
    C.AddConstructor(exception, u"constructor Create(const Msg: string)"_s, [](TPsCall& c) {
        // Does not go through PsConstruct, which takes no message: the text is argument 1, after
        // the class number.
        auto* e = new TPsExceptionObject(c.Str(1));
        // Exceptions are the run's own: the host never sees them.
        c.Exec->Keep(e);
        // The class is looked up by the number in argument 0, so an exception class that a script
        // derives keeps its own class.
        c.Result = PsObjectValue(e, c.Exec->Program().Classes[size_t(c.Int(0))].get());
    });
    C.AddProperty(exception, u"Message"_s, u"string"_s,
        [](TPsCall& c) { c.SetStr(PsSelf<TPsExceptionObject>(c)->Message); },
        [](TPsCall& c) { PsSelf<TPsExceptionObject>(c)->Message = c.Str(1); });

    TPsClassDecl* component = C.AddClass(u"TComponent"_s, u"TObject"_s);
    // Classes below TComponent without a factory of their own reach this one through the parent
    // walk in PsConstruct.
    C.ClassOf(component)->Factory = [] { return new TPsComponent; };
    C.AddConstructor(component, u"constructor Create(AOwner: TComponent)"_s, &PsConstruct);
    C.AddProperty(component, u"Name"_s, u"string"_s, [](TPsCall& c) { c.SetStr(PsSelfObject(c)->objectName()); },
        [](TPsCall& c) { PsSelfObject(c)->setObjectName(c.Str(1)); });

    // The members are declared on TStrings, and TStringList inherits them. They work on
    // TPsStringList, so a TStrings value must have such an object behind it, otherwise PsSelf
    // raises.
    TPsClassDecl* strings = C.AddClass(u"TStrings"_s, u"TObject"_s);
    TPsClassDecl* list = C.AddClass(u"TStringList"_s, u"TStrings"_s);
    C.ClassOf(list)->Factory = [] { return new TPsStringList; };
    // Returns a reference into the object, so what the methods change through it stays changed.
    auto items = [](const TPsCall& c) -> QStringList& { return PsSelf<TPsStringList>(c)->Items; };
    // Accepts 0 to size - 1 and raises for the rest, before the index is narrowed. The reference
    // it returns lets the setter of Strings assign to the line.
    auto checked = [](QStringList& l, int64_t i) -> QString& {
        if (i < 0 || i >= l.size())
            throw Exception(u"List index out of bounds (%1)"_s.arg(i));
        return l[qsizetype(i)];
    };
    C.AddMethod(strings, u"function Add(const S: string): Integer"_s, [items](TPsCall& c) {
        QStringList& l = items(c);
        l.append(c.Str(1));
        // The index of the line just added, which is the last one.
        c.SetInt(l.size() - 1);
    });
    C.AddProperty(strings, u"Count"_s, u"Integer"_s, [items](TPsCall& c) { c.SetInt(items(c).size()); }, {});
    C.AddProperty(strings, u"Strings"_s, u"string"_s,
        [items, checked](TPsCall& c) { c.SetStr(checked(items(c), c.Int(1))); },
        [items, checked](TPsCall& c) { checked(items(c), c.Int(1)) = c.Str(2); }, u"Integer"_s, true);
    C.AddProperty(strings, u"Text"_s, u"string"_s,
        [items](TPsCall& c) {
            QString text;
            // Every line gets its line end, the last one too: the lines a and b give "a\r\nb\r\n".
            for (const QString& line : items(c))
                text += line + u"\r\n"_s;
            c.SetStr(text);
        },
        [items](TPsCall& c) {
            QString text = c.Str(1);
            // Brings CR LF, lone CR and lone LF to one form. CR LF has to go first; otherwise its
            // CR would become a line break of its own and every line would be followed by an empty
            // one.
            text.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
            QStringList lines = text.split(u'\n');
            // split leaves an empty last part when the text ends in a line break or is empty.
            // Dropping it makes "a\r\nb\r\n" two lines and an empty text no lines, so a text that
            // the getter produced reads back as the same list.
            if (!lines.isEmpty() && lines.last().isEmpty())
                lines.removeLast();
            items(c) = lines;
        });
    C.AddMethod(strings, u"procedure Clear"_s, [items](TPsCall& c) { items(c).clear(); });
    C.AddMethod(strings, u"procedure Delete(Index: Integer)"_s, [items, checked](TPsCall& c) {
        QStringList& l = items(c);
        // Called for its range check alone; removeAt then gets a valid index.
        checked(l, c.Int(1));
        l.removeAt(qsizetype(c.Int(1)));
    });
    C.AddMethod(strings, u"function IndexOf(const S: string): Integer"_s, [items](TPsCall& c) {
        const QStringList& l = items(c);
        const QString s = c.Str(1);
        int64_t found = -1;
        // Ends at the first match because found leaves -1. Case is ignored, for letters beyond a
        // to z as well.
        for (qsizetype i = 0; i < l.size() && found < 0; ++i)
            if (l[i].compare(s, Qt::CaseInsensitive) == 0)
                found = i;
        c.SetInt(found);
    });
    C.AddMethod(strings, u"procedure LoadFromFile(const FileName: string)"_s, [items](TPsCall& c) {
        // Splits the text the same way as the setter of Text. The list is assigned last, so an
        // exception while reading leaves the old lines in place.
        QString text = ReadTextFileDetectEncoding(c.Str(1));
        text.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
        QStringList lines = text.split(u'\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        items(c) = lines;
    });
    C.AddMethod(strings, u"procedure SaveToFile(const FileName: string)"_s, [items](TPsCall& c) {
        QString text;
        for (const QString& line : items(c))
            text += line + u"\r\n"_s;
        WriteTextFile(text, c.Str(1));
    });

    TPsClassDecl* field = C.AddClass(u"TField"_s, u"TObject"_s);
    // This mark is what Free tests to leave fields alone; without it a script could delete a field
    // under its data set.
    C.ClassOf(field)->IsField = true;
    // Fields are fetched with FieldArg and not with PsSelf as other objects are. The null test
    // here spares the accessors below a test of their own.
    auto fieldOf = [](const TPsCall& c) {
        TField* f = c.FieldArg(0);
        if (!f)
            throw Exception(u"Access violation: the object is nil"_s);
        return f;
    };
    C.AddProperty(field, u"FieldName"_s, u"string"_s, [fieldOf](TPsCall& c) { c.SetStr(fieldOf(c)->FieldName()); }, {});
    C.AddProperty(field, u"DisplayName"_s, u"string"_s, [fieldOf](TPsCall& c) { c.SetStr(fieldOf(c)->DisplayName()); }, {});
    C.AddProperty(field, u"AsString"_s, u"string"_s, [fieldOf](TPsCall& c) { c.SetStr(fieldOf(c)->AsString()); },
        [fieldOf](TPsCall& c) { fieldOf(c)->SetAsString(c.Str(1)); });
    C.AddProperty(field, u"AsInteger"_s, u"Integer"_s, [fieldOf](TPsCall& c) { c.SetInt(fieldOf(c)->AsInteger()); },
        [fieldOf](TPsCall& c) { fieldOf(c)->SetAsInteger(int(c.Int(1))); });
    C.AddProperty(field, u"AsFloat"_s, u"Double"_s, [fieldOf](TPsCall& c) { c.SetFloat(fieldOf(c)->AsFloat()); },
        [fieldOf](TPsCall& c) { fieldOf(c)->SetAsFloat(c.Float(1)); });
    C.AddProperty(field, u"AsBoolean"_s, u"Boolean"_s, [fieldOf](TPsCall& c) { c.SetBool(fieldOf(c)->AsBoolean()); },
        [fieldOf](TPsCall& c) { fieldOf(c)->SetAsBoolean(c.Bool(1)); });
    // A TDateTime travels as a plain floating point value, so it uses the Float accessors.
    C.AddProperty(field, u"AsDateTime"_s, u"TDateTime"_s,
        [fieldOf](TPsCall& c) { c.SetFloat(fieldOf(c)->AsDateTime()); },
        [fieldOf](TPsCall& c) { fieldOf(c)->SetAsDateTime(c.Float(1)); });
    C.AddProperty(field, u"IsNull"_s, u"Boolean"_s, [fieldOf](TPsCall& c) { c.SetBool(fieldOf(c)->IsNull()); }, {});
    C.AddProperty(field, u"Visible"_s, u"Boolean"_s, [fieldOf](TPsCall& c) { c.SetBool(fieldOf(c)->Visible()); },
        [fieldOf](TPsCall& c) { fieldOf(c)->SetVisible(c.Bool(1)); });

    TPsClassDecl* dataSet = C.AddClass(u"TDataSet"_s, u"TComponent"_s);
    const TPsClass* fieldClass = C.ClassOf(field);
    auto ds = [](const TPsCall& c) { return PsSelf<TDataSet>(c); };
    // Declares a TDataSet method without parameters from its declaration and a member pointer. The
    // inner lambda copies ds and method because it outlives this function; op itself may capture
    // by reference, as it is used only in this function.
    auto op = [&](const char* decl, void (TDataSet::*method)()) {
        C.AddMethod(dataSet, QString::fromLatin1(decl), [ds, method](TPsCall& c) { (ds(c)->*method)(); });
    };
    op("procedure Open", &TDataSet::Open);
    op("procedure Close", &TDataSet::Close);
    op("procedure First", &TDataSet::First);
    op("procedure Last", &TDataSet::Last);
    op("procedure Next", &TDataSet::Next);
    op("procedure Prior", &TDataSet::Prior);
    op("procedure Edit", &TDataSet::Edit);
    op("procedure Insert", &TDataSet::Insert);
    op("procedure Post", &TDataSet::Post);
    op("procedure Cancel", &TDataSet::Cancel);
    op("procedure Delete", &TDataSet::Delete);
    C.AddProperty(dataSet, u"Active"_s, u"Boolean"_s, [ds](TPsCall& c) { c.SetBool(ds(c)->Active()); },
        [ds](TPsCall& c) { ds(c)->SetActive(c.Bool(1)); });
    C.AddProperty(dataSet, u"Eof"_s, u"Boolean"_s, [ds](TPsCall& c) { c.SetBool(ds(c)->Eof()); }, {});
    C.AddProperty(dataSet, u"Bof"_s, u"Boolean"_s, [ds](TPsCall& c) { c.SetBool(ds(c)->Bof()); }, {});
    C.AddProperty(dataSet, u"FieldCount"_s, u"Integer"_s, [ds](TPsCall& c) { c.SetInt(ds(c)->FieldCount()); }, {});
    // The result is given the class TField whatever C++ type the field has, so scripts see the
    // same members for all fields.
    C.AddMethod(dataSet, u"function FieldByName(const FieldName: string): TField"_s, [ds, fieldClass](TPsCall& c) {
        c.Result = PsFieldValue(ds(c)->FieldByName(c.Str(1)), fieldClass);
    });

    TPsClassDecl* application = C.AddClass(u"TApplication"_s, u"TComponent"_s);
    (void)application;
}

} // namespace

// The routines' declarations name no class, so they can come before the classes.
void PsDeclareSystem(TPsCompiler& Compiler)
{
    DeclareRoutines(Compiler);
    DeclareClasses(Compiler);
}
