/*
 * Splits SQL text, one line at a time, into coloured tokens for the dialect in FDialect. The word
 * lists of that dialect, together with the table and function names set at run time, are flattened
 * into FKeywords, a map from lower-case word to token kind that is rebuilt whenever one of these
 * sources changes. A caller sets the range state, hands over a line with SetLine and then steps
 * with Next, which picks a scan method by the first byte. FRun, FTokenPos, FTokenID and FRange are
 * shared by all the scan methods. FRange alone carries meaning from one line to the next, for
 * block comments and strings left open.
 */
#include "Zel.SynHighlighterSQL.h"

#include "Zel.SQLite3.Keywords.h"
#include "Zel.System.Classes.h"

using namespace Qt::StringLiterals;

namespace {

// --- word lists ----------------------------------------------------------------------------
// The SQLite dialect's lists are the engine's; the other dialects carry the
// usual words of their products (the program itself never selects them).

constexpr const char* kSQLiteTypes = "integer,real,text,blob";

constexpr const char* kSQLiteFunctions =
    "abs,acos,acosh,asin,asinh,atan,atan2,atanh,avg,ceil,ceiling,changes,char,coalesce,cos,cosh,"
    "count,cume_dist,date,datetime,degrees,dense_rank,exp,first_value,floor,format,group_concat,"
    "hex,ifnull,iif,instr,json,json_array,json_array_length,json_each,json_error_position,"
    "json_extract,json_group_array,json_group_object,json_insert,json_object,json_patch,json_quote,"
    "json_remove,json_replace,json_set,json_tree,json_type,json_valid,julianday,lag,"
    "last_insert_rowid,last_value,lead,length,likelihood,likely,ln,load_extension,log,log10,log2,"
    "lower,ltrim,max,min,mod,nth_value,ntile,nullif,octet_length,percent_rank,pi,pow,power,printf,"
    "quote,radians,random,randomblob,rank,round,row_number,rtrim,sign,sin,sinh,soundex,"
    "sqlite_compileoption_get,sqlite_compileoption_used,sqlite_offset,sqlite_source_id,"
    "sqlite_version,sqrt,strftime,substr,substring,sum,tan,tanh,time,timediff,total,total_changes,"
    "trim,trunc,typeof,unhex,unicode,unixepoch,unlikely,upper,zeroblob";

// The hyphen in end-exec survives the splitting in RebuildKeywords because IdentChar accepts '-'
// in the standard dialect; in another dialect the same entry would become two words, end and exec.
constexpr const char* kStandardKeys =
    "absolute,action,add,all,allocate,alter,and,any,are,as,asc,assertion,at,authorization,avg,"
    "begin,between,bit,bit_length,both,by,cascade,cascaded,case,cast,catalog,char,char_length,"
    "character,character_length,check,close,coalesce,collate,collation,column,commit,connect,"
    "connection,constraint,constraints,continue,convert,corresponding,count,create,cross,current,"
    "current_date,current_time,current_timestamp,current_user,cursor,date,day,deallocate,dec,"
    "decimal,declare,default,deferrable,deferred,delete,desc,describe,descriptor,diagnostics,"
    "disconnect,distinct,domain,double,drop,else,end,end-exec,escape,except,exception,exec,"
    "execute,exists,external,extract,false,fetch,first,float,for,foreign,found,from,full,get,"
    "global,go,goto,grant,group,having,hour,identity,immediate,in,indicator,initially,inner,input,"
    "insensitive,insert,int,integer,intersect,interval,into,is,isolation,join,key,language,last,"
    "leading,left,level,like,local,lower,match,max,min,minute,module,month,names,national,natural,"
    "nchar,next,no,not,null,nullif,numeric,octet_length,of,on,only,open,option,or,order,outer,"
    "output,overlaps,pad,partial,position,precision,prepare,preserve,primary,prior,privileges,"
    "procedure,public,read,real,references,relative,restrict,revoke,right,rollback,rows,schema,"
    "scroll,second,section,select,session,session_user,set,size,smallint,some,space,sql,sqlcode,"
    "sqlerror,sqlstate,substring,sum,system_user,table,temporary,then,time,timestamp,"
    "timezone_hour,timezone_minute,to,trailing,transaction,translate,translation,trim,true,union,"
    "unique,unknown,update,upper,usage,user,using,value,values,varchar,varying,view,when,whenever,"
    "where,with,work,write,year,zone";

// Shared by every row of kDialects except the standard and the SQLite one, so a word added here
// becomes reserved in all of those dialects at once.
constexpr const char* kCommonKeys =
    "add,all,alter,and,any,as,asc,begin,between,by,cascade,case,check,column,commit,constraint,"
    "create,cross,current,cursor,declare,default,delete,desc,distinct,drop,else,end,escape,except,"
    "exists,fetch,for,foreign,from,full,grant,group,having,in,index,inner,insert,intersect,into,"
    "is,join,key,left,like,not,null,of,on,or,order,outer,primary,procedure,references,revoke,"
    "right,rollback,select,set,table,then,to,transaction,trigger,union,unique,update,values,view,"
    "when,where,with";

constexpr const char* kCommonTypes = "char,varchar,integer,int,smallint,decimal,numeric,float,real,double,date,time,timestamp";
constexpr const char* kCommonFunctions = "avg,count,max,min,sum,upper,lower,substring,trim,coalesce,cast";

// One row of kDialects, picked with FDialect as a plain index and no bounds check, so a new
// dialect needs its row at the matching position. The rows are filled by position: reordering
// these fields would silently move lists to another token kind. A nullptr list means the dialect
// has no words of that kind, which GetKeyWords turns into an empty string.
struct TDialectWords
{
    // Words that start a comment, such as rem: on meeting one, Next takes the rest of the line as
    // comment too.
    const char* Comments;
    const char* Types;
    const char* Packages;
    const char* Exceptions;
    const char* Functions;
    const char* Keys;
    // Not limited to the Oracle row; the MySQL row puts its own procedural words here and they get
    // the same token kind.
    const char* PLSQL;
    const char* SQLPlus;
    const char* Sample;
};

constexpr const char* kAnsiSample =
    "-- ANSI SQL sample source\r\nSELECT *\r\nFROM planets\r\nWHERE diameter < 13000\r\n  AND name <> 'Earth'";

// In the order of TSQLDialect; the SQLite reserved words are read from the
// program's keyword list at each rebuild.
const TDialectWords kDialects[] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr, kStandardKeys, nullptr, nullptr, kAnsiSample},
    {nullptr, "blob,char,cstring,date,decimal,double,float,int64,integer,numeric,smallint,time,timestamp", nullptr,
     nullptr, "avg,cast,count,gen_id,max,min,sum,upper", kCommonKeys, nullptr, nullptr,
     "/* Interbase sample source */\r\nSELECT * FROM employee\r\nWHERE salary > 50000;"},
    {nullptr, "bigint,binary,bit,char,datetime,decimal,float,image,int,money,nchar,ntext,numeric,nvarchar,real,"
              "smalldatetime,smallint,smallmoney,text,timestamp,tinyint,uniqueidentifier,varbinary,varchar",
     nullptr, nullptr, "@@error,@@identity,@@rowcount,@@version,avg,count,getdate,isnull,len,max,min,sum", kCommonKeys,
     nullptr, nullptr, "/* SQL Server 7 example source */\r\nSELECT TOP 10 * FROM authors\r\nWHERE @@rowcount > 0"},
    {nullptr, "bigint,blob,char,datetime,decimal,double,enum,float,int,innodb,longtext,mediumint,myisam,set,"
              "smallint,text,tinyint,utf8mb4,varchar",
     nullptr, nullptr, "concat,count,curdate,date_format,ifnull,max,min,now,sum", kCommonKeys,
     "close,condition,continue,cursor,declare,do,exit,fetch,found,goto,handler,iterate,language,leave,loop,until,while",
     nullptr, "/* MySQL sample source*/\r\nSELECT * FROM `users` # all rows\r\nWHERE id > 10;"},
    {"rem,rema,remar,remark", "blob,char,clob,date,float,integer,long,number,nvarchar2,raw,timestamp,varchar2",
     "dbms_output,dbms_sql,utl_file", "no_data_found,too_many_rows,zero_divide,others",
     "decode,nvl,substr,sysdate,to_char,to_date,to_number,trunc", kCommonKeys,
     "begin,elsif,exception,function,loop,package,pragma,raise,return,type", "prompt,spool,describe,set,show",
     "PROMPT Oracle sample source\r\nSELECT * FROM emp WHERE :dept = deptno;"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, kCommonKeys, nullptr, nullptr,
     "/* SyBase example source */\r\nSELECT * FROM titles"},
    {nullptr, kCommonTypes, nullptr, nullptr, kCommonFunctions, kCommonKeys, nullptr, nullptr,
     "/* Ingres example source */\r\nSELECT * FROM emp WHERE dept = :dept"},
    {nullptr, "bigint,binary,bit,char,datetime,decimal,float,image,int,money,nchar,ntext,numeric,nvarchar,real,"
              "smalldatetime,smallint,smallmoney,sql_variant,table,text,timestamp,tinyint,uniqueidentifier,"
              "varbinary,varchar",
     nullptr, nullptr, "@@error,@@identity,@@rowcount,@@version,avg,count,getdate,isnull,len,max,min,sum", kCommonKeys,
     nullptr, nullptr, "/* SQL Server2000 example source */\r\nSELECT * FROM orders"},
    {nullptr, "bigint,boolean,bytea,char,date,integer,json,jsonb,numeric,real,serial,smallint,text,timestamp,uuid,varchar",
     nullptr, "division_by_zero,no_data_found,raise_exception,unique_violation", "array_agg,coalesce,count,now,string_agg,sum",
     kCommonKeys, nullptr, nullptr, kAnsiSample},
    {nullptr, kCommonTypes, nullptr, nullptr, kCommonFunctions, kCommonKeys, nullptr, nullptr, ""},
    {nullptr, kSQLiteTypes, nullptr, nullptr, kSQLiteFunctions, nullptr, nullptr, nullptr, kAnsiSample},
};

// Tests ASCII ranges only. Unlike isalpha it depends on no locale and accepts the negative values
// that UTF-8 bytes have where char is signed.
bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The one definition of a word character, used both to split the word lists and to scan the text,
// so a listed word and the same word in a line are cut alike. It says nothing about how a word may
// begin: digits count here, but Next starts a word only at a letter or underscore, or at @@ in the
// SQL Server dialects. Example: emp# is one word in Oracle, but emp followed by an unknown # in
// SQLite.
bool IdentChar(char c, TSQLDialect d)
{
    if (IsAsciiLetter(c) || IsDigit(c) || c == '_')
        return true;
    switch (c) {
    case '@': return d == sqlMSSQL7 || d == sqlMSSQL2K;
    case '#': case '$': return d == sqlOracle || d == sqlNexus;
    case '!': case '^': case '{': case '}': case '~': return d == sqlNexus;
    case '-': return d == sqlStandard;
    default: return false;
    }
}

// Folds ASCII letters only ('A' is 65 and becomes 97, 'a') and leaves bytes of multi-byte
// characters alone. AddWord, WordKind and IsKeyword must all fold through this function, or stored
// keys and lookups would stop matching.
char LowerAZ(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

// The bytes of one UTF-8 character from a lead byte.
int CharLength(QByteArrayView line, int at)
{
    // Without the unsigned cast a byte such as 0xE2 would be negative where char is signed, and
    // would count as a one-byte character.
    const auto lead = static_cast<unsigned char>(line[at]);
    int n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    int len = 1;
    // Stops at the end of the line and at the first byte that is no continuation byte, so damaged
    // text is never overrun. E2 82 AC gives 3, E2 82 at the end of the line gives 2, and a stray
    // 82 gives 1; the result is at least 1, which keeps Next moving forward.
    while (len < n && at + len < line.size() && (static_cast<unsigned char>(line[at + len]) & 0xC0) == 0x80)
        ++len;
    return len;
}

} // namespace

// Members are initialised in the order the header declares them, so that order, not the one
// written here, decides the order of the AddAttribute calls. Both name lists must exist before the
// body runs, because RebuildKeywords reads them.
TZelSynSQLSyn::TZelSynSQLSyn(QObject* parent)
    : TSynCustomHighlighter(parent),
      FCommentAttri(MakeAttribute(u"Comment"_s, u"Comment"_s, fsItalic)),
      FConditionalCommentAttri(MakeAttribute(u"ConditionalComment"_s, u"Conditional Comment"_s, fsItalic)),
      FDataTypeAttri(MakeAttribute(u"DataType"_s, u"Data Type"_s, fsBold)),
      FDefaultPackageAttri(MakeAttribute(u"DefaultPackages"_s, u"Default Packages"_s, fsBold)),
      FDelimitedIdentifierAttri(MakeAttribute(u"DelimitedIdentifier"_s, u"Delimited Identifier"_s, {})),
      FExceptionAttri(MakeAttribute(u"Exception"_s, u"Exception"_s, fsItalic)),
      FFunctionAttri(MakeAttribute(u"Function"_s, u"Function"_s, fsBold)),
      FIdentifierAttri(MakeAttribute(u"Identifier"_s, u"Identifier"_s, {})),
      FKeyAttri(MakeAttribute(u"ReservedWord"_s, u"Reserved Word"_s, fsBold)),
      FNumberAttri(MakeAttribute(u"Number"_s, u"Number"_s, {})),
      FPLSQLAttri(MakeAttribute(u"PLSQL-ReservedWord"_s, u"PL/SQL Reserved Word"_s, fsBold)),
      FSpaceAttri(MakeAttribute(u"Space"_s, u"Space"_s, {})),
      FSQLPlusAttri(MakeAttribute(u"SQLPlus-Command"_s, u"SQL*Plus Command"_s, fsBold)),
      FStringAttri(MakeAttribute(u"String"_s, u"String"_s, {})),
      FSymbolAttri(MakeAttribute(u"Symbol"_s, u"Symbol"_s, {})),
      FTableNameAttri(MakeAttribute(u"TableName"_s, u"Table Name"_s, {})),
      FVariableAttri(MakeAttribute(u"Variable"_s, u"Variable"_s, {})),
      FTableNames(new TStringList(this)),
      FFunctionNames(new TStringList(this)),
      FDefaultFilter(DefaultFilter())
{
    // Each change notice from either list rebuilds the whole map and emits WordsChanged, so
    // filling a list in many separately reported steps costs one full rebuild per step.
    FTableNames->SetOnChange([this] { RebuildKeywords(); });
    FFunctionNames->SetOnChange([this] { RebuildKeywords(); });
    RebuildKeywords();
}

// Called from the constructor's initialiser list, when only the base class is sure to be complete;
// it must not read this class's own members.
TSynHighlighterAttributes* TZelSynSQLSyn::MakeAttribute(const QString& Name, const QString& Friendly, TFontStyles Style)
{
    TSynHighlighterAttributes* a = AddAttribute(Name);
    a->SetFriendlyName(Friendly);
    a->SetStyle(Style);
    return a;
}

QString TZelSynSQLSyn::GetLanguageName()
{
    return u"SQL"_s;
}

QString TZelSynSQLSyn::DefaultFilter()
{
    return u"SQL Files (*.sql)|*.sql"_s;
}

void TZelSynSQLSyn::SetSQLDialect(TSQLDialect value)
{
    if (value == FDialect)
        return;
    // The dialect has to be stored before the rebuild, which reads it both to choose the lists and
    // to decide which characters belong to a word. The early return above spares listeners a
    // restyle when nothing changes.
    FDialect = value;
    RebuildKeywords();
}

// Adds only the dialect to what the base class copies; the table and function names of Source are
// not taken over here. A source of another highlighter class leaves the dialect as it is.
void TZelSynSQLSyn::Assign(const TSynCustomHighlighter* Source)
{
    TSynCustomHighlighter::Assign(Source);
    if (const auto* sql = qobject_cast<const TZelSynSQLSyn*>(Source))
        SetSQLDialect(sql->FDialect);
}

// An index outside 0 to 5 gives nullptr, so a caller has to be ready for it.
TSynHighlighterAttributes* TZelSynSQLSyn::GetDefaultAttribute(int Index) const
{
    switch (Index) {
    case 0: return FCommentAttri;
    case 1: return FIdentifierAttri;
    case 2: return FKeyAttri;
    case 3: return FStringAttri;
    case 4: return FSpaceAttri;
    case 5: return FSymbolAttri;
    default: return nullptr;
    }
}

// Unknown characters share the identifier attribute, so letters outside ASCII, which Next reports
// as tkUnknown, look like the identifiers around them. tkNull, the end of a line, has no attribute
// and gives nullptr.
TSynHighlighterAttributes* TZelSynSQLSyn::GetTokenAttribute(TtkTokenKind Kind) const
{
    switch (Kind) {
    case tkComment: return FCommentAttri;
    case tkConditionalComment: return FConditionalCommentAttri;
    case tkDatatype: return FDataTypeAttri;
    case tkDefaultPackage: return FDefaultPackageAttri;
    case tkDelimitedIdentifier: return FDelimitedIdentifierAttri;
    case tkException: return FExceptionAttri;
    case tkFunction: return FFunctionAttri;
    case tkIdentifier: case tkUnknown: return FIdentifierAttri;
    case tkKey: return FKeyAttri;
    case tkNumber: return FNumberAttri;
    case tkPLSQL: return FPLSQLAttri;
    case tkSpace: return FSpaceAttri;
    case tkSQLPlus: return FSQLPlusAttri;
    case tkString: return FStringAttri;
    case tkSymbol: return FSymbolAttri;
    case tkTableName: return FTableNameAttri;
    case tkVariable: return FVariableAttri;
    case tkNull: return nullptr;
    }
    return nullptr;
}

// Returns the built-in words of one kind, separated by commas and in lower case. Table names and
// the function names added at run time are not included; RebuildKeywords adds those itself. Kinds
// without a list give an empty string, which lets that method loop over a range of kinds without
// exceptions.
QString TZelSynSQLSyn::GetKeyWords(TtkTokenKind Kind) const
{
    const TDialectWords& w = kDialects[FDialect];
    const char* list = nullptr;
    switch (Kind) {
    case tkComment: list = w.Comments; break;
    case tkDatatype: list = w.Types; break;
    case tkDefaultPackage: list = w.Packages; break;
    case tkException: list = w.Exceptions; break;
    case tkFunction: list = w.Functions; break;
    case tkKey:
        // The SQLite row has nullptr for Keys, so this branch is the only source of its reserved
        // words.
        if (FDialect == sqlSQLite)
            return SQLKeywords().Words().join(u',').toLower();
        list = w.Keys;
        break;
    case tkPLSQL: list = w.PLSQL; break;
    case tkSQLPlus: list = w.SQLPlus; break;
    default: break;
    }
    return list ? QString::fromLatin1(list).toLower() : QString();
}

QString TZelSynSQLSyn::GetSampleSource() const
{
    return QString::fromLatin1(kDialects[FDialect].Sample);
}

bool TZelSynSQLSyn::IsIdentChar(char c) const
{
    return IdentChar(c, FDialect);
}

// A word already present keeps its kind, which makes the order of the calls in RebuildKeywords the
// order of precedence.
void TZelSynSQLSyn::AddWord(std::string_view word, TtkTokenKind kind)
{
    std::string key(word);
    for (char& c : key)
        c = LowerAZ(c);
    FKeywords.try_emplace(std::move(key), kind);   // the first list wins
}

// Builds the map from nothing: first the built-in lists in the numeric order of their token kinds,
// then table names, then function names. A word in two lists thus gets the lower-numbered kind,
// and renumbering the enum would change colours. Kinds outside the loop's bounds are not loaded.
void TZelSynSQLSyn::RebuildKeywords()
{
    FKeywords.clear();
    for (int k = tkComment; k <= tkConditionalComment; ++k) {
        const QByteArray words = GetKeyWords(TtkTokenKind(k)).toUtf8();
        qsizetype i = 0;
        while (i < words.size()) {
            // Whatever is not a word character separates words, commas included. A list entry
            // containing such a character would therefore be stored in pieces.
            while (i < words.size() && !IdentChar(words[i], FDialect))
                ++i;
            const qsizetype start = i;
            while (i < words.size() && IdentChar(words[i], FDialect))
                ++i;
            if (i > start)
                AddWord(std::string_view(words.constData() + start, std::size_t(i - start)), TtkTokenKind(k));
        }
    }
    // These names are stored whole, not split, and can match only if the scanner would read them
    // as a single word; one with a space in it never does. A table called count keeps the kind a
    // built-in list gave that word, and a name in both run-time lists counts as a table.
    for (const QString& t : FTableNames->Lines())
        AddWord(t.toStdString(), tkTableName);
    for (const QString& f : FFunctionNames->Lines())
        AddWord(f.toStdString(), tkFunction);
    ++FRebuildCount;
    // Must stay last: a listener such as the editor's lexer may scan again at once and needs the
    // finished map.
    emit WordsChanged();
}

// True for built-in words and added function names, but not for table names, comment words or
// SQL*Plus commands, although these are in the same map.
bool TZelSynSQLSyn::IsKeyword(const QString& Word) const
{
    std::string key = Word.toStdString();
    for (char& c : key)
        c = LowerAZ(c);
    const auto found = FKeywords.find(key);
    if (found == FKeywords.end())
        return false;
    switch (found->second) {
    case tkDatatype: case tkDefaultPackage: case tkException: case tkFunction: case tkKey: case tkPLSQL:
        return true;
    default:
        return false;
    }
}

// --- the scanner -------------------------------------------------------------------------------

void TZelSynSQLSyn::SetLine(QByteArrayView Line)
{
    FLine = Line;
    FRun = 0;
    Next();
}

// Returns the index just past the word. The test for a double hyphen matters in the standard
// dialect, where '-' is a word character: in name--note the word ends after name and the comment
// begins there, while end-exec is read in one piece.
int TZelSynSQLSyn::WordEnd(int from) const
{
    int i = from;
    while (i < FLine.size() && IdentChar(FLine[i], FDialect) && !(FLine[i] == '-' && At(i + 1) == '-'))
        ++i;
    return i;
}

TtkTokenKind TZelSynSQLSyn::WordKind(int start, int end) const
{
    // words are short: a fixed buffer keeps the lookup free of allocations
    char buffer[64];
    const int len = end - start;
    // A word of exactly 64 bytes is still looked up; a longer one is an identifier even if it is
    // in the map.
    if (len <= 0 || len > int(sizeof buffer))
        return tkIdentifier;
    for (int i = 0; i < len; ++i)
        buffer[i] = LowerAZ(FLine[start + i]);
    // Keeps its capacity between calls, so assign seldom has to allocate, and being thread_local
    // it is not shared between threads.
    static thread_local std::string key;
    key.assign(buffer, std::size_t(len));
    const auto found = FKeywords.find(key);
    return found == FKeywords.end() ? tkIdentifier : found->second;
}

// Needs FRun on an existing character. A break at the start of the token is taken alone, CR LF as
// one, while a run that starts with a blank also swallows breaks after it, as their codes lie
// between 1 and 32 too.
void TZelSynSQLSyn::ScanSpaceOrEmpty()
{
    const char c = FLine[FRun];
    FTokenID = tkSpace;
    if (c == '\r') {
        ++FRun;
        if (At(FRun) == '\n')
            ++FRun;
    } else if (c == '\n')
        ++FRun;
    else
        while (FRun < FLine.size() && FLine[FRun] >= 1 && FLine[FRun] <= 32)
            ++FRun;
}

void TZelSynSQLSyn::ScanBlockComment(TtkTokenKind kind, int from)
{
    FTokenID = kind;
    FRun = from;
    while (FRun < FLine.size()) {
        if (FLine[FRun] == '*' && At(FRun + 1) == '/') {
            FRun += 2;
            FRange = rsUnknown;
            return;
        }
        ++FRun;
    }
    FRange = kind == tkConditionalComment ? rsConditionalComment : rsComment;
}

void TZelSynSQLSyn::ScanString()
{
    // FRun stands after the opening quote, or at the start of a continued line
    FTokenID = tkString;
    while (FRun < FLine.size()) {
        const char c = FLine[FRun];
        // In MySQL a backslash takes the next byte with it, so the quote in 'it\'s' does not end
        // the string. A backslash that is the last byte of the line is read as an ordinary
        // character and the string stays open.
        if (FDialect == sqlMySQL && c == '\\' && FRun + 1 < FLine.size()) {
            FRun += 2;
            continue;
        }
        ++FRun;
        // Doubled quotes need no case of their own: 'it''s' comes out as two string tokens, 'it'
        // and 's', which touch and have the same colour.
        if (c == '\'') {
            FRange = rsUnknown;
            return;
        }
    }
    // Reached also when the opening quote is the last byte of the line, since the loop then never
    // runs.
    FRange = rsString;
}

// A doubled closing mark belongs to the name, so "a""b" is one token. Unlike a string, an unclosed
// name sets no range state: it ends with the line and the next line starts afresh.
void TZelSynSQLSyn::ScanDelimited(char close)
{
    FTokenID = tkDelimitedIdentifier;
    ++FRun;
    while (FRun < FLine.size()) {
        if (FLine[FRun] == close) {
            if (At(FRun + 1) == close) {
                FRun += 2;
                continue;
            }
            ++FRun;
            return;
        }
        ++FRun;
    }
}

// Reads one token from FRun, leaving its start in FTokenPos and its kind in FTokenID. An open
// comment or string is handled before anything else, because inside it no character has its usual
// meaning.
void TZelSynSQLSyn::Next()
{
    FTokenPos = FRun;
    // An empty line comes here straight from SetLine. FRange is not touched, so a block comment
    // stays open across blank lines.
    if (FRun >= FLine.size()) {
        FTokenID = tkNull;
        ++FRun;
        return;
    }
    const char c = FLine[FRun];
    // Line breaks inside an open comment are reported as space, not as comment text. Other
    // characters resume the scan at FRun itself, as there is no opening mark to skip.
    if (FRange == rsComment || FRange == rsConditionalComment) {
        if (c == '\r' || c == '\n')
            ScanSpaceOrEmpty();
        else
            ScanBlockComment(FRange == rsComment ? tkComment : tkConditionalComment, FRun);
        return;
    }
    if (FRange == rsString) {
        if (c == '\r' || c == '\n')
            ScanSpaceOrEmpty();
        else
            ScanString();
        return;
    }
    auto symbol = [&](int len) {
        FTokenID = tkSymbol;
        FRun += len;
    };
    auto variable = [&] {
        FTokenID = tkVariable;
        FRun = WordEnd(FRun + 1);
    };
    const char n1 = At(FRun + 1);
    if (c >= 1 && c <= 32) {
        ScanSpaceOrEmpty();
        return;
    }
    if (IsAsciiLetter(c) || c == '_') {
        const int end = WordEnd(FRun);
        FTokenID = WordKind(FRun, end);
        FRun = end;
        // A comment word, such as rem in Oracle, extends its token to the end of the line. FRange
        // stays unset, so the comment does not run on to the next line.
        if (FTokenID == tkComment)
            FRun = int(FLine.size());
        return;
    }
    if (IsDigit(c)) {
        FTokenID = tkNumber;
        ++FRun;
        while (FRun < FLine.size()) {
            const char d = FLine[FRun];
            // Two dots end the number, so 1..10 gives the number 1, two symbols and the number 10,
            // where a single dot as in 1.5 stays inside.
            if (d == '.' && At(FRun + 1) == '.')
                break;
            if (!IsDigit(d) && d != '.' && d != '-')
                break;
            ++FRun;
        }
        return;
    }
    switch (c) {
    case '\'':
        ++FRun;
        ScanString();
        return;
    case '"':
        ScanDelimited('"');
        return;
    case '[':
        if (FDialect == sqlSQLite || FDialect == sqlMSSQL7 || FDialect == sqlMSSQL2K)
            ScanDelimited(']');
        else
            symbol(1);
        return;
    case '`':
        if (FDialect == sqlSQLite || FDialect == sqlMySQL)
            ScanDelimited('`');
        else {
            FTokenID = tkUnknown;
            ++FRun;
        }
        return;
    case '-':
        // The comment lasts to the end of the line only and sets no range state.
        if (n1 == '-') {
            FTokenID = tkComment;
            FRun = int(FLine.size());
        } else
            symbol(1);
        return;
    case '/':
        if (n1 == '*') {
            // The scan starts at the exclamation mark, the third character, and the separate kind
            // makes a conditional comment of several lines keep its own range state.
            if (FDialect == sqlMySQL && At(FRun + 2) == '!')
                ScanBlockComment(tkConditionalComment, FRun + 2);
            else
                ScanBlockComment(tkComment, FRun + 2);
        } else if (n1 == '/' && FDialect == sqlNexus) {
            FTokenID = tkComment;
            FRun = int(FLine.size());
        } else
            symbol(n1 == '=' ? 2 : 1);
        return;
    case '#':
        if (FDialect == sqlMySQL) {
            FTokenID = tkComment;
            FRun = int(FLine.size());
        } else {
            FTokenID = tkUnknown;
            ++FRun;
        }
        return;
    case ':':
        // The variable token takes in the colon and the word after it, as in :dept; elsewhere the
        // colon is a symbol and the word is looked up as usual.
        if (FDialect == sqlOracle || FDialect == sqlIngres)
            variable();
        else
            symbol(1);
        return;
    case '@':
        if (FDialect == sqlMSSQL7 || FDialect == sqlMSSQL2K) {
            if (n1 == '@') {
                // The word is measured from the first @, which is a word character in these
                // dialects, because the lists hold such names with both signs: @@rowcount is found
                // as a function, while an unlisted @@name becomes an identifier. A single @ makes
                // a variable without any lookup.
                const int end = WordEnd(FRun);
                FTokenID = WordKind(FRun, end);
                FRun = end;
            } else
                variable();
        } else if (FDialect == sqlMySQL || FDialect == sqlOracle)
            symbol(1);
        else
            variable();
        return;
    case '!': case '%': case '*': case '^':
        symbol(n1 == '=' ? 2 : 1);
        return;
    case '&':
        symbol(n1 == '&' || n1 == '=' ? 2 : 1);
        return;
    case '+':
        symbol(n1 == '+' || n1 == '=' ? 2 : 1);
        return;
    case '|':
        symbol(n1 == '|' || n1 == '=' ? 2 : 1);
        return;
    case '=':
        symbol(n1 == '=' || n1 == '>' ? 2 : 1);
        return;
    case '>':
        symbol(n1 == '=' || n1 == '>' ? 2 : 1);
        return;
    case '<':
        // Tries the longer operators first: <<= is one token of three bytes, << one of two. The
        // pair <> comes out as two one-byte symbols of the same kind.
        if (n1 == '=')
            symbol(2);
        else if (n1 == '<')
            symbol(At(FRun + 2) == '=' ? 3 : 2);
        else
            symbol(1);
        return;
    case '(': case ')': case ',': case '.': case ';': case '?': case ']': case '{': case '}': case '~':
        symbol(1);
        return;
    default:
        FTokenID = tkUnknown;
        // Steps over a whole UTF-8 character, so that a token boundary never falls between its
        // bytes.
        FRun += CharLength(FLine, FRun);
        return;
    }
}

ZEL_REGISTER_CLASS(TZelSynSQLSyn)
