#pragma once
// JSON documents the readers' tests share: the kind the format benchmark
// reads, and one of every column type with every kind of value.

#include "Zel.Data.BinaryTools.h"

#include <QtCore/QByteArray>
#include <QtCore/QDate>

#include <random>

namespace ZelTest {

// The kind of document the format benchmark reads: the writer's dataset
// document of id, n, r, s, d and b columns.
inline QByteArray BenchKindDocument(int rows)
{
    QByteArray text = R"({"columns":[{"name":"id","type":"Largeint","size":0},{"name":"n","type":"Largeint","size":0},)"
                      R"({"name":"r","type":"Float","size":0},{"name":"s","type":"WideMemo","size":0},)"
                      R"({"name":"d","type":"WideMemo","size":0},{"name":"b","type":"Blob","size":0}],"rows":[)";
    std::mt19937 random(76);
    for (int i = 1; i <= rows; ++i) {
        QByteArray blob(32, Qt::Uninitialized);
        for (char& c : blob)
            c = char(random());
        const QDate day = QDate(2000, 1, 1).addDays(i % 9000);
        text += (i > 1 ? ",\n" : "\n");
        text += "{\"id\":" + QByteArray::number(i) + ",\"n\":" + QByteArray::number(i * 7919 % 100003)
            + ",\"r\":" + QByteArray::number(i / 7.0, 'g', 17) + ",\"s\":\"text " + QByteArray::number(i)
            + " caf\\u00E9\",\"d\":\"" + day.toString(Qt::ISODate).toLatin1() + "\",\"b\":\""
            + BytesToMimeBase64(blob).toLatin1().replace("\r\n", "\\r\\n") + "\"}";
    }
    return text + "\n]}";
}

// Every type a column can declare, every kind of JSON value each can take
// without failing, with escapes, surrogates, nesting, numbers at their
// limits, names spelled twice or with escapes, and blanks anywhere.
inline const char* const kEveryTypeDocument = R"({ "columns" : [
  {"name":"s","type":"String","size":20}, {"name":"w","type":"WideString","size":0},
  {"name":"m","type":"Memo","size":0}, {"name":"cur","type":"Currency","size":0},
  {"name":"f","type":"Float","size":0}, {"name":"sg","type":"Single","size":0},
  {"name":"i","type":"Integer","size":0}, {"name":"big","type":"Largeint","size":0},
  {"name":"t","type":"Time","size":0}, {"name":"d","type":"Date","size":0},
  {"name":"dt","type":"DateTime","size":0}, {"name":"ok","type":"Boolean","size":0},
  {"name":"b","type":"Blob","size":0}, {"name":"g","type":"Graphic","size":0},
  {"name":"id","type":"GUID","size":0}],
 "rows" : [
  {"s":"plain","w":"","m":"\"\\\/\b\f\n\r\t","cur":0.00005,"f":1.7976931348623157e308,"sg":1.5,
   "i":2147483647,"big":9223372036854775807,"t":"12:34:56","d":"2023-12-31","dt":"2023-12-31 23:59:59.999",
   "ok":true,"b":"","g":"AQI=","id":"{01234567-89AB-CDEF-0123-456789ABCDEF}"},
  {"s":"caf\u00e9 \ud83d\ude00","w":"\ud800 lone","m":{"a":[1,{"b":null}],"c":"\u00e9"},"cur":0.00015,
   "f":-1.7976931348623157e308,"sg":3.4028234663852886e38,"i":-2147483648,"big":-9223372036854775808,
   "ok":false,"b":"QUJD\r\nREVG","g":"[1, 2]","id":null},
  {"s":[],"w":[1,"two",{"three":3.0}],"m":1.50,"cur":-922337203685477.5808,"f":4.9e-324,"sg":-0.0,
   "i":1e3,"big":9.2233720368547e18,"t":"23:59:59.999","d":"1899-12-30","dt":"2000-01-01 00:00:00",
   "ok":null,"b":"hello","g":{"k":true}},
  {"s":true,"w":false,"m":-0,"cur":1E+2,"f":9e999,"sg":1e-400,"i":2.0E1,"big":1e18,
   "b":12,"g":true,"\u0069d":"{FEDCBA98-7654-3210-FEDC-BA9876543210}"},
  {"s":"first","s":"second","S":"third","w":"\u0000nul","f":-9e999,"i":-0,"big":0,
   "b":"\u00e9","g":"[1,","extra":{"ignored":[]}},
  {},
  {  "m" :  "  blanks  " ,
     "f" : 0.1 , "cur" : 12.3456789 , "b" : "AAAA////" }
 ]
})";

} // namespace ZelTest
