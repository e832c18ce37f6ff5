// The segments file for detector simulation: read back with the dtypes of the
// edep-sim HDF5 conversion that larnd-sim reads, written out here from their
// source, and holding per track the batch's deposits, charge and end points.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ScratchFolder.h"
#include "io/Hdf5Handle.h"
#include "io/SegmentsWriter.h"
#include "tesrak/Particles.h"
#include "tesrak/sim/Segments.h"
#include "tesrak/sim/TrackSimulator.h"

namespace {

using namespace Tesrak;
using namespace Tesrak::io;

// A field of a numpy dtype as the conversion writes it: name, format, count.
struct DtypeField {
   const char* name;
   const char* format;
   unsigned count;
};

// segments_dtype, trajectories_dtype and vertices_dtype of DUNE/ND_Production,
// run-convert2h5/convert_edepsim_roottoh5.py, commit
// eb89be07cc809955d57f8653fa5011e59eabf30b (all with align=True).
const std::vector<DtypeField> kSegmentsDtype{
   {"event_id", "u4", 1},  {"vertex_id", "u8", 1},  {"segment_id", "u4", 1},  {"z_end", "f4", 1},
   {"traj_id", "u4", 1},   {"file_traj_id", "u4", 1}, {"tran_diff", "f4", 1}, {"z_start", "f4", 1},
   {"x_end", "f4", 1},     {"y_end", "f4", 1},      {"n_electrons", "u4", 1}, {"pdg_id", "i4", 1},
   {"x_start", "f4", 1},   {"y_start", "f4", 1},    {"t_start", "f8", 1},    {"t0_start", "f8", 1},
   {"t0_end", "f8", 1},    {"t0", "f8", 1},         {"dx", "f4", 1},         {"long_diff", "f4", 1},
   {"pixel_plane", "i4", 1}, {"t_end", "f8", 1},    {"dEdx", "f4", 1},       {"dE", "f4", 1},
   {"t", "f8", 1},         {"y", "f4", 1},          {"x", "f4", 1},          {"z", "f4", 1},
   {"n_photons", "f4", 1}};
const std::vector<DtypeField> kTrajectoriesDtype{
   {"event_id", "u4", 1},  {"vertex_id", "u8", 1},  {"traj_id", "u4", 1},  {"file_traj_id", "u4", 1},
   {"parent_id", "i4", 1}, {"primary", "?", 1},     {"E_start", "f4", 1},  {"pxyz_start", "f4", 3},
   {"xyz_start", "f4", 3}, {"t_start", "f8", 1},    {"E_end", "f4", 1},    {"pxyz_end", "f4", 3},
   {"xyz_end", "f4", 3},   {"t_end", "f8", 1},      {"pdg_id", "i4", 1},   {"start_process", "u4", 1},
   {"start_subprocess", "u4", 1}, {"end_process", "u4", 1}, {"end_subprocess", "u4", 1},
   {"dist_travel", "f4", 1}};
const std::vector<DtypeField> kVerticesDtype{{"event_id", "u4", 1}, {"vertex_id", "u8", 1}, {"x_vert", "f4", 1},
                                             {"y_vert", "f4", 1},   {"z_vert", "f4", 1},    {"t_vert", "f8", 1},
                                             {"t_event", "f8", 1}};

Hid base_type(const std::string& format)
{
   if (format == "?") { // h5py's boolean
      Hid t(H5Tenum_create(H5T_STD_I8LE), H5Tclose);
      const signed char no = 0, yes = 1;
      H5Tenum_insert(t.get(), "FALSE", &no);
      H5Tenum_insert(t.get(), "TRUE", &yes);
      return t;
   }
   const std::map<std::string, hid_t> types{{"u4", H5T_STD_U32LE}, {"u8", H5T_STD_U64LE}, {"i4", H5T_STD_I32LE},
                                            {"f4", H5T_IEEE_F32LE}, {"f8", H5T_IEEE_F64LE}};
   return {H5Tcopy(types.at(format)), H5Tclose};
}

// numpy's align=True layout: each field at the next multiple of its
// element's size, the record rounded up to a multiple of the largest.
struct Layout {
   std::vector<std::size_t> offsets, sizes; // of each field, bytes
   std::size_t size = 0;                    // of the record
};
Layout aligned_layout(const std::vector<DtypeField>& dtype)
{
   Layout l;
   std::size_t offset = 0, align = 1;
   for (const DtypeField& f : dtype) {
      const std::size_t size = std::string(f.format) == "?" ? 1 : std::stoul(std::string(f.format).substr(1));
      offset = (offset + size - 1) / size * size;
      l.offsets.push_back(offset);
      l.sizes.push_back(size * f.count);
      offset += size * f.count;
      align = std::max(align, size);
   }
   l.size = (offset + align - 1) / align * align;
   return l;
}

// The compound type h5py writes for the dtype.
Hid aligned_compound(const std::vector<DtypeField>& dtype)
{
   const Layout l = aligned_layout(dtype);
   const std::vector<std::size_t>& offsets = l.offsets;
   Hid t(H5Tcreate(H5T_COMPOUND, l.size), H5Tclose);
   for (std::size_t i = 0; i < dtype.size(); ++i) {
      Hid v = base_type(dtype[i].format);
      if (dtype[i].count > 1) {
         const hsize_t n = dtype[i].count;
         v = Hid(H5Tarray_create2(v.get(), 1, &n), H5Tclose);
      }
      H5Tinsert(t.get(), dtype[i].name, offsets[i], v.get());
   }
   return t;
}

class SegmentsFile {
public:
   explicit SegmentsFile(const std::string& path) : fFile(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose)
   {
      if (!fFile) throw std::runtime_error("cannot open " + path);
   }
   Hid dataset(const char* name) const { return {H5Dopen2(fFile.get(), name, H5P_DEFAULT), H5Dclose}; }
   // One field of every row, converted by HDF5 to T (by the field's name).
   template <class T, unsigned N = 1>
   std::vector<T> field(const char* table, const char* name, hid_t memory) const
   {
      Hid d = dataset(table);
      Hid space(H5Dget_space(d.get()), H5Sclose);
      std::vector<T> out(static_cast<std::size_t>(H5Sget_simple_extent_npoints(space.get())));
      Hid type(H5Tcreate(H5T_COMPOUND, sizeof(T)), H5Tclose);
      Hid value(H5Tcopy(memory), H5Tclose);
      if (N > 1) {
         const hsize_t n = N;
         value = Hid(H5Tarray_create2(memory, 1, &n), H5Tclose);
      }
      H5Tinsert(type.get(), name, 0, value.get());
      if (H5Dread(d.get(), type.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, out.data()) < 0)
         throw std::runtime_error(std::string("cannot read ") + table + "." + name);
      return out;
   }
   std::vector<double> f(const char* table, const char* name) const
   {
      return field<double>(table, name, H5T_NATIVE_DOUBLE);
   }
   std::vector<std::uint64_t> u(const char* table, const char* name) const
   {
      return field<std::uint64_t>(table, name, H5T_NATIVE_UINT64);
   }
   std::vector<std::int64_t> i(const char* table, const char* name) const
   {
      return field<std::int64_t>(table, name, H5T_NATIVE_INT64);
   }
   std::vector<std::array<double, 3>> xyz(const char* table, const char* name) const
   {
      return field<std::array<double, 3>, 3>(table, name, H5T_NATIVE_DOUBLE);
   }

private:
   Hid fFile;
};

// Stopping protons, scattered, and muons that max_length cuts, in two blocks
// with consecutive indices.
std::vector<TrackBatch> blocks()
{
   TrackOptions protons;
   protons.species = species_from_name("proton");
   TrackSource s;
   s.T_min = 150;
   s.axis = TVector3(1, 2, 2);
   TrackOptions muons;
   muons.max_length = 250;
   TrackSource m;
   m.T_min = 1000;
   return {TrackSimulator(protons).simulate_batch(s, BatchRun().set_first(0).set_tracks(6).set_seed(3)),
           TrackSimulator(muons).simulate_batch(m, BatchRun().set_first(6).set_tracks(4).set_seed(3))};
}

// Values stored as float: within its rounding of a number of this size.
double float_tolerance(double v) { return 2e-7 * std::max(1.0, std::abs(v)); }

TEST(SegmentsFile, HasTheDtypesOfTheConversion)
{
   ScratchFolder dir;
   const std::string path = dir.file("run.segments.h5");
   SegmentsWriter w(path, SampleInfo{}, false);
   for (const TrackBatch& b : blocks()) w.append(b);
   w.commit();
   const SegmentsFile file(path);
   const std::pair<const char*, const std::vector<DtypeField>*> tables[] = {
      {"segments", &kSegmentsDtype}, {"trajectories", &kTrajectoriesDtype}, {"vertices", &kVerticesDtype}};
   for (const auto& [name, dtype] : tables) {
      Hid d = file.dataset(name);
      ASSERT_TRUE(d) << name;
      Hid type(H5Dget_type(d.get()), H5Tclose);
      EXPECT_GT(H5Tequal(type.get(), aligned_compound(*dtype).get()), 0) << name;
   }
}

// Per track: the batch's deposits, charge, end points and times.
void check_tables(const std::string& path, const std::vector<TrackBatch>& batches)
{
   const SegmentsFile file(path);
   const auto seg_id = file.u("segments", "segment_id"), seg_traj = file.u("segments", "file_traj_id"),
              seg_event = file.u("segments", "event_id"), n_e = file.u("segments", "n_electrons");
   const auto dE = file.f("segments", "dE"), dx = file.f("segments", "dx"), dEdx = file.f("segments", "dEdx");
   const auto pdg = file.i("segments", "pdg_id");
   const auto t0_start = file.f("segments", "t0_start"), t0_end = file.f("segments", "t0_end");
   const char* starts[] = {"x_start", "y_start", "z_start"};
   const char* ends[] = {"x_end", "y_end", "z_end"};
   std::vector<double> start[3], end[3];
   for (int c = 0; c < 3; ++c) {
      start[c] = file.f("segments", starts[c]);
      end[c] = file.f("segments", ends[c]);
   }
   const auto traj_event = file.u("trajectories", "event_id"), traj_file_id = file.u("trajectories", "file_traj_id");
   const auto parent = file.i("trajectories", "parent_id"), primary = file.i("trajectories", "primary");
   const auto xyz_start = file.xyz("trajectories", "xyz_start"), xyz_end = file.xyz("trajectories", "xyz_end");
   const auto pxyz_end = file.xyz("trajectories", "pxyz_end");
   const auto E_start = file.f("trajectories", "E_start"), t_end = file.f("trajectories", "t_end");
   const auto dist = file.f("trajectories", "dist_travel");

   std::size_t row = 0, track = 0, points = 0;
   for (const TrackBatch& b : batches) points += b.points();
   ASSERT_EQ(seg_id.size(), points);
   for (std::size_t k = 0; k < seg_id.size(); ++k) EXPECT_EQ(seg_id[k], k); // running over the file
   for (const TrackBatch& b : batches) {
      const TrackBatch::Sums sums = b.track_sums();
      for (std::size_t j = 0; j < b.tracks(); ++j, ++track) {
         SCOPED_TRACE("track " + std::to_string(b.index[j]));
         const Particle& p = particle_of_species(b.species[j]);
         ASSERT_LT(track, traj_event.size());
         EXPECT_EQ(traj_event[track], b.index[j]);
         EXPECT_EQ(traj_file_id[track], track);
         EXPECT_EQ(parent[track], b.parent_id[j]); // -1 for a primary, then its tree's
         EXPECT_EQ(primary[track], b.track_id[j] == 0 ? 1 : 0);
         EXPECT_NEAR(E_start[track], b.T0[j] + p.mass, float_tolerance(b.T0[j] + p.mass));
         EXPECT_NEAR(dist[track], b.length[j] / 10, float_tolerance(b.length[j] / 10));
         const double start_cm[3] = {b.start_x[j] / 10, b.start_y[j] / 10, b.start_z[j] / 10};
         for (int c = 0; c < 3; ++c) EXPECT_NEAR(xyz_start[track][c], start_cm[c], float_tolerance(start_cm[c]));

         double sum_dE = 0, sum_n = 0;
         const std::size_t first = b.offsets[j], last = b.offsets[j + 1] - 1;
         ASSERT_LE(first, last);
         for (std::size_t k = first; k <= last; ++k, ++row) {
            ASSERT_EQ(seg_traj[row], track);
            EXPECT_EQ(seg_event[row], b.index[j]);
            EXPECT_EQ(pdg[row], p.pdg);
            sum_dE += dE[row];
            sum_n += static_cast<double>(n_e[row]);
            EXPECT_NEAR(dx[row], b.dx[k] / 10, float_tolerance(b.dx[k] / 10));
            EXPECT_NEAR(dEdx[row], b.dE[k] / (b.dx[k] / 10), float_tolerance(b.dE[k] / (b.dx[k] / 10)));
            const double at[3] = {b.x[k] / 10, b.y[k] / 10, b.z[k] / 10};
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(start[c][row], at[c], float_tolerance(at[c]));
            EXPECT_DOUBLE_EQ(t0_start[row], b.t[k] / 1000);
            if (k < last) { // a step ends where the next starts
               for (int c = 0; c < 3; ++c) EXPECT_EQ(end[c][row], start[c][row + 1]);
               EXPECT_EQ(t0_end[row], t0_start[row + 1]);
            }
         }
         // The last step ends dx along its direction, which is where the
         // track ends; it took dx / v at the velocity of its momentum.
         const std::size_t r = row - 1;
         const double end_cm[3] = {(b.x[last] + b.dx[last] * b.dirx[last]) / 10,
                                   (b.y[last] + b.dx[last] * b.diry[last]) / 10,
                                   (b.z[last] + b.dx[last] * b.dirz[last]) / 10};
         for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(end[c][r], end_cm[c], float_tolerance(end_cm[c]));
            EXPECT_EQ(xyz_end[track][c], end[c][r]);
         }
         const double P = b.mom[last], E = std::hypot(P, p.mass);
         EXPECT_NEAR(t0_end[r], (b.t[last] + b.dx[last] / (P / E * 299.792458)) / 1000, 1e-12);
         EXPECT_EQ(t_end[track], t0_end[r]);
         // Sums of float values: each rounded by at most 2^-24 of itself.
         EXPECT_NEAR(sum_dE, sums.dE[j], 1e-7 * sums.dE[j]);
         // Each step's electrons rounded to a whole number: at most 1/2 off.
         EXPECT_LE(std::abs(sum_n - sums.dQ[j]), 0.5 * static_cast<double>(last - first + 1));
         // A proton stops, as does a delta ray; a muon cut by max_length
         // leaves moving.
         const double p_end = std::hypot(pxyz_end[track][0], pxyz_end[track][1], pxyz_end[track][2]);
         if (b.length[j] >= b.options->max_length)
            EXPECT_NEAR(p_end, P, float_tolerance(P));
         else
            EXPECT_EQ(p_end, 0);
      }
   }
   EXPECT_EQ(track, traj_event.size());
   // One vertex per primary: its delta rays start inside its interaction.
   std::vector<std::uint64_t> primaries;
   for (const TrackBatch& b : batches)
      for (std::size_t j = 0; j < b.tracks(); ++j)
         if (b.track_id[j] == 0) primaries.push_back(b.index[j]);
   const auto vertex_event = file.u("vertices", "event_id");
   EXPECT_EQ(std::vector<std::uint64_t>(vertex_event.begin(), vertex_event.end()), primaries);
   EXPECT_LT(primaries.size(), track) << "the sample should hold delta rays";
}

TEST(SegmentsFile, HoldsPerTrackTheBatchsDepositsChargeAndEnds)
{
   const std::vector<TrackBatch> batches = blocks();
   // Whatever the compression, the chunks (many, a partial last one, one
   // for all) and the threads encoding them.
   SegmentsSettings raw_small, fast_many, high_one;
   raw_small.deflate_level = 0;
   raw_small.segment_chunk = 97;
   raw_small.track_chunk = 3;
   fast_many.segment_chunk = 100;
   fast_many.track_chunk = 4;
   fast_many.threads = 3;
   high_one.deflate_level = 6;
   for (const SegmentsSettings& s : {raw_small, fast_many, high_one}) {
      SCOPED_TRACE("deflate " + std::to_string(s.deflate_level) + ", chunks of " + std::to_string(s.segment_chunk));
      ScratchFolder dir;
      const std::string path = dir.file("run.segments.h5");
      SegmentsWriter w(path, SampleInfo{}, false, s);
      for (const TrackBatch& b : batches) w.append(b);
      w.commit();
      check_tables(path, batches);
   }
}

// The bytes of the records between and after the fields are zero: a file
// holds the same bytes from run to run.
template <class R>
void expect_zero_padding(const std::vector<R>& records, const std::vector<DtypeField>& dtype)
{
   const Layout l = aligned_layout(dtype);
   ASSERT_EQ(sizeof(R), l.size);
   std::vector<bool> field_byte(l.size, false);
   for (std::size_t i = 0; i < l.offsets.size(); ++i)
      for (std::size_t b = 0; b < l.sizes[i]; ++b) field_byte[l.offsets[i] + b] = true;
   ASSERT_FALSE(records.empty());
   for (const R& r : records) {
      const auto* bytes = reinterpret_cast<const unsigned char*>(&r);
      for (std::size_t b = 0; b < l.size; ++b)
         if (!field_byte[b]) {
            ASSERT_EQ(bytes[b], 0) << "padding byte " << b;
         }
   }
}

TEST(SegmentTables, PaddingIsZero)
{
   const SegmentTables t = segment_tables(blocks()[1], 10, 2);
   expect_zero_padding(t.segments, kSegmentsDtype);
   expect_zero_padding(t.trajectories, kTrajectoriesDtype);
   expect_zero_padding(t.vertices, kVerticesDtype);
}

TEST(SegmentsFile, BadTracksAreNamedAndNothingIsWritten)
{
   struct Case {
      const char* what;
      void (*spoil)(TrackBatch&);
      const char* message;
   };
   const Case cases[] = {
      {"index beyond event_id", [](TrackBatch& b) { b.index[1] = std::uint64_t{1} << 32; }, "index 4294967296"},
      {"negative dQ", [](TrackBatch& b) { b.dQ[b.offsets[1] + 2] = -1; }, "dQ"},
      {"unknown species", [](TrackBatch& b) { b.species[0] = 99; }, "species 99"},
      {"a column short", [](TrackBatch& b) { b.t.pop_back(); }, "column t"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      ScratchFolder dir;
      const std::string path = dir.file("run.segments.h5");
      TrackBatch b = blocks()[0];
      c.spoil(b);
      try {
         SegmentsWriter w(path, SampleInfo{}, false);
         w.append(b);
         FAIL() << "no exception";
      } catch (const std::invalid_argument& e) {
         EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      }
      EXPECT_TRUE(dir.entries().empty());
   }
}

TEST(SegmentsFile, SitsBesideItsTrackFile)
{
   EXPECT_EQ(segments_path("out/run.h5"), "out/run.segments.h5");
   EXPECT_EQ(segments_path("run.hdf5"), "run.hdf5.segments.h5");
   EXPECT_EQ(segments_path(".h5"), ".h5.segments.h5");
}

} // namespace
