#!/usr/bin/env bash
# Stops the demo servers, removes the namespace (which takes the veth pair with it) and the
# host names. Generated media, certificates and the vendor state stay in .cache.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
[[ $EUID -eq 0 ]] || { echo "down.sh must run as root" >&2; exit 1; }

for role in "${ROLES[@]}"; do stop_role "$role"; done
if ip netns list | grep -qw "^$NS"; then
  ip netns del "$NS"
fi
ip link del "$VETH_ROOT" 2>/dev/null || true
write_hosts ""
echo "demo environment is down"
