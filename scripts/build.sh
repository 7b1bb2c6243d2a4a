#!/usr/bin/env bash
# build.sh DIR [SANITIZER] [TARGET...]: configures and builds into DIR.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; shift
# Let ccache reuse objects across clones in other folders (CI builds a fresh clone each time).
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
san="${1:-}"; [ $# -gt 0 ] && shift
cmake -S "$root" -B "$root/$dir" -G Ninja -DKS_SANITIZE="$san" >/dev/null
if [ $# -gt 0 ]; then
  cmake --build "$root/$dir" --parallel "$(nproc)" --target "$@"
else
  cmake --build "$root/$dir" --parallel "$(nproc)"
fi
