#!/usr/bin/env bash
# Runs a Windows program under Wine for the tests:
#   wine-run.sh --prefix <wine prefix> <program.exe> [arguments...]
# quietly, and with Wine's .NET and browser installers switched off so nothing is
# ever downloaded. The prefix is the one the test run made (see cmake/Windows.cmake).
set -euo pipefail
if [ "${1:-}" = --prefix ]; then
  export WINEPREFIX=$2
  shift 2
fi
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ ! -f "${WINEPREFIX:-}/system.reg" ]; then
  echo "wine-run: no Wine prefix at ${WINEPREFIX:-<unset>}" >&2
  exit 125
fi
exec wine "$@"
