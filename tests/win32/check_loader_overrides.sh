#!/usr/bin/env bash
# Quillbrook.exe steered by the variables and policies that Microsoft's loader
# honours. The stand-in runtime is installed twice: as the runtime in the user's
# normal channel, and in a second folder that is also recorded as the Beta channel.
# Which copy the program loaded is read from Wine's own record of the libraries it
# loaded (+loaddll); the runtime type and data folder it passed on, from the
# stand-in's log. Every run ends with close-window and status 0.
#   check_loader_overrides.sh <build>
source "$(dirname "$0")/wine-gui.sh"
source "$(dirname "$0")/stand-in.sh"
build=$1
wine_gui_start "$build" loader-overrides
work=$(mktemp -d)
trap 'rm -rf "$work"; wine_gui_stop' EXIT

stand_in_install "$build"
stable="$appdata\\Microsoft\\EdgeWebView\\Application\\$stand_in_version"
second='C:\qb-second\144.0.3700.1'
engine=$(winepath -u "$second")/EBWebView/x64
mkdir -p "$engine"
cp "$build/tests/win32/EmbeddedBrowserWebView.dll" "$engine/"
wine reg add 'HKCU\Software\Microsoft\EdgeUpdate\ClientState\{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}' \
  /v EBWebView /t REG_SZ /d "$second" /f >/dev/null
policies='HKCU\Software\Policies\Microsoft\Edge\WebView2'
profile="$appdata\\com.quillbrook.app"
program_arguments='--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required'

# Each winepath is a Wine process of its own: the folder is converted once.
work_windows=$(winepath -w "$work")
printf 'close-window\n' >"$work/commands"
export QB_STANDIN_SCRIPT="$work_windows\\commands"

failures=0
# run <name> [VARIABLE=value...]: the program once, with these variables set; the
# stand-in's log goes to $work/<name>.log, what the program and Wine printed to
# $work/<name>.out.
run() {
  local name=$1 status=0
  shift
  env "$@" QB_STANDIN_LOG="$work_windows\\$name.log" WINEDEBUG=-all,+loaddll \
    timeout 60 wine "$build/app/Quillbrook.exe" >"$work/$name.raw" 2>&1 || status=$?
  tr -d '\r' <"$work/$name.raw" >"$work/$name.out"
  [ "$status" -eq 0 ] || problem "$name" "exit status $status"
}
problem() {
  echo "FAIL $1: $2" >&2
  echo "  engine libraries loaded: $(loaded "$1" | tr '\n' ' ')" >&2
  grep -E '^(create-environment|option	AdditionalBrowserArguments)' "$work/$1.log" 2>/dev/null |
    sed 's/^/  stand-in: /' >&2 || true
  grep -v ':loaddll:' "$work/$1.out" | sed 's/^/  program: /' >&2 || true
  failures=$((failures + 1))
}
# The engine libraries the run loaded, one Windows path a line, in lower case.
loaded() {
  grep -o 'Loaded L"[^"]*EmbeddedBrowserWebView\.dll"' "$work/$1.out" |
    sed -e 's/^Loaded L"//' -e 's/"$//' -e 's/\\\\/\\/g' | tr '[:upper:]' '[:lower:]' | sort -u
}
# expect <run> <runtime folder> <runtime type> <data folder>: that copy, and no
# other, was loaded and given that type and data folder.
expect() {
  local name=$1 want
  want=$(printf '%s\\EBWebView\\x64\\EmbeddedBrowserWebView.dll' "$2" | tr '[:upper:]' '[:lower:]')
  [ "$(loaded "$name")" = "$want" ] || problem "$name" "not the engine library in $2"
  grep -qxF "$(printf 'create-environment\t1\t%s\t%s' "$3" "$4")" "$work/$name.log" 2>/dev/null ||
    problem "$name" "no create-environment with runtime type $3 and data folder $4"
}
policy() { wine reg add "$policies\\$1" /v "$2" /t "${4:-REG_SZ}" /d "$3" /f >/dev/null; }
no_policy() { wine reg delete "$policies\\$1" /f >/dev/null; }

# No override of the loader's: the normal channel, the program's own profile. The
# extra browser arguments are the runtime's to apply, so with them set the program
# still passes its own, unchanged.
run plain WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=--qb-extra
expect plain "$stable" 0 "$profile"
grep -qxF "$(printf 'option\tAdditionalBrowserArguments\t%s' "$program_arguments")" "$work/plain.log" ||
  problem plain "the program's own browser arguments were not passed unchanged"

# (a) Variables.
run data_variable WEBVIEW2_USER_DATA_FOLDER='C:\qb-variable-data'
expect data_variable "$stable" 0 'C:\qb-variable-data'
run channels_variable WEBVIEW2_RELEASE_CHANNELS=1
expect channels_variable "$second" 0 "$profile"

# (b) Policies for this program by its file name, and one for every program.
policy BrowserExecutableFolder Quillbrook.exe "$second"
run folder_policy
expect folder_policy "$second" 1 "$profile"
# The variable wins over the policy: the normal channel's folder, taken as fixed.
run folder_variable_over_policy WEBVIEW2_BROWSER_EXECUTABLE_FOLDER="$stable"
expect folder_variable_over_policy "$stable" 1 "$profile"
no_policy BrowserExecutableFolder

policy UserDataFolder Quillbrook.exe 'C:\qb-policy-data'
run data_policy
expect data_policy "$stable" 0 'C:\qb-policy-data'
no_policy UserDataFolder

# A number value for every program: least stable first, so Beta before the runtime.
policy ChannelSearchKind '*' 1 REG_DWORD
run search_kind_policy
expect search_kind_policy "$second" 0 "$profile"
no_policy ChannelSearchKind

# A data folder for every program is not honoured: they would all share one profile.
policy UserDataFolder '*' 'C:\qb-every-program'
run data_policy_every_program
expect data_policy_every_program "$stable" 0 "$profile"
no_policy UserDataFolder

[ "$failures" -eq 0 ] || { echo "$failures failed" >&2; exit 1; }
echo "loader overrides: every run took the runtime and data folder it was steered to"
