#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for the tests, private to one run:
#   source scripts/pg-cluster.sh; pg_cluster_start DIR   exports ZEPHRA_TEST_PG
#   pg_cluster_stop DIR                                     stops it and removes DIR
# The cluster listens only on a socket in DIR and on 127.0.0.1 at a free port; it trusts
# local connections, keeps no data safe across a crash (fsync off) and is never the
# system's own cluster.

pg_cluster_bin() {
  local dir
  dir="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)"
  [ -n "$dir" ] || { echo "PostgreSQL is not installed (package postgresql)" >&2; return 1; }
  echo "$dir"
}

pg_cluster_run() {
  # initdb and the server refuse to run as root: run them as the postgres user.
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

pg_cluster_start() {
  local dir="$1" bin port
  bin="$(pg_cluster_bin)" || return 1
  rm -rf "$dir"
  mkdir -p "$dir"
  [ "$(id -u)" -eq 0 ] && chown postgres:postgres "$dir"
  chmod 700 "$dir"
  port="$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  pg_cluster_run "$bin/initdb" -D "$dir/data" -U postgres --auth=trust --encoding=UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 \
    || { cat "$dir/initdb.log" >&2; return 1; }
  pg_cluster_run "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-k $dir -p $port -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" \
    start >/dev/null || { cat "$dir/server.log" >&2; return 1; }
  export ZEPHRA_TEST_PG="host=$dir port=$port user=postgres"
  export ZEPHRA_TEST_PG_BIN="$bin"
  echo "PostgreSQL test cluster: socket $dir, port $port"
}

pg_cluster_stop() {
  local dir="$1" bin
  [ -d "$dir/data" ] || { rm -rf "$dir"; return 0; }
  bin="$(pg_cluster_bin)" || return 0
  pg_cluster_run "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  rm -rf "$dir"
}
