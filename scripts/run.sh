#!/usr/bin/env bash
# Builds VOLTARI and shows a table: scripts/run.sh [TABLE]
# Without an argument it opens the bundled sample table.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" release voltari-cli >/dev/null
table=${1:-$root/samples/customers.dbf}
cli="$root/build/release/cli/voltari-cli"
"$cli" info "$table"
"$cli" dump "$table"
