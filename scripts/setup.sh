#!/usr/bin/env bash
# Installs from Debian's packages whatever the build, the program and the tests need and is
# missing. Quiet and quick when everything is in place.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libqt6dbus6
    libcurl4-openssl-dev libsqlcipher-dev libsystemd-dev
    libgtest-dev libbenchmark-dev libcpp-httplib-dev
    ffmpeg dbus-daemon python3-dbusmock python3-dbus
    clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
