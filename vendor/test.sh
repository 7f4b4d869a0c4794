#!/usr/bin/env bash
# Builds the vendor service into vendor/build, starts a private throw-away PostgreSQL cluster,
# runs every vendor test against it and SQLite, and stops the cluster again.
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(build-essential cmake ninja-build pkg-config nlohmann-json3-dev libgtest-dev
          libmicrohttpd-dev libsqlite3-dev libpqxx-dev postgresql)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "vendor test: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
ninja -C build -j2

# PostgreSQL refuses to run as root: as root the cluster belongs to a system user (the one the
# postgresql package made, or one of our own); otherwise to whoever runs this.
PGBIN=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
PGDIR=$(mktemp -d /tmp/ovz-vendor-pg.XXXXXX)
as_owner() { "$@"; }
if [ "$(id -u)" -eq 0 ]; then
  OWNER=postgres
  if ! id "$OWNER" >/dev/null 2>&1; then
    OWNER=ovz-vendor-test
    id "$OWNER" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$OWNER"
  fi
  chown "$OWNER" "$PGDIR"
  as_owner() { runuser -u "$OWNER" -- "$@"; }
fi
PG_PID=""
stop_postgres() {
  if [ -n "$PG_PID" ] && kill -0 "$PG_PID" 2>/dev/null; then
    kill -INT "$PG_PID"
    for _ in $(seq 1 100); do kill -0 "$PG_PID" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -rf "$PGDIR"
}
trap stop_postgres EXIT

as_owner "$PGBIN/initdb" -D "$PGDIR/data" -U postgres --auth=trust -E UTF8 --no-sync >"$PGDIR/initdb.log" 2>&1 \
  || { cat "$PGDIR/initdb.log"; exit 1; }
as_owner "$PGBIN/postgres" -D "$PGDIR/data" -k "$PGDIR" -c listen_addresses= -p 5432 -c fsync=off \
  -c max_connections=200 >"$PGDIR/server.log" 2>&1 &
for _ in $(seq 1 100); do
  [ -f "$PGDIR/data/postmaster.pid" ] && PG_PID=$(head -n 1 "$PGDIR/data/postmaster.pid")
  [ -n "$PG_PID" ] && "$PGBIN/pg_isready" -q -h "$PGDIR" -p 5432 && break
  sleep 0.1
done
"$PGBIN/pg_isready" -q -h "$PGDIR" -p 5432 || { echo "vendor test: PostgreSQL did not start"; cat "$PGDIR/server.log"; exit 1; }
export OVZ_VENDOR_TEST_PG="host=$PGDIR port=5432 user=postgres"

status=0
ctest --test-dir build --output-on-failure -j2 || status=$?
exit $status
