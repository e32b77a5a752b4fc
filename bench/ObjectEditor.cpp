// The object editor on a class of many published text properties, offscreen:
// building the view of the first 200 of them on 10 pages and 40 groups, then
// re-running its layout rules after a change of the layout metrics (a larger
// font), beside the same number of labelled editors put into a QFormLayout
// by hand and laid out again after the same font change; then both at 400
// (20 pages, 80 groups) to show whether they grow linearly.
// KORVANE_BENCH_SMOKE=1: 20 properties, once.
// Prints: ms to build and ms to re-apply the metrics, each beside the hand-built form's.

#include "Zel.Binding.Properties.h"
#include "Zel.Controls.h"
#include "Zel.Edit.h"
#include "Zel.Labels.h"
#include "Zel.ObjectEditor.StringProp.h"
#include "Zel.ObjectEditor.Vcl.h"
#include "Zel.System.Initialization.h"
#include "Zel.UI.UxGuide.Intf.h"
#include "Zel.UI.UxGuide.Vcl.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFormLayout>

#include <cstdio>

using namespace Qt::StringLiterals;

// Many published texts (moc needs every one spelled out).
class TWideOptions : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString P000 MEMBER FP000)
    Q_PROPERTY(QString P001 MEMBER FP001)
    Q_PROPERTY(QString P002 MEMBER FP002)
    Q_PROPERTY(QString P003 MEMBER FP003)
    Q_PROPERTY(QString P004 MEMBER FP004)
    Q_PROPERTY(QString P005 MEMBER FP005)
    Q_PROPERTY(QString P006 MEMBER FP006)
    Q_PROPERTY(QString P007 MEMBER FP007)
    Q_PROPERTY(QString P008 MEMBER FP008)
    Q_PROPERTY(QString P009 MEMBER FP009)
    Q_PROPERTY(QString P010 MEMBER FP010)
    Q_PROPERTY(QString P011 MEMBER FP011)
    Q_PROPERTY(QString P012 MEMBER FP012)
    Q_PROPERTY(QString P013 MEMBER FP013)
    Q_PROPERTY(QString P014 MEMBER FP014)
    Q_PROPERTY(QString P015 MEMBER FP015)
    Q_PROPERTY(QString P016 MEMBER FP016)
    Q_PROPERTY(QString P017 MEMBER FP017)
    Q_PROPERTY(QString P018 MEMBER FP018)
    Q_PROPERTY(QString P019 MEMBER FP019)
    Q_PROPERTY(QString P020 MEMBER FP020)
    Q_PROPERTY(QString P021 MEMBER FP021)
    Q_PROPERTY(QString P022 MEMBER FP022)
    Q_PROPERTY(QString P023 MEMBER FP023)
    Q_PROPERTY(QString P024 MEMBER FP024)
    Q_PROPERTY(QString P025 MEMBER FP025)
    Q_PROPERTY(QString P026 MEMBER FP026)
    Q_PROPERTY(QString P027 MEMBER FP027)
    Q_PROPERTY(QString P028 MEMBER FP028)
    Q_PROPERTY(QString P029 MEMBER FP029)
    Q_PROPERTY(QString P030 MEMBER FP030)
    Q_PROPERTY(QString P031 MEMBER FP031)
    Q_PROPERTY(QString P032 MEMBER FP032)
    Q_PROPERTY(QString P033 MEMBER FP033)
    Q_PROPERTY(QString P034 MEMBER FP034)
    Q_PROPERTY(QString P035 MEMBER FP035)
    Q_PROPERTY(QString P036 MEMBER FP036)
    Q_PROPERTY(QString P037 MEMBER FP037)
    Q_PROPERTY(QString P038 MEMBER FP038)
    Q_PROPERTY(QString P039 MEMBER FP039)
    Q_PROPERTY(QString P040 MEMBER FP040)
    Q_PROPERTY(QString P041 MEMBER FP041)
    Q_PROPERTY(QString P042 MEMBER FP042)
    Q_PROPERTY(QString P043 MEMBER FP043)
    Q_PROPERTY(QString P044 MEMBER FP044)
    Q_PROPERTY(QString P045 MEMBER FP045)
    Q_PROPERTY(QString P046 MEMBER FP046)
    Q_PROPERTY(QString P047 MEMBER FP047)
    Q_PROPERTY(QString P048 MEMBER FP048)
    Q_PROPERTY(QString P049 MEMBER FP049)
    Q_PROPERTY(QString P050 MEMBER FP050)
    Q_PROPERTY(QString P051 MEMBER FP051)
    Q_PROPERTY(QString P052 MEMBER FP052)
    Q_PROPERTY(QString P053 MEMBER FP053)
    Q_PROPERTY(QString P054 MEMBER FP054)
    Q_PROPERTY(QString P055 MEMBER FP055)
    Q_PROPERTY(QString P056 MEMBER FP056)
    Q_PROPERTY(QString P057 MEMBER FP057)
    Q_PROPERTY(QString P058 MEMBER FP058)
    Q_PROPERTY(QString P059 MEMBER FP059)
    Q_PROPERTY(QString P060 MEMBER FP060)
    Q_PROPERTY(QString P061 MEMBER FP061)
    Q_PROPERTY(QString P062 MEMBER FP062)
    Q_PROPERTY(QString P063 MEMBER FP063)
    Q_PROPERTY(QString P064 MEMBER FP064)
    Q_PROPERTY(QString P065 MEMBER FP065)
    Q_PROPERTY(QString P066 MEMBER FP066)
    Q_PROPERTY(QString P067 MEMBER FP067)
    Q_PROPERTY(QString P068 MEMBER FP068)
    Q_PROPERTY(QString P069 MEMBER FP069)
    Q_PROPERTY(QString P070 MEMBER FP070)
    Q_PROPERTY(QString P071 MEMBER FP071)
    Q_PROPERTY(QString P072 MEMBER FP072)
    Q_PROPERTY(QString P073 MEMBER FP073)
    Q_PROPERTY(QString P074 MEMBER FP074)
    Q_PROPERTY(QString P075 MEMBER FP075)
    Q_PROPERTY(QString P076 MEMBER FP076)
    Q_PROPERTY(QString P077 MEMBER FP077)
    Q_PROPERTY(QString P078 MEMBER FP078)
    Q_PROPERTY(QString P079 MEMBER FP079)
    Q_PROPERTY(QString P080 MEMBER FP080)
    Q_PROPERTY(QString P081 MEMBER FP081)
    Q_PROPERTY(QString P082 MEMBER FP082)
    Q_PROPERTY(QString P083 MEMBER FP083)
    Q_PROPERTY(QString P084 MEMBER FP084)
    Q_PROPERTY(QString P085 MEMBER FP085)
    Q_PROPERTY(QString P086 MEMBER FP086)
    Q_PROPERTY(QString P087 MEMBER FP087)
    Q_PROPERTY(QString P088 MEMBER FP088)
    Q_PROPERTY(QString P089 MEMBER FP089)
    Q_PROPERTY(QString P090 MEMBER FP090)
    Q_PROPERTY(QString P091 MEMBER FP091)
    Q_PROPERTY(QString P092 MEMBER FP092)
    Q_PROPERTY(QString P093 MEMBER FP093)
    Q_PROPERTY(QString P094 MEMBER FP094)
    Q_PROPERTY(QString P095 MEMBER FP095)
    Q_PROPERTY(QString P096 MEMBER FP096)
    Q_PROPERTY(QString P097 MEMBER FP097)
    Q_PROPERTY(QString P098 MEMBER FP098)
    Q_PROPERTY(QString P099 MEMBER FP099)
    Q_PROPERTY(QString P100 MEMBER FP100)
    Q_PROPERTY(QString P101 MEMBER FP101)
    Q_PROPERTY(QString P102 MEMBER FP102)
    Q_PROPERTY(QString P103 MEMBER FP103)
    Q_PROPERTY(QString P104 MEMBER FP104)
    Q_PROPERTY(QString P105 MEMBER FP105)
    Q_PROPERTY(QString P106 MEMBER FP106)
    Q_PROPERTY(QString P107 MEMBER FP107)
    Q_PROPERTY(QString P108 MEMBER FP108)
    Q_PROPERTY(QString P109 MEMBER FP109)
    Q_PROPERTY(QString P110 MEMBER FP110)
    Q_PROPERTY(QString P111 MEMBER FP111)
    Q_PROPERTY(QString P112 MEMBER FP112)
    Q_PROPERTY(QString P113 MEMBER FP113)
    Q_PROPERTY(QString P114 MEMBER FP114)
    Q_PROPERTY(QString P115 MEMBER FP115)
    Q_PROPERTY(QString P116 MEMBER FP116)
    Q_PROPERTY(QString P117 MEMBER FP117)
    Q_PROPERTY(QString P118 MEMBER FP118)
    Q_PROPERTY(QString P119 MEMBER FP119)
    Q_PROPERTY(QString P120 MEMBER FP120)
    Q_PROPERTY(QString P121 MEMBER FP121)
    Q_PROPERTY(QString P122 MEMBER FP122)
    Q_PROPERTY(QString P123 MEMBER FP123)
    Q_PROPERTY(QString P124 MEMBER FP124)
    Q_PROPERTY(QString P125 MEMBER FP125)
    Q_PROPERTY(QString P126 MEMBER FP126)
    Q_PROPERTY(QString P127 MEMBER FP127)
    Q_PROPERTY(QString P128 MEMBER FP128)
    Q_PROPERTY(QString P129 MEMBER FP129)
    Q_PROPERTY(QString P130 MEMBER FP130)
    Q_PROPERTY(QString P131 MEMBER FP131)
    Q_PROPERTY(QString P132 MEMBER FP132)
    Q_PROPERTY(QString P133 MEMBER FP133)
    Q_PROPERTY(QString P134 MEMBER FP134)
    Q_PROPERTY(QString P135 MEMBER FP135)
    Q_PROPERTY(QString P136 MEMBER FP136)
    Q_PROPERTY(QString P137 MEMBER FP137)
    Q_PROPERTY(QString P138 MEMBER FP138)
    Q_PROPERTY(QString P139 MEMBER FP139)
    Q_PROPERTY(QString P140 MEMBER FP140)
    Q_PROPERTY(QString P141 MEMBER FP141)
    Q_PROPERTY(QString P142 MEMBER FP142)
    Q_PROPERTY(QString P143 MEMBER FP143)
    Q_PROPERTY(QString P144 MEMBER FP144)
    Q_PROPERTY(QString P145 MEMBER FP145)
    Q_PROPERTY(QString P146 MEMBER FP146)
    Q_PROPERTY(QString P147 MEMBER FP147)
    Q_PROPERTY(QString P148 MEMBER FP148)
    Q_PROPERTY(QString P149 MEMBER FP149)
    Q_PROPERTY(QString P150 MEMBER FP150)
    Q_PROPERTY(QString P151 MEMBER FP151)
    Q_PROPERTY(QString P152 MEMBER FP152)
    Q_PROPERTY(QString P153 MEMBER FP153)
    Q_PROPERTY(QString P154 MEMBER FP154)
    Q_PROPERTY(QString P155 MEMBER FP155)
    Q_PROPERTY(QString P156 MEMBER FP156)
    Q_PROPERTY(QString P157 MEMBER FP157)
    Q_PROPERTY(QString P158 MEMBER FP158)
    Q_PROPERTY(QString P159 MEMBER FP159)
    Q_PROPERTY(QString P160 MEMBER FP160)
    Q_PROPERTY(QString P161 MEMBER FP161)
    Q_PROPERTY(QString P162 MEMBER FP162)
    Q_PROPERTY(QString P163 MEMBER FP163)
    Q_PROPERTY(QString P164 MEMBER FP164)
    Q_PROPERTY(QString P165 MEMBER FP165)
    Q_PROPERTY(QString P166 MEMBER FP166)
    Q_PROPERTY(QString P167 MEMBER FP167)
    Q_PROPERTY(QString P168 MEMBER FP168)
    Q_PROPERTY(QString P169 MEMBER FP169)
    Q_PROPERTY(QString P170 MEMBER FP170)
    Q_PROPERTY(QString P171 MEMBER FP171)
    Q_PROPERTY(QString P172 MEMBER FP172)
    Q_PROPERTY(QString P173 MEMBER FP173)
    Q_PROPERTY(QString P174 MEMBER FP174)
    Q_PROPERTY(QString P175 MEMBER FP175)
    Q_PROPERTY(QString P176 MEMBER FP176)
    Q_PROPERTY(QString P177 MEMBER FP177)
    Q_PROPERTY(QString P178 MEMBER FP178)
    Q_PROPERTY(QString P179 MEMBER FP179)
    Q_PROPERTY(QString P180 MEMBER FP180)
    Q_PROPERTY(QString P181 MEMBER FP181)
    Q_PROPERTY(QString P182 MEMBER FP182)
    Q_PROPERTY(QString P183 MEMBER FP183)
    Q_PROPERTY(QString P184 MEMBER FP184)
    Q_PROPERTY(QString P185 MEMBER FP185)
    Q_PROPERTY(QString P186 MEMBER FP186)
    Q_PROPERTY(QString P187 MEMBER FP187)
    Q_PROPERTY(QString P188 MEMBER FP188)
    Q_PROPERTY(QString P189 MEMBER FP189)
    Q_PROPERTY(QString P190 MEMBER FP190)
    Q_PROPERTY(QString P191 MEMBER FP191)
    Q_PROPERTY(QString P192 MEMBER FP192)
    Q_PROPERTY(QString P193 MEMBER FP193)
    Q_PROPERTY(QString P194 MEMBER FP194)
    Q_PROPERTY(QString P195 MEMBER FP195)
    Q_PROPERTY(QString P196 MEMBER FP196)
    Q_PROPERTY(QString P197 MEMBER FP197)
    Q_PROPERTY(QString P198 MEMBER FP198)
    Q_PROPERTY(QString P199 MEMBER FP199)
    Q_PROPERTY(QString P200 MEMBER FP200)
    Q_PROPERTY(QString P201 MEMBER FP201)
    Q_PROPERTY(QString P202 MEMBER FP202)
    Q_PROPERTY(QString P203 MEMBER FP203)
    Q_PROPERTY(QString P204 MEMBER FP204)
    Q_PROPERTY(QString P205 MEMBER FP205)
    Q_PROPERTY(QString P206 MEMBER FP206)
    Q_PROPERTY(QString P207 MEMBER FP207)
    Q_PROPERTY(QString P208 MEMBER FP208)
    Q_PROPERTY(QString P209 MEMBER FP209)
    Q_PROPERTY(QString P210 MEMBER FP210)
    Q_PROPERTY(QString P211 MEMBER FP211)
    Q_PROPERTY(QString P212 MEMBER FP212)
    Q_PROPERTY(QString P213 MEMBER FP213)
    Q_PROPERTY(QString P214 MEMBER FP214)
    Q_PROPERTY(QString P215 MEMBER FP215)
    Q_PROPERTY(QString P216 MEMBER FP216)
    Q_PROPERTY(QString P217 MEMBER FP217)
    Q_PROPERTY(QString P218 MEMBER FP218)
    Q_PROPERTY(QString P219 MEMBER FP219)
    Q_PROPERTY(QString P220 MEMBER FP220)
    Q_PROPERTY(QString P221 MEMBER FP221)
    Q_PROPERTY(QString P222 MEMBER FP222)
    Q_PROPERTY(QString P223 MEMBER FP223)
    Q_PROPERTY(QString P224 MEMBER FP224)
    Q_PROPERTY(QString P225 MEMBER FP225)
    Q_PROPERTY(QString P226 MEMBER FP226)
    Q_PROPERTY(QString P227 MEMBER FP227)
    Q_PROPERTY(QString P228 MEMBER FP228)
    Q_PROPERTY(QString P229 MEMBER FP229)
    Q_PROPERTY(QString P230 MEMBER FP230)
    Q_PROPERTY(QString P231 MEMBER FP231)
    Q_PROPERTY(QString P232 MEMBER FP232)
    Q_PROPERTY(QString P233 MEMBER FP233)
    Q_PROPERTY(QString P234 MEMBER FP234)
    Q_PROPERTY(QString P235 MEMBER FP235)
    Q_PROPERTY(QString P236 MEMBER FP236)
    Q_PROPERTY(QString P237 MEMBER FP237)
    Q_PROPERTY(QString P238 MEMBER FP238)
    Q_PROPERTY(QString P239 MEMBER FP239)
    Q_PROPERTY(QString P240 MEMBER FP240)
    Q_PROPERTY(QString P241 MEMBER FP241)
    Q_PROPERTY(QString P242 MEMBER FP242)
    Q_PROPERTY(QString P243 MEMBER FP243)
    Q_PROPERTY(QString P244 MEMBER FP244)
    Q_PROPERTY(QString P245 MEMBER FP245)
    Q_PROPERTY(QString P246 MEMBER FP246)
    Q_PROPERTY(QString P247 MEMBER FP247)
    Q_PROPERTY(QString P248 MEMBER FP248)
    Q_PROPERTY(QString P249 MEMBER FP249)
    Q_PROPERTY(QString P250 MEMBER FP250)
    Q_PROPERTY(QString P251 MEMBER FP251)
    Q_PROPERTY(QString P252 MEMBER FP252)
    Q_PROPERTY(QString P253 MEMBER FP253)
    Q_PROPERTY(QString P254 MEMBER FP254)
    Q_PROPERTY(QString P255 MEMBER FP255)
    Q_PROPERTY(QString P256 MEMBER FP256)
    Q_PROPERTY(QString P257 MEMBER FP257)
    Q_PROPERTY(QString P258 MEMBER FP258)
    Q_PROPERTY(QString P259 MEMBER FP259)
    Q_PROPERTY(QString P260 MEMBER FP260)
    Q_PROPERTY(QString P261 MEMBER FP261)
    Q_PROPERTY(QString P262 MEMBER FP262)
    Q_PROPERTY(QString P263 MEMBER FP263)
    Q_PROPERTY(QString P264 MEMBER FP264)
    Q_PROPERTY(QString P265 MEMBER FP265)
    Q_PROPERTY(QString P266 MEMBER FP266)
    Q_PROPERTY(QString P267 MEMBER FP267)
    Q_PROPERTY(QString P268 MEMBER FP268)
    Q_PROPERTY(QString P269 MEMBER FP269)
    Q_PROPERTY(QString P270 MEMBER FP270)
    Q_PROPERTY(QString P271 MEMBER FP271)
    Q_PROPERTY(QString P272 MEMBER FP272)
    Q_PROPERTY(QString P273 MEMBER FP273)
    Q_PROPERTY(QString P274 MEMBER FP274)
    Q_PROPERTY(QString P275 MEMBER FP275)
    Q_PROPERTY(QString P276 MEMBER FP276)
    Q_PROPERTY(QString P277 MEMBER FP277)
    Q_PROPERTY(QString P278 MEMBER FP278)
    Q_PROPERTY(QString P279 MEMBER FP279)
    Q_PROPERTY(QString P280 MEMBER FP280)
    Q_PROPERTY(QString P281 MEMBER FP281)
    Q_PROPERTY(QString P282 MEMBER FP282)
    Q_PROPERTY(QString P283 MEMBER FP283)
    Q_PROPERTY(QString P284 MEMBER FP284)
    Q_PROPERTY(QString P285 MEMBER FP285)
    Q_PROPERTY(QString P286 MEMBER FP286)
    Q_PROPERTY(QString P287 MEMBER FP287)
    Q_PROPERTY(QString P288 MEMBER FP288)
    Q_PROPERTY(QString P289 MEMBER FP289)
    Q_PROPERTY(QString P290 MEMBER FP290)
    Q_PROPERTY(QString P291 MEMBER FP291)
    Q_PROPERTY(QString P292 MEMBER FP292)
    Q_PROPERTY(QString P293 MEMBER FP293)
    Q_PROPERTY(QString P294 MEMBER FP294)
    Q_PROPERTY(QString P295 MEMBER FP295)
    Q_PROPERTY(QString P296 MEMBER FP296)
    Q_PROPERTY(QString P297 MEMBER FP297)
    Q_PROPERTY(QString P298 MEMBER FP298)
    Q_PROPERTY(QString P299 MEMBER FP299)
    Q_PROPERTY(QString P300 MEMBER FP300)
    Q_PROPERTY(QString P301 MEMBER FP301)
    Q_PROPERTY(QString P302 MEMBER FP302)
    Q_PROPERTY(QString P303 MEMBER FP303)
    Q_PROPERTY(QString P304 MEMBER FP304)
    Q_PROPERTY(QString P305 MEMBER FP305)
    Q_PROPERTY(QString P306 MEMBER FP306)
    Q_PROPERTY(QString P307 MEMBER FP307)
    Q_PROPERTY(QString P308 MEMBER FP308)
    Q_PROPERTY(QString P309 MEMBER FP309)
    Q_PROPERTY(QString P310 MEMBER FP310)
    Q_PROPERTY(QString P311 MEMBER FP311)
    Q_PROPERTY(QString P312 MEMBER FP312)
    Q_PROPERTY(QString P313 MEMBER FP313)
    Q_PROPERTY(QString P314 MEMBER FP314)
    Q_PROPERTY(QString P315 MEMBER FP315)
    Q_PROPERTY(QString P316 MEMBER FP316)
    Q_PROPERTY(QString P317 MEMBER FP317)
    Q_PROPERTY(QString P318 MEMBER FP318)
    Q_PROPERTY(QString P319 MEMBER FP319)
    Q_PROPERTY(QString P320 MEMBER FP320)
    Q_PROPERTY(QString P321 MEMBER FP321)
    Q_PROPERTY(QString P322 MEMBER FP322)
    Q_PROPERTY(QString P323 MEMBER FP323)
    Q_PROPERTY(QString P324 MEMBER FP324)
    Q_PROPERTY(QString P325 MEMBER FP325)
    Q_PROPERTY(QString P326 MEMBER FP326)
    Q_PROPERTY(QString P327 MEMBER FP327)
    Q_PROPERTY(QString P328 MEMBER FP328)
    Q_PROPERTY(QString P329 MEMBER FP329)
    Q_PROPERTY(QString P330 MEMBER FP330)
    Q_PROPERTY(QString P331 MEMBER FP331)
    Q_PROPERTY(QString P332 MEMBER FP332)
    Q_PROPERTY(QString P333 MEMBER FP333)
    Q_PROPERTY(QString P334 MEMBER FP334)
    Q_PROPERTY(QString P335 MEMBER FP335)
    Q_PROPERTY(QString P336 MEMBER FP336)
    Q_PROPERTY(QString P337 MEMBER FP337)
    Q_PROPERTY(QString P338 MEMBER FP338)
    Q_PROPERTY(QString P339 MEMBER FP339)
    Q_PROPERTY(QString P340 MEMBER FP340)
    Q_PROPERTY(QString P341 MEMBER FP341)
    Q_PROPERTY(QString P342 MEMBER FP342)
    Q_PROPERTY(QString P343 MEMBER FP343)
    Q_PROPERTY(QString P344 MEMBER FP344)
    Q_PROPERTY(QString P345 MEMBER FP345)
    Q_PROPERTY(QString P346 MEMBER FP346)
    Q_PROPERTY(QString P347 MEMBER FP347)
    Q_PROPERTY(QString P348 MEMBER FP348)
    Q_PROPERTY(QString P349 MEMBER FP349)
    Q_PROPERTY(QString P350 MEMBER FP350)
    Q_PROPERTY(QString P351 MEMBER FP351)
    Q_PROPERTY(QString P352 MEMBER FP352)
    Q_PROPERTY(QString P353 MEMBER FP353)
    Q_PROPERTY(QString P354 MEMBER FP354)
    Q_PROPERTY(QString P355 MEMBER FP355)
    Q_PROPERTY(QString P356 MEMBER FP356)
    Q_PROPERTY(QString P357 MEMBER FP357)
    Q_PROPERTY(QString P358 MEMBER FP358)
    Q_PROPERTY(QString P359 MEMBER FP359)
    Q_PROPERTY(QString P360 MEMBER FP360)
    Q_PROPERTY(QString P361 MEMBER FP361)
    Q_PROPERTY(QString P362 MEMBER FP362)
    Q_PROPERTY(QString P363 MEMBER FP363)
    Q_PROPERTY(QString P364 MEMBER FP364)
    Q_PROPERTY(QString P365 MEMBER FP365)
    Q_PROPERTY(QString P366 MEMBER FP366)
    Q_PROPERTY(QString P367 MEMBER FP367)
    Q_PROPERTY(QString P368 MEMBER FP368)
    Q_PROPERTY(QString P369 MEMBER FP369)
    Q_PROPERTY(QString P370 MEMBER FP370)
    Q_PROPERTY(QString P371 MEMBER FP371)
    Q_PROPERTY(QString P372 MEMBER FP372)
    Q_PROPERTY(QString P373 MEMBER FP373)
    Q_PROPERTY(QString P374 MEMBER FP374)
    Q_PROPERTY(QString P375 MEMBER FP375)
    Q_PROPERTY(QString P376 MEMBER FP376)
    Q_PROPERTY(QString P377 MEMBER FP377)
    Q_PROPERTY(QString P378 MEMBER FP378)
    Q_PROPERTY(QString P379 MEMBER FP379)
    Q_PROPERTY(QString P380 MEMBER FP380)
    Q_PROPERTY(QString P381 MEMBER FP381)
    Q_PROPERTY(QString P382 MEMBER FP382)
    Q_PROPERTY(QString P383 MEMBER FP383)
    Q_PROPERTY(QString P384 MEMBER FP384)
    Q_PROPERTY(QString P385 MEMBER FP385)
    Q_PROPERTY(QString P386 MEMBER FP386)
    Q_PROPERTY(QString P387 MEMBER FP387)
    Q_PROPERTY(QString P388 MEMBER FP388)
    Q_PROPERTY(QString P389 MEMBER FP389)
    Q_PROPERTY(QString P390 MEMBER FP390)
    Q_PROPERTY(QString P391 MEMBER FP391)
    Q_PROPERTY(QString P392 MEMBER FP392)
    Q_PROPERTY(QString P393 MEMBER FP393)
    Q_PROPERTY(QString P394 MEMBER FP394)
    Q_PROPERTY(QString P395 MEMBER FP395)
    Q_PROPERTY(QString P396 MEMBER FP396)
    Q_PROPERTY(QString P397 MEMBER FP397)
    Q_PROPERTY(QString P398 MEMBER FP398)
    Q_PROPERTY(QString P399 MEMBER FP399)

public:
    // Being invokable, the constructor can also be reached through the meta-object
    // (QMetaObject::newInstance), though Run simply makes its source as a local variable.
    Q_INVOKABLE explicit TWideOptions(QObject* parent = nullptr) : QObject(parent) {}

private:
    // Each field holds the property of the same number: MEMBER makes moc read and write it
    // directly, so there is no accessor to keep in step. The properties have no NOTIFY signal, so
    // an assignment to a field tells nobody. The numbers run from 000 to 399, which makes 400 the
    // largest count Run can be given; a bigger size needs more fields here and more Q_PROPERTY
    // lines above.
    QString FP000;
    QString FP001;
    QString FP002;
    QString FP003;
    QString FP004;
    QString FP005;
    QString FP006;
    QString FP007;
    QString FP008;
    QString FP009;
    QString FP010;
    QString FP011;
    QString FP012;
    QString FP013;
    QString FP014;
    QString FP015;
    QString FP016;
    QString FP017;
    QString FP018;
    QString FP019;
    QString FP020;
    QString FP021;
    QString FP022;
    QString FP023;
    QString FP024;
    QString FP025;
    QString FP026;
    QString FP027;
    QString FP028;
    QString FP029;
    QString FP030;
    QString FP031;
    QString FP032;
    QString FP033;
    QString FP034;
    QString FP035;
    QString FP036;
    QString FP037;
    QString FP038;
    QString FP039;
    QString FP040;
    QString FP041;
    QString FP042;
    QString FP043;
    QString FP044;
    QString FP045;
    QString FP046;
    QString FP047;
    QString FP048;
    QString FP049;
    QString FP050;
    QString FP051;
    QString FP052;
    QString FP053;
    QString FP054;
    QString FP055;
    QString FP056;
    QString FP057;
    QString FP058;
    QString FP059;
    QString FP060;
    QString FP061;
    QString FP062;
    QString FP063;
    QString FP064;
    QString FP065;
    QString FP066;
    QString FP067;
    QString FP068;
    QString FP069;
    QString FP070;
    QString FP071;
    QString FP072;
    QString FP073;
    QString FP074;
    QString FP075;
    QString FP076;
    QString FP077;
    QString FP078;
    QString FP079;
    QString FP080;
    QString FP081;
    QString FP082;
    QString FP083;
    QString FP084;
    QString FP085;
    QString FP086;
    QString FP087;
    QString FP088;
    QString FP089;
    QString FP090;
    QString FP091;
    QString FP092;
    QString FP093;
    QString FP094;
    QString FP095;
    QString FP096;
    QString FP097;
    QString FP098;
    QString FP099;
    QString FP100;
    QString FP101;
    QString FP102;
    QString FP103;
    QString FP104;
    QString FP105;
    QString FP106;
    QString FP107;
    QString FP108;
    QString FP109;
    QString FP110;
    QString FP111;
    QString FP112;
    QString FP113;
    QString FP114;
    QString FP115;
    QString FP116;
    QString FP117;
    QString FP118;
    QString FP119;
    QString FP120;
    QString FP121;
    QString FP122;
    QString FP123;
    QString FP124;
    QString FP125;
    QString FP126;
    QString FP127;
    QString FP128;
    QString FP129;
    QString FP130;
    QString FP131;
    QString FP132;
    QString FP133;
    QString FP134;
    QString FP135;
    QString FP136;
    QString FP137;
    QString FP138;
    QString FP139;
    QString FP140;
    QString FP141;
    QString FP142;
    QString FP143;
    QString FP144;
    QString FP145;
    QString FP146;
    QString FP147;
    QString FP148;
    QString FP149;
    QString FP150;
    QString FP151;
    QString FP152;
    QString FP153;
    QString FP154;
    QString FP155;
    QString FP156;
    QString FP157;
    QString FP158;
    QString FP159;
    QString FP160;
    QString FP161;
    QString FP162;
    QString FP163;
    QString FP164;
    QString FP165;
    QString FP166;
    QString FP167;
    QString FP168;
    QString FP169;
    QString FP170;
    QString FP171;
    QString FP172;
    QString FP173;
    QString FP174;
    QString FP175;
    QString FP176;
    QString FP177;
    QString FP178;
    QString FP179;
    QString FP180;
    QString FP181;
    QString FP182;
    QString FP183;
    QString FP184;
    QString FP185;
    QString FP186;
    QString FP187;
    QString FP188;
    QString FP189;
    QString FP190;
    QString FP191;
    QString FP192;
    QString FP193;
    QString FP194;
    QString FP195;
    QString FP196;
    QString FP197;
    QString FP198;
    QString FP199;
    QString FP200;
    QString FP201;
    QString FP202;
    QString FP203;
    QString FP204;
    QString FP205;
    QString FP206;
    QString FP207;
    QString FP208;
    QString FP209;
    QString FP210;
    QString FP211;
    QString FP212;
    QString FP213;
    QString FP214;
    QString FP215;
    QString FP216;
    QString FP217;
    QString FP218;
    QString FP219;
    QString FP220;
    QString FP221;
    QString FP222;
    QString FP223;
    QString FP224;
    QString FP225;
    QString FP226;
    QString FP227;
    QString FP228;
    QString FP229;
    QString FP230;
    QString FP231;
    QString FP232;
    QString FP233;
    QString FP234;
    QString FP235;
    QString FP236;
    QString FP237;
    QString FP238;
    QString FP239;
    QString FP240;
    QString FP241;
    QString FP242;
    QString FP243;
    QString FP244;
    QString FP245;
    QString FP246;
    QString FP247;
    QString FP248;
    QString FP249;
    QString FP250;
    QString FP251;
    QString FP252;
    QString FP253;
    QString FP254;
    QString FP255;
    QString FP256;
    QString FP257;
    QString FP258;
    QString FP259;
    QString FP260;
    QString FP261;
    QString FP262;
    QString FP263;
    QString FP264;
    QString FP265;
    QString FP266;
    QString FP267;
    QString FP268;
    QString FP269;
    QString FP270;
    QString FP271;
    QString FP272;
    QString FP273;
    QString FP274;
    QString FP275;
    QString FP276;
    QString FP277;
    QString FP278;
    QString FP279;
    QString FP280;
    QString FP281;
    QString FP282;
    QString FP283;
    QString FP284;
    QString FP285;
    QString FP286;
    QString FP287;
    QString FP288;
    QString FP289;
    QString FP290;
    QString FP291;
    QString FP292;
    QString FP293;
    QString FP294;
    QString FP295;
    QString FP296;
    QString FP297;
    QString FP298;
    QString FP299;
    QString FP300;
    QString FP301;
    QString FP302;
    QString FP303;
    QString FP304;
    QString FP305;
    QString FP306;
    QString FP307;
    QString FP308;
    QString FP309;
    QString FP310;
    QString FP311;
    QString FP312;
    QString FP313;
    QString FP314;
    QString FP315;
    QString FP316;
    QString FP317;
    QString FP318;
    QString FP319;
    QString FP320;
    QString FP321;
    QString FP322;
    QString FP323;
    QString FP324;
    QString FP325;
    QString FP326;
    QString FP327;
    QString FP328;
    QString FP329;
    QString FP330;
    QString FP331;
    QString FP332;
    QString FP333;
    QString FP334;
    QString FP335;
    QString FP336;
    QString FP337;
    QString FP338;
    QString FP339;
    QString FP340;
    QString FP341;
    QString FP342;
    QString FP343;
    QString FP344;
    QString FP345;
    QString FP346;
    QString FP347;
    QString FP348;
    QString FP349;
    QString FP350;
    QString FP351;
    QString FP352;
    QString FP353;
    QString FP354;
    QString FP355;
    QString FP356;
    QString FP357;
    QString FP358;
    QString FP359;
    QString FP360;
    QString FP361;
    QString FP362;
    QString FP363;
    QString FP364;
    QString FP365;
    QString FP366;
    QString FP367;
    QString FP368;
    QString FP369;
    QString FP370;
    QString FP371;
    QString FP372;
    QString FP373;
    QString FP374;
    QString FP375;
    QString FP376;
    QString FP377;
    QString FP378;
    QString FP379;
    QString FP380;
    QString FP381;
    QString FP382;
    QString FP383;
    QString FP384;
    QString FP385;
    QString FP386;
    QString FP387;
    QString FP388;
    QString FP389;
    QString FP390;
    QString FP391;
    QString FP392;
    QString FP393;
    QString FP394;
    QString FP395;
    QString FP396;
    QString FP397;
    QString FP398;
    QString FP399;
};

namespace {

// The size of the view: how many of the properties it declares.
int gCount = 200;

// Declares which properties of TWideOptions the view shows and where each one goes. It holds no
// values: the constructor only records names with their page, group and label, and the texts
// themselves stay in the source object.
class TWideViewModel : public TObjectViewModel
{
    Q_OBJECT
public:
    // Takes no count, because it is created by class after RegisterObjectViewModelClass and not by
    // a call in this file. The size comes in through gCount, which is read once, during
    // construction; changing gCount later does not alter a view model that already exists.
    Q_INVOKABLE TWideViewModel()
    {
        // The name is padded with zeros to three digits so that it matches the declared property,
        // as 7 becomes P007. Integer division spreads the rows: 20 to a page and 5 to a group, so
        // a page holds 4 groups. Property 47 gets Page 2 (47 / 20) and Group 9 (47 / 5). Group
        // numbers run on across pages and do not start again at 0, so no two pages share a group
        // caption.
        for (int i = 0; i < gCount; ++i)
            Add<TStringProperty>(u"P%1"_s.arg(i, 3, 10, QChar(u'0')),
                                 u"Page=Page %1,Group=Group %2,Label=Property number %3"_s.arg(i / 20).arg(i / 5).arg(i));
    }
    // Names the class whose properties the constructor lists. Run passes this same meta-object to
    // MakeObjectView, so the two have to change together.
    static TClass SourceClassType() { return &TWideOptions::staticMetaObject; }
};

// A one-line editor bound both ways, as the text editor of the program does.
class TBenchTextHelper : public TPropertyEditorHelper
{
    Q_OBJECT
public:
    // The edit is only borrowed. Nothing is bound yet at this point: the property name is set by
    // AddPropertyEditor right after construction, and the source arrives later, when Run calls
    // SetSource on the view's helper.
    TBenchTextHelper(QObject* Owner, TZelEdit* Edit) : TPropertyEditorHelper(Owner), FEdit(Edit) {}
    // The source is cleared here and not left to the base destructor: once this destructor has
    // finished, a virtual call to UnbindSource would no longer reach the override below, and the
    // bindings that name FEdit could not be taken out by it.
    ~TBenchTextHelper() override { SetSource(nullptr); }

protected:
    // Ties the property and the edit's Text together with two one-way bindings, one for each
    // direction. UnbindSource has to undo exactly what is added here.
    void BindSource() override
    {
        // Without a source there is no object to bind to, so the edit simply stays unbound.
        if (!Source())
            return;
        // From the source to the edit. No event is named, in keeping with the properties of
        // TWideOptions, which have no change signal to name.
        PropertyBinding().Add(Source(), PropertyName(), FEdit, u"Text"_s);
        // From the edit back to the source. The last argument names the edit's OnChange as the
        // event that carries the text over, so an edit made by the user reaches the property
        // without a separate handler.
        PropertyBinding().Add(FEdit, u"Text"_s, Source(), PropertyName(), u"OnChange"_s);
    }
    // Takes out the two bindings with the same arguments that BindSource used, since those
    // arguments are all that identifies them; no handle is kept. It therefore has to run while
    // Source() and PropertyName() still give the old values. A change to either Add call above
    // needs the same change here.
    void UnbindSource() override
    {
        // The same test as in BindSource: with no source nothing was added, so there is nothing to
        // remove.
        if (!Source())
            return;
        PropertyBinding().Remove(Source(), PropertyName(), FEdit, u"Text"_s);
        PropertyBinding().Remove(FEdit, u"Text"_s, Source(), PropertyName(), u"OnChange"_s);
    }

private:
    // Not owned and never deleted by this class. The edit is created in AddPropertyEditor with the
    // panel passed as its parent, and it must still exist whenever the bindings are added or
    // removed.
    TZelEdit* FEdit;
};

// The editor that the object editor picks for text properties in this program. It has no state:
// both functions are static and are reached through the class given to PropertyEditorClass in the
// registration below, so their names and signatures have to stay as that template expects them.
class TBenchTextEditor : public TVclPropertyEditor
{
    Q_OBJECT
public:
    // Compares the exact meta-type, so only QString properties are accepted and an int or an enum
    // is left to other editors. The declared TProperty is not looked at. Since TWideOptions has
    // nothing but QString properties, this editor can take all of them.
    static bool HandlesProperty(const QMetaProperty& p, TProperty*) { return p.metaType() == QMetaType::fromType<QString>(); }
    // Builds the control for one property and a text helper that binds it. The text helper is not
    // kept in a variable here: it gets Helper as its owner. Its property name is set last, and no
    // source is touched, because the source comes to the view as a whole through Helper->SetSource
    // in Run.
    static void AddPropertyEditor(TClass, const QString& Name, TProperty*, QObject* Panel, TObjectEditorHelper* Helper)
    {
        // The cast is not checked at run time, so Panel has to be a QWidget. The view is built on
        // a TViewForm, whose panels are widgets.
        auto* edit = new TZelEdit(static_cast<QWidget*>(Panel));
        SetControlAlign(edit, alClient);
        // The placement function is handed over together with the control instead of being called
        // once here. Calling it directly would place the edit for the present metrics only, while
        // this program measures what happens when the metrics change.
        Helper->Add(edit, &ZelObjectEditorVcl::CenterInHost);
        (new TBenchTextHelper(Helper, edit))->SetPropertyName(Name);
    }
};

// Built before main starts, as a namespace-scope object, but it only hands over a function with a
// name and an order value. main calls InitializeUnits before the first view is made, and the
// registrations must be in place by then, or MakeObjectView would know neither the text editor nor
// the view model.
const TUnitRegistration reg("bench ObjectEditor", uoRegistrations + 60, [] {
    TObjectEditor::RegisterPropertyEditor(PropertyEditorClass<TBenchTextEditor>());
    // Registers the view model by type alone; its source class comes from the static
    // SourceClassType.
    RegisterObjectViewModelClass<TWideViewModel>();
});

// Milliseconds with their fraction, from the nanosecond count: 2,500,000 ns gives 2.5.
// QElapsedTimer::elapsed() would cut this to 2, too coarse for the short hand-built figures. The
// timer must have been started.
double Ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// The width that the measurer set in main reports, and so the one value that stands for the font
// size in the object editor's half of the test. It starts at 338 and is only ever raised, by
// ChangeFont. The same product, 26 * 13, is the divisor in the measurer; the two must stay equal
// for the height to start at exactly 16.
int gExtent = 26 * 13;

// Imitates a larger font without touching any QFont: it raises the extent that the measurer
// reports and asks the guide to look again. The steps add up over the whole program and are never
// taken back, so each Run ends on metrics not seen before: 338, then 442, 546 and 650 after three
// runs. Going back to an earlier value between runs would need a CheckModified outside the timing.
void ChangeFont()
{
    gExtent += 26 * 4;
    // Has to come after the new extent is stored, because the measurer reads gExtent at the moment
    // it is called; the other way round the guide would find the old numbers.
    UxGuide()->CheckModified();
}

// The times of one Run in milliseconds: the first two belong to the object editor's view, the last
// two to the QFormLayout made by hand with the same number of rows.
struct TFigures
{
    double Build, Metrics, HandBuild, HandMetrics;
};

// Measures both forms at one size, one after the other in scopes of their own, so the first form
// and all its controls are gone before the second is timed and its teardown falls into neither
// figure. Needs a count from 0 to 400, the number of properties TWideOptions has, and it leaves
// gCount and gExtent changed for whatever runs next.
TFigures Run(int count)
{
    // Must be set before MakeObjectView, since the constructor of TWideViewModel reads it to
    // decide how many properties to declare.
    gCount = count;
    TFigures f {};
    // Declared outside the block below so that it outlives the form and its helper: the bindings
    // refer to this object until the helper lets go of it. Moved inside, after the form, it would
    // be destroyed first.
    TWideOptions source;
    {
        // Made before the timer starts, so Build covers the view and its binding but not the empty
        // form. The form is never shown, so no painting is measured either.
        TViewForm form;
        QElapsedTimer t;
        t.start();
        // Filled in by MakeObjectView through its last argument. It is the handle to the finished
        // view and the way to give it a source.
        TObjectEditorHelper* helper = nullptr;
        ObjectEditor()->MakeObjectView(&TWideOptions::staticMetaObject, &form, nullptr, helper);
        // Connects the editors to the source, and it counts towards Build. The hand-built form has
        // no such step: its edits are bound to nothing.
        helper->SetSource(&source);
        f.Build = Ms(t);
        t.restart();
        // Everything to be timed has to happen inside this call, because no events are processed
        // before the figure is taken; work put off to the event loop would not show up in Metrics.
        ChangeFont();
        f.Metrics = Ms(t);
    }
    {
        QElapsedTimer t;
        t.start();
        // Unlike the TViewForm above, this widget is created with the timer already running, so
        // its small cost is part of HandBuild.
        QWidget form;
        // The form owns the layout, and addRow gives the labels and edits to the form as well, so
        // one destructor at the end of the block frees them all and nothing has to be deleted by
        // hand.
        auto* layout = new QFormLayout(&form);
        // One flat row for each property, with the same label text as in TWideViewModel but
        // without pages or groups: the least work that puts the same number of labelled edits on a
        // form.
        for (int i = 0; i < count; ++i)
            layout->addRow(new TZelLabel(u"Property number %1"_s.arg(i)), new TZelEdit());
        // Forces the layout to be computed now. Qt otherwise waits until the widget is shown or a
        // layout event is processed, neither of which happens here, and HandBuild would then cover
        // only the making of the widgets.
        layout->activate();
        f.HandBuild = Ms(t);
        t.restart();
        // A copy, because font() gives read-only access; the enlarged copy takes effect only when
        // it is set on the form again.
        QFont font = form.font();
        font.setPointSize(font.pointSize() + 4);
        // Set once on the form, the font passes on to the child labels and edits that have none of
        // their own, so no loop over the rows is needed.
        form.setFont(font);
        // Drops the sizes the layout has stored and marks it as not activated. Without it the next
        // line could return at once, since activate() does nothing for a layout that is already
        // active, and HandMetrics would miss the new layout.
        layout->invalidate();
        layout->activate();
        f.HandMetrics = Ms(t);
    }
    return f;
}

} // namespace

// Sets the shared state up in a fixed order (platform, application, units, main form, measurer),
// then runs each size and prints its line. The figures are for reading: no limit is tested.
int main(int argc, char** argv)
{
    // Has to come before the QApplication, which picks its platform plugin while it is
    // constructed. A value already in the environment is kept, so the same program can be run on a
    // real display; an empty value counts as none.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Before the first use of UxGuide() and ObjectEditor() below, so that the registrations made
    // by reg are there when a view is asked for.
    InitializeUnits();
    // Any value that is not empty turns the small run on, even "0".
    const bool smoke = !qEnvironmentVariableIsEmpty("KORVANE_BENCH_SMOKE");
    // Serves only as the main form the guide is given and is never shown. It needs the
    // QApplication above, and as a local of main it lasts through all the runs.
    QWidget mainForm;
    UxGuide()->SetMainForm(&mainForm);
    // Ignores the font and derives both metrics from gExtent, so the results do not depend on the
    // fonts installed. The height multiplies before it divides because this is integer arithmetic:
    // 338 gives 16, 442 gives 7072 / 338 = 20, 546 gives 25 and 650 gives 30. Dividing first would
    // turn 442 / 338 into 1 and leave the height at 16.
    SetUxGuideMeasurer([](const QFont&, int& e, int& h) { e = gExtent; h = 16 * gExtent / (26 * 13); });
    // Takes the starting metrics over before anything is timed, so the first ChangeFont measures
    // the step from 338 to 442 and not the change from the guide's former metrics to the
    // measurer's.
    UxGuide()->CheckModified();

    // The second size is twice the first, so linear growth shows as figures about twice as large,
    // and it is also the most TWideOptions can supply. The small run's 20 properties fill one page
    // of 4 groups.
    const QList<int> sizes = smoke ? QList<int> {20} : QList<int> {200, 400};
    // The figures are thrown away; the run is there so that one-time costs, such as the first
    // creation of each class of control, do not fall on the 200 line. It also moves the extent on,
    // so the 200 run goes from 442 to 546 and the 400 run from 546 to 650.
    if (!smoke)
        Run(20);   // warm-up
    for (int count : sizes) {
        const TFigures f = Run(count);
        // The arguments pair each figure with its hand-built counterpart, which is not the order
        // of the fields in TFigures; keep them in step with the text when either changes.
        std::printf("object editor, %d properties: build %.1f ms (hand-built form %.1f ms), "
                    "metrics change %.1f ms (hand-built form %.1f ms)\n",
                    count, f.Build, f.HandBuild, f.Metrics, f.HandMetrics);
    }
    // The measurer was set for the whole process, not for one form, so it is taken out again once
    // the last run is over.
    SetUxGuideMeasurer(nullptr);
    return 0;
}

#include "ObjectEditor.moc"
