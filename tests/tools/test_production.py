"""tesrak.production on a real dask.distributed cluster on this machine: a
scheduler and two workers as separate processes on 127.0.0.1 with free
ports, stopped at the end. The merged file equals one tesrak-generate run
bit for bit, also when a worker is killed in the middle of the run."""
import json
import os
import re
import signal
import subprocess
import sys
import threading
import time

import pytest

from conftest import assert_same_sample, leftovers

distributed = pytest.importorskip("distributed")
production = pytest.importorskip("tesrak.production")

pytestmark = pytest.mark.dask

DEADLINE = 120  # seconds for each test's cluster and run
OPTIONS = {"species": "muon", "energy": "LogUniform", "T_min": 20.0, "T_max": 600.0,
           "start": "Box", "start_min": (-50, -50, 0), "start_max": (50, 50, 0),
           "direction": "Cone", "cone_half_angle": 0.25, "step": 0.7}
SEED = 424242
TRACKS = 3000
SHARD = 300  # 10 shards


def start(args, log):
    # A session of its own, so that the whole process group can be stopped.
    return subprocess.Popen([sys.executable, "-m", *args], stdout=log, stderr=subprocess.STDOUT,
                            start_new_session=True)


def stop(processes):
    for p in processes:
        if p.poll() is None:
            os.killpg(p.pid, signal.SIGTERM)
    for p in processes:
        try:
            p.wait(timeout=15)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait(timeout=15)


@pytest.fixture
def cluster(tmp_path):
    """(client, {worker address: worker process}) of a fresh cluster."""
    scheduler_file = tmp_path / "scheduler.json"
    log = open(tmp_path / "cluster.log", "w")
    processes = []
    client = None
    try:
        processes.append(start(["distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", "0",
                                "--no-dashboard", "--scheduler-file", str(scheduler_file),
                                "--idle-timeout", str(3 * DEADLINE)], log))
        deadline = time.monotonic() + 30
        while not scheduler_file.exists() and time.monotonic() < deadline:
            time.sleep(0.1)
        assert scheduler_file.exists(), (tmp_path / "cluster.log").read_text()
        json.loads(scheduler_file.read_text())  # complete
        workers = []
        for k in range(2):
            # No nanny: the worker is this process, and killing it kills it.
            workers.append(start(["distributed.cli.dask_worker", "--scheduler-file", str(scheduler_file),
                                  "--host", "127.0.0.1", "--nthreads", "2", "--no-nanny", "--no-dashboard",
                                  "--death-timeout", "30", "--local-directory", str(tmp_path / f"worker{k}")],
                                 log))
            processes.append(workers[-1])
        client = distributed.Client(scheduler_file=str(scheduler_file), timeout=30)
        client.wait_for_workers(2, timeout=60)
        pids = client.run(os.getpid)
        by_pid = {p.pid: p for p in workers}
        yield client, {address: by_pid[pid] for address, pid in pids.items()}
    finally:
        if client is not None:
            client.close(timeout=10)
        stop(processes)
        log.close()


@pytest.fixture(scope="module")
def one_run(tmp_path_factory, generate):
    path = tmp_path_factory.mktemp("one") / "one.h5"
    r = generate(*production.command_options(OPTIONS), "--seed", SEED, "--tracks", TRACKS, "--threads", 4,
                 "-o", path)
    assert r.returncode == 0, r.stderr
    return path


def tools_env():
    return {"executable": os.environ.get("TESRAK_GENERATE"), "merge_executable": os.environ.get("TESRAK_MERGE")}


def test_shards_on_two_workers_equal_one_run(tmp_path, cluster, one_run):
    client, _ = cluster
    out = tmp_path / "out"
    merged = production.generate(client, TRACKS, SHARD, OPTIONS, SEED, out, threads=1, timeout=DEADLINE,
                                 **tools_env())
    assert merged == out / "tracks.h5"
    assert_same_sample(merged, one_run)
    assert leftovers(out) == ["tracks.h5"]
    with pytest.raises(FileExistsError):
        production.generate(client, TRACKS, SHARD, OPTIONS, SEED, out, timeout=DEADLINE, **tools_env())


def test_killed_worker_changes_nothing(tmp_path, cluster, one_run):
    """A worker is killed (SIGKILL) while it runs shards: Dask runs them
    again on the other worker; the result is the same, and neither the
    killed shards' temporary files nor any other stray file is left."""
    client, workers = cluster
    out = tmp_path / "out"
    result = {}

    def run():
        try:
            result["path"] = production.generate(client, TRACKS, 200, OPTIONS, SEED, out, threads=1,
                                                 keep_shards=True, timeout=DEADLINE, **tools_env())
        except BaseException as e:  # reported by the main thread
            result["error"] = e

    runner = threading.Thread(target=run)
    runner.start()
    victim, killed_tasks = None, []
    deadline = time.monotonic() + DEADLINE
    shard_dir = out / "tracks.h5.shards"
    while time.monotonic() < deadline and runner.is_alive():
        done = [n for n in (leftovers(shard_dir) if shard_dir.exists() else []) if not n.startswith(".")]
        processing = client.processing()
        busy = [a for a, tasks in processing.items() if any(str(t).startswith("tesrak-shard") for t in tasks)]
        if done and busy:  # some shards finished, some running: mid-run
            victim = busy[0]
            killed_tasks = list(processing[victim])
            workers[victim].kill()
            break
        time.sleep(0.02)
    runner.join(timeout=DEADLINE)
    assert not runner.is_alive(), "the production did not finish in time"
    assert victim is not None, "the run ended before a worker could be killed"
    assert "error" not in result, result.get("error")
    assert killed_tasks
    assert workers[victim].wait(timeout=10) == -signal.SIGKILL
    assert_same_sample(result["path"], one_run)
    # The shards (kept here) are the run's, each once; nothing else is left.
    # The killed worker's own tesrak-generate learns of its parent's death by
    # a signal and removes its temporary file as it stops, which may take it a
    # moment after the run has ended elsewhere.
    settle = time.monotonic() + 30
    while not run_shards(shard_dir, range(0, TRACKS, 200)) and time.monotonic() < settle:
        time.sleep(0.1)
    assert run_shards(shard_dir, range(0, TRACKS, 200)), leftovers(shard_dir)
    assert leftovers(out) == ["tracks.h5", "tracks.h5.shards"]


def run_shards(folder, starts):
    """Whether folder holds exactly the shards of one run starting at `starts`."""
    names = leftovers(folder)
    found = [re.fullmatch(r"shard-([0-9a-f]{12})-(\d{15})\.h5", n) for n in names]
    return all(found) and len({m[1] for m in found}) == 1 and sorted(int(m[2]) for m in found) == list(starts)


def slow_merge(tmp_path):
    """A tesrak-merge that, the first time, waits 3 s after merging: the
    worker running it is killed meanwhile, its file already made (the orphan
    that finished). Returns (its path, the file of its calls' arguments, the
    file marking that it has merged)."""
    log, mark = tmp_path / "merge-calls.txt", tmp_path / "merged-once"
    script = tmp_path / "slow-merge"
    script.write_text(f"""#!/bin/sh
"{os.environ['TESRAK_MERGE']}" "$@"; status=$?
echo "$@" >> "{log}"
if [ ! -e "{mark}" ]; then touch "{mark}"; sleep 3; fi
exit $status
""")
    script.chmod(0o755)
    return script, log, mark


def test_killed_merge_worker_changes_nothing(tmp_path, cluster, one_run):
    """The worker running the merge is killed after the merge made its file:
    Dask runs the merge again elsewhere, which finds the file made and
    completes the run; the result is one run's file, and nothing is left."""
    client, workers = cluster
    out = tmp_path / "out"
    merge_exe, log, mark = slow_merge(tmp_path)
    result = {}

    def run():
        try:
            result["path"] = production.generate(client, TRACKS, SHARD, OPTIONS, SEED, out, timeout=DEADLINE,
                                                 executable=os.environ.get("TESRAK_GENERATE"),
                                                 merge_executable=str(merge_exe))
        except BaseException as e:  # reported by the main thread
            result["error"] = e

    runner = threading.Thread(target=run)
    runner.start()
    victim = None
    deadline = time.monotonic() + DEADLINE
    while time.monotonic() < deadline and runner.is_alive() and victim is None:
        if mark.exists():
            for address, tasks in client.processing().items():
                if any(str(t).startswith("tesrak-merge") for t in tasks):
                    victim = address
                    workers[address].kill()
        time.sleep(0.02)
    runner.join(timeout=DEADLINE)
    assert not runner.is_alive(), "the production did not finish in time"
    assert victim is not None, "the merge ended before its worker could be killed"
    assert "error" not in result, result.get("error")
    assert_same_sample(result["path"], one_run)
    calls = log.read_text().splitlines()
    assert len(calls) == 2 and all("--stop-with-parent" in c for c in calls), calls
    assert leftovers(out) == ["tracks.h5"]


def test_timeout_cancels_the_run_and_removes_its_files(tmp_path, cluster):
    client, _ = cluster
    out = tmp_path / "out"
    start = time.monotonic()
    with pytest.raises(TimeoutError, match="cancelled"):
        # Far more than a second's work: given up in the middle of the shards.
        production.generate(client, 40 * TRACKS, SHARD, OPTIONS, SEED, out, timeout=1.0, **tools_env())
    assert time.monotonic() - start < 40
    assert leftovers(out) == []
    time.sleep(3)  # nothing the stopped tasks would still write
    assert leftovers(out) == []


def test_two_runs_into_one_folder_keep_their_shards_apart(tmp_path, cluster, one_run):
    """Two runs at once into the same out_dir and output, cut differently:
    each merges its own shards (the same indices would have clashed)."""
    client, _ = cluster
    out = tmp_path / "out"
    results = {}

    def run(shard):
        try:
            results[shard] = production.generate(client, TRACKS, shard, OPTIONS, SEED, out, force=True,
                                                 timeout=DEADLINE, **tools_env())
        except BaseException as e:
            results[shard] = e

    runners = [threading.Thread(target=run, args=(shard,)) for shard in (SHARD, 2 * SHARD)]
    for r in runners:
        r.start()
    for r in runners:
        r.join(timeout=DEADLINE)
    assert all(v == out / "tracks.h5" for v in results.values()) and len(results) == 2, results
    assert_same_sample(out / "tracks.h5", one_run)
    assert leftovers(out) == ["tracks.h5"]


def test_shards_in_a_folder_of_their_own(tmp_path, cluster, one_run):
    """Shards written elsewhere (a folder in memory, say) merge into the same
    sample; the run removes its own files there, never the folder."""
    client, _ = cluster
    out, scratch = tmp_path / "out", tmp_path / "scratch"
    scratch.mkdir()
    (scratch / "someone-else.h5").write_text("")
    merged = production.generate(client, TRACKS, SHARD, OPTIONS, SEED, out, timeout=DEADLINE, shard_dir=scratch,
                                 **tools_env())
    assert_same_sample(merged, one_run)
    assert leftovers(out) == ["tracks.h5"]
    assert leftovers(scratch) == ["someone-else.h5"]
    # Kept, the shards stay there, the run's own folder beside the output goes.
    (scratch / "someone-else.h5").unlink()
    production.generate(client, TRACKS, SHARD, OPTIONS, SEED, out, timeout=DEADLINE, shard_dir=scratch,
                        keep_shards=True, force=True, **tools_env())
    assert leftovers(out) == ["tracks.h5"]
    assert run_shards(scratch, range(0, TRACKS, SHARD)), leftovers(scratch)
    with pytest.raises(FileNotFoundError, match="shard_dir"):
        production.generate(client, TRACKS, SHARD, OPTIONS, SEED, tmp_path / "other", shard_dir=tmp_path / "none",
                            **tools_env())


@pytest.mark.parametrize("own_shard_dir", [False, True], ids=["beside the output", "a folder of their own"])
def test_a_failed_shard_fails_the_run_and_its_merge_publishes_nothing(tmp_path, cluster, own_shard_dir):
    """The merge takes the shards as they finish: shard 3 fails after the
    merge has taken the ones before it. The run raises that shard's error,
    the merge (its list never ended) writes nothing, and nothing is left."""
    client, _ = cluster
    scratch = tmp_path / "scratch"
    scratch.mkdir()
    script = tmp_path / "failing-generate"
    # The failing shard leaves a temporary file of its own behind, as a
    # program killed outright would: the run removes it.
    script.write_text(f"""#!/bin/sh
for a in "$@"; do [ "$prev" = --output ] && out="$a"; prev="$a"; done
case " $* " in *" --first 900 "*)
  : > "$(dirname "$out")/.$(basename "$out").tmp-killed"; echo "no room for tracks 900" >&2; exit 3;; esac
exec "{os.environ['TESRAK_GENERATE']}" "$@"
""")
    script.chmod(0o755)
    out = tmp_path / "out"
    with pytest.raises(RuntimeError, match="tracks 900 to 1199 failed.*no room"):
        production.generate(client, TRACKS, SHARD, OPTIONS, SEED, out, timeout=DEADLINE, executable=str(script),
                            merge_executable=os.environ.get("TESRAK_MERGE"),
                            shard_dir=scratch if own_shard_dir else None)
    settle = time.monotonic() + 30  # stopped programs remove their temporary files as they go
    while (leftovers(out) or leftovers(scratch)) and time.monotonic() < settle:
        time.sleep(0.1)
    assert leftovers(out) == []
    assert leftovers(scratch) == []


def test_client_closed_during_the_run(tmp_path, cluster):
    client, _ = cluster
    own = distributed.Client(client.scheduler.address, timeout=30)
    out = tmp_path / "out"
    threading.Timer(0.5, own.close).start()
    with pytest.raises(RuntimeError, match="client was closed"):
        production.generate(own, 10 * TRACKS, SHARD, OPTIONS, SEED, out, timeout=DEADLINE, **tools_env())


def test_shard_ranges_and_options():
    assert production.shard_ranges(10, 4, first=5) == [(5, 4), (9, 4), (13, 2)]
    assert production.command_options({"scattering": False, "axis": (0, 0, 1), "step": 0.1}) == [
        "--scattering", "off", "--axis", "0.0,0.0,1.0", "--step", "0.1"]
    with pytest.raises(ValueError):
        production.command_options({"seed": 3})
