// A batch as the segments, trajectories and vertices of the edep-sim HDF5
// conversion that larnd-sim reads (the dtypes of DUNE/ND_Production,
// run-convert2h5/convert_edepsim_roottoh5.py, commit
// eb89be07cc809955d57f8653fa5011e59eabf30b). Where the library models
// nothing the conversion fills in (diffusion, the anode's pixel plane, the
// arrival times at the anode, Geant4's process codes), the records hold what
// the conversion itself writes there: zero, left for the detector
// simulation to fill.
#include "tesrak/sim/Segments.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "tesrak/Particles.h"
#include "tesrak/Units.h"

namespace Tesrak {

// numpy lays out a structured dtype with align=True as a C struct: these are
// the offsets and sizes that np.dtype(..., align=True) gives the
// conversion's dtypes, worked out by hand from its field list.
static_assert(offsetof(SegmentRecord, vertex_id) == 8 && offsetof(SegmentRecord, segment_id) == 16 &&
              offsetof(SegmentRecord, t_start) == 64 && offsetof(SegmentRecord, dx) == 96 &&
              offsetof(SegmentRecord, t_end) == 112 && offsetof(SegmentRecord, t) == 128 &&
              offsetof(SegmentRecord, n_photons) == 148 && sizeof(SegmentRecord) == 152,
              "SegmentRecord is not laid out as the segments dtype");
static_assert(offsetof(TrajectoryRecord, primary) == 28 && offsetof(TrajectoryRecord, E_start) == 32 &&
              offsetof(TrajectoryRecord, t_start) == 64 && offsetof(TrajectoryRecord, E_end) == 72 &&
              offsetof(TrajectoryRecord, t_end) == 104 && offsetof(TrajectoryRecord, dist_travel) == 132 &&
              sizeof(TrajectoryRecord) == 136 && sizeof(bool) == 1,
              "TrajectoryRecord is not laid out as the trajectories dtype");
static_assert(offsetof(VertexRecord, x_vert) == 16 && offsetof(VertexRecord, t_vert) == 32 &&
              sizeof(VertexRecord) == 48, "VertexRecord is not laid out as the vertices dtype");

namespace {

constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();

[[noreturn]] void fail(const std::string& what)
{
   throw std::invalid_argument("Tesrak::segment_tables: " + what);
}

void check_batch(const TrackBatch& b)
{
   const std::size_t n = b.tracks(), p = b.points();
   for_each_point_column([&](const ColumnInfo& c, auto member) {
      if ((b.*member).size() != p) fail(std::string("column ") + c.name + " does not have one value per point");
   });
   for_each_track_column([&](const ColumnInfo& c, auto member) {
      if ((b.*member).size() != n) fail(std::string("column ") + c.name + " does not have one value per track");
   });
   if (b.offsets.size() != n + 1 || b.offsets.front() != 0 || b.offsets.back() != p)
      fail("offsets are not tracks + 1 values from 0 to the number of points");
   for (std::size_t j = 0; j < n; ++j)
      if (b.offsets[j + 1] < b.offsets[j]) fail("offsets decrease at track " + std::to_string(j));
}

std::string track_name(const TrackBatch& b, std::size_t j)
{
   return "track " + std::to_string(j) + " (index " + std::to_string(b.index[j]) + ")";
}

float cm(double length) { return static_cast<float>(length / units::cm); }
double microseconds(double time) { return time / units::us; }

template <class M>
RecordField make_field(const char* name, std::size_t offset)
{
   using E = std::remove_all_extents_t<M>;
   const char kind = std::is_same_v<E, bool> ? 'b' : std::is_floating_point_v<E> ? 'f' : std::is_signed_v<E> ? 'i' : 'u';
   const unsigned count = std::is_array_v<M> ? static_cast<unsigned>(std::extent_v<M>) : 1u;
   return {name, kind, static_cast<unsigned>(sizeof(E)), count, offset};
}

} // namespace

/// @cond
#define TESRAK_RECORD_FIELD(R, name) make_field<decltype(R::name)>(#name, offsetof(R, name))
/// @endcond

const std::vector<RecordField>& segment_fields()
{
#define F(name) TESRAK_RECORD_FIELD(SegmentRecord, name)
   static const std::vector<RecordField> fields{
      F(event_id), F(vertex_id), F(segment_id), F(z_end),    F(traj_id),     F(file_traj_id), F(tran_diff),
      F(z_start),  F(x_end),     F(y_end),      F(n_electrons), F(pdg_id),   F(x_start),      F(y_start),
      F(t_start),  F(t0_start),  F(t0_end),     F(t0),       F(dx),          F(long_diff),    F(pixel_plane),
      F(t_end),    F(dEdx),      F(dE),         F(t),        F(y),           F(x),            F(z),
      F(n_photons)};
#undef F
   return fields;
}

const std::vector<RecordField>& trajectory_fields()
{
#define F(name) TESRAK_RECORD_FIELD(TrajectoryRecord, name)
   static const std::vector<RecordField> fields{
      F(event_id),    F(vertex_id),     F(traj_id),          F(file_traj_id), F(parent_id),      F(primary),
      F(E_start),     F(pxyz_start),    F(xyz_start),        F(t_start),      F(E_end),          F(pxyz_end),
      F(xyz_end),     F(t_end),         F(pdg_id),           F(start_process), F(start_subprocess), F(end_process),
      F(end_subprocess), F(dist_travel)};
#undef F
   return fields;
}

const std::vector<RecordField>& vertex_fields()
{
#define F(name) TESRAK_RECORD_FIELD(VertexRecord, name)
   static const std::vector<RecordField> fields{F(event_id), F(vertex_id), F(x_vert), F(y_vert),
                                                F(z_vert),   F(t_vert),    F(t_event)};
#undef F
   return fields;
}

#undef TESRAK_RECORD_FIELD

TrackLineage track_lineage(const TrackBatch& batch, std::size_t j)
{
   if (j >= batch.tracks())
      throw std::out_of_range("Tesrak::track_lineage: track " + std::to_string(j) + " of a batch of " +
                              std::to_string(batch.tracks()));
   // Batches and files before the trees: every track a primary.
   if (batch.track_id.size() != batch.tracks() || batch.parent_id.size() != batch.tracks()) return {0, -1};
   const int id = batch.track_id[j], parent = batch.parent_id[j];
   if (id < 0 || parent < -1 || parent >= id)
      throw std::invalid_argument("Tesrak::track_lineage: track " + std::to_string(j) + " has track_id " +
                                  std::to_string(id) + " and parent_id " + std::to_string(parent) +
                                  ", not a place in a tree");
   return {static_cast<std::uint32_t>(id), parent};
}

SegmentTables segment_tables(const TrackBatch& b, std::uint64_t first_segment, std::uint64_t first_trajectory)
{
   check_batch(b);
   const std::size_t n = b.tracks();
   if (b.points() > 0 && (first_segment > kMax32 || b.points() - 1 > kMax32 - first_segment))
      fail("segment_id " + std::to_string(first_segment) + " + " + std::to_string(b.points()) +
           " segments pass 2^32 - 1, the largest the segments table holds");
   if (n > 0 && (first_trajectory > kMax32 || n - 1 > kMax32 - first_trajectory))
      fail("file_traj_id " + std::to_string(first_trajectory) + " + " + std::to_string(n) +
           " trajectories pass 2^32 - 1, the largest the trajectories table holds");

   // A track ended by max_length still moves; any other has stopped.
   const double max_length =
      b.options ? b.options->max_length : std::numeric_limits<double>::infinity();

   // Value-initialised, the records are zero-initialised, their padding
   // included: what is written to files is then the same from run to run.
   SegmentTables out;
   out.segments.resize(b.points());
   out.trajectories.resize(n);
   out.vertices.reserve(n);
   std::uint64_t segment_id = first_segment;
   for (std::size_t j = 0; j < n; ++j) {
      if (b.index[j] > kMax32)
         fail(track_name(b, j) + ": the index does not fit event_id, an unsigned 32-bit number");
      const auto event = static_cast<std::uint32_t>(b.index[j]);
      const Particle* particle = find_particle(b.species[j]);
      if (!particle) fail(track_name(b, j) + ": species " + std::to_string(b.species[j]) + " is not one of " +
                          species_code_list());
      const double mass = particle->mass;
      const TrackLineage lineage = track_lineage(b, j);
      const auto file_traj_id = static_cast<std::uint32_t>(first_trajectory + j);

      const std::size_t first = b.offsets[j], end = b.offsets[j + 1];
      double end_x = b.start_x[j], end_y = b.start_y[j], end_z = b.start_z[j], end_t = 0;
      for (std::size_t k = first; k < end; ++k) {
         const double x0 = b.x[k], y0 = b.y[k], z0 = b.z[k], t0 = b.t[k];
         double x1, y1, z1, t1;
         if (k + 1 < end) { // a step ends where the next starts
            x1 = b.x[k + 1];
            y1 = b.y[k + 1];
            z1 = b.z[k + 1];
            t1 = b.t[k + 1];
         } else { // the last: dx along its direction, at the velocity of its momentum
            x1 = x0 + b.dx[k] * b.dirx[k];
            y1 = y0 + b.dx[k] * b.diry[k];
            z1 = z0 + b.dx[k] * b.dirz[k];
            const double p = b.mom[k];
            const double beta = p / std::sqrt(p * p + mass * mass);
            t1 = beta > 0 ? t0 + b.dx[k] / (beta * units::c_light) : t0;
         }
         const double dQ = b.dQ[k];
         if (!(dQ >= 0) || !std::isfinite(dQ))
            fail(track_name(b, j) + ", point " + std::to_string(k - first) + ": dQ " + std::to_string(dQ) +
                 " is not a finite number of electrons");
         const double electrons = std::nearbyint(dQ);
         if (electrons > static_cast<double>(kMax32))
            fail(track_name(b, j) + ", point " + std::to_string(k - first) +
                 ": dQ does not fit n_electrons, an unsigned 32-bit number");

         SegmentRecord& s = out.segments[k];
         s.event_id = event;
         s.vertex_id = b.index[j];
         s.segment_id = static_cast<std::uint32_t>(segment_id++);
         s.traj_id = lineage.traj_id;
         s.file_traj_id = file_traj_id;
         s.pdg_id = particle->pdg;
         s.x_start = cm(x0);
         s.y_start = cm(y0);
         s.z_start = cm(z0);
         s.x_end = cm(x1);
         s.y_end = cm(y1);
         s.z_end = cm(z1);
         s.x = cm(0.5 * (x0 + x1));
         s.y = cm(0.5 * (y0 + y1));
         s.z = cm(0.5 * (z0 + z1));
         // The deposition times are t0_*; t_* are the times at the anode,
         // which the detector simulation's drift works out.
         s.t0_start = microseconds(t0);
         s.t0_end = microseconds(t1);
         s.t0 = 0.5 * (s.t0_start + s.t0_end);
         // The path length the deposit is spread over (the chord from start
         // to end is shorter by the step's lateral scattering, a second-order
         // amount).
         s.dx = cm(b.dx[k]);
         s.dE = static_cast<float>(b.dE[k]);
         s.dEdx = b.dx[k] > 0 ? static_cast<float>(b.dE[k] / (b.dx[k] / units::cm)) : 0.0f;
         s.n_electrons = static_cast<std::uint32_t>(electrons);
         s.n_photons = static_cast<float>(b.photons[k]);
         end_x = x1;
         end_y = y1;
         end_z = z1;
         end_t = t1;
      }

      TrajectoryRecord& r = out.trajectories[j];
      r.event_id = event;
      r.vertex_id = b.index[j];
      r.traj_id = lineage.traj_id;
      r.file_traj_id = file_traj_id;
      r.parent_id = lineage.parent_id;
      r.primary = lineage.parent_id == -1;
      r.pdg_id = particle->pdg;
      const double T0 = b.T0[j];
      const double p0 = std::sqrt(T0 * (T0 + 2 * mass));
      r.E_start = static_cast<float>(T0 + mass);
      r.pxyz_start[0] = static_cast<float>(p0 * b.dir_x[j]);
      r.pxyz_start[1] = static_cast<float>(p0 * b.dir_y[j]);
      r.pxyz_start[2] = static_cast<float>(p0 * b.dir_z[j]);
      r.xyz_start[0] = cm(b.start_x[j]);
      r.xyz_start[1] = cm(b.start_y[j]);
      r.xyz_start[2] = cm(b.start_z[j]);
      r.t_start = first < end ? microseconds(b.t[first]) : 0.0;
      // At its end a track has stopped, unless max_length cut it: then it
      // leaves with (about) the momentum of its last step.
      double p1 = 0, u[3] = {b.dir_x[j], b.dir_y[j], b.dir_z[j]};
      if (first == end) {
         p1 = p0;
      } else if (b.length[j] >= max_length) {
         p1 = b.mom[end - 1];
         u[0] = b.dirx[end - 1];
         u[1] = b.diry[end - 1];
         u[2] = b.dirz[end - 1];
      }
      r.E_end = static_cast<float>(std::sqrt(p1 * p1 + mass * mass));
      for (int c = 0; c < 3; ++c) r.pxyz_end[c] = static_cast<float>(p1 * u[c]);
      r.xyz_end[0] = cm(end_x);
      r.xyz_end[1] = cm(end_y);
      r.xyz_end[2] = cm(end_z);
      r.t_end = microseconds(end_t);
      r.dist_travel = cm(b.length[j]);

      // One interaction per primary: its delta rays start inside it.
      if (!r.primary) continue;
      VertexRecord& v = out.vertices.emplace_back();
      v.event_id = event;
      v.vertex_id = b.index[j];
      v.x_vert = cm(b.start_x[j]);
      v.y_vert = cm(b.start_y[j]);
      v.z_vert = cm(b.start_z[j]);
   }
   return out;
}

} // namespace Tesrak
