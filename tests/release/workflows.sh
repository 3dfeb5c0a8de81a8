#!/usr/bin/env bash
# The two workflows, and signing, as a maintainer's release goes:
#  - both files pass yamllint, the installer workflow is the "Windows installer" of
#    a version tag or a manual start in a Debian 12 container, uploading
#    Quillbrook-Setup.exe, Quillbrook.exe and SHA256SUMS; the test workflow runs
#    .ci/run on every push;
#  - the installer workflow's steps run here in order on a fresh clone, with the
#    sign-in address as a repository variable and a throw-away self-signed
#    certificate and its password as secrets, and a time-stamp server of the
#    check's own as a variable: the sign-in address is the program's, osslsigncode
#    verify accepts the signatures of Quillbrook.exe, of the uninstaller the
#    installer writes (installed under Wine) and of the installer, against that
#    certificate, each with its RFC 3161 time stamp, and SHA256SUMS holds;
#  - a wrong password, none, or a time-stamp server that does not answer fails
#    the build with a clear message and leaves no dist/ and no half-signed file;
#  - the password is in no output and nowhere in the clone or its build tree;
#  - the test workflow's steps run on a fresh clone, all but `bash .ci/run` itself,
#    which is what runs these checks (QB_RUN_CI_WORKFLOW=1 runs it too).
#   tests/release/workflows.sh [<commit>]   (default HEAD)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
commit=$(release_commit "${1:-HEAD}")
work=$(mktemp -d "${TMPDIR:-/tmp}/quillbrook-workflows.XXXXXX")
tsa=
cleanup() {
  [ -z "${WINEPREFIX:-}" ] || wineserver -k 2>/dev/null || true
  [ -z "$tsa" ] || kill "$tsa" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# The workflows as the commit has them.
mkdir "$work/files"
git -C "$repo" archive "$commit" .github .yamllint | tar -x -C "$work/files"
workflows=$work/files/.github/workflows

(cd "$work/files" && yamllint --strict .github/workflows) || fail "yamllint finds fault with the workflows"

python3 - "$workflows" <<'EOF' || fail "the workflows are not the ones a release needs"
import sys, yaml
folder = sys.argv[1]
def load(name):
    with open(f"{folder}/{name}", encoding="utf-8") as f:
        w = yaml.safe_load(f)
    # YAML 1.1 reads the key "on" as true.
    w["on"] = w.pop(True, w.get("on"))
    return w
problems = []
def want(ok, what):
    if not ok:
        problems.append(what)
def steps(w):
    return [s for job in w["jobs"].values() for s in job["steps"]]
def containers(w):
    return {str(job.get("container")) for job in w["jobs"].values()}

w = load("windows-installer.yml")
want(w.get("name") == "Windows installer", 'windows-installer.yml is named "Windows installer"')
on = w["on"] if isinstance(w["on"], dict) else {}
tags = (on.get("push") or {}).get("tags") or []
want(tags and all(str(t).startswith("v") for t in tags) and set(on["push"]) == {"tags"},
     "the installer workflow runs on version tags (v...) and no other push")
want("workflow_dispatch" in on, "the installer workflow can be started by hand")
want(containers(w) == {"debian:12"}, "the installer workflow runs in a debian:12 container")
uploads = [s for s in steps(w) if str(s.get("uses", "")).startswith("actions/upload-artifact@")]
want(len(uploads) == 1 and sorted(str(uploads[0]["with"]["path"]).split()) ==
     ["dist/Quillbrook-Setup.exe", "dist/Quillbrook.exe", "dist/SHA256SUMS"],
     "the installer workflow uploads dist/Quillbrook-Setup.exe, dist/Quillbrook.exe and dist/SHA256SUMS")

t = load("test.yml")
want(t["on"] == "push" or t["on"] == ["push"] or t["on"] == {"push": None},
     "the test workflow runs on every push, without filters")
want(containers(t) == {"debian:12"}, "the test workflow runs in a debian:12 container")
want([s["run"].strip() for s in steps(t) if "run" in s][-1:] == ["bash .ci/run"],
     "the test workflow's last run step is bash .ci/run")
for p in problems:
    print(f"FAIL: {p}", file=sys.stderr)
sys.exit(1 if problems else 0)
EOF

# The throw-away certificate. The password is random, so that any copy of it in
# an output or a file is found.
QB_TEST_PASSWORD=$(openssl rand -hex 12)
export QB_TEST_PASSWORD
cert=$work/certificate
mkdir "$cert"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$cert/key.pem" -out "$cert/cert.pem" -days 2 \
  -subj "/CN=Quillbrook throw-away test signer" -addext "extendedKeyUsage=codeSigning" \
  -addext "keyUsage=digitalSignature" 2>"$work/openssl.log" || fail "openssl req" "$work/openssl.log"
openssl pkcs12 -export -inkey "$cert/key.pem" -in "$cert/cert.pem" -out "$cert/signer.p12" \
  -passout env:QB_TEST_PASSWORD 2>>"$work/openssl.log" || fail "openssl pkcs12" "$work/openssl.log"
login=https://erp.release-check.example/login
# A time-stamp server of its own, on the loopback at a port the system picks.
mkdir "$work/tsa"
python3 "$repo/tests/release/tsa.py" "$work/tsa" "$work/tsa/url" 2>"$work/tsa.log" &
tsa=$!
for _ in $(seq 100); do
  [ -f "$work/tsa/url" ] || sleep 0.1
done
[ -f "$work/tsa/url" ] || fail "the time-stamp server did not start" "$work/tsa.log"
timestamp_url=$(cat "$work/tsa/url")

# --- The installer workflow, signed.
workspace=$work/workspace/quillbrook
start=$SECONDS
QB_SECRET_QUILLBROOK_SIGN_PKCS12_BASE64=$(base64 -w0 "$cert/signer.p12") \
  QB_SECRET_QUILLBROOK_SIGN_PASSWORD=$QB_TEST_PASSWORD \
  python3 "$repo/tests/release/workflow.py" "$workflows/windows-installer.yml" --commit "$commit" \
  --workspace "$workspace" --var "QUILLBROOK_LOGIN_URL=$login" \
  --var "QUILLBROOK_SIGN_TIMESTAMP_URL=$timestamp_url" \
  --secret QUILLBROOK_SIGN_PKCS12_BASE64 --secret QUILLBROOK_SIGN_PASSWORD \
  --artifacts "$work/artifacts" >"$work/installer.log" 2>&1 ||
  fail "the installer workflow's steps failed" "$work/installer.log"
echo "workflows: the installer workflow's steps ran in $((SECONDS - start)) s"
dist=$workspace/dist
[ "$(sort "$work/artifacts")" = "$(printf '%s\n' "$dist/Quillbrook-Setup.exe" "$dist/Quillbrook.exe" "$dist/SHA256SUMS")" ] ||
  fail "the artifact is not the three files: $(cat "$work/artifacts")"
[ "$(ls -A "$dist" | sort)" = "$(printf '%s\n' Quillbrook-Setup.exe Quillbrook.exe SHA256SUMS)" ] ||
  fail "dist/ holds more or less than it should: $(ls -A "$dist")"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "dist/SHA256SUMS does not match dist/"
grep -qaF "$login" "$dist/Quillbrook.exe" || fail "Quillbrook.exe does not open the repository variable's sign-in address"
grep -qF "signing with the certificate from QUILLBROOK_SIGN_PKCS12_BASE64" "$work/installer.log" ||
  fail "the build did not take the certificate from the secret" "$work/installer.log"

# The uninstaller is signed inside the installer: install it under Wine to get it.
# Wine runs in a network namespace of its own where that can be made.
ns=()
if unshare -n true 2>/dev/null; then ns=(unshare -n); fi
# No Mono or Gecko for a new prefix: the installer needs neither, and their
# installers would wait for an answer.
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
"${ns[@]}" env -u DISPLAY timeout 120 wine "$dist/Quillbrook-Setup.exe" /S </dev/null >"$work/wine.log" 2>&1 ||
  fail "the signed installer did not install under Wine" "$work/wine.log"
installed=$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Programs/Quillbrook
cmp "$dist/Quillbrook.exe" "$installed/Quillbrook.exe" || fail "the installer does not hold the signed Quillbrook.exe"
for file in "$dist/Quillbrook.exe" "$installed/uninstall.exe" "$dist/Quillbrook-Setup.exe"; do
  osslsigncode verify -CAfile "$cert/cert.pem" -TSA-CAfile "$work/tsa/tsa.pem" -in "$file" >"$work/verify.log" 2>&1 ||
    fail "osslsigncode verify does not accept $(basename "$file")" "$work/verify.log"
  grep -q 'Message digest algorithm *: SHA256' "$work/verify.log" ||
    fail "$(basename "$file") is not signed with SHA-256" "$work/verify.log"
  grep -q 'Timestamp Server Signature verification: ok' "$work/verify.log" ||
    fail "$(basename "$file") has no RFC 3161 time stamp from $timestamp_url" "$work/verify.log"
  echo "workflows: $(basename "$file"): signature and time stamp verified"
done
[ "$(wc -l <"$work/tsa/answered")" -eq 3 ] || fail "the time-stamp server answered $(wc -l <"$work/tsa/answered") requests, not 3"

# --- A wrong password, and none: the build stops, says why, and leaves no dist/
# and no file half signed. The wrong one holds the right one, so either shows.
status=0
# A time-stamp server that does not answer fails it too: a signature without its
# time stamp would stop being valid when the certificate expires.
kill "$tsa"
wait "$tsa" 2>/dev/null || true
tsa=
for case in "wrong password|wrong-$QB_TEST_PASSWORD|wrong password in QUILLBROOK_SIGN_PASSWORD" \
  "no password|-|set QUILLBROOK_SIGN_PASSWORD" \
  "time-stamp server gone|$QB_TEST_PASSWORD|no time stamp from $timestamp_url"; do
  IFS='|' read -r label password message <<<"$case"
  log=$work/${label// /-}.log
  status=0
  (
    cd "$workspace"
    if [ "$password" = - ]; then unset QUILLBROOK_SIGN_PASSWORD; else export QUILLBROOK_SIGN_PASSWORD=$password; fi
    QUILLBROOK_SIGN_PKCS12=$cert/signer.p12 QUILLBROOK_SIGN_TIMESTAMP_URL=$timestamp_url scripts/build-windows
  ) >"$log" 2>&1 || status=$?
  [ "$status" -ne 0 ] || fail "a build with $label succeeded" "$log"
  grep -qF "$message" "$log" || fail "a build with $label does not say: $message" "$log"
  [ ! -e "$dist" ] || fail "a build with $label left dist/: $(ls -A "$dist")"
  leftovers=$(find "$workspace" -name '*.signing')
  [ -z "$leftovers" ] || fail "a build with $label left half-signed files: $leftovers"
  echo "workflows: a build with $label fails: $(grep -m1 -F "$message" "$log")"
done

# --- The password in no output, nowhere in the clone, its build tree or its git.
for log in "$work"/*.log; do
  if grep -qF "$QB_TEST_PASSWORD" "$log"; then fail "the password is in the output" "$log"; fi
done
found=$(grep -rlaF "$QB_TEST_PASSWORD" "$workspace" || true)
[ -z "$found" ] || fail "the password is written in: $found"

# --- The test workflow, all but the step that is this very run.
step=".ci/run"
steps=(--skip-run "bash $step")
[ "${QB_RUN_CI_WORKFLOW:-}" != 1 ] || steps=()
python3 "$repo/tests/release/workflow.py" "$workflows/test.yml" --commit "$commit" \
  --workspace "$work/test-workspace/quillbrook" "${steps[@]}" >"$work/test.log" 2>&1 ||
  fail "the test workflow's steps failed" "$work/test.log"
echo "workflows: the test workflow's steps ran$([ ${#steps[@]} -eq 0 ] || echo " (all but bash $step)")"
echo "workflows: both workflows check out"
