#!/usr/bin/env bash
# The main job: installs what is missing, builds what the job runs (the plain plug-in library and the
# tools the README names, no test program), and runs the demonstration.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh" build "" kestrune ksexample ksexport kshost ksdesign
exec "$root/scripts/main-job.sh" "$root/build"
