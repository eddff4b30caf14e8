#!/usr/bin/env bash
# make.sh [NAME...]: records the captures of captures.table afresh (all, or
# the names given) and writes them with their descriptions into
# tests/captures/. Runs as root; installs the Debian packages it needs.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "make.sh: run as root (it makes a network namespace)" >&2; exit 1; }

packages=(chromium firefox-esr curl dnsutils tcpdump tshark tcpreplay iproute2 openssl util-linux python3
          openvpn wireguard-tools wireguard-go)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "make.sh: installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

raw="$root/build/captures-raw"
mkdir -p "$raw"
"$here/netns.sh" "$here/record.sh" "$raw" "$@"
"$here/finish.sh" "$raw" "$root/tests/captures" "$@"
