#!/usr/bin/env bash
# Proves that the README's two commands work on a fresh machine: builds a
# minimal Debian 12 root (once, kept as a tarball), clones this checkout's
# committed HEAD into a new copy of it and runs ./test.sh there, then starts
# ./run.sh on the offscreen platform with a small database and ends it with
# SIGTERM. Prints the last lines of each and exits non-zero when either fails.
# Run by hand, as root; it takes a while (packages, a build without ccache).
# Usage: tools/check-fresh.sh [--prepare]   (--prepare: only build the cached root)
#
# Environment:
#   KORVANE_FRESH_DIR     where the tarball and the run's root go (/var/tmp/korvane-fresh)
#   KORVANE_FRESH_MIRROR  the Debian mirror for the root (default: the host's own)
#   KORVANE_FRESH_CCACHE  a ccache folder to lend the root (faster; off by default;
#                         the headers still come from the root's own packages; the
#                         tree is then built without precompiled headers, as the
#                         cache's objects were)
#   KORVANE_FRESH_CCACHE_SIZE  its size limit inside the root (default: the host's ccache setting)
#   KORVANE_FRESH_KEEP    1 keeps the run's root for a look afterwards
#   KORVANE_JOBS          build and test parallelism inside the root
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
dir=${KORVANE_FRESH_DIR:-/var/tmp/korvane-fresh}
tarball=$dir/bookworm-minbase.tar
lines=${KORVANE_FRESH_LINES:-30}

if [ "$(id -u)" -ne 0 ]; then
  echo "check-fresh: needs root (debootstrap, chroot and mounts)" >&2
  exit 2
fi
if ! command -v debootstrap >/dev/null; then
  echo "check-fresh: debootstrap is missing: apt-get install debootstrap" >&2
  exit 2
fi

host_mirror() {
  # The first plain Debian archive the host's own apt uses.
  local uri
  uri=$(grep -hs '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '{print $2}' | grep -v -- '-security' | head -n1 || true)
  if [ -z "$uri" ]; then
    uri=$(grep -hs '^deb ' /etc/apt/sources.list 2>/dev/null | awk '{print $2}' | grep -v -- '-security' | head -n1 || true)
  fi
  printf '%s' "$uri"
}

mkdir -p "$dir"
if [ ! -f "$tarball" ]; then
  mirror=${KORVANE_FRESH_MIRROR:-$(host_mirror)}
  if [ -z "$mirror" ]; then
    echo "check-fresh: no Debian mirror found in the host's apt sources: set KORVANE_FRESH_MIRROR" >&2
    exit 2
  fi
  echo "check-fresh: building a minimal bookworm root from $mirror"
  base=$(mktemp -d "$dir/base.XXXXXX")
  debootstrap --variant=minbase bookworm "$base" "$mirror" >"$dir/debootstrap.log" 2>&1 || {
    tail -n "$lines" "$dir/debootstrap.log" >&2
    rm -rf "$base"
    exit 1
  }
  tar -C "$base" -cf "$tarball.part" .
  mv "$tarball.part" "$tarball"
  rm -rf "$base"
fi

if [ "${1:-}" = --prepare ]; then
  echo "check-fresh: root ready in $tarball"
  exit 0
fi

root=$(mktemp -d "$dir/root.XXXXXX")
mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -l "${mounted[i]}" 2>/dev/null || true
  done
  if [ "${KORVANE_FRESH_KEEP:-0}" = 1 ]; then
    echo "check-fresh: root kept in $root"
  else
    rm -rf --one-file-system "$root"
  fi
}
trap cleanup EXIT

tar -C "$root" -xf "$tarball"
# mktemp made the folder (and the tarball's own top folder) for its owner
# alone; as the root's "/" it must let every user through, as the tests that
# give up root and the servers they start under their own users need.
chmod 0755 "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
bind() {
  mkdir -p "$root$2"
  mount "${@:3}" "$1" "$root$2"
  mounted+=("$root$2")
}
bind proc /proc -t proc
bind sysfs /sys -t sysfs
bind /dev /dev --bind
bind /dev/pts /dev/pts --bind
bind tmpfs /dev/shm -t tmpfs

# The committed state, as a new clone would have it; nothing of the host's build.
commit=$(git -C "$here" rev-parse HEAD)
git clone --quiet --no-hardlinks "$here" "$root/work/korvane"
git -C "$root/work/korvane" checkout --quiet --detach "$commit"
echo "check-fresh: testing commit $commit"

env_vars=(HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8
          DEBIAN_FRONTEND=noninteractive QT_QPA_PLATFORM=offscreen)
if [ -n "${KORVANE_JOBS:-}" ]; then
  env_vars+=("KORVANE_JOBS=$KORVANE_JOBS")
fi
if [ -n "${KORVANE_FRESH_CCACHE:-}" ]; then
  bind "$KORVANE_FRESH_CCACHE" /root/.cache/ccache --bind
  # Hits across machines: paths relative to /work, and the compiler known by
  # its size and time, which dpkg takes from the package: the same compiler
  # package gives the same key in the root as on the host. The size limit is
  # the host's, so the root's default limit does not prune the lent cache.
  env_vars+=(CCACHE_DIR=/root/.cache/ccache CCACHE_BASEDIR=/work CCACHE_NOHASHDIR=1 CCACHE_COMPILERCHECK=mtime)
  # (The host's own setting, read as the host's ccache reads it: naming the
  # folder would make ccache read only that folder's configuration.)
  if command -v ccache >/dev/null; then
    env_vars+=("CCACHE_MAXSIZE=${KORVANE_FRESH_CCACHE_SIZE:-$(ccache -k max_size)}")
  fi
fi
in_root() {
  chroot "$root" /usr/bin/env -i "${env_vars[@]}" "$@"
}

status=0
if [ -n "${KORVANE_FRESH_CCACHE:-}" ]; then
  # A lent cache holds objects built without precompiled headers (as local
  # trees build): the tree is configured that way before ./test.sh, which then
  # finds it configured. The packages still come from tools/setup.sh alone.
  echo "check-fresh: tools/setup.sh and configure without precompiled headers (log: $dir/configure.log)"
  if ! in_root bash -c 'cd /work/korvane && ./tools/setup.sh &&
      cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON' \
      >"$dir/configure.log" 2>&1; then
    tail -n "$lines" "$dir/configure.log"
    echo "check-fresh: tools/setup.sh or the configure step failed"
    exit 1
  fi
fi
echo "check-fresh: ./test.sh (log: $dir/test.log)"
if in_root bash -c 'cd /work/korvane && ./test.sh' >"$dir/test.log" 2>&1; then
  test_status=0
else
  test_status=$?
  status=1
fi
tail -n "$lines" "$dir/test.log"
echo "check-fresh: ./test.sh exited $test_status"

# ./run.sh with a database, ended as a desktop ends it: SIGTERM once it shows.
echo "check-fresh: ./run.sh (log: $dir/run.log)"
run_status=0
in_root bash -c '
  cd /work/korvane
  sqlite3 /tmp/fresh.db "create table t(a); insert into t values (1);" || exit 1
  ./run.sh /tmp/fresh.db >/tmp/run.out 2>&1 &
  pid=$!
  # run.sh builds first (nothing to do after test.sh), then becomes the program.
  for _ in $(seq 1 120); do
    sleep 1
    kill -0 "$pid" 2>/dev/null || break
    [ "$(readlink /proc/$pid/exe 2>/dev/null)" = "$(readlink -f build/bin/korvane)" ] && break
  done
  sleep 5
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 1 20); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "the program did not end within 20 s of SIGTERM"
    kill -KILL "$pid"
  fi
  wait "$pid"; rc=$?
  cat /tmp/run.out
  echo "exit code $rc"
  [ "$rc" -eq 0 ] && sqlite3 /tmp/fresh.db "select count(*) from t;" | grep -qx 1
' >"$dir/run.log" 2>&1 || run_status=$?
[ "$run_status" -eq 0 ] || status=1
tail -n "$lines" "$dir/run.log"
echo "check-fresh: ./run.sh $([ "$run_status" -eq 0 ] && echo passed || echo failed)"
exit $status
