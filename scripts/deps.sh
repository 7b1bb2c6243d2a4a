#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing; packages named as
# arguments are installed as well (scripts/fuzz.sh adds the compiler it needs).
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config ccache libgtest-dev libgmock-dev libbenchmark-dev
          libpng-dev zlib1g-dev libcairo2-dev libfontconfig-dev libx11-dev fonts-dejavu-core locales-all
          xvfb libxtst-dev lld
          timgm6mb-soundfont dpf-plugins-vst dragonfly-reverb-vst "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
