#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine, and makes
# the project's own Wine prefix once. Safe to run again: it only does what
# is missing. With --native it installs only what the native build (the
# tools, their tests, the fuzz targets) needs: no Wine, no prefix.
set -euo pipefail

native_only=false
if [ "${1:-}" = --native ]; then
  native_only=true
  shift
fi
build_dir=${1:-build}
prefix="$(cd "$(dirname "$build_dir")" && pwd)/$(basename "$build_dir")/wineprefix"

# The native build: host compilers, GoogleTest's sources, libpcap, libcrypto
# and header-only Asio; the resolver's tests and bench: unbound as their
# upstream and policy server, dig, dnsmasq (the binary alone) and dnsperf.
native_packages=(
  cmake make g++ googletest clang libclang-rt-dev libpcap-dev libssl-dev libasio-dev
  python3 unbound bind9-dnsutils dnsmasq-base dnsperf
)
packages=(
  "${native_packages[@]}"
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  wine wine64 xvfb x11-apps x11-utils xauth xdotool imagemagick
  fonts-wqy-zenhei locales
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix
  binutils-mingw-w64-i686 mingw-w64-i686-dev wine32:i386
  # Wine's bcrypt does AES and AES-GCM through GnuTLS, which wine32 only recommends.
  libgnutls30:i386
  nsis fp-utils p7zip-full
)
if $native_only; then
  packages=("${native_packages[@]}")
fi

# 32-bit Windows programs (the x86 filter library and its tests) need wine32.
if ! $native_only && ! dpkg --print-foreign-architectures | grep -qx i386; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd dpkg --add-architecture i386
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  echo "setup: installing ${missing[*]}"
  $sudo_cmd apt-get update -qq
  # unbound's package would start a system-wide resolver: the tests run
  # their own, so no service starts during the install.
  guard=""
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    guard=/usr/sbin/policy-rc.d
    trap '$sudo_cmd rm -f "$guard"' EXIT
    printf '#!/bin/sh\nexit 101\n' | $sudo_cmd tee "$guard" >/dev/null
    $sudo_cmd chmod 755 "$guard"
  fi
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  if [ -n "$guard" ]; then
    $sudo_cmd rm -f "$guard"
    trap - EXIT
  fi
fi

$native_only && exit 0

# Wine needs a zh_CN.UTF-8 libc locale for code page 936 and Chinese file
# names, and en_US.UTF-8 for the second run of the tests under a Western
# code page (1252), where the program must read the same.
for loc in zh_CN en_US; do
  if ! locale -a 2>/dev/null | grep -qi "^$loc\.utf-\?8\$"; then
    sudo_cmd=""
    [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
    $sudo_cmd sed -i "s/^# *$loc.UTF-8 UTF-8/$loc.UTF-8 UTF-8/" /etc/locale.gen
    grep -q "^$loc.UTF-8 UTF-8" /etc/locale.gen || echo "$loc.UTF-8 UTF-8" | $sudo_cmd tee -a /etc/locale.gen >/dev/null
    $sudo_cmd locale-gen >/dev/null
  fi
done

if [ ! -f "$prefix/.mossgrave-ready" ]; then
  echo "setup: creating Wine prefix $prefix"
  rm -rf "$prefix"
  mkdir -p "$prefix"
  export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
  wineboot -i >/dev/null 2>&1 || true
  # Unmanaged windows: without a window manager Wine otherwise waits on every show and hide.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  wineserver -w
  touch "$prefix/.mossgrave-ready"
fi
