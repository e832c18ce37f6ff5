#ifndef TESRAK_SIM_SEGMENTS_H
#define TESRAK_SIM_SEGMENTS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tesrak/Export.h"
#include "tesrak/sim/TrackBatch.h"

/// @file
/// A batch's tracks as the energy-deposit segments and trajectories that a
/// pixel-readout LArTPC response simulation reads.
///
/// The records are those of the HDF5 conversion of full-simulation output
/// (edep-sim) that the DUNE near-detector chain feeds to larnd-sim: the
/// numpy dtypes `segments_dtype`, `trajectories_dtype` and `vertices_dtype`
/// of DUNE/ND_Production, run-convert2h5/convert_edepsim_roottoh5.py
/// (commit eb89be07cc809955d57f8653fa5011e59eabf30b), the successor of
/// larnd-sim's cli/dumpTree.py (DUNE/larnd-sim, commit
/// c013e94a70866d878382e317725c54c4b9ef9d38, whose older field names are
/// eventID, trackID and pdgId). The structs below have the members of those
/// dtypes in their order, and numpy's `align=True` lays a structured dtype
/// out as a C compiler lays out a struct: the same offsets and size, which
/// static assertions hold. Units: cm, MeV, microseconds.

namespace Tesrak {

/// One step's deposit, a row of the `segments` table.
struct SegmentRecord {
   std::uint32_t event_id;     ///< the track's index in its run
   std::uint64_t vertex_id;    ///< the track's index in its run (each primary its own interaction)
   std::uint32_t segment_id;   ///< running number of the segment in its file
   float z_end;                ///< cm
   std::uint32_t traj_id;      ///< the track within its primary's tree (track_lineage)
   std::uint32_t file_traj_id; ///< the trajectory's row in its file's `trajectories`
   float tran_diff;            ///< transverse diffusion: 0 (the detector simulation's drift fills it)
   float z_start;              ///< cm
   float x_end;                ///< cm
   float y_end;                ///< cm
   std::uint32_t n_electrons;  ///< ionisation electrons surviving recombination, dQ rounded
   std::int32_t pdg_id;        ///< PDG code of the particle
   float x_start;              ///< cm
   float y_start;              ///< cm
   double t_start;             ///< arrival time at the anode: 0 (filled by the drift)
   double t0_start;            ///< deposition time at the step's start, microseconds
   double t0_end;              ///< deposition time at the step's end, microseconds
   double t0;                  ///< mean of t0_start and t0_end, microseconds
   float dx;                   ///< path length of the step, cm
   float long_diff;            ///< longitudinal diffusion: 0 (filled by the drift)
   std::int32_t pixel_plane;   ///< 0 (the detector simulation assigns the anode)
   double t_end;               ///< arrival time at the anode: 0 (filled by the drift)
   float dEdx;                 ///< dE / dx, MeV/cm; 0 for a step of no length
   float dE;                   ///< energy deposited, MeV
   double t;                   ///< arrival time at the anode: 0 (filled by the drift)
   float y;                    ///< middle of the step, cm
   float x;                    ///< middle of the step, cm
   float z;                    ///< middle of the step, cm
   float n_photons;            ///< scintillation photons
};

/// One track, a row of the `trajectories` table.
struct TrajectoryRecord {
   std::uint32_t event_id;     ///< the track's index in its run
   std::uint64_t vertex_id;    ///< the track's index in its run
   std::uint32_t traj_id;      ///< the track within its primary's tree (track_lineage)
   std::uint32_t file_traj_id; ///< the row in its file's `trajectories`
   std::int32_t parent_id;     ///< traj_id of the parent; -1 for a primary
   bool primary;               ///< parent_id == -1
   float E_start;              ///< total energy at the start, MeV
   float pxyz_start[3];        ///< momentum at the start, MeV
   float xyz_start[3];         ///< cm
   double t_start;             ///< microseconds
   float E_end;                ///< total energy at the end, MeV
   float pxyz_end[3];          ///< momentum at the end, MeV (0 for a track that stopped)
   float xyz_end[3];           ///< end of the last step, cm
   double t_end;               ///< microseconds
   std::int32_t pdg_id;        ///< PDG code of the particle
   std::uint32_t start_process;    ///< Geant4 process code: 0 (not modelled)
   std::uint32_t start_subprocess; ///< 0 (not modelled)
   std::uint32_t end_process;      ///< 0 (not modelled)
   std::uint32_t end_subprocess;   ///< 0 (not modelled)
   float dist_travel;          ///< path length, cm
};

/// One interaction, a row of the `vertices` table: here one per primary track (its delta rays start inside it).
struct VertexRecord {
   std::uint32_t event_id;  ///< the track's index in its run
   std::uint64_t vertex_id; ///< the track's index in its run
   float x_vert;            ///< start of the track, cm
   float y_vert;            ///< cm
   float z_vert;            ///< cm
   double t_vert;           ///< 0, microseconds
   double t_event;          ///< 0 (no spill structure), microseconds
};

/// What a batch becomes for the detector simulation.
struct SegmentTables {
   std::vector<SegmentRecord> segments;         ///< one per point (step), track after track
   std::vector<TrajectoryRecord> trajectories;  ///< one per track
   std::vector<VertexRecord> vertices;          ///< one per primary
};

/// Where a track sits in its primary's tree.
struct TrackLineage {
   std::uint32_t traj_id; ///< 0 for the primary, then the order of creation
   std::int32_t parent_id; ///< traj_id of the parent, -1 for a primary
};

/// The place of track j in its primary's tree: (track_id, parent_id), or
/// (0, -1) for a batch without those columns (every track a primary).
/// @param batch the tracks
/// @param j track, 0 to batch.tracks() - 1
/// @throws std::out_of_range for j >= batch.tracks(), std::invalid_argument
/// for a track_id or parent_id that is no place in a tree
TESRAK_EXPORT TrackLineage track_lineage(const TrackBatch& batch, std::size_t j);

/// The batch's segments (one per step: from its point to the next, the last
/// one to the point plus dx along its direction), trajectories and vertices.
/// @param batch the tracks; every track's species must be in the particle table
/// @param first_segment segment_id of the first segment (the number written before)
/// @param first_trajectory file_traj_id of the first trajectory
/// @throws std::invalid_argument for an inconsistent batch (columns of the
/// wrong size, offsets not from 0 to the points), an unknown species, a
/// negative or non-finite dQ, or a number that the table's 32-bit field
/// cannot hold (a track index, segment_id, file_traj_id or n_electrons of
/// 2^32 or more), naming the track
TESRAK_EXPORT SegmentTables segment_tables(const TrackBatch& batch, std::uint64_t first_segment = 0,
                                           std::uint64_t first_trajectory = 0);

/// A field of a record: what a numpy dtype or an HDF5 compound type needs.
struct RecordField {
   const char* name;    ///< the dtype's field name
   char kind;           ///< 'u' unsigned, 'i' signed, 'f' floating point, 'b' boolean
   unsigned size;       ///< bytes of one value
   unsigned count;      ///< values (3 for the xyz arrays, else 1)
   std::size_t offset;  ///< bytes from the start of the record
};

/// The fields of SegmentRecord, in the dtype's order.
TESRAK_EXPORT const std::vector<RecordField>& segment_fields();
/// The fields of TrajectoryRecord, in the dtype's order.
TESRAK_EXPORT const std::vector<RecordField>& trajectory_fields();
/// The fields of VertexRecord, in the dtype's order.
TESRAK_EXPORT const std::vector<RecordField>& vertex_fields();

} // namespace Tesrak

#endif
