#!/usr/bin/env bash
# Installs every Debian package that building, testing and the tools of Tavri need.
# Everything is built as 32-bit x86, so most libraries come from the i386 architecture.
# Quiet and quick when everything is already there.
set -euo pipefail

PACKAGES=(
  g++-multilib cmake ninja-build pkg-config clang lld libclang-rt-14-dev gdb valgrind libc6-dbg:i386
  zlib1g-dev:i386 libbz2-dev:i386 libpng-dev:i386 libjpeg-dev:i386
  libwxgtk3.2-dev:i386 libgl-dev:i386 libegl-dev:i386 libopengl-dev:i386 libosmesa6-dev:i386 libx11-dev:i386
  libsparsehash-dev googletest libgtest-dev libgmock-dev libbenchmark-dev:i386
  binutils-mipsel-linux-gnu cpp-mipsel-linux-gnu binutils
  xvfb xauth x11-apps x11-utils imagemagick clang-format
  genisoimage xorriso ffmpeg bzip2 python3 gettext locales
  libavformat-dev:i386 libavcodec-dev:i386 libavutil-dev:i386 libswscale-dev:i386
  libxss-dev:i386 libxext-dev:i386 libxtst-dev:i386 libxi-dev:i386 libevdev-dev:i386 libsdl2-dev:i386
)
# Installed without their recommendations: qemu-user's qemu-mipsel is the peer of the recompiler benchmark
# (tests/bench/recompiler/speed-table.py).
LEAN_PACKAGES=(qemu-user)

missing=()
have_i386=0
if dpkg --print-foreign-architectures 2>/dev/null | grep -qx i386; then have_i386=1; fi
if [ "$have_i386" = 1 ]; then
  # dpkg-query prints one status line per known package; anything not "installed" is missing.
  while read -r name status; do
    [ "$status" = "installed" ] || missing+=("$name")
  done < <(for p in "${PACKAGES[@]}" "${LEAN_PACKAGES[@]}"; do
             # A package installed for both architectures prints one status for each.
             s=$(dpkg-query -W -f='${db:Status-Status}\n' "$p" 2>/dev/null | sort -u | tr -d '\n' || true)
             echo "$p ${s:-absent}"
           done)
else
  missing=("${PACKAGES[@]}" "${LEAN_PACKAGES[@]}")
fi

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "setup.sh: these packages are missing: ${missing[*]}" >&2
  echo "setup.sh: run it as root: sudo scripts/setup.sh" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
echo "setup.sh: installing ${#missing[@]} package(s): ${missing[*]}"
if [ "$have_i386" = 0 ]; then
  dpkg --add-architecture i386
fi
apt-get update -qq
lean=()
full=()
for p in "${missing[@]}"; do
  if [[ " ${LEAN_PACKAGES[*]} " == *" $p "* ]]; then lean+=("$p"); else full+=("$p"); fi
done
[ ${#full[@]} -eq 0 ] || apt-get install -y -qq "${full[@]}" >/dev/null
[ ${#lean[@]} -eq 0 ] || apt-get install -y -qq --no-install-recommends "${lean[@]}" >/dev/null
echo "setup.sh: done"
