#!/usr/bin/env bash
# Writes the DNS-over-HTTPS server list the filter ships (src/filter/lists/doh_hosts.txt)
# from its source in lists/bypass: lower case, sorted, duplicates dropped.
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
src="$top/lists/bypass/ut1-doh.txt"
out="$top/src/filter/lists/doh_hosts.txt"
{
  echo "# DNS-over-HTTPS servers: while the adult filter is on, TLS and QUIC"
  echo "# connections to these names (and HTTPS to these addresses) are blocked,"
  echo "# so that lookups stay where the filter sees them. One name or IPv4"
  echo "# address a line; a name covers every name under it."
  echo "# Derived from the lists of the Universite Toulouse 1 Capitole"
  echo "# (Fabrice Prigent), category doh, under CC BY-SA 4.0"
  echo "# (https://creativecommons.org/licenses/by-sa/4.0/); see UT1-LICENSE.txt."
  echo "# Made by scripts/lists/build-doh.sh; do not edit by hand."
  tr -d '\r' < "$src" | tr 'A-Z' 'a-z' | sed -e 's/#.*//' -e 's/[[:space:]]//g' | grep -v '^$' | LC_ALL=C sort -u
} > "$out"
cp "$top/lists/UT1-LICENSE.txt" "$top/src/filter/lists/UT1-LICENSE.txt"
echo "build-doh: $(grep -vc '^#' "$out") names in $out"
