#!/usr/bin/env bash
# The main job: installs what is missing, builds, and runs the demonstration.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh" build
if [ -x "$root/scripts/main-job.sh" ]; then
  exec "$root/scripts/main-job.sh" "$root/build"
fi
exec "$root/build/tools/engine_demo"
