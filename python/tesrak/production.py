"""Track samples made on a Dask cluster.

A run of ``tracks`` tracks is cut into shards of ``shard_size`` tracks; each
shard is a ``dask.distributed`` task that runs the ``tesrak-generate``
command for its index range into a shard file, and a last task merges the
shards with ``tesrak-merge``. Track i depends only on (seed, i) and the
options, so the merged file equals, bit for bit, what one
``tesrak-generate --tracks N`` would write, however the shards were spread
over workers and whatever the number of threads.

Why the command and not the batch call in the worker's own process: the
command writes under a temporary name and renames when complete, and it is
started with ``--stop-with-parent``, so a worker killed mid-shard takes its
half-written files with it; Dask then runs the shard again elsewhere, and
the re-run writes the same file. The workers need the programs
(``executable``, ``$TESRAK_GENERATE`` / ``$TESRAK_MERGE`` or the ``PATH``)
and ``out_dir`` on a file system they all see.

Dask also drives HTCondor, Slurm, PBS, ... clusters through its own
adapters (dask-jobqueue): make the ``client`` from one of those.
"""
import os
import pathlib
import shutil
import subprocess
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


def _run(cmd, what):
    r = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError(f"{what} failed (exit status {r.returncode}): {r.stderr.strip()}")


def run_shard(args, seed, first, tracks, path, threads=1, executable=None):
    """One shard: tracks first .. first + tracks - 1 into `path`. A task
    that is run again overwrites the shard it may have finished before."""
    exe = _tool("tesrak-generate", executable, "TESRAK_GENERATE")
    _run([exe, *args, "--seed", str(seed), "--first", str(first), "--tracks", str(tracks),
          "--threads", str(threads), "--output", str(path), "--force", "--quiet", "--stop-with-parent"],
         f"shard of tracks {first} to {first + tracks - 1}")
    return str(path)


def merge_shards(shards, output, force=False, keep_shards=False, executable=None):
    """Merges the shard files into `output`; removes them unless asked to keep them."""
    exe = _tool("tesrak-merge", executable, "TESRAK_MERGE")
    _run([exe, "--output", str(output), *map(str, shards), "--quiet"] + (["--force"] if force else []),
         f"merge into {output}")
    if not keep_shards:
        folders = {pathlib.Path(s).parent for s in shards}
        for s in shards:
            pathlib.Path(s).unlink(missing_ok=True)
        for d in folders:
            try:
                d.rmdir()
            except OSError:
                pass
    return str(output)


def generate(client, tracks, shard_size, options, seed, out_dir, *, first=0, output="tracks.h5", threads=1,
             executable=None, merge_executable=None, keep_shards=False, force=False, timeout=None):
    """Makes tracks first .. first + tracks - 1 of the run (options, seed) on
    the cluster of `client` and returns the path of the merged file,
    ``out_dir / output``.

    options           dict of tesrak-generate options (see command_options)
    shard_size        tracks per task
    threads           threads of each task (tesrak-generate --threads)
    executable, merge_executable
                      paths of tesrak-generate and tesrak-merge on the workers
    keep_shards       keep the shard files (in out_dir / (output + ".shards"))
    force             overwrite an existing merged file
    timeout           seconds to wait for the whole run (None: no limit)

    Raises FileExistsError if the merged file exists and not force, and the
    error of the first failed shard (after Dask's own retries).
    """
    out_dir = pathlib.Path(out_dir).resolve()
    final = out_dir / output
    if final.exists() and not force:
        raise FileExistsError(f"{final} exists (force=True overwrites it)")
    shard_dir = out_dir / (output + ".shards")
    shard_dir.mkdir(parents=True, exist_ok=True)
    args = command_options(options)
    run_id = uuid.uuid4().hex[:12]  # fresh task keys: never a result cached from another run
    shards = []
    for a, n in shard_ranges(tracks, shard_size, first):
        path = shard_dir / f"shard-{a:015d}.h5"
        shards.append(client.submit(run_shard, args, seed, a, n, path, threads, executable,
                                    key=f"tesrak-shard-{run_id}-{a}", pure=False))
    merged = client.submit(merge_shards, shards, final, force, keep_shards, merge_executable,
                           key=f"tesrak-merge-{run_id}", pure=False)
    try:
        return pathlib.Path(merged.result(timeout=timeout))
    finally:
        client.cancel(shards + [merged])
