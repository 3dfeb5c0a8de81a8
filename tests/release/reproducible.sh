#!/usr/bin/env bash
# The same commit gives the same Windows edition, byte for byte: two clean clones
# in folders of different names and depths, built one after the other by
# scripts/build-windows under different time zones, locales and umasks, give the
# same dist/ (Quillbrook.exe, Quillbrook-Setup.exe, SHA256SUMS), and neither
# clone's folder is named in the program.
#   tests/release/reproducible.sh [<commit>]   (default HEAD)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
commit=$(release_commit "${1:-HEAD}")
work=$(mktemp -d "${TMPDIR:-/tmp}/quillbrook-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT
one=$work/one/quillbrook
two=$work/a-second/deeper/folder/qb-clone

build() {
  local folder=$1 log=$2
  shift 2
  fresh_clone "$folder" "$commit"
  local start=$SECONDS
  (cd "$folder" && env "$@" scripts/build-windows) >"$log" 2>&1 ||
    fail "scripts/build-windows failed in $folder" "$log"
  echo "reproducible: built in $folder in $((SECONDS - start)) s"
}
build "$one" "$work/one.log" TZ=UTC LC_ALL=C.UTF-8
(umask 077 && build "$two" "$work/two.log" TZ=Pacific/Kiritimati LC_ALL=C LANG=C)

status=0
for file in Quillbrook.exe Quillbrook-Setup.exe SHA256SUMS; do
  [ -f "$one/dist/$file" ] && [ -f "$two/dist/$file" ] || fail "dist/$file is missing"
  a=$(sha256sum <"$one/dist/$file" | cut -d' ' -f1)
  b=$(sha256sum <"$two/dist/$file" | cut -d' ' -f1)
  echo "reproducible: $file  $a  $b"
  if [ "$a" != "$b" ]; then
    echo "FAIL: the two builds of $file differ in $(cmp -l "$one/dist/$file" "$two/dist/$file" 2>/dev/null | wc -l) bytes" \
      "(sizes $(stat -c %s "$one/dist/$file") and $(stat -c %s "$two/dist/$file"))" >&2
    status=1
  fi
done
# The installer is compressed; the program is not, so a build folder in it shows.
for folder in "$one" "$two" "$work"; do
  if grep -qaF "$folder" "$one/dist/Quillbrook.exe" "$two/dist/Quillbrook.exe"; then
    echo "FAIL: Quillbrook.exe names the build folder $folder:" >&2
    strings -a "$one/dist/Quillbrook.exe" "$two/dist/Quillbrook.exe" | grep -F "$folder" | head -n 5 >&2 || true
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "reproducible: the two builds of $commit are identical"
exit "$status"
