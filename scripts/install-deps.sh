#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build and test Quelbrand (run as root, or with sudo).
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev libfmt-dev
  libmd-dev
  libxcb1-dev libxcb-xtest0-dev libxcb-keysyms1-dev
  libcairo2-dev libfreetype-dev libpng-dev fonts-liberation2
  libsndfile1-dev libkissfft-dev
  xvfb x11-utils
  clang-19 libclang-rt-19-dev clang-format-19 clang-tidy-19
  ffmpeg
  espeak-ng fluidsynth fluid-soundfont-gm
  sox
  parallel
  lv2-dev lilv-utils jalv jackd2 ardour pipewire pipewire-bin wireplumber dbus
  locales
)
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${packages[@]}"
# A locale with a decimal comma, for the tests of number texts under a host's locale.
$SUDO localedef -i de_DE -c -f UTF-8 de_DE.UTF-8
