#!/usr/bin/env bash
# finish.sh RAWDIR OUTDIR [NAME...]: turns the recordings of record.sh into
# the kept captures of captures.table (all, or the names given):
#   1. keeps only the TCP and UDP streams that carry the capture's names (all
#      of them for a capture whose table line names none);
#   2. rewrites loopback into documentation addresses and fixes checksums;
#   3. checks that no loopback address and no bad checksum is left;
#   4. writes OUTDIR/NAME.pcap or .pcapng and OUTDIR/NAME.txt, the flows as
#      tshark reads them.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
raw=$1 out=$2; shift 2
mkdir -p "$out"
work=$(mktemp -d /tmp/mg-capture-finish.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Client and server addresses of the namespace, and what they become.
address_map="127.0.0.1/32:192.0.2.10/32,127.0.0.2/32:198.51.100.20/32,127.0.0.53/32:192.0.2.53/32"
address_map+=",[::1]/128:[2001:db8::10]/128,[::2]/128:[2001:db8::20]/128"

# rewrite IN OUT IFACE
rewrite() {
  local in=$1 dst=$2 iface=$3
  if [ "$iface" != any ]; then
    tcprewrite --pnat="$address_map" --fixcsum -i "$in" -o "$dst"
    return
  fi
  # tcprewrite edits no address behind a Linux cooked header, so each family
  # goes through its "user" link layer with the cooked header that tcpdump
  # wrote (packet type "to us", ARPHRD_LOOPBACK, six zero address bytes),
  # and the two are merged back in time order.
  local parts=()
  for family in ip:08,00 ipv6:86,dd; do
    local filter=${family%%:*} etype=${family#*:}
    tshark -r "$in" -Y "$filter" -F pcap -w "$work/$filter.pcap" 2>/dev/null
    [ "$(capinfos -c -M "$work/$filter.pcap" | awk '/Number of packets/ {print $NF}')" -gt 0 ] || continue
    tcprewrite --pnat="$address_map" --fixcsum --dlt=user --user-dlt=113 \
      --user-dlink="00,00,03,04,00,06,00,00,00,00,00,00,00,00,$etype" \
      -i "$work/$filter.pcap" -o "$work/$filter.rw.pcap"
    parts+=("$work/$filter.rw.pcap")
  done
  mergecap -F pcap -w "$dst" "${parts[@]}"
}

# check FILE: no loopback address left, every checksum right.
check() {
  local bad
  bad=$(tshark -r "$1" -o ip.check_checksum:TRUE -o tcp.check_checksum:TRUE -o udp.check_checksum:TRUE \
    -Y 'ip.addr == 127.0.0.0/8 || ipv6.addr == ::1 || ipv6.addr == ::2 || ip.checksum.status == "Bad" || tcp.checksum.status == "Bad" || udp.checksum.status == "Bad"' \
    2>/dev/null | wc -l)
  [ "$bad" -eq 0 ] || { echo "finish: $1: $bad packets with loopback addresses or bad checksums" >&2; exit 1; }
}

while IFS='|' read -r name format iface filter names _ about; do
  case "$name" in ''|'#'*) continue ;; esac
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qx "$name"; then continue; fi
  if [ "$names" = - ]; then
    keep="tcp or udp"  # flows that carry no name: all of them
    names=""
  else
    # shellcheck disable=SC2086  # names is a list
    keep=$(python3 "$here/flows.py" keep "$raw/$name.raw.pcap" $names) \
      || { echo "finish: $name: no flow carries $names" >&2; exit 1; }
  fi
  tshark -r "$raw/$name.raw.pcap" -Y "$keep" -F pcap -w "$work/$name.trim.pcap" 2>/dev/null
  rewrite "$work/$name.trim.pcap" "$work/$name.pcap" "$iface"
  check "$work/$name.pcap"
  file="$out/$name.$format"
  rm -f "$out/$name.pcap" "$out/$name.pcapng"
  if [ "$format" = pcapng ]; then
    editcap -F pcapng "$work/$name.pcap" "$file"
  else
    cp "$work/$name.pcap" "$file"
  fi

  flows=$(python3 "$here/flows.py" describe "$file")
  missing=()
  for n in $names; do grep -qF -- " $n" <<<"$flows" || missing+=("$n"); done
  case "$name" in
    chromium-*) client=$(grep -m1 '^Chromium' "$raw/versions.txt") ;;
    firefox-*) client=$(grep -m1 'Firefox' "$raw/versions.txt") ;;
    curl-*) client=$(grep -m1 '^curl' "$raw/versions.txt" | cut -d' ' -f1-3) ;;
    dig-*) client=$(grep -m1 '^DiG' "$raw/versions.txt") ;;
    openvpn-*) client=$(grep -m1 '^OpenVPN' "$raw/versions.txt" | cut -d' ' -f1-3) ;;
    wireguard*) client=$(grep -m1 '^wireguard-go' "$raw/versions.txt") ;;
  esac
  {
    echo "$name.$format: $about."
    echo
    echo "Client: $client"
    echo "File: $format, link type $(capinfos -E -M "$file" | sed -n 's/^File encapsulation: *//p'), $(capinfos -c -M "$file" | awk '/Number of packets/ {print $NF}') packets, $(stat -c %s "$file") bytes"
    echo "Recorded: in a network namespace of its own (scripts/captures), loopback only, MTU 1500"
    echo "Addresses: client 192.0.2.10 and 2001:db8::10, server 198.51.100.20 and 2001:db8::20,"
    echo "  DNS server 192.0.2.53 (rewritten from 127.0.0.1, ::1, 127.0.0.2, ::2 and 127.0.0.53)."
    if grep -q "DNS, question" <<<"$flows"; then
      echo "  DNS answers still hold the responder's 127.0.0.2 and ::2: only headers were rewritten."
    fi
    if [ -n "$names" ]; then
      echo "Names the kept flows were chosen by: $names"
    else
      echo "Every flow of the recording is kept."
    fi
    if [ ${#missing[@]} -gt 0 ]; then
      echo "Of these, the client never sent: ${missing[*]}"
    fi
    echo
    decrypted=""
    grep -q "QUIC, server name" <<<"$flows" && decrypted=" (it decrypts the QUIC Initials)"
    echo "Flows, as $(tshark -v | head -1 | cut -d' ' -f1-3) reads them$decrypted:"
    echo "$flows"
  } >"$out/$name.txt"
  echo "finish: $file ($(stat -c %s "$file") bytes)"
done <"$here/captures.table"
