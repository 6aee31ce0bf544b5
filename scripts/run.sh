#!/usr/bin/env bash
# The main job: installs what is missing, builds Korvel and lists the effects
# installed in the host tool's Wine prefix.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
exec bash "$root/tools/korvel.sh" list "$@"
