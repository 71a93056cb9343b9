"""The same small documents converted three ways on the same processors, side by side: as a
4-task Slurm job array (the shipped collection.sbatch on a private cluster of this machine,
tests/cluster/slurm_cluster.py), as one `xkd collection run --jobs 4`, and as one
`xkd export DOCS... --jobs 4`; each writes the sheet movies alone (`--formats mov`). Prints the
times and their ratios.

    python3 bench/collection/array_vs_local.py [--xkd build/xkd] [--count 400] [--cpus 4]

Everything it makes is in a temporary folder of its own, removed at the end; the whole benchmark
(the cluster's daemons and jobs included) runs on the first CPUS processors this process may
use. Run as root (the cluster's daemons and jobs do).
"""

import argparse
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "cluster"))
import slurm_cluster  # noqa: E402

SCRIPT = ROOT / "share" / "xkd" / "slurm" / "collection.sbatch"


def makeDocuments(xkd, folder, count):
    """COUNT documents of distinct file names (an export batch names its movies by them), ten
    folders of them, copies of eight versions of the example document with titles of their own."""
    manifest = json.loads((ROOT / "examples" / "bounce.json").read_text())
    for entry in manifest["pictures"] + [manifest["sound"]]:
        entry["file"] = str(ROOT / "examples" / entry["file"])
    versions = []
    for k in range(8):
        file = folder / f"v{k}.json"
        file.write_text(json.dumps({**manifest, "header": {**manifest["header"],
                                                           "title": f"Bounce {k}"}}))
        subprocess.run([xkd, "make", str(file), "-o", str(folder / f"V{k}.KD")], check=True,
                       capture_output=True)
        versions.append(folder / f"V{k}.KD")
    documents = []
    for i in range(count):
        target = folder / "coll" / f"f{i % 10}" / f"D{i:03}.KD"
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(versions[i % len(versions)], target)
        documents.append(str(target))
    return documents


def timed(args, **options):
    start = time.monotonic()
    result = subprocess.run(args, capture_output=True, text=True, **options)
    took = time.monotonic() - start
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(args[:4])}...: exit {result.returncode}: "
                           f"{result.stderr[-500:]}")
    return took


def arrayTime(xkd, folder, plan, cpus):
    """From the array's submission to the end of its last task."""
    cluster = slurm_cluster.Cluster(folder / "cluster", nodes=3, cpus=2)
    logs = folder / "logs"
    logs.mkdir()
    try:
        cluster.start()
        env = {**cluster.env, "XKD": xkd, "FORMATS": "mov"}
        # A cluster that has just started takes its first array late (its nodes' first
        # registration and scheduling pass); one that has run a job is a cluster as users meet it.
        subprocess.run(["sbatch", "--wait", f"--array=0-{cpus - 1}", "--cpus-per-task=1",
                        "--wrap", "true"], env=env, cwd=logs, capture_output=True, check=True)
        start = time.monotonic()
        job = subprocess.run(["sbatch", "--parsable", f"--array=0-{cpus - 1}",
                              "--cpus-per-task=1", str(SCRIPT), str(plan),
                              str(folder / "out-array"), str(cpus)],
                             env=env, cwd=logs, capture_output=True, text=True,
                             check=True).stdout.strip()
        started = None
        while True:
            states = cluster.run("squeue", "-h", "-j", job, "-o", "%T").stdout.split()
            if not states:
                break
            if started is None and states.count("RUNNING") == cpus:
                started = time.monotonic() - start
            time.sleep(0.05)
        took = time.monotonic() - start
        failed = [line for line in cluster.run("scontrol", "-o", "show", "job", job).stdout
                  .splitlines() if "JobState=COMPLETED" not in line]
        if failed:
            raise RuntimeError(f"array tasks that did not complete: {failed}")
        return took, started if started is not None else float("nan")
    finally:
        cluster.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--xkd", default=str(ROOT / "build" / "xkd"))
    parser.add_argument("--count", type=int, default=400)
    parser.add_argument("--cpus", type=int, default=4)
    options = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("array_vs_local: run as root (the cluster's daemons and jobs run as root)")
    available = sorted(os.sched_getaffinity(0))
    if len(available) < options.cpus:
        sys.exit(f"array_vs_local: {options.cpus} processors asked, {len(available)} available")
    os.sched_setaffinity(0, available[:options.cpus])
    xkd = str(pathlib.Path(options.xkd).resolve())
    folder = pathlib.Path(tempfile.mkdtemp(prefix="xkd-array-bench."))
    os.chmod(folder, 0o755)  # munged serves its socket only through folders all may pass
    try:
        documents = makeDocuments(xkd, folder, options.count)
        plan = folder / "plan.jsonl"
        subprocess.run([xkd, "collection", "plan", str(folder / "coll"), "-o", str(plan), "-q"],
                       check=True, capture_output=True)
        jobs = str(options.cpus)
        array, startup = arrayTime(xkd, folder, plan, options.cpus)
        times = {
            "array": array,
            "run": timed([xkd, "collection", "run", str(plan), "--out", str(folder / "out-run"),
                          "--jobs", jobs, "--formats", "mov", "-q"]),
            "export": timed([xkd, "export", *documents, "--jobs", jobs, "--work",
                             str(folder / "out-export"), "-q"]),
        }
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    n, c = options.count, options.cpus
    print(f"{n} documents on {c} processors, sheet movies only:")
    print(f"  {c}-task job array        {times['array']:7.2f} s  "
          f"{1000 * times['array'] / n:6.1f} ms a document "
          f"(all {c} tasks running {startup:.2f} s after the submission)")
    print(f"  collection run --jobs {c}  {times['run']:7.2f} s  "
          f"{1000 * times['run'] / n:6.1f} ms a document")
    print(f"  export --jobs {c}          {times['export']:7.2f} s  "
          f"{1000 * times['export'] / n:6.1f} ms a document")
    print(f"  array / run {times['array'] / times['run']:.2f}, "
          f"array / export {times['array'] / times['export']:.2f}, "
          f"run / export {times['run'] / times['export']:.2f}; the array once all its tasks "
          f"ran / run {(times['array'] - startup) / times['run']:.2f}")


if __name__ == "__main__":
    main()
