#!/usr/bin/env bash
# Proves that tools/check-house.sh still fails on each kind of fault it is
# there to catch, and passes units a helper may add legitimately: it runs
# the check on a copy of this tree with faults put in, and on the clean copy.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$here/src" "$here/docs" "$work/"
check="$here/tools/check-house.sh"

if ! "$check" "$work" >"$work/clean.out"; then
  echo "check-house-test: the clean tree fails:"; cat "$work/clean.out"; exit 1
fi

cd "$work"
# units other helpers add at the same time pass
touch src/Zel/Scripting/Zel.Scripting.NewUnit.h src/Zel/UI/Zel.UI.NewThing.cpp \
      src/Zel/Scripting/Zel.LuaNewThing.h src/Korvane/Common/Korvane.NewViewModel.h \
      src/Korvane/View/Korvane.NewDialog.cpp src/Zel/Controls/Zel.NewControl.h
printf '#include "Zel.System.Logging.h"\n#include <QtGui/QColor>\n' > src/Korvane/Common/Korvane.NewViewModel.h
if ! "$check" "$work" >"$work/added.out"; then
  echo "check-house-test: new units that follow the rules fail:"; cat "$work/added.out"; exit 1
fi

# each fault, with the line the check must print
printf '#include "Zel.Data.DB.h"\n' >> src/Zel/System/Zel.System.Logging.cpp
printf '#include "Zel.SQLite3.Database.h"\n' >> src/Zel/Data/Zel.Data.Expr.cpp
printf '#include <QtWidgets/QWidget>\n#include <QDialog>\n#include "Korvane.MainView.h"\n#include "Zel.Button.h"\n#include "Zel.UI.ViewForm.Vcl.h"\n' \
  >> src/Korvane/Common/Korvane.NewViewModel.h
printf '#include "Zel.Edit.h"\n' >> src/Zel/SQLite3/Zel.SQLite3.Keywords.cpp
touch src/Zel/UI/Zel.Data.Misplaced.h src/Zel/Scripting/Zel.System.Stray.cpp src/Zel/Data/Korvane.Wrong.h \
      src/Korvane/Common/Korvane.Foo.Vcl.h src/Zel/Scripting/Stray.h
mkdir -p src/Zel/NewArea && touch src/Zel/NewArea/Zel.NewArea.Unit.h
rm docs/areas/Zel.TextCompare.md

status=0
"$check" "$work" >"$work/faults.out" || status=$?
if [ "$status" -eq 0 ]; then
  echo "check-house-test: a tree full of faults passes"; exit 1
fi
missing=0
while IFS= read -r want; do
  [ -z "$want" ] && continue
  if ! grep -qF -- "$want" "$work/faults.out"; then
    echo "check-house-test: not reported: $want"; missing=1
  fi
done <<'EOF'
src/Zel/System/Zel.System.Logging.cpp:
#include "Zel.Data.DB.h"  (src/Zel/System/ includes only itself
src/Zel/Data/Zel.Data.Expr.cpp:
#include "Zel.SQLite3.Database.h"  (src/Zel/Data/ includes no Zel.SQLite3.* header)
#include <QtWidgets/QWidget>  (core code includes no widget module of Qt)
#include <QDialog>  (core code includes no widget module of Qt)
#include "Korvane.MainView.h"  (core code includes no widget unit)
#include "Zel.Button.h"  (core code includes no widget unit)
#include "Zel.UI.ViewForm.Vcl.h"  (core code includes no widget unit)
src/Zel/SQLite3/Zel.SQLite3.Keywords.cpp:
#include "Zel.Edit.h"  (core code includes no widget unit)
src/Zel/UI/Zel.Data.Misplaced.h: unit Zel.Data.Misplaced belongs in src/Zel/Data/
src/Zel/Scripting/Zel.System.Stray.cpp: unit Zel.System.Stray belongs in src/Zel/System/
src/Zel/Data/Korvane.Wrong.h: a Korvane.* unit belongs under src/Korvane/
src/Korvane/Common/Korvane.Foo.Vcl.h: a widget (.Vcl.) unit belongs in src/Korvane/View/
check-house: warning: src/Zel/Scripting/Stray.h: unit named after no layer
docs/areas/Zel.TextCompare.md is missing
docs/areas/Zel.NewArea.md is missing
EOF
# nothing legitimate is reported among the faults
for ok in Zel.Scripting.NewUnit Zel.UI.NewThing Zel.LuaNewThing Korvane.NewDialog Zel.NewControl '<QtGui/QColor>'; do
  if grep -v warning "$work/faults.out" | grep -qF -- "$ok"; then
    echo "check-house-test: reported although allowed: $ok"; missing=1
  fi
done
if [ "$missing" -ne 0 ]; then
  echo "--- check-house output:"; cat "$work/faults.out"; exit 1
fi
echo "check-house-test: every fault reported, nothing allowed reported"
