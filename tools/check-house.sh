#!/usr/bin/env bash
# Keeps the house rules of docs/ARCHITECTURE.md that a reader of the includes
# can check without a build:
#   - src/Zel/System/ includes only itself and src/Zel/Containers/;
#   - src/Zel/Data/ includes no Zel.SQLite3.* header;
#   - core code (src/Korvane/Common/, and src/Zel/ outside Controls/ and the
#     .Vcl. units) includes no widget header: no Qt widget module, no unit of
#     src/Korvane/View/ or src/Zel/Controls/, no .Vcl. unit;
#   - a unit sits in the folder its name follows;
#   - docs/areas/ holds a note for every area folder of src/.
# It fails naming each offending file and line, and warns (without failing)
# about source files longer than 2,000 lines and about exceptions below that
# no longer happen. Usage: tools/check-house.sh [tree]   (default: this tree)
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
cd "$root"

# Includes that run against the rules today, keyed by file and header, each
# with its reason. Remove a line once its include is gone.
exceptions=$(cat <<'EOF'
src/Zel/System/Zel.System.Application.Vcl.cpp Zel.WndProcHook.h      the application object's widget side runs the controls' event hooks
EOF
)

# Names that do not carry their folder: family -> folder. A unit named
# Zel.<Area>.* follows src/Zel/<Area>/ by itself; these families are the rest.
families=$(cat <<'EOF'
Zel.DataSet Zel/Data
Zel.DbCommon Zel/Data
Zel.ObjectDataSet Zel/Data
Zel.DataSearch Zel/Data
Zel.AppFolders Zel/System
Zel.ClipObjects Zel/System
Zel.FileNotification Zel/Binding
Zel.KeyValueSettings Zel/System
Zel.Localization Zel/System
Zel.ObjectPersist Zel/System
Zel.Profiler Zel/System
Zel.SynHighlighterSQL Zel/UI
Zel.SynHighlighterSQLite Zel/UI
Zel.Lua Zel/Scripting
Zel.LuaUtils Zel/Scripting
Zel.VersionCheck Zel/WebUpdate
EOF
)

# Units whose given name has no Zel or Korvane prefix, with their reason;
# any other such unit is warned about.
unprefixed=$(cat <<'EOF'
src/Zel/Scripting/SQLite            the script engine's SQLite module is known to scripts by this name
src/Zel/Scripting/SQLiteAdapter     the adapter the SQLite script module is written against
src/Zel/SingleInstance/SingleInstance   the single-instance unit keeps its given name
src/Zel/Controls/SynScrollBar       the editor's scroll bar keeps its given name
src/Zel/Scripting/uPSI_SQLite       the Pascal scripts' import unit of the database classes keeps its given name
EOF
)

# Qt modules that are widgets (a core unit may use QtCore, QtGui, QtNetwork).
qt_widget_modules="QtWidgets QtPrintSupport QtCharts Qsci QtOpenGLWidgets"
qt_dir=""
for d in /usr/include/x86_64-linux-gnu/qt6 /usr/include/qt6 /usr/include/aarch64-linux-gnu/qt6; do
  [ -d "$d/QtWidgets" ] && { qt_dir=$d; break; }
done
qt_widget_names=""
if [ -n "$qt_dir" ]; then
  for m in $qt_widget_modules; do
    [ -d "$qt_dir/$m" ] && qt_widget_names+=" $(ls "$qt_dir/$m" | { grep -E "^Q[A-Za-z0-9]+$" || true; } | tr '\n' ' ')"
  done
fi

mapfile -t files < <(find src -type f \( -name '*.h' -o -name '*.cpp' \) | LC_ALL=C sort)
areas=$(find src/Zel src/Korvane -mindepth 1 -maxdepth 1 -type d | LC_ALL=C sort | while read -r d; do
  if [ -n "$(find "$d" -type f \( -name '*.h' -o -name '*.cpp' \) -print -quit)" ]; then echo "${d#src/}"; fi
done)

{
  echo "@exceptions"; echo "$exceptions"
  echo "@families"; echo "$families"
  echo "@unprefixed"; echo "$unprefixed"
  echo "@areas"; echo "$areas"
  echo "@qtwidgets"; echo "$qt_widget_modules"; echo "$qt_widget_names"
  echo "@files"; printf '%s\n' "${files[@]}"
  echo "@docs"; ls docs/areas 2>/dev/null || true
  echo "@includes"
  grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "${files[@]}" || true
  echo "@lines"
  wc -l "${files[@]}" | grep -v ' total$' || true
} | awk '
function dirof(p) { sub(/\/[^\/]*$/, "", p); return p }
function base(p) { sub(/^.*\//, "", p); return p }
function unit(p) { p = base(p); sub(/\.(h|cpp)$/, "", p); return p }
function widgetpath(p) { return p ~ /^src\/Zel\/Controls\// || base(p) ~ /\.Vcl\./ || p ~ /^src\/Korvane\/View\// }
function corepath(p) { return (p ~ /^src\/Zel\// || p ~ /^src\/Korvane\/Common\//) && !widgetpath(p) }
function fail(msg) { print "check-house: " msg; failed = 1 }
/^@/ { sect = $0; next }
sect == "@exceptions" && NF >= 2 { key = $1 " " $2; exc[key] = 1; next }
sect == "@families" && NF == 2 { fam[$1] = $2; next }
sect == "@unprefixed" && NF >= 1 { unpre[$1] = 1; next }
sect == "@areas" && NF == 1 { area[$1] = 1; next }
sect == "@qtwidgets" { for (i = 1; i <= NF; i++) qtw[$i] = 1; next }
sect == "@files" { header[base($0)] = $0; file[$0] = 1; next }
sect == "@docs" { doc[$0] = 1; next }
sect == "@includes" {
  # path:line:text
  p = $0; sub(/:.*/, "", p); rest = substr($0, length(p) + 2)
  ln = rest; sub(/:.*/, "", ln); text = substr(rest, length(ln) + 2)
  if (match(text, /"[^"]+"/)) { inc = substr(text, RSTART + 1, RLENGTH - 2); angle = 0 }
  else if (match(text, /<[^>]+>/)) { inc = substr(text, RSTART + 1, RLENGTH - 2); angle = 1 }
  else next
  h = base(inc); where = angle ? "" : header[h]
  bad = ""
  d = dirof(p)
  if (d == "src/Zel/System" && where != "" && dirof(where) != "src/Zel/System" && dirof(where) != "src/Zel/Containers")
    bad = "src/Zel/System/ includes only itself and src/Zel/Containers/"
  else if (d == "src/Zel/Data" && h ~ /^Zel\.SQLite3\./)
    bad = "src/Zel/Data/ includes no Zel.SQLite3.* header"
  else if (corepath(p)) {
    if (where != "" && widgetpath(where))
      bad = "core code includes no widget unit"
    else if (angle) {
      m = inc; sub(/\/.*/, "", m)
      if ((inc ~ /\// && (m in qtw)) || (inc !~ /\// && (inc in qtw)))
        bad = "core code includes no widget module of Qt"
    }
  }
  if (bad != "") {
    key = p " " h
    if (key in exc) used[key] = 1
    else fail(p ":" ln ": " text "  (" bad ")")
  }
  next
}
sect == "@lines" && NF == 2 {
  if ($1 > 2000 && $2 ~ /\.cpp$|\.h$/) print "check-house: warning: " $2 " has " $1 " lines (over 2,000: spread it over files by concern)"
  next
}
END {
  for (k in exc) if (!(k in used)) print "check-house: warning: exception no longer needed: " k
  # a unit follows its name
  for (p in file) {
    d = dirof(p); u = unit(p)
    if (d !~ /^src\/(Zel|Korvane)\//) continue
    top = d; sub(/^src\//, "", top)
    split(top, parts, "/"); folder = parts[1] "/" parts[2]
    if (u !~ /^(Zel|Korvane)\./) {
      key = d "/" u
      # A name that names no folder cannot be in the wrong one; it is shown
      # so that it gets its reason below or a name after its layer.
      if (!(key in unpre)) print "check-house: warning: " p ": unit named after no layer (Zel.* or Korvane.*); list it among the unprefixed units with its reason"
      continue
    }
    split(u, nm, "."); owner = nm[1]; fam2 = nm[1] "." nm[2]
    if (owner != parts[1]) { fail(p ": a " owner ".* unit belongs under src/" owner "/"); continue }
    if (owner == "Korvane") {
      if (folder == "Korvane/Common" && u ~ /\.Vcl(\.|$)/) fail(p ": a widget (.Vcl.) unit belongs in src/Korvane/View/")
      continue
    }
    if (folder == "Zel/Controls") continue   # the widget side of every area
    want = ""
    if (("Zel/" nm[2]) in area) want = "Zel/" nm[2]
    else if (fam2 in fam) want = fam[fam2]
    if (want != "" && want != folder) fail(p ": unit " u " belongs in src/" want "/ (or src/Zel/Controls/ for its widget side)")
  }
  for (a in area) {
    n = a; gsub(/\//, ".", n)
    if (!((n ".md") in doc)) fail("docs/areas/" n ".md is missing: every area folder of src/ has its note (src/" a "/)")
  }
  exit failed
}'
