#!/usr/bin/env bash
# The Wine prefix of one test run.
#   wine-prefix.sh setup <template> <prefix>   fresh prefix, copied from a template
#                                             made once (wineboot takes ~20 s)
#   wine-prefix.sh copy <template> <prefix>    just the copy, for a test of its own
#   wine-prefix.sh cleanup <prefix>           stops the prefix's wineserver
set -euo pipefail
# Wine's background processes inherit standard output; ctest waits until every
# holder of its pipe is gone, so they get a log file instead.
log=${TMPDIR:-/tmp}/qb-wine-prefix.$$.log
export WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
# A prefix is ~700 MB, nearly all of it libraries that are only ever read: those
# are hard-linked, and only the registry files, which Wine rewrites, are copied.
copy_prefix() {
  local template=$1 prefix=$2
  if [ -d "$prefix" ]; then WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; fi
  rm -rf "$prefix"
  cp -al "$template" "$prefix"
  for reg in "$prefix"/*.reg; do
    rm -f "$reg"
    cp -p "$template/$(basename "$reg")" "$reg"
  done
}

case "$1" in
  copy)
    copy_prefix "$2" "$3"
    ;;
  setup)
    template=$2 prefix=$3
    if [ ! -f "$template/system.reg" ]; then
      rm -rf "$template"
      mkdir -p "$(dirname "$template")"
      WINEPREFIX=$template wineboot --init </dev/null >"$log" 2>&1 || { cat "$log"; exit 1; }
      # No debugger on a crash: a fast-fail is an expected outcome of some tests,
      # and Wine's debugger would hold the test's output open until it times out.
      WINEPREFIX=$template wine reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
        /v Debugger /f </dev/null >>"$log" 2>&1
      WINEPREFIX=$template wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
        </dev/null >>"$log" 2>&1
      WINEPREFIX=$template wineserver -w </dev/null >>"$log" 2>&1
    fi
    copy_prefix "$template" "$prefix"
    # A wineserver that stays up for the run spares every test its start-up, and
    # Wine's own services are started here, where they inherit no test's output.
    WINEPREFIX=$prefix wineserver -p60 </dev/null >>"$log" 2>&1
    WINEPREFIX=$prefix wine cmd /c exit </dev/null >>"$log" 2>&1
    rm -f "$log"
    ;;
  cleanup)
    WINEPREFIX=$2 wineserver -k 2>/dev/null || true
    ;;
  *)
    echo "usage: $0 setup <template> <prefix> | cleanup <prefix>" >&2
    exit 2
    ;;
esac
