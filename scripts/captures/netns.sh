#!/usr/bin/env bash
# netns.sh COMMAND...: runs COMMAND as root in a new network namespace whose
# only interface is loopback, with the capture servers up:
#   DNS     127.0.0.53:53 udp+tcp   dns_responder.py (A -> 127.0.0.2, AAAA -> ::2)
#   TLS     127.0.0.2:443, [::2]:443  tls_server.py, a self-signed certificate
#                                     made here by openssl
#   QUIC    127.0.0.2:443, [::2]:443  udp_sink.py (takes datagrams, never answers)
#   HTTP    port 80 on every address  python3 -m http.server, HTTP/1.1 keep-alive
#   proxy   127.0.0.2 and [::2], 1080 SOCKS4/4a/5, 3128 HTTP CONNECT
#                                     proxy_server.py, every tunnel to the TLS server
#   VPN     127.0.0.2 and [::2], 1194 udp+tcp, 51820 udp
#                                     vpn_sink.py (takes packets, never answers)
# Nothing can leave the namespace: it has no interface but loopback.
# /etc/resolv.conf is replaced (in this mount namespace only) by one naming
# 127.0.0.53, so programs' own lookups reach the responder.
#
# Loopback is given an Ethernet-sized MTU and no segmentation offload, so TCP
# data comes out in segments of 1,448 bytes (1,428 over IPv6) as on a real
# link, and connections to ::2 take ::1 as their source address.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)

if [ "${MG_CAPTURE_NETNS:-}" != 1 ]; then
  [ "$(id -u)" -eq 0 ] || { echo "netns.sh: run as root" >&2; exit 1; }
  exec unshare --net --mount --fork env MG_CAPTURE_NETNS=1 bash "$0" "$@"
fi

run=$(mktemp -d /tmp/mg-capture-ns.XXXXXX)
export MG_CAPTURE_RUN=$run
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  umount /etc/resolv.conf 2>/dev/null || true
  rm -rf "$run"
}
trap cleanup EXIT

ip link set lo mtu 1500
ip link set lo gso_max_size 1500
ip link set lo up
sysctl -qw net.ipv4.tcp_min_tso_segs=1
ip -6 addr add ::2/128 dev lo nodad
ip -6 route del local ::2 table local
ip -6 route add local ::2 dev lo table local src ::1
# Look like a host with both families: glibc's AI_ADDRCONFIG asks for A only
# when an IPv4 address other than loopback exists, and Chromium asks for AAAA
# only when a global IPv6 address has a route. Whatever goes to these
# routes loops back into this namespace and ends there.
ip addr add 192.0.2.10/32 dev lo
ip -6 route add 2000::/3 dev lo
[ "$(ip -o link | wc -l)" -eq 1 ] || { echo "netns.sh: more than loopback here" >&2; exit 1; }

echo "nameserver 127.0.0.53" >"$run/resolv.conf"
mount --bind "$run/resolv.conf" /etc/resolv.conf

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 \
  -subj "/CN=mossgrave capture server" -keyout "$run/key.pem" -out "$run/cert.pem" 2>/dev/null
mkdir -p "$run/www"
echo "<!doctype html><title>capture</title><p>capture page" >"$run/www/index.html"

start() {  # start LOG COMMAND...: a server in the background
  local log=$1; shift
  "$@" >"$run/$log.log" 2>&1 </dev/null &
  pids+=($!)
}
start dns python3 "$here/dns_responder.py" 127.0.0.53
start udp python3 "$here/udp_sink.py" 127.0.0.2 ::2
start tls python3 "$here/tls_server.py" "$run/cert.pem" "$run/key.pem" 127.0.0.2 ::2
start http python3 -m http.server 80 --bind :: --protocol HTTP/1.1 --directory "$run/www"
start proxy python3 "$here/proxy_server.py" 127.0.0.2 127.0.0.2 ::2
start vpn python3 "$here/vpn_sink.py"

listening() { ss -Hln "$@" | grep -c . || true; }
for _ in $(seq 50); do
  # TCP: 53, two each of 443, 1080, 3128 and 1194, 80; UDP: 53, two each of 443, 1194 and 51820.
  if [ "$(listening -t)" -ge 10 ] && [ "$(listening -u)" -ge 7 ]; then break; fi
  sleep 0.1
done
ss -Hlntu >"$run/listening.txt"

status=0
"$@" || status=$?
exit "$status"
