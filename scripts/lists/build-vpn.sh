#!/usr/bin/env bash
# Writes the VPN service list the filter ships (src/filter/lists/vpn_hosts.txt)
# from its source in lists/bypass: lower case, sorted, duplicates dropped, and
# the names lists/bypass/vpn-decisions.txt drops left out with every name
# under them.
#
#   build-vpn.sh [BENIGN_FOLDER]
#
# With a folder of lists of ordinary sites (one name a line), it also names
# every listed VPN name that is or holds one of theirs and is in no decision
# yet, and fails while there is one.
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
src="$top/lists/bypass/ut1-vpn.txt"
decisions="$top/lists/bypass/vpn-decisions.txt"
out="$top/src/filter/lists/vpn_hosts.txt"

names() { tr -d '\r' < "$1" | tr 'A-Z' 'a-z' | sed -e 's/#.*//' -e 's/[[:space:]]//g' | grep -v '^$' || true; }
decided() { sed -e 's/#.*//' "$decisions" | awk -v what="$1" '$1 == what { print tolower($2) }'; }

# A name goes when it or one of its parent domains is dropped.
under() {  # under LISTFILE: the lines of standard input not under a name of LISTFILE
  awk 'NR == FNR { gone[$0] = 1; next }
       { n = $0; keep = 1
         while (1) { if (n in gone) { keep = 0; break }; i = index(n, "."); if (i == 0) break; n = substr(n, i + 1) }
         if (keep) print }' "$1" -
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
decided drop | LC_ALL=C sort -u > "$work/drop"
names "$src" | LC_ALL=C sort -u > "$work/all"
under "$work/drop" < "$work/all" > "$work/kept"

if [ $# -gt 0 ]; then
  # The benign names and each of their parent domains, against the list.
  cat "$1"/*.txt | tr -d '\r' | tr 'A-Z' 'a-z' | sed -e 's/#.*//' -e 's/[[:space:]]//g' | grep -v '^$' |
    awk '{ n = $0; while (1) { print n "\t" $0; i = index(n, "."); if (i == 0) break; n = substr(n, i + 1) } }' |
    LC_ALL=C sort -u > "$work/benign"
  { decided drop; decided keep; } | LC_ALL=C sort -u > "$work/decided"
  LC_ALL=C join -t $'\t' "$work/kept" "$work/benign" | cut -f1 | LC_ALL=C sort -u |
    LC_ALL=C comm -23 - "$work/decided" > "$work/open"
  if [ -s "$work/open" ]; then
    echo "build-vpn: listed VPN names that are or hold ordinary sites, with no decision in $decisions:" >&2
    cat "$work/open" >&2
    exit 1
  fi
fi

{
  echo "# VPN services: while the adult filter is on, lookups of these names and"
  echo "# TLS, QUIC, plain HTTP and proxy connections to them are blocked as a way"
  echo "# round the filter. One name a line; a name covers every name under it."
  echo "# Derived from the lists of the Universite Toulouse 1 Capitole"
  echo "# (Fabrice Prigent), category vpn, under CC BY-SA 4.0"
  echo "# (https://creativecommons.org/licenses/by-sa/4.0/); see UT1-LICENSE.txt."
  echo "# Changed: names of ordinary services left out (lists/bypass/vpn-decisions.txt)."
  echo "# Made by scripts/lists/build-vpn.sh; do not edit by hand."
  cat "$work/kept"
} > "$out"
cp "$top/lists/UT1-LICENSE.txt" "$top/src/filter/lists/UT1-LICENSE.txt"
echo "build-vpn: $(wc -l < "$work/kept") names in $out ($(($(wc -l < "$work/all") - $(wc -l < "$work/kept"))) left out)"
