#!/usr/bin/env bash
# Brings up the demo environment: the network namespace with the test hosts, host names in
# /etc/hosts, generated media and certificates, and the three servers. Safe to run again: what
# already runs is kept. `up.sh --restart` restarts the servers (after a code change).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

restart=0
[[ ${1:-} == --restart ]] && restart=1
[[ $EUID -eq 0 ]] || { echo "up.sh must run as root (network namespace, /etc/hosts)" >&2; exit 1; }
mkdir -p "$CACHE"

node "$DEMO_DIR/gen-media.mjs" | grep -v '^  ' || true

# Demo certificate authority and the vendor host's certificate.
TLS="$CACHE/tls"
mkdir -p "$TLS"
if [[ ! -s $TLS/ca.crt || ! -s $TLS/ca.key ]]; then
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 -keyout "$TLS/ca.key" -out "$TLS/ca.crt" \
    -subj "/CN=Orvenza Demo CA" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  rm -f "$TLS/server.crt"
fi
san="DNS:api.demo.test,DNS:demo.test,DNS:www.demo.test,DNS:$WEB_HOST,IP:$VENDOR_ADDR"
if [[ ! -s $TLS/server.crt ]] || ! openssl x509 -in "$TLS/server.crt" -noout -ext subjectAltName 2>/dev/null | grep -q "DNS:$WEB_HOST\b"; then
  openssl req -newkey rsa:2048 -nodes -sha256 -keyout "$TLS/server.key" -out "$TLS/server.csr" -subj "/CN=api.demo.test" 2>/dev/null
  openssl x509 -req -sha256 -days 825 -in "$TLS/server.csr" -CA "$TLS/ca.crt" -CAkey "$TLS/ca.key" -CAcreateserial \
    -out "$TLS/server.crt" -extfile <(printf 'subjectAltName=%s\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' "$san") 2>/dev/null
  restart=1
fi
# The key that signs the demo's desktop releases (.cache/update/; OVZ_UPDATE_PUBKEY trusts it).
OVZ_DEMO_CACHE=$CACHE node "$DEMO_DIR/release-key.mjs"

# System roots plus the demo CA, for clients whose trust setting replaces the system store.
cat /etc/ssl/certs/ca-certificates.crt "$TLS/ca.crt" >"$TLS/ca-bundle.crt" 2>/dev/null || cp "$TLS/ca.crt" "$TLS/ca-bundle.crt"

# Namespace and veth pair. No default route inside: nothing there can reach past this machine.
ip netns list | grep -qw "^$NS" || ip netns add "$NS"
# A root end whose peer is not in the current namespace belongs to an earlier one: replace it.
if ip link show "$VETH_ROOT" >/dev/null 2>&1 && ! ip -n "$NS" link show "$VETH_NS" >/dev/null 2>&1; then
  ip link del "$VETH_ROOT"
fi
if ! ip link show "$VETH_ROOT" >/dev/null 2>&1; then
  ip link add "$VETH_ROOT" type veth peer name "$VETH_NS" netns "$NS"
fi
ip addr replace "$ROOT_ADDR/27" dev "$VETH_ROOT"
ip link set "$VETH_ROOT" up
for addr in $VENDOR_ADDR $PANEL_ADDR $LISTS_ADDR; do
  ip -n "$NS" addr replace "$addr/27" dev "$VETH_NS"
done
ip -n "$NS" link set "$VETH_NS" up
ip -n "$NS" link set lo up

vendor_names="api.demo.test demo.test www.demo.test"
[[ " $vendor_names " == *" $WEB_HOST "* ]] || vendor_names+=" $WEB_HOST"
write_hosts "$(printf '%s %s\n%s panel.demo.test\n%s lists.demo.test' "$VENDOR_ADDR" "$vendor_names" "$PANEL_ADDR" "$LISTS_ADDR")"

for role in "${ROLES[@]}"; do
  # A server that runs but does not answer (its namespace was replaced, say) is started anew.
  if ((!restart)) && role_pid "$role" >/dev/null && curl -fsS -o /dev/null -m 2 "$(role_probe "$role")" 2>/dev/null; then
    continue
  fi
  stop_role "$role"
  log="$CACHE/$role.log"
  if [[ -f $log ]] && (($(stat -c %s "$log") > 20000000)); then mv -f "$log" "$log.old"; fi
  OVZ_VENDOR_WEB_HOST=$WEB_HOST OVZ_DEMO_CACHE=$CACHE \
    setsid ip netns exec "$NS" node "$DEMO_DIR/serve.mjs" "$role" "$(role_addr "$role")" \
    >>"$CACHE/$role.log" 2>&1 </dev/null &
  echo $! >"$CACHE/$role.pid"
done

for role in "${ROLES[@]}"; do
  ready=0
  for _ in $(seq 100); do
    if curl -fsS -o /dev/null -m 2 "$(role_probe "$role")" 2>/dev/null; then ready=1; break; fi
    role_pid "$role" >/dev/null || break
    sleep 0.1
  done
  if ((!ready)); then
    echo "demo: $role did not come up; last log lines:" >&2
    tail -n 20 "$CACHE/$role.log" >&2
    exit 1
  fi
done

cat <<INFO
demo environment is up (namespace $NS, logs and pids in $CACHE)
  vendor service  http://api.demo.test/  https://api.demo.test/  ($VENDOR_ADDR; website at /, demo list host $WEB_HOST)
  xtream panel    http://panel.demo.test/player_api.php?username=demo&password=demo  ($PANEL_ADDR, also :8080)
  m3u lists       http://lists.demo.test/lists/demo.m3u  ($LISTS_ADDR; big: /lists/big.m3u?n=100000)
  demo CA         $TLS/ca.crt  (system roots + demo CA: $TLS/ca-bundle.crt)
  player env      OVZ_SERVICE_BASE_URL=http://api.demo.test/ OVZ_VENDOR_WEB_HOST=$WEB_HOST
  releases        https://$WEB_HOST/desktop/latest.json  (OVZ_UPDATE_PUBKEY=\$(cat $CACHE/update/pubkey.b64); packages in $CACHE/releases)
INFO
