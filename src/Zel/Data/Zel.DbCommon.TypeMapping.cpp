/*
 * Translates between the declared type text of a column and field types, using an ordered list of
 * mappings that is searched from the front. Reading a declared type splits off size and scale,
 * looks the name up, and falls back on parts of the name when the list has no exact entry. Writing
 * goes the other way: it starts from a fixed default name and checks it against the list, so that
 * the name written reads back as a compatible type where the list allows it. Lookups ignore the
 * case of A to Z.
 */
#include "Zel.DbCommon.TypeMapping.h"

#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Unicode.Tools.h"

using namespace Qt::StringLiterals;

namespace {

// The limit itself still counts as a string: with the default mappings VARCHAR(8000) stays
// ftWideString, while VARCHAR(8001) becomes ftWideMemo with an empty size.
constexpr int kLargestString = 8000;

bool IsTextType(TFieldType t)
{
    return t == ftString || t == ftMemo || t == ftWideString || t == ftWideMemo;
}

bool IsIntegerType(TFieldType t)
{
    return t == ftSmallint || t == ftInteger || t == ftWord || t == ftAutoInc || t == ftLargeint;
}

// The whole text must be a number that fits an int; an empty text, "50 CHAR" or an overflowing
// number gives the fallback.
int ToIntDef(const QString& text, int fallback)
{
    bool ok = false;
    const int value = TrimBlanks(text).toInt(&ok);
    return ok ? value : fallback;
}

} // namespace

bool CompatibleDataTypes(TFieldType a, TFieldType b)
{
    return a == b || (IsTextType(a) && IsTextType(b)) || (IsIntegerType(a) && IsIntegerType(b));
}

// The list keeps ownership of the result. Each mapping is allocated on its own, so the pointer
// survives later additions, but not the removal of its mapping by Clear, Delete or Assign.
TDLTypeMapping* TDLTypeMappings::FindDeclaredType(QStringView declaredType) const
{
    for (const auto& m : FItems)
        if (UnicodeSameText(m->DeclaredType(), declaredType))
            return m.get();
    return nullptr;
}

TDLTypeMapping* TDLTypeMappings::FindDataType(TFieldType dataType) const
{
    for (const auto& m : FItems)
        if (m->DataType() == dataType)
            return m.get();
    return nullptr;
}

TDLTypeMapping* TDLTypeMappings::Add(const QString& declaredType, TFieldType dataType)
{
    FItems.push_back(std::make_unique<TDLTypeMapping>(declaredType, dataType));
    return FItems.back().get();
}

TDLTypeMapping* TDLTypeMappings::AddTypeMapping(const QString& declaredType, TFieldType dataType)
{
    // The check runs before anything is appended, so the list is unchanged when this throws.
    const QString upper = UpperCaseAZ(declaredType);
    if (FindDeclaredType(upper))
        throw EAssertionFailed(LoadResString(u"Type mapping already exists: "_s) + upper, "Zel.DbCommon.TypeMapping");
    return Add(upper, dataType);
}

void TDLTypeMappings::Assign(const TDLTypeMappings& source)
{
    // Without this test, clearing the list would also empty the source.
    if (&source == this)
        return;
    FItems.clear();
    // Copies the mappings themselves, so later edits to one list do not reach the other.
    for (const auto& m : source.FItems)
        FItems.push_back(std::make_unique<TDLTypeMapping>(*m));
}

QString TDLTypeMappings::DefaultDataTypeToSQLStr(TFieldType dataType)
{
    // The two families are settled first, so ftWord gives INTEGER and ftWideMemo gives TEXT
    // without cases of their own below.
    if (IsTextType(dataType))
        return u"TEXT"_s;
    if (IsIntegerType(dataType))
        return u"INTEGER"_s;
    switch (dataType) {
    case ftBoolean: return u"BOOLEAN"_s;
    case ftFloat: return u"FLOAT"_s;
    case ftCurrency: return u"CURRENCY"_s;
    case ftDate: return u"DATE"_s;
    case ftTime: return u"TIME"_s;
    case ftDateTime: return u"DATETIME"_s;
    case ftBlob: return u"BLOB"_s;
    case ftGraphic: return u"GRAPHIC"_s;
    case ftGuid: return u"GUID"_s;
    default: return u"TEXT"_s;
    }
}

QString TDLTypeMappings::DataTypeToSQLStr(TFieldType dataType) const
{
    const QString name = DefaultDataTypeToSQLStr(dataType);
    // The default name is refused when the list gives it another meaning. With INTEGER mapped to
    // ftFloat and BIGINT to ftLargeint, ftInteger is written as BIGINT, because INTEGER would read
    // back as a float.
    if (const TDLTypeMapping* m = FindDeclaredType(name); m && CompatibleDataTypes(m->DataType(), dataType))
        return name;
    for (const auto& m : FItems)
        if (CompatibleDataTypes(m->DataType(), dataType))
            return m->DeclaredType();
    return name;
}

QString TDLTypeMappings::DataTypeToSQLStr(TFieldType dataType, int size, int scale) const
{
    const QString name = DataTypeToSQLStr(dataType);
    if (size <= 0)
        return name;
    // A scale of 0 or -1 is left out, and -1 is what SQLStrToDataType reports for an absent scale.
    // With the default mappings, ftFloat with size 10 gives FLOAT(10), and with scale 2
    // FLOAT(10,2).
    if (scale < 1)
        return name + u'(' + QString::number(size) + u')';
    return name + u'(' + QString::number(size) + u',' + QString::number(scale) + u')';
}

// DECIMAL(10, 2) gives the name DECIMAL, size "10" and scale " 2"; the blank stays in the text and
// ToIntDef trims it later. A missing closing parenthesis raises the same exception as text after
// it, since the search then returns -1.
void TDLTypeMappings::SQLStrToDataType(const QString& declaredType, QString& name, QString& size,
                                       QString& scale)
{
    name = TrimBlanks(declaredType);
    size.clear();
    scale.clear();
    const qsizetype open = name.indexOf(u'(');
    if (open < 0)
        return;
    // Anything after the closing parenthesis (a collation, a second size) is not a type.
    if (name.indexOf(u')') != name.size() - 1)
        throw Exception(LoadResString(u"Error reading field size"_s));
    const QString inner = TrimBlanks(QStringView(name).mid(open + 1, name.size() - open - 2));
    const qsizetype comma = inner.indexOf(u',');
    if (comma < 0) {
        size = inner;
    } else {
        size = inner.left(comma);
        scale = inner.mid(comma + 1);
    }
    // Cut last, because the offsets above refer to the full text.
    name = TrimBlanks(QStringView(name).left(open));
}

void TDLTypeMappings::SQLStrToDataType(const QString& declaredType, TFieldType& dataType,
                                       QString& size, QString& scale) const
{
    QString name;
    SQLStrToDataType(declaredType, name, size, scale);
    // The searches for name parts below are case-sensitive, so the name must be in upper case
    // first.
    name = UpperCaseAZ(name);

    const TDLTypeMapping* m = FindDeclaredType(name);
    if (!m) {
        // SQLite's affinity rules, with FLOAT standing for REAL.
        QString fallback;
        // The order of these tests decides names that contain several parts: FLOATING POINT holds
        // both INT and FLOA and becomes INT. MEDIUMINT takes the same branch, and MY_DATE matches
        // none and becomes TEXT.
        if (name.contains(u"INT"_s))
            fallback = u"INT"_s;
        else if (name.contains(u"CHAR"_s) || name.contains(u"TEXT"_s) || name.contains(u"CLOB"_s))
            fallback = u"TEXT"_s;
        else if (name.contains(u"BLOB"_s))
            fallback = u"BLOB"_s;
        else if (name.contains(u"REAL"_s) || name.contains(u"FLOA"_s))
            fallback = u"FLOAT"_s;
        else if (!name.contains(u"DOUB"_s))
            fallback = u"TEXT"_s;
        else
            fallback = u"FLOAT"_s;
        // The fallback name is looked up in the same list, so the user's mapping for it decides
        // the field type. If that is absent too, dataType keeps the caller's value, which still
        // passes through the adjustments below.
        m = FindDeclaredType(fallback);
    }
    if (m)
        dataType = m->DataType();

    if ((dataType == ftWideString || dataType == ftString) && ToIntDef(size, 0) > kLargestString) {
        dataType = dataType == ftWideString ? ftWideMemo : ftMemo;
        size.clear();
    }
    if (dataType == ftString)
        dataType = ftWideString;
    else if (dataType == ftMemo)
        dataType = ftWideMemo;
}

void TDLTypeMappings::SQLStrToDataType(const QString& declaredType, TFieldType& dataType,
                                       int& size, int& scale) const
{
    QString sizeText, scaleText;
    SQLStrToDataType(declaredType, dataType, sizeText, scaleText);
    // VARCHAR(50) gives 50 and -1, while DECIMAL(10,0) gives 10 and 0, so a written scale of zero
    // can be told from none. A string turned into a memo reports size 0.
    size = ToIntDef(sizeText, 0);
    scale = ToIntDef(scaleText, -1);
}

void TDLTypeMappings::GetDeclaredTypes(QStringList& strings) const
{
    for (const auto& m : FItems)
        strings.append(m->DeclaredType());
}

TDataTypes TDLTypeMappings::GetDataTypes() const
{
    TDataTypes result;
    for (const auto& m : FItems)
        result.Include(m->DataType());
    return result;
}

// Stricter than CompatibleDataTypes: the default list maps integers to ftLargeint, so ftInteger is
// not supported here although DataTypeToSQLStr can write it.
bool TDLTypeMappings::SupportsDataType(TFieldType dataType) const
{
    if (FindDataType(dataType))
        return true;
    if (dataType == ftMemo)
        return FindDataType(ftString) != nullptr;
    if (dataType == ftWideMemo)
        return FindDataType(ftWideString) != nullptr;
    return false;
}

// The order is visible through FindDataType, which returns the first match: INTEGER for ftLargeint
// and CHAR for ftWideString.
void AddDefaultTypeMappings(TDLTypeMappings& list)
{
    static const struct
    {
        const char16_t* DeclaredType;
        TFieldType DataType;
    } defaults[] = {
        {u"INTEGER", ftLargeint}, {u"INT", ftLargeint}, {u"SMALLINT", ftLargeint},
        {u"TINYINT", ftLargeint}, {u"WORD", ftLargeint},
        {u"DEC", ftFloat}, {u"DECIMAL", ftFloat}, {u"DOUBLE", ftFloat},
        {u"DOUBLE PRECISION", ftFloat}, {u"FLOAT", ftFloat}, {u"NUMERIC", ftFloat},
        {u"NUMBER", ftFloat}, {u"REAL", ftFloat},
        {u"BIGINT", ftLargeint}, {u"LARGEINT", ftLargeint}, {u"INT64", ftLargeint},
        {u"GUID", ftGuid}, {u"UNIQUEIDENTIFIER", ftGuid},
        {u"CHAR", ftWideString}, {u"VARCHAR", ftWideString}, {u"VARCHAR2", ftWideString},
        {u"TEXT", ftWideString}, {u"DATETEXT", ftWideString}, {u"NCHAR", ftWideString},
        {u"NVARCHAR", ftWideString}, {u"NVARCHAR2", ftWideString}, {u"NTEXT", ftWideString},
        {u"BLOB_TEXT", ftWideString},
        {u"CLOB", ftWideMemo}, {u"MEMO", ftWideMemo},
        {u"CURRENCY", ftCurrency}, {u"MONEY", ftCurrency}, {u"SMALLMONEY", ftCurrency},
        {u"BLOB", ftBlob}, {u"RAW", ftBlob}, {u"BINARY", ftBlob}, {u"VARBINARY", ftBlob},
        {u"JSON", ftWideString}, {u"JSONB", ftBlob},
        {u"DATE", ftDate}, {u"TIME", ftTime}, {u"DATETIME", ftDateTime}, {u"TIMESTAMP", ftDateTime},
        {u"BOOLEAN", ftBoolean}, {u"BOOL", ftBoolean},
        {u"GRAPHIC", ftGraphic}, {u"IMAGE", ftGraphic}, {u"PICTURE", ftGraphic},
        {u"PHOTO", ftGraphic},
        {u"ANY", ftWideString},
    };
    // AddTypeMapping throws on a name already present, so the list must be empty first, and no
    // name may appear twice in the table.
    list.Clear();
    for (const auto& d : defaults)
        list.AddTypeMapping(QString::fromUtf16(d.DeclaredType), d.DataType);
}
