"""A private Slurm cluster on this machine, everything in one folder: its munge key and daemon,
its slurm.conf, a controller and three nodes (n1, n2, n3, each a slurmd of its own on a port of
its own), their state, spool, pid and log files.

    python3 tests/cluster/slurm_cluster.py start DIR [--nodes 3] [--cpus 2]
    python3 tests/cluster/slurm_cluster.py stop DIR
    SLURM_CONF=DIR/slurm.conf sbatch ...        # the commands, pointed at it

Run as root (slurmd starts jobs as their user). Nothing outside DIR is written: every file a
daemon would put under /etc, /run, /var/spool or /var/log is named in DIR, and the plug-ins are
the ones that need no cgroups (proctrack/linuxproc, task/none). The daemons are stopped by their
process ids, which DIR/cluster.json keeps, and a job's processes by theirs: every process whose
environment holds this cluster's SLURM_CONF, so other clusters and tests on the machine are never
touched. As a module: Cluster(DIR).start(), .env, .run(...), .killNode(name), .startNode(name),
.stop(). munged serves its socket only through folders that everyone may pass through, so the
folders above DIR must be (DIR itself is made so).
"""

import argparse
import json
import os
import pathlib
import signal
import socket
import subprocess
import time

MARK = "XKD_TEST_CLUSTER"


def freePorts(count):
    """Ports on 127.0.0.1 that nothing listens on now (held open together, so they differ)."""
    held = []
    try:
        for _ in range(count):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.bind(("127.0.0.1", 0))
            held.append(s)
        return [s.getsockname()[1] for s in held]
    finally:
        for s in held:
            s.close()


def processEnvironment(pid):
    try:
        raw = pathlib.Path(f"/proc/{pid}/environ").read_bytes()
    except OSError:
        return {}
    env = {}
    for item in raw.split(b"\0"):
        key, _, value = item.partition(b"=")
        env[key.decode(errors="replace")] = value.decode(errors="replace")
    return env


def processCommand(pid):
    try:
        return pathlib.Path(f"/proc/{pid}/cmdline").read_bytes().replace(b"\0", b" ").decode(
            errors="replace").strip()
    except OSError:
        return ""


def processParent(pid):
    try:
        stat = pathlib.Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return 0
    return int(stat.rsplit(")", 1)[1].split()[1])


def isRunning(pid):
    try:
        state = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except OSError:
        return False
    return state != "Z"


def ownAncestors():
    pids, pid = set(), os.getpid()
    while pid > 1:
        pids.add(pid)
        pid = processParent(pid)
    return pids


class Cluster:
    def __init__(self, folder, nodes=3, cpus=2):
        self.dir = pathlib.Path(folder).resolve()
        self.nodes = [f"n{k}" for k in range(1, nodes + 1)]
        self.cpus = cpus
        self.conf = self.dir / "slurm.conf"
        self.socket = self.dir / "munge" / "munge.socket.2"
        self.stateFile = self.dir / "cluster.json"
        self.pids = {}
        if self.stateFile.exists():
            state = json.loads(self.stateFile.read_text())
            self.pids = {k: int(v) for k, v in state["pids"].items()}
            self.nodes = state["nodes"]

    @property
    def env(self):
        """The environment for the Slurm commands, and for what they start, of this cluster."""
        env = {k: v for k, v in os.environ.items() if not k.startswith("SLURM_")}
        env["SLURM_CONF"] = str(self.conf)
        env[MARK] = str(self.dir)
        return env

    def run(self, *args, check=True, timeout=60):
        result = subprocess.run(list(args), env=self.env, capture_output=True, text=True,
                                timeout=timeout)
        if check and result.returncode != 0:
            raise RuntimeError(f"{' '.join(args)}: exit {result.returncode}: "
                               f"{result.stderr.strip() or result.stdout.strip()}")
        return result

    # ---- the files ----

    def writeFiles(self):
        for sub in ["munge", "state", "log", "run", "spool", "tmp"]:
            (self.dir / sub).mkdir(parents=True, exist_ok=True)
        # munged checks that the folders on its paths are not writable by others.
        os.chmod(self.dir, 0o755)
        os.chmod(self.dir / "munge", 0o755)
        key = self.dir / "munge" / "munge.key"
        if not key.exists():
            subprocess.run(["mungekey", "--create", f"--keyfile={key}"], check=True,
                           capture_output=True)
        os.chmod(key, 0o400)
        ports = freePorts(1 + len(self.nodes))
        d = self.dir
        lines = [
            f"ClusterName=xkdtest{ports[0]}",
            "SlurmctldHost=localhost(127.0.0.1)",
            f"SlurmctldPort={ports[0]}",
            "SlurmUser=root",
            "SlurmdUser=root",
            # The daemons listen on 127.0.0.1 alone (the address of localhost), not on every
            # address of the machine.
            "CommunicationParameters=NoInAddrAny,NoCtldInAddrAny",
            "AuthType=auth/munge",
            "CredType=cred/munge",
            # A requeued job waits out the credential's life before it starts again (the
            # default, 120 s, is most of the wait after a node's death).
            f"AuthInfo=socket={self.socket},cred_expire=5",
            f"StateSaveLocation={d}/state",
            f"SlurmdSpoolDir={d}/spool/%n",
            f"SlurmctldPidFile={d}/run/slurmctld.pid",
            f"SlurmdPidFile={d}/run/slurmd-%n.pid",
            f"SlurmctldLogFile={d}/log/slurmctld.log",
            f"SlurmdLogFile={d}/log/slurmd-%n.log",
            f"PlugStackConfig={d}/plugstack.conf",
            f"TmpFS={d}/tmp",
            "MailProg=/bin/true",
            "ProctrackType=proctrack/linuxproc",
            "TaskPlugin=task/none",
            "JobAcctGatherType=jobacct_gather/none",
            "AccountingStorageType=accounting_storage/none",
            "JobCompType=jobcomp/none",
            "MpiDefault=none",
            "SelectType=select/cons_tres",
            "SelectTypeParameters=CR_CPU",
            "SchedulerType=sched/builtin",
            # Job arrays and jobs whose begin time has come are started by the main scheduling
            # loop, every sched_interval seconds (default 60).
            "SchedulerParameters=batch_sched_delay=0,sched_interval=1",
            # Each slurmd sees the whole machine; the nodes are what this file says they are.
            "SlurmdParameters=config_overrides",
            "JobRequeue=1",
            # A node whose slurmd stops answering is set down, and its jobs requeued, after about
            # three SlurmdTimeouts (9 s; then cred_expire and a scheduling pass: about 15 s from
            # the node's death to its job running elsewhere, measured); a node whose slurmd
            # registers again is back in service at once.
            "SlurmdTimeout=3",
            "SlurmctldTimeout=10",
            "MessageTimeout=2",
            "ReturnToService=2",
            # A cancelled job's processes have 5 s from SIGTERM to end before SIGKILL.
            "KillWait=5",
            "InactiveLimit=0",
            # Ended jobs stay known (scontrol show job) for 10 minutes.
            "MinJobAge=600",
            "SlurmctldDebug=info",
            "SlurmdDebug=info",
        ]
        for name, port in zip(self.nodes, ports[1:]):
            lines.append(f"NodeName={name} NodeHostname=localhost Port={port} CPUs={self.cpus} "
                         f"State=UNKNOWN")
        lines.append(f"PartitionName=main Nodes={','.join(self.nodes)} Default=YES "
                     f"MaxTime=INFINITE State=UP")
        self.conf.write_text("\n".join(lines) + "\n")
        (d / "plugstack.conf").write_text("")

    # ---- the daemons ----

    def spawn(self, name, args):
        log = open(self.dir / "log" / f"{name}.out", "ab")
        proc = subprocess.Popen(args, env=self.env, stdin=subprocess.DEVNULL, stdout=log,
                                stderr=subprocess.STDOUT, start_new_session=True,
                                cwd=self.dir)
        log.close()
        self.pids[name] = proc.pid
        self.saveState()
        return proc.pid

    def saveState(self):
        self.stateFile.write_text(json.dumps({"pids": self.pids, "nodes": self.nodes}) + "\n")

    def startNode(self, name):
        (self.dir / "spool" / name).mkdir(parents=True, exist_ok=True)
        return self.spawn(name, ["slurmd", "-D", "-N", name, "-f", str(self.conf)])

    def start(self, timeout=60):
        self.dir.mkdir(parents=True, exist_ok=True)
        self.writeFiles()
        m = self.dir / "munge"
        self.spawn("munged", ["munged", "--foreground", f"--socket={self.socket}",
                              f"--key-file={m}/munge.key", f"--pid-file={m}/munged.pid",
                              f"--log-file={m}/munged.log", f"--seed-file={m}/munged.seed"])
        self.waitFor(lambda: self.socket.exists(), timeout, "munged's socket")
        self.spawn("slurmctld", ["slurmctld", "-D", "-i", "-f", str(self.conf)])
        self.waitFor(lambda: self.run("scontrol", "ping", check=False).returncode == 0 and
                     "UP" in self.run("scontrol", "ping", check=False).stdout,
                     timeout, "slurmctld")
        for name in self.nodes:
            self.startNode(name)
        self.waitFor(lambda: self.idleNodes() == set(self.nodes), timeout, "the nodes")
        return self

    def waitFor(self, ready, timeout, what):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for name, pid in self.pids.items():
                if not isRunning(pid) and name in ("munged", "slurmctld"):
                    said = (self.dir / "log" / f"{name}.out").read_text().strip().splitlines()
                    raise RuntimeError(f"{name} ended: {said[-1] if said else 'no message'} "
                                       f"(its log: {self.dir}/log/{name}.out)")
            if ready():
                return
            time.sleep(0.2)
        raise RuntimeError(f"{what} not ready after {timeout} s; see {self.dir}/log")

    def nodeStates(self):
        result = self.run("sinfo", "-h", "-N", "-o", "%N %T", check=False)
        states = {}
        for line in result.stdout.splitlines():
            name, _, state = line.partition(" ")
            states[name] = state
        return states

    def idleNodes(self):
        return {n for n, s in self.nodeStates().items() if s in ("idle", "mixed", "allocated")}

    # ---- the processes of this cluster ----

    def clusterProcesses(self):
        """Every process started by this cluster or its jobs: its environment names our conf."""
        mine = ownAncestors()
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) in mine:
                continue
            if processEnvironment(int(entry)).get("SLURM_CONF") == str(self.conf):
                found.append(int(entry))
        return found

    def killNode(self, name):
        """A node's death: its slurmd, the slurmstepd of each job it runs and the jobs'
        processes, all killed outright (kill -9), the daemon first so that nothing is reported."""
        jobs = self.run("squeue", "-h", "-w", name, "-o", "%A", check=False).stdout.split()
        victims = [self.pids[name]] if isRunning(self.pids.get(name, 0)) else []
        for pid in self.clusterProcesses():
            command = processCommand(pid)
            if any(command.startswith(f"slurmstepd: [{job}.") for job in jobs):
                victims.append(pid)
        for pid in self.clusterProcesses():
            if processEnvironment(pid).get("SLURMD_NODENAME") == name and pid not in victims:
                victims.append(pid)
        for pid in victims:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        return victims

    def stop(self, timeout=20):
        if self.conf.exists() and self.pids.get("slurmctld") and isRunning(self.pids["slurmctld"]):
            self.run("scancel", "--full", "-u", "root", check=False, timeout=10)
        order = [n for n in self.pids if n not in ("slurmctld", "munged")] + ["slurmctld", "munged"]
        for name in order:
            pid = self.pids.get(name)
            if pid and isRunning(pid) and processEnvironment(pid).get(MARK) == str(self.dir):
                os.kill(pid, signal.SIGTERM)
        end = time.monotonic() + timeout
        while time.monotonic() < end and any(isRunning(p) for p in self.pids.values()):
            time.sleep(0.1)
        # What is left (a daemon that did not stop, a job's step) is ended outright.
        left = [p for p in self.pids.values() if isRunning(p) and
                processEnvironment(p).get(MARK) == str(self.dir)] + self.clusterProcesses()
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.pids = {}
        if self.stateFile.exists():
            self.saveState()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("action", choices=["start", "stop"])
    parser.add_argument("dir")
    parser.add_argument("--nodes", type=int, default=3)
    parser.add_argument("--cpus", type=int, default=2)
    options = parser.parse_args()
    cluster = Cluster(options.dir, options.nodes, options.cpus)
    if options.action == "start":
        try:
            cluster.start()
        except Exception:
            cluster.stop()
            raise
        print(f"export SLURM_CONF={cluster.conf}")
    else:
        cluster.stop()


if __name__ == "__main__":
    main()
