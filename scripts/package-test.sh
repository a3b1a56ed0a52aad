#!/usr/bin/env bash
# Makes the Debian package from a build folder, unpacks it into a scratch
# root (dpkg -x, nothing installed on the machine), and runs the unpacked
# telvarodb there: --init-demo, then a climb. Usage: package-test.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: package-test.sh BUILD_DIR}" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/telvarodb-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

fail() { echo "package-test: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/pkg" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
debs=("$scratch"/pkg/telvarodb_*.deb)
[ -f "${debs[0]}" ] || fail "no telvarodb_*.deb made"
deb=${debs[0]}

# The runtime libraries are declared.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libsqlite3-0 libodbc2 libstdc++6; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

root="$scratch/root"
dpkg -x "$deb" "$root"
for f in usr/bin/telvarodb usr/bin/telvarodb-sql usr/bin/telvarodb-dump usr/bin/QNProcessiAttivi \
         usr/share/telvarodb/data/schema/practice.sql usr/share/doc/telvarodb/deployment.md \
         usr/share/doc/telvarodb/settings.md; do
  [ -e "$root/$f" ] || fail "the package lacks $f"
done
ls "$root"/usr/share/telvarodb/data/release/*.csv >/dev/null 2>&1 || fail "the package lacks the release pack"

# The unpacked program finds its data in ../share/telvarodb/data beside its
# own folder, which comes before the build's source tree; the environment
# must not point it elsewhere.
unset TELVARO_DATA_DIR
demo="$scratch/demo"
"$root/usr/bin/telvarodb" --init-demo "$demo" >"$scratch/init.log" 2>&1 ||
  { cat "$scratch/init.log" >&2; fail "--init-demo failed"; }
status=0
"$root/usr/bin/telvarodb" --config "$demo/telvarodb.ini" >"$scratch/run.out" 2>&1 || status=$?
[ "$status" -eq 0 ] || { tail -20 "$demo/telvarodb.log" >&2; fail "the climb ended with status $status"; }
grep -q "Integrazione completata" "$demo/telvarodb.log" || fail "the log lacks Integrazione completata"
grep -q "rungs written with reported errors: none" "$demo/telvarodb.log" ||
  fail "the climb reported errors: $(grep 'rungs written with reported errors' "$demo/telvarodb.log")"
"$root/usr/bin/telvarodb-dump" "$demo/db/Ornavia.db" >"$scratch/dump.txt" || fail "telvarodb-dump failed"
grep -q "NumeroVersioneTelvaro" "$scratch/dump.txt" || fail "the dump lacks table Versione"
if grep -q -F "$demo" "$scratch/dump.txt"; then fail "a row holds the local demo folder"; fi
"$root/usr/bin/QNProcessiAttivi" --help >/dev/null || fail "QNProcessiAttivi --help failed"
echo "package-test: $(basename "$deb") unpacks, and its telvarodb makes and climbs a demo"
