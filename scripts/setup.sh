#!/usr/bin/env bash
# Installs, from Debian's packages only, what building and testing the project needs.
# Idempotent: packages already present are left alone, and apt is not touched at all
# when nothing is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  libsqlite3-dev sqlite3
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  mdbtools mdbtools-dev
  unixodbc unixodbc-dev tdsodbc libsqliteodbc
  libfltk1.3-dev xvfb xdotool x11-apps imagemagick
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

# The SQLite ODBC driver is registered with unixODBC so that the data-access
# conformance tests can run through the real driver manager.
if command -v odbcinst >/dev/null 2>&1; then
  for lib in /usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so /usr/lib/*/odbc/libsqlite3odbc.so; do
    if [ -f "$lib" ]; then
      if ! odbcinst -q -d -n SQLite3 >/dev/null 2>&1; then
        tmp=$(mktemp)
        printf '[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=%s\nSetup=%s\n' "$lib" "$lib" >"$tmp"
        odbcinst -i -d -f "$tmp" >/dev/null
        rm -f "$tmp"
      fi
      break
    fi
  done
fi
echo "setup: ok"
