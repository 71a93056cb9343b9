"""A collection converted by a real Slurm scheduler: the shipped job-array script
(share/xkd/slurm/collection.sbatch) submitted to a private cluster of three nodes on this
machine (tests/cluster/slurm_cluster.py), with the faults a cluster brings: a task cancelled and
its share resubmitted, a node that dies under a task and its task requeued, the tool killed
outright and its share run again, one share given to two tasks at once.

    python3 tests/cluster/collection_cluster_test.py [--xkd build/xkd] [--keep]

About sixty documents are made with `xkd make` (multi-volume ones, one cut short after its
header, one whose second volume is missing, two of one file name in two folders) beside files
that are no documents, planned with `xkd collection plan`, and run as a 4-task array, then:
every document is done exactly once over all the ledger files, every file under OUT/data is an
output of its record with that record's size and SHA-256, nothing is left half-written or
claimed, and `xkd collection status`, `xkd collection verify` and `sha256sum -c` agree. Needs
root (the daemons and the jobs run as root); everything lives in a temporary folder of its own,
and the cluster is stopped by process id whatever happens. Prints one line at the end:
"collection cluster: N checks passed" or what failed.
"""

import argparse
import hashlib
import json
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import slurm_cluster  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples"
SCRIPT = ROOT / "share" / "xkd" / "slurm" / "collection.sbatch"
SHARES = 4
# The outputs the tasks write: the sheet movie, an access copy by the player formats' path, the
# poster, the header and the original volumes. The preservation copy (mkv) goes through the same
# steps of `run` as the access copy and would only make the slow documents slower.
FORMATS = "mov,mp4,png,info,original"


class CheckFailed(Exception):
    pass


class Checks:
    def __init__(self):
        self.passed = 0

    def check(self, ok, message):
        if not ok:
            raise CheckFailed(message)
        self.passed += 1


def say(text):
    print(f"collection cluster: {text}", file=sys.stderr, flush=True)


# ---- the collection ----

def picture(name, file, **fields):
    return {"name": name, "file": str(EXAMPLES / file), **fields}


def smallManifest(number, **fields):
    """A small document of its own: its title, frame count and pictures differ with `number`."""
    pictures = [picture("sky", "sky.png"), picture("ball", f"ball{number % 4 + 1}.png",
                                                   family="red"),
                picture("sun", "sun.png", family="yellow")]
    frames = [["sky"], ["sky", "ball"]] + [["sky", "ball", "sun"]] * (number % 5)
    return {"header": {"title": f"Doc {number}", "date": "2026-12-26", "time": "12:00"},
            "pictures": pictures, "sheets": [{"rate": 12, "frames": frames}], **fields}


def slowManifest(number):
    """A document that takes a task seconds: 999 frames of 768 × 576 that differ one from the
    next, so a fault can be made while it is converted."""
    pictures = [picture("sky", "sky.png"), picture("b1", "ball1.png", family="red"),
                picture("b2", "ball2.png", family="green"),
                picture("b3", "ball3.png", family="blue"),
                picture("sun", "sun.png", family="yellow")]
    cycle = [["sky", "b1"], ["sky", "b2"], ["sky", "b3", "sun"], ["sky", "b1", "sun"]]
    frames = (cycle * 250)[:999]
    return {"header": {"title": f"Slow {number}", "date": "2026-12-26", "time": "12:00",
                       "displayMode": 4},
            "pictures": pictures, "sheets": [{"rate": 25, "frames": frames}]}


def makeDocument(xkd, manifest, target, scratch):
    target.parent.mkdir(parents=True, exist_ok=True)
    scratch.mkdir(parents=True, exist_ok=True)
    file = scratch / (target.name + ".json")
    file.write_text(json.dumps(manifest))
    subprocess.run([xkd, "make", str(file), "-o", str(target)], check=True,
                   capture_output=True, text=True)


def makeCollection(xkd, folder):
    """Two roots, cd1 and cd2; cd1/m-slow holds four slow documents that sort one after the other,
    so each of the four shares has one, with documents before and after it."""
    scratch = folder / "manifests"
    cd1, cd2 = folder / "coll" / "cd1", folder / "coll" / "cd2"
    number = 0
    for sub, prefix in [("a", "A"), ("b", "B"), ("x", "X"), ("y", "Y")]:
        for k in range(12):
            makeDocument(xkd, smallManifest(number), cd1 / sub / f"{prefix}{k:02}.KD", scratch)
            number += 1
    for k in range(4):
        makeDocument(xkd, smallManifest(number), cd2 / f"E{k:02}.KD", scratch)
        number += 1
    # One file name in two folders, two different documents.
    makeDocument(xkd, smallManifest(100), cd1 / "a" / "WALK.KD", scratch)
    makeDocument(xkd, smallManifest(101), cd1 / "x" / "WALK.KD", scratch)
    # Documents of several volumes: pictures cut into three, a sound into two.
    many = {"volumeSize": 3000, "pictures": [
        picture("sky", "sky.png"), picture("b", "ball1.png", family="red"),
        picture("c", "card.png", chunk=21), picture("s", "sun.png", family="yellow")],
        "sheets": [{"rate": 12, "frames": [["sky"], ["sky", "b"], ["c"], ["sky", "s"]]}]}
    makeDocument(xkd, {**smallManifest(102), **many}, cd1 / "c" / "VOL1.KD", scratch)
    makeDocument(xkd, smallManifest(103, volumeSize=20000, sound={"file": str(EXAMPLES /
                                                                            "tune.wav")}),
                 cd1 / "c" / "VOL2.KD", scratch)
    # Broken: one whose second volume is gone, one cut short right after its header.
    makeDocument(xkd, smallManifest(104, volumeSize=20000, sound={"file": str(EXAMPLES /
                                                                            "tune.wav")}),
                 cd1 / "c" / "GAP.KD", scratch)
    (cd1 / "c" / "GAP.2").unlink()
    makeDocument(xkd, smallManifest(105), scratch / "WHOLE.KD", scratch)
    (cd1 / "c" / "CUT.KD").write_bytes((scratch / "WHOLE.KD").read_bytes()[:300])
    # Files that are no documents.
    (cd1 / "a" / "notes.txt").write_text("scanned from the box, 1997\n")
    shutil.copy(EXAMPLES / "sky.png", cd2 / "cover.png")
    for k in range(4):
        makeDocument(xkd, slowManifest(k), cd1 / "m-slow" / f"SLOW{k}.KD", scratch)
    return [cd1, cd2]


# ---- what OUT holds ----

def readPlan(path):
    lines = [json.loads(line) for line in path.read_text().splitlines()]
    return lines[0], [r for r in lines[1:] if r["kind"] == "document"], \
        [r for r in lines[1:] if r["kind"] == "skipped"]


def readLedger(out):
    """Every record of every ledger file, each with the file it came from."""
    records = []
    for file in sorted((out / "ledger").glob("*.jsonl")):
        for number, line in enumerate(file.read_text().splitlines()):
            try:
                record = json.loads(line)
            except json.JSONDecodeError:
                raise CheckFailed(f"{file} line {number + 1} is no whole record: {line[:80]!r}")
            record["_file"] = file.name
            records.append(record)
    return records


def doneRecords(out):
    done = {}
    for record in readLedger(out):
        if record.get("status") == "done":
            done.setdefault(record["path"], []).append(record)
    return done


def claims(out):
    held = {}
    for file in (out / "claims").glob("*.claim") if (out / "claims").is_dir() else []:
        try:
            claim = json.loads(file.read_text())
        except (OSError, json.JSONDecodeError):
            continue
        held[claim.get("path")] = claim
    return held


def hiddenFiles(folder):
    return sorted(str(p.relative_to(folder)) for p in folder.rglob(".xkd-*"))


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def outputTimes(out, records):
    return {o["path"]: os.stat(out / o["path"]).st_mtime_ns
            for r in records for o in r["outputs"]}


# ---- the scheduler ----

class Jobs:
    def __init__(self, cluster, env, logs):
        self.cluster, self.env, self.logs = cluster, env, logs

    def submit(self, *options):
        result = subprocess.run(["sbatch", "--parsable", *options], env=self.env, cwd=self.logs,
                                capture_output=True, text=True, timeout=30)
        if result.returncode != 0:
            raise CheckFailed(f"sbatch {' '.join(options)}: {result.stderr.strip()}")
        return result.stdout.strip().split(";")[0]

    def tasks(self, job):
        """Each task of a job as scontrol shows it: {array task id: {field: value}}."""
        result = self.cluster.run("scontrol", "-o", "show", "job", job, check=False)
        tasks = {}
        for line in result.stdout.splitlines():
            fields = dict(re.findall(r"(\w+)=(\S*)", line))
            tasks[fields.get("ArrayTaskId", fields.get("JobId"))] = fields
        return tasks

    def active(self, *jobs):
        result = self.cluster.run("squeue", "-h", "-j", ",".join(jobs), "-o", "%i %T",
                                  check=False)
        return result.stdout.split("\n") if result.stdout.strip() else []

    def waitEnd(self, jobs, deadline, what):
        while self.active(*jobs):
            if time.monotonic() > deadline:
                raise CheckFailed(f"{what} still running: {' | '.join(self.active(*jobs))}")
            time.sleep(0.2)


def runTool(xkd, *args):
    return subprocess.run([xkd, *args], capture_output=True, text=True, timeout=120)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--xkd", default=str(ROOT / "build" / "xkd"))
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    options = parser.parse_args()
    if os.geteuid() != 0:
        print("collection cluster: skipped: the cluster's daemons and jobs run as root")
        return 0
    missing = [t for t in ["munged", "mungekey", "slurmctld", "slurmd", "sbatch", "sha256sum"]
               if shutil.which(t) is None]
    if missing:
        print(f"collection cluster: FAILED: {', '.join(missing)} not installed "
              f"(scripts/setup installs Slurm and munge)")
        return 1
    xkd = str(pathlib.Path(options.xkd).resolve())
    started = time.monotonic()
    folder = pathlib.Path(tempfile.mkdtemp(prefix="xkd-cluster-test."))
    # munged serves its socket only from folders that everyone may pass through.
    os.chmod(folder, 0o755)
    cluster = slurm_cluster.Cluster(folder / "cluster")
    checks = Checks()
    try:
        cluster.start()
        runCollection(xkd, folder, cluster, checks, started)
    except (CheckFailed, RuntimeError, subprocess.SubprocessError) as failure:
        showLogs(folder)
        print(f"collection cluster: FAILED after {checks.passed} checks: {failure}"
              + (f" (kept in {folder})" if options.keep else ""))
        return 1
    finally:
        cluster.stop()
        if not options.keep:
            shutil.rmtree(folder, ignore_errors=True)
    print(f"collection cluster: {checks.passed} checks passed in "
          f"{time.monotonic() - started:.0f} s")
    return 0


def showLogs(folder):
    for log in sorted((folder / "logs").glob("*.out")) if (folder / "logs").is_dir() else []:
        say(f"--- {log.name}")
        print(log.read_text()[-1500:], file=sys.stderr)
    ctld = folder / "cluster" / "log" / "slurmctld.log"
    if ctld.exists():
        say("--- slurmctld.log (its end)")
        print("\n".join(ctld.read_text().splitlines()[-25:]), file=sys.stderr)


def checkScriptUsage(xkd, folder, check):
    """The job script refuses, before it runs anything, what would convert the wrong share."""
    cases = [  # arguments, variables, what its message must say
        ([], {}, "give PLAN, OUT and N"),
        (["plan.jsonl", "out", "four"], {"SLURM_ARRAY_TASK_ID": "0"}, 'not "four"'),
        (["plan.jsonl", "out", "4"], {}, "not an array task"),
        (["plan.jsonl", "out", "4"], {"SLURM_ARRAY_TASK_ID": "4"}, "not a share of 4"),
    ]
    wrong = []
    for args, variables, said in cases:
        env = {k: v for k, v in os.environ.items() if not k.startswith("SLURM_")}
        env.update({"XKD": xkd, "PLAN": "", "OUT": "", "N": "", **variables})
        result = subprocess.run(["bash", str(SCRIPT), *args], env=env, cwd=folder,
                                capture_output=True, text=True)
        if result.returncode != 2 or said not in result.stderr:
            wrong.append((args, variables, result.returncode, result.stderr.strip()))
    check(not wrong, f"collection.sbatch took wrong arguments: {wrong}")


def runCollection(xkd, folder, cluster, checks, started):
    check = checks.check
    checkScriptUsage(xkd, folder, check)
    roots = makeCollection(xkd, folder)
    plan, out, logs = folder / "plan.jsonl", folder / "out", folder / "logs"
    logs.mkdir()
    result = runTool(xkd, "collection", "plan", *map(str, roots), "-o", str(plan))
    check(result.returncode == 0, f"collection plan: exit {result.returncode}: {result.stderr}")
    head, documents, skipped = readPlan(plan)
    paths = [d["path"] for d in documents]
    check(len(documents) == 62 and {s["path"] for s in skipped} == {"cd1/a/notes.txt",
                                                                   "cd2/cover.png"},
          f"the plan has {len(documents)} documents and skipped {[s['path'] for s in skipped]}")
    byPath = {d["path"]: d for d in documents}
    check(len(byPath["cd1/c/VOL1.KD"]["volumes"]) == 3 and
          [v.get("missing", False) for v in byPath["cd1/c/GAP.KD"]["volumes"]][1:] == [True] * (
              len(byPath["cd1/c/GAP.KD"]["volumes"]) - 1) and
          "cd1/c/CUT.KD" in byPath, "the plan's volumes of VOL1.KD, GAP.KD and CUT.KD")
    slow = {d["index"] % SHARES: d["path"] for d in documents if "/m-slow/" in d["path"]}
    check(sorted(slow) == list(range(SHARES)) and all(
        any(d["index"] % SHARES == s and d["index"] > byPath[p]["index"] for d in documents)
        for s, p in slow.items()), f"each share has one slow document, not its last: {slow}")
    say(f"{len(documents)} documents made and planned "
        f"({time.monotonic() - started:.0f} s); the array submitted")

    env = {**cluster.env, "XKD": xkd, "FORMATS": FORMATS}
    jobs = Jobs(cluster, env, logs)
    script = [str(SCRIPT), str(plan), str(out), str(SHARES)]
    deadline = time.monotonic() + 150

    # Phase 1: the 4-task array, and share 3 submitted a second time, both released at once so
    # that the two tasks of share 3 run side by side. Share 0 is cancelled while its slow
    # document is converted; the tool of share 2 is killed outright in the middle of its own.
    array = jobs.submit("--hold", f"--array=0-{SHARES - 1}", "--cpus-per-task=1", *script)
    twin = jobs.submit("--hold", "--array=3", "--cpus-per-task=1", *script)
    cluster.run("scontrol", "release", f"{array},{twin}")
    cancelled = killed = None
    while jobs.active(array, twin):
        if time.monotonic() > deadline:
            raise CheckFailed(f"the array still runs: {jobs.active(array, twin)}")
        held = claims(out)
        if cancelled is None and held.get(slow[0], {}).get("slurm") == f"{array}_0":
            share0 = [r for rs in doneRecords(out).values() for r in rs if r["share"] == "0/4"]
            cancelled = (share0, outputTimes(out, share0))
            cluster.run("scancel", f"{array}_0")
            say(f"task {array}_0 cancelled in {slow[0]}, after {len(share0)} documents")
        claim = held.get(slow[2], {})
        if killed is None and claim.get("slurm") == f"{array}_2":
            pid = int(claim["pid"])
            env2 = slurm_cluster.processEnvironment(pid)
            check(env2.get("SLURM_CONF") == str(cluster.conf) and
                  env2.get("SLURM_ARRAY_TASK_ID") == "2", f"the claim of {slow[2]} names "
                                                           f"process {pid} of task 2")
            os.kill(pid, signal.SIGKILL)
            killed = pid
            say(f"xkd of task {array}_2 (process {pid}) killed in {slow[2]}")
        time.sleep(0.05)
    check(cancelled is not None and killed is not None,
          "the array ended before its faults were made")
    tasks = {**{f"{array}_{k}": v for k, v in jobs.tasks(array).items()},
             f"{twin}_3": jobs.tasks(twin).get("3", {})}
    states = {k: (v.get("JobState"), v.get("ExitCode")) for k, v in tasks.items()}
    check(states[f"{array}_0"][0] == "CANCELLED" and states[f"{array}_2"][0] == "FAILED" and
          all(states[k] == ("COMPLETED", "0:0") for k in [f"{array}_1", f"{array}_3",
                                                         f"{twin}_3"]),
          f"the tasks ended so: {states}")
    done = doneRecords(out)
    check(slow[0] not in done and slow[0] not in claims(out) and
          not ((out / "data" / slow[0]).exists() and hiddenFiles(out / "data" / slow[0])),
          f"the cancelled task left {slow[0]} unrecorded, unclaimed and without hidden files: "
          f"{done.get(slow[0])}, {claims(out).get(slow[0])}")
    check(slow[2] not in done, f"the killed task left {slow[2]} unrecorded")
    share3 = [p for p in paths if byPath[p]["index"] % SHARES == 3]
    writers = {r["_file"] for p in share3 for r in done.get(p, [])}
    check(all(len(done.get(p, [])) == 1 for p in share3) and len(writers) == 2,
          f"share 3, given to two tasks at once, has each document done once, by both "
          f"({sorted(writers)}): {[(p, len(done.get(p, []))) for p in share3]}")

    # Phase 2: the shares that did not finish (0, cancelled; 2, whose tool was killed) submitted
    # again, as a user would, with N given; the node of share 0's task dies under it while it
    # converts its slow document, and Slurm requeues the task on another node. A last step
    # reports the collection once everything has ended.
    # The shares to submit again are those `status --json` finds unfinished, as the guide
    # shows; `status` fails while the collection is incomplete.
    result = runTool(xkd, "collection", "status", str(out), "--json")
    unfinished = [e["share"].split("/")[0] for e in json.loads(result.stdout)["shares"]["each"]
                  if e["failed"] or e["pending"] or e["changed"]]
    check(result.returncode == 1 and unfinished == ["0", "2"],
          f"collection status: exit {result.returncode}, unfinished shares {unfinished}")
    again = jobs.submit(f"--array={','.join(unfinished)}", "--cpus-per-task=1", *script)
    final = jobs.submit(f"--dependency=afterany:{array}:{twin}:{again}", "--output=status-%j.out",
                        "--wrap", f"{xkd} collection status {out}")
    while claims(out).get(slow[0], {}).get("slurm") != f"{again}_0":
        if time.monotonic() > deadline or not jobs.active(again):
            raise CheckFailed(f"task {again}_0 never took {slow[0]}: {jobs.active(again)}")
        time.sleep(0.05)
    node = cluster.run("squeue", "-h", "-j", f"{again}_0", "-o", "%N").stdout.strip()
    beside = [t for t, v in jobs.tasks(again).items() if v.get("NodeList") == node]
    cluster.killNode(node)
    say(f"node {node} killed under {again}_0 in {slow[0]} (with tasks {beside} of {again})")
    while jobs.tasks(again)["0"].get("Restarts", "0") == "0":
        if time.monotonic() > deadline:
            raise CheckFailed(f"task {again}_0 not requeued after its node died")
        time.sleep(0.2)
    cluster.startNode(node)
    jobs.waitEnd([again, final], deadline, "the resubmitted shares")
    say(f"the resubmitted shares ended ({time.monotonic() - started:.0f} s)")
    tasks = jobs.tasks(again)
    check(all(tasks[t].get("JobState") == "COMPLETED" and tasks[t].get("ExitCode") == "0:0"
              for t in ["0", "2"]) and
          all(int(tasks[t].get("Restarts", "0")) >= 1 for t in beside),
          f"the resubmitted tasks completed, those of the dead node requeued: "
          f"{ {t: (v.get('JobState'), v.get('Restarts')) for t, v in tasks.items()} }")
    log = (logs / f"xkd-collection-{again}_0.out").read_text()
    check(log.count(f"share 0/{SHARES} ") == 2 and ", run 1," in log,
          f"the requeued task's output holds both of its runs:\n{log}")

    # What holds at the end, whatever happened on the way.
    done = doneRecords(out)
    twice = {p: len(r) for p, r in done.items() if len(r) > 1}
    check(not twice, f"documents done more than once: {twice}")
    check(set(done) == set(paths), f"documents never done: {sorted(set(paths) - set(done))}")
    early, times = cancelled
    check(all(done[r["path"]][0]["finished"] == r["finished"] for r in early) and
          outputTimes(out, early) == times,
          "the documents share 0 finished before it was cancelled were not made again")
    check(done[slow[2]][0]["pid"] != killed,
          f"the document whose tool was killed was done by the next run: {done[slow[2]]}")
    check(not claims(out), f"claims left: {sorted(claims(out))}")
    check(not hiddenFiles(out), f"half-written files left: {hiddenFiles(out)}")
    other = [p for p, (record,) in done.items() if record["input"]["sha256"] !=
             byPath[p]["sha256"]]
    check(not other, f"documents converted from other bytes than the plan's: {other}")
    expected = {o["path"]: (o["size"], o["sha256"])
                for (record,) in done.values() for o in record["outputs"]}
    found = {str(p.relative_to(out)) for p in (out / "data").rglob("*") if p.is_file()}
    check(found == set(expected), f"files under OUT/data that no record names: "
                                  f"{sorted(found - set(expected))[:5]}, named and missing: "
                                  f"{sorted(set(expected) - found)[:5]}")
    wrong = [p for p, (size, digest) in expected.items()
             if os.path.getsize(out / p) != size or sha256(out / p) != digest]
    check(not wrong, f"outputs that are not the bytes their record names: {wrong[:5]}")
    # What some documents must have made: every volume kept, a movie made whatever faults its
    # task met, and what a document cut short after its header still has.
    lacking = {}
    for path, names in [("cd1/m-slow/SLOW0.KD", ["sheet-0.mov", "sheet-0.mp4"]),
                        ("cd1/m-slow/SLOW1.KD", ["sheet-0.mov", "sheet-0.mp4"]),
                        ("cd1/c/VOL1.KD", ["original/VOL1.KD", "original/VOL1.2",
                                           "original/VOL1.3", "sheet-0.mov"]),
                        ("cd1/c/GAP.KD", ["original/GAP.KD", "sheet-0.mov", "info.json"]),
                        ("cd1/c/CUT.KD", ["original/CUT.KD", "info.json"])]:
        made = {o["path"] for o in done[path][0]["outputs"]}
        if not all(f"data/{path}/{name}" in made for name in names):
            lacking[path] = sorted(made)
    check(not lacking, f"documents without the outputs they must have: {lacking}")
    check(any("GAP.2" in w for w in done["cd1/c/GAP.KD"][0]["warnings"]),
          f"the missing volume is named: {done['cd1/c/GAP.KD'][0]['warnings']}")
    twins = [done["cd1/a/WALK.KD"][0], done["cd1/x/WALK.KD"][0]]
    check(twins[0]["input"]["sha256"] != twins[1]["input"]["sha256"] and all(
        sha256(out / "data" / t["path"] / "original" / "WALK.KD") == t["input"]["sha256"]
        for t in twins), "the two WALK.KD are kept apart, each with its own bytes")

    final_task = next(iter(jobs.tasks(final).values()))
    status_log = (logs / f"status-{final}.out").read_text()
    check(final_task.get("JobState") == "COMPLETED" and final_task.get("ExitCode") == "0:0",
          f"the final status step: {final_task.get('JobState')} {final_task.get('ExitCode')}: "
          f"{status_log}")
    result = runTool(xkd, "collection", "status", str(out))
    check(result.returncode == 0, f"collection status: exit {result.returncode}: "
                                  f"{result.stdout}{result.stderr}")
    result = runTool(xkd, "collection", "verify", str(out))
    check(result.returncode == 0, f"collection verify: exit {result.returncode}: "
                                  f"{result.stdout}{result.stderr}")
    result = subprocess.run(["sha256sum", "--quiet", "-c", "manifest-sha256.txt"], cwd=out,
                            capture_output=True, text=True)
    check(result.returncode == 0, f"sha256sum -c manifest-sha256.txt: {result.stdout}"
                                  f"{result.stderr}")


if __name__ == "__main__":
    sys.exit(main())
