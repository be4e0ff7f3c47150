#!/usr/bin/env bash
# Builds VOLTARI and starts the desktop program on a table: scripts/run.sh [TABLE...]
# Without an argument it opens the bundled sample tables. Without a display it says how to
# run it under a virtual one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" release voltari voltari-cli >/dev/null
app="$root/build/release/app/voltari"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<MSG
voltari: no display to show a window on.
Run it under a virtual display, for example:
  xvfb-run -a -s "-screen 0 1280x800x24" $0 ${*:-}
or look at the tables with the command line:
  $root/build/release/cli/voltari-cli dump ${1:-$root/samples/customers.dbf}
MSG
  exit 3
fi
if [ $# -gt 0 ]; then
  exec "$app" "$1"
fi
# The samples open as the tables of a last run would: a copy of the settings is not needed,
# the program takes one table from its command line and the others through the shell switch.
exec "$app" /e "$root/samples/customers.dbf" "$root/samples/products.dbf" "$root/samples/clients_ru.dbf"
