"""Track samples made on a Dask cluster.

A run of ``tracks`` tracks is cut into shards of ``shard_size`` tracks; each
shard is a ``dask.distributed`` task that runs the ``tesrak-generate``
command for its index range into a shard file, and one more task merges the
shards with ``tesrak-merge`` as they finish, in index order, while the later
ones are still being made. Track i depends only on (seed, i) and the
options, so the merged file equals, bit for bit, what one
``tesrak-generate --tracks N`` would write, however the shards were spread
over workers and whatever the number of threads.

Why the command and not the batch call in the worker's own process: the
command writes under a temporary name and renames when complete, and it is
started with ``--stop-with-parent``, so a worker killed mid-shard takes its
half-written files with it; Dask then runs the shard again elsewhere, and
the re-run writes the same file. The merge too: it writes a file of the run's
own and links it under the output name, so that a merge run again after its
worker was lost finds its file published or makes it again. The workers need the programs
(``executable``, ``$TESRAK_GENERATE`` / ``$TESRAK_MERGE`` or the ``PATH``)
and ``out_dir`` on a file system they all see.

Dask also drives HTCondor, Slurm, PBS, ... clusters through its own
adapters (dask-jobqueue): make the ``client`` from one of those.
"""
import concurrent.futures
import os
import pathlib
import shutil
import subprocess
import tempfile
import threading
import time
import uuid

__all__ = ["generate", "shard_ranges", "command_options"]


def shard_ranges(tracks, shard_size, first=0):
    """(first index, number of tracks) of each shard, in index order."""
    if tracks < 0 or shard_size <= 0 or first < 0:
        raise ValueError(f"need tracks >= 0, shard_size > 0 and first >= 0, not {tracks}, {shard_size}, {first}")
    return [(first + a, min(shard_size, tracks - a)) for a in range(0, tracks, shard_size)] or [(first, 0)]


def command_options(options):
    """``tesrak-generate`` arguments of a dict of options, named as on its
    command line without the dashes (``{"species": "muon", "T_min": 100,
    "scattering": False, "axis": (0, 0, 1)}``)."""
    args = []
    for name, value in options.items():
        if name in ("tracks", "first", "seed", "output", "o", "threads", "force", "quiet"):
            raise ValueError(f"option {name!r} is set by the production itself")
        if isinstance(value, bool):
            value = "on" if value else "off"
        elif isinstance(value, (list, tuple)):
            value = ",".join(repr(float(v)) for v in value)
        elif isinstance(value, float):
            value = repr(value)  # every bit of the value
        args += [f"--{name}", str(value)]
    return args


def _tool(name, given, env):
    path = given or os.environ.get(env) or shutil.which(name)
    if not path or not os.access(path, os.X_OK):
        raise FileNotFoundError(f"{name} not found: give its path, set ${env} or put it on the PATH")
    return path


# The programs a worker process runs for each run, so that a run that is given
# up (timeout) can stop them; and the runs given up, whose tasks start nothing
# more. Touched by the worker's task threads and by _stop_run.
_lock = threading.Lock()
_running = {}        # run id -> set of subprocess.Popen
_stopped = set()     # run ids


class RunStopped(RuntimeError):
    """A task of a run that was given up (its timeout passed)."""


def _start(cmd, what, run_id, stdin=subprocess.DEVNULL, stderr=subprocess.PIPE):
    """Starts a program of the run, registered so that _stop_run can stop it."""
    with _lock:
        if run_id in _stopped:
            raise RunStopped(f"{what}: the run was stopped")
        p = subprocess.Popen(cmd, stdin=stdin, stdout=subprocess.DEVNULL, stderr=stderr, text=True)
        _running.setdefault(run_id, set()).add(p)
    return p


def _forget(p, run_id):
    with _lock:
        _running[run_id].discard(p)
        if not _running[run_id]:
            del _running[run_id]


def _check(p, what, err):
    if p.returncode != 0:
        raise RuntimeError(f"{what} failed (exit status {p.returncode}): {err.strip()}")


def _run(cmd, what, run_id=None):
    p = _start(cmd, what, run_id)
    try:
        _, err = p.communicate()
    finally:
        _forget(p, run_id)
    _check(p, what, err)


def _stop_run(run_id):
    """On a worker: starts nothing more for the run and asks its programs to
    stop (SIGTERM: each removes its temporary file); returns how many still run."""
    with _lock:
        _stopped.add(run_id)
        for p in _running.get(run_id, ()):
            p.terminate()
        return len(_running.get(run_id, ()))


def run_shard(args, seed, first, tracks, path, threads=1, executable=None, run_id=None):
    """One shard: tracks first .. first + tracks - 1 into `path`. A task
    that is run again overwrites the shard it may have finished before."""
    exe = _tool("tesrak-generate", executable, "TESRAK_GENERATE")
    _run([exe, *args, "--seed", str(seed), "--first", str(first), "--tracks", str(tracks),
          "--threads", str(threads), "--output", str(path), "--force", "--quiet", "--stop-with-parent"],
         f"shard of tracks {first} to {first + tracks - 1}", run_id)
    return str(path)


def _staging(output, run_id):
    output = pathlib.Path(output)
    return output.parent / (output.name + ".shards") / f".merged-{run_id}.h5"


def _published(output, staging):
    """Whether an earlier attempt of this merge task published its file."""
    try:
        return os.path.samefile(output, staging)
    except OSError:
        return False


def _shard_paths(shards):
    """The shard paths of `shards` (paths, or (future key, path) pairs) in
    order, each once its future, if any, is done: the error of a failed
    shard is raised here. Waiting, the task leaves its worker's thread to
    the shards."""
    if any(isinstance(s, (tuple, list)) for s in shards):
        import distributed  # only where a run was made
        client = distributed.get_client()
        distributed.secede()
    for s in shards:
        if isinstance(s, (tuple, list)):
            key, path = s
            distributed.Future(key, client).result()
            yield str(path)
        else:
            yield str(s)


def _feed_merge(exe, staging, shards, what, run_id):
    """Runs tesrak-merge on the shards as they finish, its list of shards fed
    line by line; the list's closing empty line only once every shard is in,
    so that a merge whose feeder fails or dies publishes nothing."""
    with tempfile.TemporaryFile(mode="w+") as err:
        p = _start([exe, "--output", str(staging), "--shard-list", "-", "--quiet", "--force", "--stop-with-parent"],
                   what, run_id, stdin=subprocess.PIPE, stderr=err)
        try:
            try:
                for path in _shard_paths(shards):
                    p.stdin.write(path + "\n")
                    p.stdin.flush()
                p.stdin.write("\n")
                p.stdin.close()
            except BrokenPipeError:  # the merge stopped: its status and message say why
                pass
            except BaseException:
                p.terminate()
                raise
            finally:
                try:
                    p.stdin.close()
                except OSError:  # a broken pipe: nothing left to tell the merge
                    pass
                p.wait()
        finally:
            _forget(p, run_id)
        err.seek(0)
        _check(p, what, err.read())


def merge_shards(shards, output, force=False, keep_shards=False, executable=None, run_id=None):
    """Merges the shards into `output`; removes them unless asked to keep them.

    `shards` lists the shards in index order: file paths, or (key, path)
    pairs of the Dask futures that make them, which the merge then takes
    one by one as they finish, merging while later shards are still made.
    The merge writes a file of the run's own (in the run's folder beside the
    output, on its file system), which is
    then linked under the output name: a task run again after its worker was
    lost finds its own file published, or merges again into the same name;
    another file under the output name is never mistaken for the run's."""
    exe = _tool("tesrak-merge", executable, "TESRAK_MERGE")
    output = pathlib.Path(output)
    staging = _staging(output, run_id or "merge")
    if not _published(output, staging):
        _feed_merge(exe, staging, shards, f"merge into {output}", run_id)
        with _lock:
            if run_id in _stopped:
                raise RunStopped(f"merge into {output}: the run was stopped")
            if force:
                link = staging.with_name(staging.name + ".link")
                link.unlink(missing_ok=True)
                os.link(staging, link)
                os.replace(link, output)
            else:
                os.link(staging, output)  # FileExistsError if another made it meanwhile
    if not keep_shards:
        _remove([s[1] if isinstance(s, (tuple, list)) else s for s in shards])
    staging.unlink(missing_ok=True)
    try:
        staging.parent.rmdir()
    except OSError:
        pass
    return str(output)


def _give_up(client, run_id, futures, final, run_dir, shard_dir):
    """Cancels a run's tasks, stops the programs they started and removes
    what the run made (its shards, its merged file if published)."""
    try:
        client.cancel(futures)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            left = client.run(_stop_run, run_id)
            if not any(left.values()):
                break
            time.sleep(0.1)
    except Exception:  # a cluster in trouble: still remove what is on the disk, and report the first error
        pass
    staging = _staging(final, run_id)
    if _published(final, staging):
        final.unlink(missing_ok=True)
    _remove_run_files(run_dir, run_id, shard_dir)


def _remove(paths):
    """Removes the files on up to 16 threads at once: freeing a file's
    blocks and pages takes its time (1.2 s for 20 shards of 3.5 GB in all,
    one after the other), and removals of different files do not wait for
    one another."""
    paths = [pathlib.Path(p) for p in paths]
    if len(paths) < 2:
        for p in paths:
            p.unlink(missing_ok=True)
        return
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(16, len(paths))) as pool:
        for done in pool.map(lambda p: p.unlink(missing_ok=True), paths):
            pass


def _remove_run_files(run_dir, run_id, shard_dir):
    """Removes the run's files from its own folder, which goes too once
    empty, and from the shards' folder, which stays if it was given."""
    files = list(run_dir.glob(f"*{run_id}*"))
    if shard_dir != run_dir:  # the shards and their programs' temporary files
        files += shard_dir.glob(f"*{run_id}*")
    _remove(files)
    try:
        run_dir.rmdir()
    except OSError:
        pass


def generate(client, tracks, shard_size, options, seed, out_dir, *, first=0, output="tracks.h5", threads=1,
             executable=None, merge_executable=None, keep_shards=False, force=False, timeout=None,
             shard_dir=None):
    """Makes tracks first .. first + tracks - 1 of the run (options, seed) on
    the cluster of `client` and returns the path of the merged file,
    ``out_dir / output``.

    options           dict of tesrak-generate options (see command_options)
    shard_size        tracks per task
    threads           threads of each task (tesrak-generate --threads)
    executable, merge_executable
                      paths of tesrak-generate and tesrak-merge on the workers
    keep_shards       keep the shard files (in shard_dir, named
                      shard-<run id>-<first index>.h5)
    shard_dir         an existing folder, seen by every worker, for the shards
                      (default: out_dir / (output + ".shards")); on one
                      machine a folder in memory (/dev/shm) spares the disk
                      the shards' copy of the sample, which it otherwise
                      writes twice, and the run's speed is then the merge's
                      (the folder stays; only the run's files go; the
                      default folder itself is the default)
    force             overwrite an existing merged file
    timeout           seconds to wait for the whole run (None: no limit); when
                      they pass, the run's tasks are cancelled, the programs
                      they started stopped, and what they made removed

    A run that fails leaves nothing (keep_shards or not). Raises
    FileExistsError if the merged file exists and not force, the error of
    the first failed shard (after Dask's own retries), TimeoutError
    when the timeout passes, and RuntimeError when the client is closed during
    the run (its shards removed; a task still running then may leave one).
    """
    out_dir = pathlib.Path(out_dir).resolve()
    final = out_dir / output
    if final.exists() and not force:
        raise FileExistsError(f"{final} exists (force=True overwrites it)")
    if shard_dir is not None:
        shard_dir = pathlib.Path(shard_dir).resolve()
        if not shard_dir.is_dir():
            raise FileNotFoundError(f"shard_dir {shard_dir} is not a folder")
    # The run's own folder beside the output, where the merge writes the file
    # it then links under the output's name (so on the output's file system).
    run_dir = out_dir / (output + ".shards")
    run_dir.mkdir(parents=True, exist_ok=True)
    if shard_dir is None or os.path.samefile(shard_dir, run_dir):
        shard_dir = run_dir  # the default, removed once empty
    args = command_options(options)
    # Fresh task keys and shard names: never a result cached from another run,
    # nor a shard of another run writing into the same folder.
    run_id = uuid.uuid4().hex[:12]
    futures = []
    try:
        # The merge takes the shards as they finish, in index order, so that
        # merging overlaps making them; at a higher priority, it starts as
        # soon as a worker's thread is free, and leaves it while it waits.
        # The shards go by key, which Dask does not wait for as it would for
        # futures among the arguments.
        shards = []
        for a, n in shard_ranges(tracks, shard_size, first):
            key, path = f"tesrak-shard-{run_id}-{a}", shard_dir / f"shard-{run_id}-{a:015d}.h5"
            futures.append(client.submit(run_shard, args, seed, a, n, path, threads, executable, run_id,
                                         key=key, pure=False))
            shards.append((key, str(path)))
        merged = client.submit(merge_shards, shards, final, force, keep_shards, merge_executable, run_id,
                               key=f"tesrak-merge-{run_id}", pure=False, priority=1)
        futures.append(merged)
        result = merged.result(timeout=timeout)
    except BaseException as e:
        if _closed(client):
            _remove_run_files(run_dir, run_id, shard_dir)
            raise RuntimeError(f"the Dask client was closed during the run into {final}") from e
        _give_up(client, run_id, futures, final, run_dir, shard_dir)
        if _is_timeout(e):
            raise TimeoutError(f"the run into {final} did not finish within {timeout} s; "
                               "its tasks were cancelled and their files removed") from e
        raise
    client.cancel(futures)
    return pathlib.Path(result)


def _closed(client):
    return getattr(client, "status", None) in ("closing", "closed")


def _is_timeout(e):
    import distributed  # only where a run was made
    return isinstance(e, (TimeoutError, distributed.TimeoutError))
