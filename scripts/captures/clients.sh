# shellcheck shell=bash
# Sourced by record.sh: the clients as the captures run them, inside the
# namespace of netns.sh. Each browser gets a new empty profile.

chromium_flags=(
  --headless --no-sandbox --disable-gpu --no-first-run --no-default-browser-check
  --disable-background-networking --disable-component-update --disable-sync
  --disable-default-apps --disable-extensions
  # The servers' certificate is self-signed: let the page load, so each
  # visit is one ordinary connection rather than a run of failed ones.
  --ignore-certificate-errors
)

# chromium_visit URL [FLAG...]: one headless page load, then exit.
chromium_visit() {
  local url=$1; shift
  local profile
  profile=$(mktemp -d "$MG_CAPTURE_RUN/chromium.XXXXXX")
  timeout 30 chromium "${chromium_flags[@]}" --user-data-dir="$profile" "$@" \
    --dump-dom "$url" >/dev/null 2>>"$MG_CAPTURE_RUN/chromium.log" || true
}

# chromium_tls ADDRESS NAME...: TLS over TCP to each name, mapped to ADDRESS
# by Chromium's own resolver rules (so no DNS).
chromium_tls() {
  local addr=$1; shift
  for name in "$@"; do
    chromium_visit "https://$name/" --disable-quic --host-resolver-rules="MAP $name $addr"
  done
}

# chromium_quic ADDRESS NAME...: HTTP/3 forced on for each name. Nothing
# answers, so each visit is Initial datagrams and their retransmissions
# until Chromium gives up.
chromium_quic() {
  local addr=$1; shift
  for name in "$@"; do
    chromium_visit "https://$name/" --enable-quic --origin-to-force-quic-on="$name:443" \
      --host-resolver-rules="MAP $name $addr"
  done
}

# chromium_dns NAME...: visits through the system's resolver (the responder).
chromium_dns() {
  for name in "$@"; do
    chromium_visit "https://$name/" --disable-quic
  done
}

# firefox_visit SECONDS URL: Firefox ESR headless on URL for SECONDS, then
# stopped (it does not exit by itself). Its updates, telemetry, captive
# portal check and safe browsing are switched off to keep the capture small;
# the DoH rollout is switched on, so that its heuristics (the canary lookup
# among them) may run.
firefox_visit() {
  local seconds=$1 url=$2 profile
  profile=$(mktemp -d "$MG_CAPTURE_RUN/firefox.XXXXXX")
  cat >"$profile/user.js" <<'EOF'
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.aboutwelcome.enabled", false);
user_pref("app.update.auto", false);
user_pref("app.update.disabledForTesting", true);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("datareporting.healthreport.uploadEnabled", false);
user_pref("toolkit.telemetry.enabled", false);
user_pref("network.captive-portal-service.enabled", false);
user_pref("network.connectivity-service.enabled", false);
user_pref("browser.region.update.enabled", false);
user_pref("browser.region.network.url", "");
user_pref("geo.provider.network.url", "");
user_pref("browser.safebrowsing.malware.enabled", false);
user_pref("browser.safebrowsing.phishing.enabled", false);
user_pref("browser.safebrowsing.downloads.enabled", false);
user_pref("extensions.update.enabled", false);
user_pref("extensions.systemAddon.update.enabled", false);
user_pref("media.gmp-manager.updateEnabled", false);
user_pref("doh-rollout.enabled", true);
EOF
  HOME=$profile timeout "$seconds" firefox-esr --headless --no-remote --profile "$profile" "$url" \
    >>"$MG_CAPTURE_RUN/firefox.log" 2>&1 || true
}

# curl_https ADDRESS NAME...: one HTTPS request to each name at ADDRESS.
curl_https() {
  local addr=$1; shift
  for name in "$@"; do
    curl -sk --max-time 10 --resolve "$name:443:$addr" "https://$name/" -o /dev/null || true
  done
}

# curl_http ADDRESS NAME PATH...: plain HTTP requests for the paths on one
# kept connection.
curl_http() {
  local addr=$1 name=$2; shift 2
  local args=()
  for path in "$@"; do args+=("http://$name$path" -o /dev/null); done
  curl -s --max-time 10 --resolve "$name:80:$addr" "${args[@]}" || true
}

# curl_proxy KIND PROXY NAME...: one HTTPS request to each name through the
# proxy of proxy_server.py at PROXY (an address): KIND socks5 (the name in
# the SOCKS5 request), socks4a, or connect (an HTTP proxy, CONNECT).
curl_proxy() {
  local kind=$1 proxy=$2; shift 2
  local how
  case "$kind" in
    socks5) how=(--socks5-hostname "$proxy:1080") ;;
    socks4a) how=(--socks4a "$proxy:1080") ;;
    connect) how=(--proxy "http://$proxy:3128") ;;
  esac
  for name in "$@"; do
    curl -sk --max-time 10 "${how[@]}" "https://$name/" -o /dev/null || true
  done
}

# openvpn_hello PROTO ADDRESS [OPTION...]: an OpenVPN client towards ADDRESS
# port 1194 for three seconds (it sends its first packet and, with no
# answer, sends it again); PROTO udp, udp6, tcp-client or tcp6-client. Its
# keys are made on first use: a self-signed certificate, a tls-auth and
# tls-crypt key (ta.key), a tls-crypt-v2 client key (v2c.key).
openvpn_hello() {
  local proto=$1 addr=$2; shift 2
  local keys="$MG_CAPTURE_RUN/vpn"
  if [ ! -d "$keys" ]; then
    mkdir -p "$keys"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 \
      -subj "/CN=mossgrave capture client" -keyout "$keys/client.key" -out "$keys/client.crt" 2>/dev/null
    openvpn --genkey secret "$keys/ta.key" >/dev/null
    openvpn --genkey tls-crypt-v2-server "$keys/v2s.key" >/dev/null
    openvpn --tls-crypt-v2 "$keys/v2s.key" --genkey tls-crypt-v2-client "$keys/v2c.key" >/dev/null
  fi
  (cd "$keys" && timeout 3 openvpn --client --dev null --proto "$proto" --remote "$addr" 1194 --nobind \
    --ca client.crt --cert client.crt --key client.key --verb 0 "$@" >>"$MG_CAPTURE_RUN/openvpn.log" 2>&1) || true
}

# wireguard_hello ADDRESS: a WireGuard peer (wireguard-go, its interface
# given no address) whose persistent keepalive makes it send a handshake
# initiation to ADDRESS port 51820; stopped after two seconds.
wireguard_hello() {
  local endpoint=$1 dir="$MG_CAPTURE_RUN/wg"
  mkdir -p "$dir"
  (umask 077 && wg genkey >"$dir/client.key" && wg genkey | wg pubkey >"$dir/server.pub")
  WG_PROCESS_FOREGROUND=1 timeout 3 wireguard-go mgwg0 >>"$MG_CAPTURE_RUN/wireguard.log" 2>&1 &
  local pid=$!
  for _ in $(seq 20); do ip link show mgwg0 >/dev/null 2>&1 && break; sleep 0.1; done
  wg set mgwg0 private-key "$dir/client.key" peer "$(cat "$dir/server.pub")" endpoint "$endpoint:51820" \
    allowed-ips 192.0.2.200/32 persistent-keepalive 1
  ip link set mgwg0 up
  sleep 2
  wait "$pid" || true
}

# dig_ask [OPTION...] NAME TYPE: one question to the responder.
dig_ask() {
  dig @127.0.0.53 +tries=1 +time=3 "$@" >/dev/null || true
}

client_versions() {
  chromium --version 2>/dev/null | head -1
  openvpn --version 2>/dev/null | head -1
  echo "wireguard-go $(wireguard-go --version 2>/dev/null | head -1)"
  firefox-esr --version 2>/dev/null | head -1
  curl --version | head -1
  dig -v 2>&1 | head -1
}
