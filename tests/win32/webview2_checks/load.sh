# Sourced by check_webview2.sh.
# Rounds of <count> custom-protocol calls, native messages and local-origin requests
# at once: each answered once with the exact bytes, none let go, and the memory the
# program holds in use flat from the second round to the last; prints the times.
#   check_webview2.sh <build> load <site origin> [rounds] [count]
site=${1:-} rounds=${2:-5} count=${3:-10000}
timeout_seconds=600
mode_commands() {
  node "$checks/load_commands.mjs" "$checks/../../public" "$site" "$rounds" "$count"
}

mode_verify() {
  [ "$(grep -c '^burst' "$log")" -eq $((rounds * 3)) ] || fail "not every burst reported"
  round=0 kind_first=
  printf '%-6s %-8s %8s %8s %8s %8s\n' round kind ms 'KiB' objects 'in use' >&2
  while IFS=$'\t' read -r _ kind n answered wrong twice released ms kib objects in_use; do
    [ -n "$kind_first" ] && [ "$kind" = "$kind_first" ] && round=$((round + 1))
    [ -z "$kind_first" ] && kind_first=$kind && round=1
    printf '%-6s %-8s %8s %8s %8s %8s\n' "$round" "$kind" "$ms" "$kib" "$objects" "$in_use" >&2
    # For scripts/bench: one line of figures per burst.
    [ -z "${QB_LOAD_OUT:-}" ] || printf '{"figure":"windows_load","round":%s,"kind":"%s","count":%s,"ms":%s,"kib":%s,"in_use":%s}\n' \
      "$round" "$kind" "$n" "$ms" "$kib" "$in_use" >>"$QB_LOAD_OUT"
    [ "$answered" = "$n" ] && [ "$wrong" = 0 ] && [ "$twice" = 0 ] && [ "$released" = 0 ] ||
      fail "round $round, $kind: $answered of $n answered, $wrong wrong, $twice twice, $released let go unanswered"
    [ "$round" = 2 ] && [ "$kind" = kavri ] && after_second=$in_use
    last=$in_use last_objects=$objects
  done < <(grep '^burst' "$log")
  # Every request's objects were let go of (the page's own few stay).
  [ "$last_objects" -lt 100 ] || fail "$last_objects of the engine's objects still held after the last round"
  # Flat: what the heaps hold in use after the last round is within a tenth (and
  # 1 MiB of slack) of what they held after the second. The private bytes (printed,
  # and in the benchmark) keep the high-water mark of however many answers were in
  # flight at once, which a busy machine changes from round to round.
  [ "$last" -le $((after_second + after_second / 10 + 1024)) ] ||
    fail "memory in use grew from $after_second KiB after round 2 to $last KiB after round $rounds"
}
