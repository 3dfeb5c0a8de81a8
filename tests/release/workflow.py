#!/usr/bin/env python3
"""Runs a GitHub Actions workflow's steps here, in order, on a fresh clone.

  workflow.py <workflow.yml> --commit C --workspace DIR [--var K=V] [--secret NAME]
              [--skip-run COMMAND] [--artifacts FILE]

This machine stands in for the job's container. A checkout step makes the
workspace a fresh clone of the commit, as actions/checkout does; an upload step
checks that every file it names is there and writes their paths to --artifacts;
a run step runs in bash as `shell: bash` does (-eo pipefail), with the
workflow's, the job's and the step's env. ${{ vars.X }} and ${{ secrets.X }} take
the values given (a secret's from the variable QB_SECRET_X; a missing one is
empty, as on GitHub); any other expression, a
condition or another action fails the check, so a workflow cannot do something
here that this does not see. --skip-run leaves out a run step whose command is
exactly COMMAND, and says so.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

import yaml

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EXPRESSION = re.compile(r"\$\{\{\s*(.*?)\s*\}\}")
KNOWN = re.compile(r"^(vars|secrets)\.([A-Za-z_][A-Za-z0-9_]*)$")


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def pairs(items):
    out = {}
    for item in items or []:
        key, sep, value = item.partition("=")
        if not sep:
            fail(f"not KEY=VALUE: {item}")
        out[key] = value
    return out


def substitute(text, where, values):
    def one(match):
        known = KNOWN.match(match.group(1))
        if not known:
            fail(f"{where}: the expression ${{{{ {match.group(1)} }}}} is not one this check can run")
        return values[known.group(1)].get(known.group(2), "")

    return EXPRESSION.sub(one, str(text))


def environment(blocks, where, values):
    env = {}
    for block in blocks:
        for key, value in (block or {}).items():
            env[str(key)] = substitute(value, where, values)
    return env


def fresh_clone(workspace, commit):
    # actions/checkout empties the folder and checks out the commit.
    subprocess.run(["rm", "-rf", workspace], check=True)
    os.makedirs(os.path.dirname(workspace), exist_ok=True)
    subprocess.run(["git", "clone", "-q", "--no-checkout", REPO, workspace], check=True)
    subprocess.run(["git", "-C", workspace, "fetch", "-q", REPO, commit], check=True)
    subprocess.run(["git", "-C", workspace, "-c", "advice.detachedHead=false", "checkout", "-q",
                    "--detach", commit], check=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("workflow")
    parser.add_argument("--commit", required=True)
    parser.add_argument("--workspace", required=True)
    parser.add_argument("--var", action="append")
    parser.add_argument("--secret", action="append")
    parser.add_argument("--skip-run", action="append", default=[])
    parser.add_argument("--artifacts")
    args = parser.parse_args()
    # A secret's value comes from the variable QB_SECRET_<name>, which the steps do
    # not see: only what the workflow maps reaches them, as on GitHub.
    secrets = {}
    hidden = set()
    for secret in args.secret or []:
        hidden.add(f"QB_SECRET_{secret}")
        secrets[secret] = os.environ.get(f"QB_SECRET_{secret}", "")
    values = {"vars": pairs(args.var), "secrets": secrets}
    workspace = os.path.abspath(args.workspace)

    with open(args.workflow, encoding="utf-8") as f:
        workflow = yaml.safe_load(f)
    name = workflow.get("name", args.workflow)
    if workflow.get("defaults", {}).get("run", {}).get("shell") != "bash":
        fail(f"{name}: run steps must say their shell (defaults: run: shell: bash)")
    machine = "this machine"
    try:
        with open("/etc/os-release", encoding="utf-8") as f:
            for line in f:
                if line.startswith("PRETTY_NAME="):
                    machine = f"this machine, {line.split('=', 1)[1].strip().strip(chr(34))}"
    except OSError:
        pass
    uploaded = []
    runner_temp = tempfile.mkdtemp(prefix="quillbrook-runner-temp.")
    for job_id, job in workflow["jobs"].items():
        print(f"workflow {name}, job {job_id} (container {job.get('container')}: {machine})", flush=True)
        for number, step in enumerate(job["steps"], 1):
            where = f"{name}, job {job_id}, step {number}"
            unknown = set(step) - {"name", "uses", "run", "with", "env"}
            if unknown:
                fail(f"{where}: {', '.join(sorted(unknown))} is not something this check can run")
            uses = step.get("uses")
            if uses:
                action = uses.split("@")[0]
                if action == "actions/checkout":
                    print(f"--- {where}: {uses}: a fresh clone of {args.commit}", flush=True)
                    fresh_clone(workspace, args.commit)
                elif action == "actions/upload-artifact":
                    options = step.get("with", {})
                    paths = [p for p in str(options.get("path", "")).splitlines() if p.strip()]
                    print(f"--- {where}: {uses}: artifact {options.get('name')}", flush=True)
                    for path in paths:
                        full = os.path.join(workspace, path.strip())
                        if not os.path.isfile(full):
                            fail(f"{where}: {path} was not made")
                        print(f"    {path.strip()} ({os.path.getsize(full)} bytes)")
                        uploaded.append(full)
                else:
                    fail(f"{where}: this check does not know the action {uses}")
                continue
            command = step.get("run")
            if command is None:
                fail(f"{where}: neither uses nor run")
            command = substitute(command, where, values)
            if command.strip() in args.skip_run:
                print(f"--- {where}: {command.strip()}: not run here", flush=True)
                continue
            env = {k: v for k, v in os.environ.items() if k not in hidden}
            env.update({"CI": "true", "GITHUB_ACTIONS": "true", "GITHUB_WORKSPACE": workspace,
                        "RUNNER_TEMP": runner_temp})
            env.update(environment([workflow.get("env"), job.get("env"), step.get("env")], where, values))
            print(f"--- {where}: {step.get('name', command.strip())}", flush=True)
            with tempfile.NamedTemporaryFile("w", suffix=".sh", delete=False) as script:
                script.write(command)
            try:
                result = subprocess.run(["bash", "--noprofile", "--norc", "-eo", "pipefail", script.name],
                                        cwd=workspace, env=env, stdin=subprocess.DEVNULL)
            finally:
                os.unlink(script.name)
            if result.returncode != 0:
                fail(f"{where}: `{command.strip()}` ended with {result.returncode}")
    if os.listdir(runner_temp):
        fail(f"{name}: left files in the runner's temporary folder: {os.listdir(runner_temp)}")
    os.rmdir(runner_temp)
    if args.artifacts:
        with open(args.artifacts, "w", encoding="utf-8") as f:
            f.write("".join(p + "\n" for p in uploaded))
    print(f"workflow {name}: every step ran")


if __name__ == "__main__":
    main()
