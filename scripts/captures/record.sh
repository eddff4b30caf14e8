#!/usr/bin/env bash
# record.sh OUTDIR [NAME...]: records the captures of captures.table (all, or
# the names given) into OUTDIR/NAME.raw.pcap, each with its own tcpdump, and
# the clients' versions into OUTDIR/versions.txt. Runs inside netns.sh only.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
[ "${MG_CAPTURE_NETNS:-}" = 1 ] || { echo "record.sh: run through netns.sh" >&2; exit 1; }
out=$1; shift
mkdir -p "$out"
. "$here/clients.sh"

client_versions >"$out/versions.txt"

while IFS='|' read -r name _ iface filter _ commands _; do
  case "$name" in ''|'#'*) continue ;; esac
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qx "$name"; then continue; fi
  raw="$out/$name.raw.pcap"
  link=()
  # The first cooked link type is the one most readers know.
  [ "$iface" = any ] && link=(-y LINUX_SLL)
  tcpdump -i "$iface" "${link[@]}" -s 0 -U -n -w "$raw" "$filter" 2>"$out/$name.tcpdump.log" &
  tcpdump_pid=$!
  for _ in $(seq 50); do
    grep -qs "listening on" "$out/$name.tcpdump.log" && break
    sleep 0.1
  done
  echo "record: $name"
  eval "$commands" </dev/null
  sleep 1
  kill -INT "$tcpdump_pid"
  wait "$tcpdump_pid" || true
done <"$here/captures.table"

# What the responder was asked, for reading against the captures.
cp "$MG_CAPTURE_RUN/dns.log" "$out/dns-questions.log"
