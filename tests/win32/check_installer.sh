#!/usr/bin/env bash
# Quillbrook-Setup.exe in one prefix, as a user's machine goes through it:
#  - its own version resource and icon;
#  - without a WebView2 runtime, a silent install does not stop to say so; it puts
#    the exe (byte for byte the built one), the Start-menu shortcut and the
#    installed-programs entry (with the size of the install) in place, and starts
#    nothing; the silent uninstall takes them away and keeps the profile;
#  - an interactive install without the runtime says so, with the download link,
#    and its finish page starts the installed program;
#  - with the runtime (the stand-in) it says nothing of the kind;
#  - an interactive install over running copies asks the user to close them and
#    leaves them alone; a silent one closes them (they end with 0), replaces the
#    exe and keeps the profile;
#  - a program file that cannot be replaced stops a silent install with exit code 2
#    and the reason, instead of waiting for an answer nobody can give;
#  - a silent uninstall closes a running copy too.
source "$(dirname "$0")/wine-gui.sh"
source "$(dirname "$0")/stand-in.sh"
build=$1
wine_gui_start "$build" installer
setup=$build/installer/Quillbrook-Setup.exe
readback=$build/tests/win32/qb_win32_readback.exe
work=$(mktemp -d)
trap 'rm -rf "$work"; wine_gui_stop' EXIT
out=$work/out
url=https://developer.microsoft.com/en-us/microsoft-edge/webview2/
# The wizard's title as its pages write it (with a blank page caption); the
# installer's message boxes have the same without the blank.
wizard="Quillbrook Setup "
message="Quillbrook Setup"

fail() {
  echo "$1" >&2
  if [ -n "${2:-}" ]; then
    echo "--- $2:" >&2
    tr -d '\r' <"$2" >&2 || true
  fi
  exit 1
}

# silent_setup: runs the installer with /S and leaves its exit status in $status.
# A silent install that waits for an answer has failed, however it would end.
silent_setup() {
  status=0
  timeout 60 wine "$setup" /S >"$work/setup.out" 2>&1 || status=$?
  [ "$status" -ne 124 ] || fail "the silent install did not end within 60 s" "$work/setup.out"
}

# window <title> <text> [ok]: waits for a top-level window with that title that shows
# the text in one of its controls (the read-back is left in $out), then with "ok"
# presses its OK button: on the wizard that is its Next button.
window() {
  local title=$1 text=$2
  for _ in $(seq 40); do
    wine "$readback" dialog "$title" 1 >"$out" 2>&1 || true
    if tr -d '\r' <"$out" | grep -qF -- "$text"; then
      if [ "${3:-}" = ok ]; then wine "$readback" dialog "$title" 5 ok >/dev/null; fi
      return 0
    fi
    sleep 0.25
  done
  fail "no window \"$title\" showing: $text" "$out"
}

# programs: the command lines of the programs running in the prefix, Wine's own
# (under C:\windows) left out.
programs() {
  local environ
  for environ in $(grep -lsxzF "WINEPREFIX=$WINEPREFIX" /proc/[0-9]*/environ); do
    tr '\0' ' ' 2>/dev/null <"${environ%/environ}/cmdline" | grep -aiE '^([a-z]:\\|/).*\.exe( |$)' |
      grep -aviE '^C:\\windows\\' || true
  done
}
# nothing_runs <after what>: every program has ended (the uninstaller, for one, goes
# on in a copy of itself after the first process ends).
nothing_runs() {
  for _ in $(seq 120); do
    [ -n "$(programs)" ] || return 0
    sleep 0.25
  done
  fail "still running after $1: $(programs)"
}

# start_copy <name>: starts the installed Quillbrook.exe against the stand-in, its
# record in $work/<name>.log; $copy is its process once its window shows the page.
start_copy() {
  QB_STANDIN_LOG=$(winepath -w "$work/$1.log")
  export QB_STANDIN_LOG
  wine "$installed/Quillbrook.exe" >"$work/$1.out" 2>&1 &
  copy=$!
  wait_for_page "$1"
}
wait_for_page() {
  for _ in $(seq 120); do
    grep -qs '^navigate' "$work/$1.log" && return 0
    sleep 0.25
  done
  fail "Quillbrook ($1) did not show its page" "$work/$1.log"
}
# ended <pid> <name>: that copy has ended by itself, with 0.
ended() {
  timeout 20 tail --pid="$1" -f /dev/null || fail "Quillbrook ($2) is still running" "$work/$2.out"
  local code=0
  wait "$1" || code=$?
  [ "$code" -eq 0 ] || fail "Quillbrook ($2) ended with $code" "$work/$2.out"
}

# uninstall_entry: the installed-programs entry has every value, and its size is
# what the install folder holds.
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillbrook'
folder='C:\users\'"$(id -un)"'\AppData\Local\Programs\Quillbrook'
uninstall_entry() {
  wine reg query "$key" >"$out" 2>&1 || fail "no uninstall entry" "$out"
  local value
  for value in 'DisplayName    REG_SZ    Quillbrook' 'DisplayVersion    REG_SZ    1.0.0' \
    'Publisher    REG_SZ    quillbrook' "DisplayIcon    REG_SZ    $folder\\Quillbrook.exe,0" \
    "InstallLocation    REG_SZ    $folder" "UninstallString    REG_SZ    \"$folder\\uninstall.exe\"" \
    "QuietUninstallString    REG_SZ    \"$folder\\uninstall.exe\" /S" \
    'NoModify    REG_DWORD    0x1' 'NoRepair    REG_DWORD    0x1'; do
    tr -d '\r' <"$out" | grep -qxF -- "    $value" || fail "uninstall entry lacks: $value" "$out"
  done
  # In KiB: the exe and the uninstaller, give or take rounding.
  local size bytes
  size=$(tr -d '\r' <"$out" | sed -n 's/^ *EstimatedSize *REG_DWORD *0x\([0-9a-f]*\)$/\1/p')
  [ -n "$size" ] || fail "uninstall entry lacks EstimatedSize as a DWORD" "$out"
  size=$((16#$size))
  bytes=$(($(stat -c %s "$installed/Quillbrook.exe") + $(stat -c %s "$installed/uninstall.exe")))
  [ "$size" -ge $((bytes / 1024 - 2)) ] && [ "$size" -le $((bytes / 1024 + 2)) ] ||
    fail "EstimatedSize is $size KiB; the install holds $((bytes / 1024)) KiB" "$out"
}

wine "$readback" resources "$setup" >"$out"
expect "$out" "ProductName: Quillbrook"
expect "$out" "ProductVersion: 1.0.0"
tr -d '\r' <"$out" | grep -q '^icon: 256 bits 32 png 256$' || fail "the installer lacks the product icon" "$out"

# --- Silent install where no runtime is: the runtime message answers itself.
silent_setup
[ "$status" -eq 0 ] || fail "the silent install ended with $status" "$work/setup.out"
# The finish page's "Run" is not for silent installs: a started program would
# still be showing its missing-runtime dialog.
nothing_runs "the silent install"
users=$WINEPREFIX/drive_c/users/$(id -un)
local_data=$users/AppData/Local
installed=$local_data/Programs/Quillbrook
profile=$local_data/com.quillbrook.app
shortcut="$users/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Quillbrook.lnk"
cmp "$build/app/Quillbrook.exe" "$installed/Quillbrook.exe"
[ -f "$installed/uninstall.exe" ] || fail "no uninstaller"
[ -f "$shortcut" ] || fail "no Start-menu shortcut"
uninstall_entry

# The user's profile, as the program would have made it.
mkdir -p "$profile/EBWebView"
echo cookie >"$profile/EBWebView/Cookies"

wine "$installed/uninstall.exe" /S
nothing_runs "the silent uninstall"
[ ! -e "$installed" ] || fail "left behind: $(ls -A "$installed")"
[ ! -e "$shortcut" ] || fail "the shortcut is still there"
if wine reg query "$key" >/dev/null 2>&1; then fail "the uninstall entry is still there"; fi
[ -f "$profile/EBWebView/Cookies" ] || fail "the profile was removed"

# --- Interactive install where no runtime is: first the message with the program's
# own download link. OK, which the Yes/No box takes as "not Yes", goes on without
# opening a browser. The finish page then starts the installed program, which
# shows its own missing-runtime dialog.
wine "$setup" >"$work/setup.out" 2>&1 &
interactive=$!
window "$message" "WebView2 Runtime, which was not found for this account."
for line in "\\n$url\\n" "control Button: &Yes" "control Button: &No"; do
  tr -d '\r' <"$out" | grep -qF -- "$line" || fail "the runtime message lacks: $line" "$out"
done
wine "$readback" dialog "$message" 5 ok >/dev/null
window "$wizard" "control Button: &Install" ok
window "$wizard" "control Button: &Run Quillbrook" ok
window Error "control SysLink: Could not find the WebView2 Runtime." ok
status=0
wait "$interactive" || status=$?
[ "$status" -eq 0 ] || fail "the interactive install ended with $status" "$work/setup.out"
nothing_runs "the interactive install"
cmp "$build/app/Quillbrook.exe" "$installed/Quillbrook.exe"

# --- Where the installer looks for the runtime: where the program looks. The
# record per machine is in the 32-bit view; a runtime too old for the program
# does not count. (The record per user is the stand-in's own, in the next step.)
stand_in_install "$build"
record='Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
older_runtime=$appdata_unix/Microsoft/EdgeWebView/Application/80.0.361.48/EBWebView/x64
mkdir -p "$older_runtime"
cp "$build/tests/win32/EmbeddedBrowserWebView.dll" "$older_runtime/"
wine reg delete "HKCU\\$record" /f >/dev/null
for case in "HKLM\\Software\\WOW6432Node|$stand_in_version|wizard" "HKCU\\Software|80.0.361.48|message"; do
  IFS='|' read -r root version first <<<"$case"
  where="$root\\${record#Software?}"
  wine reg add "$where" /v EBWebView /t REG_SZ /d "$appdata\\Microsoft\\EdgeWebView\\Application\\$version" /f >/dev/null
  wine "$setup" >"$work/setup.out" 2>&1 &
  interactive=$!
  shown=
  for _ in $(seq 40); do
    if wine "$readback" dialog "$message" 1 >"$out" 2>&1; then shown=message; break; fi
    if wine "$readback" dialog "$wizard" 1 >"$out" 2>&1; then shown=wizard; break; fi
  done
  kill "$interactive"
  wait "$interactive" || true
  [ "$shown" = "$first" ] || fail "runtime $version under $where: ${shown:-nothing} shown first, not the $first" "$out"
  wine reg delete "$where" /f >/dev/null
done
stand_in_install "$build"

# --- With the runtime there: no message, straight to the wizard, whose finish page
# starts a copy that keeps running (copy 1).
: >"$work/commands"
QB_STANDIN_SCRIPT=$(winepath -w "$work/commands")
QB_STANDIN_LOG=$(winepath -w "$work/copy1.log")
export QB_STANDIN_SCRIPT QB_STANDIN_LOG
wine "$setup" >"$work/setup.out" 2>&1 &
interactive=$!
for _ in $(seq 40); do
  if wine "$readback" dialog "$message" 1 >"$out" 2>&1; then
    fail "a runtime message although the runtime is there" "$out"
  fi
  wine "$readback" dialog "$wizard" 1 >"$out" 2>&1 && break
done
window "$wizard" "control Button: &Install" ok
window "$wizard" "control Button: &Run Quillbrook" ok
status=0
wait "$interactive" || status=$?
[ "$status" -eq 0 ] || fail "the interactive install ended with $status" "$work/setup.out"
wait_for_page copy1

# --- Over running copies: a second one, started by hand from an older exe, joins
# copy 1. An interactive install asks the user to close them and touches nothing
# while they run (the test ends it there); a silent one closes both, replaces the
# exe and keeps the profile.
cp "$installed/Quillbrook.exe" "$work/older.exe"
printf 'older' >>"$work/older.exe"
cp "$work/older.exe" "$work/older-installed.exe"
mv "$work/older.exe" "$installed/Quillbrook.exe"
start_copy copy2
[ "$(xdotool search --name '^Quillbrook$' | wc -l)" -eq 2 ] || fail "not two Quillbrook windows"
echo mark >"$profile/kept"

wine "$setup" >"$work/setup.out" 2>&1 &
interactive=$!
window "$wizard" "control Button: &Install" ok
window "$message" "Quillbrook is running."
for line in "control Button: &Retry" "control Button: Cancel"; do
  tr -d '\r' <"$out" | grep -qxF -- "$line" || fail "the running-copy message lacks: $line" "$out"
done
kill "$interactive"
wait "$interactive" || true
kill -0 "$copy" 2>/dev/null || fail "the interactive install closed a running copy itself" "$work/copy2.out"
[ "$(programs | grep -c 'Quillbrook\.exe')" -eq 2 ] || fail "not both copies still running: $(programs)"
cmp "$work/older-installed.exe" "$installed/Quillbrook.exe" || fail "the exe was replaced while Quillbrook ran"

silent_setup
[ "$status" -eq 0 ] || fail "the silent install over running copies ended with $status" "$work/setup.out"
ended "$copy" copy2
nothing_runs "the silent install over running copies"
cmp "$build/app/Quillbrook.exe" "$installed/Quillbrook.exe" || fail "the installed exe is not the built one"
[ -f "$profile/kept" ] && [ -f "$profile/EBWebView/Cookies" ] || fail "the install removed the profile's files"
uninstall_entry

# --- A program file that cannot be written (here a folder in its place): a silent
# install gives up after a few tries, says why and exits with 2; nothing waits.
mv "$installed/Quillbrook.exe" "$work/Quillbrook.exe"
mkdir "$installed/Quillbrook.exe"
silent_setup
[ "$status" -eq 2 ] || fail "a silent install that could not copy the program ended with $status" "$work/setup.out"
grep -qF 'Quillbrook.exe cannot be replaced' "$work/setup.out" || fail "no reason on standard error" "$work/setup.out"
nothing_runs "the failed silent install"
rmdir "$installed/Quillbrook.exe"
mv "$work/Quillbrook.exe" "$installed/Quillbrook.exe"

# --- A silent uninstall closes a running copy before removing it.
start_copy copy3
wine "$installed/uninstall.exe" /S
ended "$copy" copy3
nothing_runs "the silent uninstall"
[ ! -e "$installed" ] || fail "left behind: $(ls -A "$installed")"
if wine reg query "$key" >/dev/null 2>&1; then fail "the uninstall entry is still there"; fi
[ -f "$profile/kept" ] || fail "the uninstall removed the profile"
