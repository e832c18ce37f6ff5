#ifndef TESRAK_SIM_TRACKCOLUMNS_H
#define TESRAK_SIM_TRACKCOLUMNS_H

/// @file
/// The columns of a TrackBatch, listed once.
///
/// Every row is COLUMN(name, type, unit, since, description):
///  - name: the TrackBatch member, the HDF5 dataset and the Python view;
///  - type: the C++ type of a value (the member is a std::vector of it);
///  - unit: the unit of the values, 1 for pure numbers (the datasets'
///    attribute units);
///  - since: the version of the track file format that first holds it;
///  - description: one line, in plain words; no apostrophes, and commas
///    only inside parentheses (the row is a macro call, its text
///    stringified).
///
/// The batch's members, its clear, reserve, append and truncate, the
/// assembly of a batch from blocks, the HDF5 writer and reader and the Python
/// views, dicts and pickles are all made from these rows: adding a column is
/// one row here and the line of the simulator that fills it, with a new file
/// format version (kFormatVersion in src/io/TrackFile.h, the row's since)
/// and its lines in the README's file layout and the Python stubs, which
/// tests hold to this table. The offsets, one value per track and one more,
/// are the batch's structure and not a row.

/// The per-point columns, in file order: for each, COLUMN(name, type, unit,
/// since, description). Point k of a track is where its step k starts.
#define TESRAK_POINT_COLUMNS(COLUMN)                                                                           \
   COLUMN(x, double, mm, 1, x of the point)                                                                   \
   COLUMN(y, double, mm, 1, y of the point)                                                                   \
   COLUMN(z, double, mm, 1, z of the point)                                                                   \
   COLUMN(dirx, double, 1, 1, x of the unit direction of the step)                                            \
   COLUMN(diry, double, 1, 1, y of the unit direction of the step)                                            \
   COLUMN(dirz, double, 1, 1, z of the unit direction of the step)                                            \
   COLUMN(mom, double, MeV, 1, momentum at the point)                                                         \
   COLUMN(dE, double, MeV, 1,                                                                                 \
          energy deposited in the step (electrons: the collision loss; bremsstrahlung escapes))               \
   COLUMN(dQ, double, electrons, 1, ionisation electrons of the step surviving recombination)                 \
   COLUMN(photons, double, photons, 1, scintillation photons of the step)                                     \
   COLUMN(dx, double, mm, 2, length of the step (the step of the options for every step but the last))       \
   COLUMN(t, double, ns, 2, time at the point since the start of the track (0 at its first point; a delta ray on the clock of its primary))

/// The per-track columns, in file order: for each, COLUMN(name, type, unit,
/// since, description).
#define TESRAK_TRACK_COLUMNS(COLUMN)                                                                           \
   COLUMN(index, std::uint64_t, 1, 1, index of the track in its run (its generator stream))                   \
   COLUMN(species, int, 1, 1, species code (a row of the particle table in tesrak/Particles.h))                 \
   COLUMN(T0, double, MeV, 1, kinetic energy at the start)                                                    \
   COLUMN(start_x, double, mm, 1, x of the first point)                                                       \
   COLUMN(start_y, double, mm, 1, y of the first point)                                                       \
   COLUMN(start_z, double, mm, 1, z of the first point)                                                       \
   COLUMN(dir_x, double, 1, 1, x of the unit direction at the start)                                          \
   COLUMN(dir_y, double, 1, 1, y of the unit direction at the start)                                          \
   COLUMN(dir_z, double, 1, 1, z of the unit direction at the start)                                          \
   COLUMN(length, double, mm, 1, path length travelled (the sum of dx over the points of the track))         \
   COLUMN(track_id, int, 1, 3, number of the track in its tree (0 the primary; then its delta rays in creation order)) \
   COLUMN(parent_id, int, 1, 3, track_id of the track that knocked this one on (-1 for the primary))          \
   COLUMN(radiated, double, MeV, 3, energy the track lost to bremsstrahlung escaping the argon (0 for heavy species))

/// Declares a row's TrackBatch member, with its description and unit as the
/// member's documentation.
#define TESRAK_COLUMN_MEMBER(name, type, unit, since, description) /** description (unit) */ std::vector<type> name;

#endif
