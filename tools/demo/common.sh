# Shared names for up.sh and down.sh.
DEMO_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
CACHE=${OVZ_DEMO_CACHE:-$DEMO_DIR/.cache}
NS=ovzdemo
VETH_ROOT=ovzdemo0
VETH_NS=ovzdemo1
# A /27 (203.0.113.0–31) and no wider: other parts of TEST-NET-3 may be in use on this machine.
ROOT_ADDR=203.0.113.1
VENDOR_ADDR=203.0.113.10
PANEL_ADDR=203.0.113.20
LISTS_ADDR=203.0.113.30
WEB_HOST=${OVZ_VENDOR_WEB_HOST:-demo.test}
ROLES=(vendor panel lists)
HOSTS_BEGIN='# >>> ovzdemo (tools/demo/up.sh) >>>'
HOSTS_END='# <<< ovzdemo <<<'

role_addr() {
  case $1 in vendor) echo $VENDOR_ADDR ;; panel) echo $PANEL_ADDR ;; lists) echo $LISTS_ADDR ;; esac
}

# A URL that answers once the server is ready.
role_probe() {
  case $1 in
    vendor) echo "http://$VENDOR_ADDR/api/v1/app/health" ;;
    panel) echo "http://$PANEL_ADDR/demo/faults" ;;
    lists) echo "http://$LISTS_ADDR/lists/" ;;
  esac
}

# The pid in the file, only while that process is still our server (pids get reused).
role_pid() {
  local file="$CACHE/$1.pid" pid
  [[ -f $file ]] || return 1
  pid=$(<"$file")
  [[ $pid =~ ^[0-9]+$ ]] || return 1
  tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q "serve.mjs $1 " || return 1
  echo "$pid"
}

stop_role() {
  local pid
  if pid=$(role_pid "$1"); then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$CACHE/$1.pid"
}

# Rewrites /etc/hosts in place (it may be a bind mount that cannot be replaced by a rename),
# dropping our marked block and, when given, appending a new one.
write_hosts() {
  local kept
  kept=$(awk -v b="$HOSTS_BEGIN" -v e="$HOSTS_END" '$0==b{skip=1;next} $0==e{skip=0;next} !skip' /etc/hosts)
  if [[ -n ${1:-} ]]; then
    printf '%s\n%s\n%s\n%s\n' "$kept" "$HOSTS_BEGIN" "$1" "$HOSTS_END" >/etc/hosts
  else
    printf '%s\n' "$kept" >/etc/hosts
  fi
}
