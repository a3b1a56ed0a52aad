#!/usr/bin/env bash
# Installs, from Debian's packages only, what building and testing the project needs.
# Idempotent: packages already present are left alone, and apt is not touched at all
# when nothing is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  libsqlite3-dev sqlite3 nlohmann-json3-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  mdbtools mdbtools-dev
  unixodbc unixodbc-dev tdsodbc libsqliteodbc
  libfltk1.3-dev xvfb xdotool x11-apps imagemagick
  locales
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# ODBC drivers are registered with unixODBC: SQLite3 so that the data-access
# conformance tests run through the real driver manager, FreeTDS for SQL Server
# (Debian's tdsodbc usually registers it itself; this covers the case where it
# did not). A driver already registered under its name is left as it is.
register_odbc_driver() {  # name, library file name, description
  local name=$1 file=$2 description=$3 lib tmp
  odbcinst -q -d -n "$name" >/dev/null 2>&1 && return 0
  for lib in /usr/lib/x86_64-linux-gnu/odbc/"$file" /usr/lib/*/odbc/"$file"; do
    [ -f "$lib" ] || continue
    tmp=$(mktemp)
    printf '[%s]\nDescription=%s\nDriver=%s\n' "$name" "$description" "$lib" >"$tmp"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO odbcinst -i -d -f "$tmp" >/dev/null
    rm -f "$tmp"
    echo "setup: registered ODBC driver $name ($lib)"
    return 0
  done
  echo "setup: ODBC driver library $file not found; $name not registered" >&2
}
if command -v odbcinst >/dev/null 2>&1; then
  register_odbc_driver SQLite3 libsqlite3odbc.so "SQLite3 ODBC Driver"
  register_odbc_driver FreeTDS libtdsodbc.so "FreeTDS driver for SQL Server"
fi
# An Italian locale (decimal comma) for the tests that write version numbers
# under a comma-decimal locale.
if command -v localedef >/dev/null 2>&1 && ! locale -a 2>/dev/null | grep -qix 'it_IT\.utf-\?8'; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO localedef -i it_IT -f UTF-8 it_IT.UTF-8
fi
echo "setup: ok"
