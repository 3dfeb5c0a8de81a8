# Sourced by check_webview2.sh.
# Replays the requests and messages the Linux edition answered in Chromium and wants
# the same answers (differential.mjs). Without the record (the Linux end-to-end test
# writes it) the check is skipped, unless QB_REQUIRE_LINUX_RECORD=1.
#   check_webview2.sh <build> differential <Linux record> <site origin>
record=${1:-} site=${2:-}
if [ ! -s "$record" ]; then
  echo "no record of the Linux edition at $record" >&2
  [ "${QB_REQUIRE_LINUX_RECORD:-0}" = 1 ] && exit 1
  exit 77
fi
mode_commands() { node "$checks/differential.mjs" commands "$record" "$site"; }

mode_verify() {
  node "$checks/differential.mjs" compare "$record" "$log" "$site" || fail "the editions answer differently"
}
