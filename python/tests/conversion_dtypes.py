"""The dtypes of the edep-sim -> HDF5 conversion that larnd-sim reads, written
out here once for the tests of the segments tables and files."""
import numpy as np

# DUNE/ND_Production, run-convert2h5/convert_edepsim_roottoh5.py, commit
# eb89be07cc809955d57f8653fa5011e59eabf30b: segments_dtype,
# trajectories_dtype and vertices_dtype, copied field by field.
SEGMENTS = np.dtype([("event_id", "u4"), ("vertex_id", "u8"), ("segment_id", "u4"),
                     ("z_end", "f4"), ("traj_id", "u4"), ("file_traj_id", "u4"), ("tran_diff", "f4"),
                     ("z_start", "f4"), ("x_end", "f4"),
                     ("y_end", "f4"), ("n_electrons", "u4"),
                     ("pdg_id", "i4"), ("x_start", "f4"),
                     ("y_start", "f4"), ("t_start", "f8"),
                     ("t0_start", "f8"), ("t0_end", "f8"), ("t0", "f8"),
                     ("dx", "f4"), ("long_diff", "f4"),
                     ("pixel_plane", "i4"), ("t_end", "f8"),
                     ("dEdx", "f4"), ("dE", "f4"), ("t", "f8"),
                     ("y", "f4"), ("x", "f4"), ("z", "f4"),
                     ("n_photons", "f4")], align=True)
TRAJECTORIES = np.dtype([("event_id", "u4"), ("vertex_id", "u8"),
                         ("traj_id", "u4"), ("file_traj_id", "u4"), ("parent_id", "i4"), ("primary", "?"),
                         ("E_start", "f4"), ("pxyz_start", "f4", (3,)),
                         ("xyz_start", "f4", (3,)), ("t_start", "f8"),
                         ("E_end", "f4"), ("pxyz_end", "f4", (3,)),
                         ("xyz_end", "f4", (3,)), ("t_end", "f8"),
                         ("pdg_id", "i4"), ("start_process", "u4"),
                         ("start_subprocess", "u4"), ("end_process", "u4"),
                         ("end_subprocess", "u4"), ("dist_travel", "f4")], align=True)
VERTICES = np.dtype([("event_id", "u4"), ("vertex_id", "u8"),
                     ("x_vert", "f4"), ("y_vert", "f4"), ("z_vert", "f4"),
                     ("t_vert", "f8"), ("t_event", "f8")], align=True)
