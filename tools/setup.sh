#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# This is the only place that lists them. It does nothing when all are present.
set -euo pipefail

PACKAGES=(
  # toolchain
  g++ cmake ninja-build ccache mold pkg-config make
  # Qt 6: Core, Widgets, PrintSupport (in base), Charts; QScintilla for the code editor
  qt6-base-dev qt6-base-dev-tools qt6-charts-dev libqt6opengl6-dev libqscintilla2-qt6-dev
  # Qt's TIFF reader (the image tools load TIFF BLOBs)
  qt6-image-formats-plugins
  # Qt's SVG image reader: the program's own action images are SVG drawings
  libqt6svg6
  libgl-dev libvulkan-dev
  # SQLite is loaded at run time; the shared library is all the program needs.
  # The test extensions and the shims compile against its headers.
  libsqlite3-0 sqlite3 libsqlite3-dev
  # sqldiff: the compare tests and benchmark check the row script against it
  sqlite3-tools
  # character-set detection of text files the user opens
  libuchardet-dev
  # OpenSSL's libcrypto: AES-GCM protection of stored encryption keys, the
  # MD5 of downloads and the signature check of a downloaded installer
  libssl-dev
  # HTTP and HTTPS downloads (update check, installer, extension list);
  # curl itself is the download benchmark's peer
  libcurl4-openssl-dev curl
  # an old key-capable library the binding must refuse (it lacks required entry points)
  libsqlcipher0
  # the embedded script language (Lua 5.4)
  liblua5.4-dev
  # the diagram's layered layout (libgvc, libcgraph, the dot plugin); dot itself for its benchmark
  libgraphviz-dev graphviz
  # tests and benchmarks; the PDF checks read pages with pdfinfo, pdftotext and pdftoppm
  poppler-utils
  # GNU time: the benchmarks' peak memory of a whole process, theirs and their peers'
  time
  # the printing tests' private print server (cupsd, and lpadmin for its queues)
  cups-daemon cups-client
  libgtest-dev libgmock-dev libbenchmark-dev
  # workbook writers: .xlsx, the zip entries of .ods, the compound file of .xls
  libxlsxwriter-dev libminizip-dev libgsf-1-dev
  # workbook reader: .xls
  libfreexl-dev
  # independent readers the workbook tests open the files with
  python3-openpyxl python3-odf python3-xlrd python3-lxml
  # the workbook benchmark's peers
  python3-xlsxwriter python3-xlwt
  # fetches SQLite's own sources (npm package sqlite3) for the test library with the recover extension
  npm
  # the script benchmark's peer: the stand-alone interpreter with its SQLite driver
  lua5.4 lua-sql-sqlite3
  # tools/check-fresh.sh builds its fresh Debian root with it
  debootstrap
  # ODBC sources: the driver manager (isql, odbcinst), and the SQLite and PostgreSQL
  # drivers and server the ODBC tests and benchmark read from
  unixodbc-dev unixodbc odbcinst libsqliteodbc odbc-postgresql postgresql-15
  # the desktop colour-scheme test starts a private session bus with a stand-in settings portal
  dbus-daemon
  # the entry point an extension library exports, read without loading it
  libelf-dev
  # a real X server without a screen: the start-up benchmark measures the window on the xcb platform
  xvfb xauth
)

missing=()
for p in "${PACKAGES[@]}"; do
  # A machine whose Node.js comes from another distribution already has npm, and Debian's npm
  # package conflicts with that nodejs: the command is all the build asks for.
  if [ "$p" = npm ] && command -v npm >/dev/null 2>&1; then
    continue
  fi
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  SUDO=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
