// Reading of the stopping-power table files into interpolation graphs.
//
// Both layouts are plain text, numbers separated by white space; only their
// order matters. A fixed number of records is read and anything after them
// is ignored. A file that cannot be read in full is rejected with the path
// and the record at fault, so that no object with a partial table exists.
// What is checked is what is stored: energies finite, positive and strictly
// ascending after the scaling to the species, stopping powers finite and
// positive, and no segment so large that interpolating in it overflows.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "NumberText.h"
#include "eloss/LinearGraph.h"
#include "tesrak/Eloss.h"

namespace Tesrak {

namespace {

constexpr int kProtonRecords = 132;
constexpr int kProtonFields = 7;
constexpr int kElectronRecords = 79;
constexpr int kElectronFields = 5;

class TableReader {
public:
   TableReader(const std::string& path, int records) : fPath(path), fRecords(records)
   {
      if (path.find('\0') != std::string::npos) fail("contains a NUL character");
      // Opening a FIFO blocks until a writer comes, a device may never end:
      // only regular files are read.
      struct stat st;
      if (::stat(path.c_str(), &st) != 0) fail(std::string("cannot be opened for reading: ") + std::strerror(errno));
      if (!S_ISREG(st.st_mode)) fail(std::string("is not a regular file but ") + kind(st.st_mode));
      fStream.open(path);
      if (!fStream.is_open()) fail("cannot be opened for reading");
   }

   // Next number of the given record (1-based).
   double next(int record, int field)
   {
      double value;
      if (!(fStream >> value)) {
         if (fStream.bad())
            fail("read error at record " + where(record, field));
         if (fStream.eof())
            fail("ends in record " + where(record, field) + "; " + std::to_string(fRecords) + " records expected");
         fail("record " + where(record, field) + " is not a number");
      }
      if (!std::isfinite(value)) fail("record " + where(record, field) + " is not finite");
      return value;
   }

   // Energies must ascend strictly so that interpolation is well defined.
   void check_ascending(int record, double previous, double energy)
   {
      if (!(energy > 0))
         fail("record " + std::to_string(record) + ": energy " + detail::number_text(energy) + " MeV is not positive");
      if (record > 1 && !(energy > previous))
         fail("record " + std::to_string(record) + ": energy " + detail::number_text(energy) +
              " MeV does not ascend from the previous record");
   }

   // The stored table: energies (MeV, scaled to the species) and the
   // stopping powers (MeV/mm) of each graph.
   void check_stored(const std::vector<double>& energies, std::initializer_list<const std::vector<double>*> graphs)
   {
      for (std::size_t i = 0; i < energies.size(); ++i) {
         const std::string record = "record " + std::to_string(i + 1) + ": ";
         const double E = energies[i];
         if (!(E > 0) || !std::isfinite(E))
            fail(record + "the energy stored for the species, " + detail::number_text(E) + " MeV, is not finite and positive");
         if (i > 0 && !(E > energies[i - 1]))
            fail(record + "the energy stored for the species, " + detail::number_text(E) + " MeV, does not ascend from " +
                 detail::number_text(energies[i - 1]) + " MeV of the previous record");
         for (const std::vector<double>* g : graphs) {
            const double S = (*g)[i];
            if (!(S > 0) || !std::isfinite(S))
               fail(record + "the stopping power stored, " + detail::number_text(S) + " MeV/mm, is not finite and positive");
            // Interpolation multiplies the energy and stopping-power steps.
            if (i > 0 && !std::isfinite((E - energies[i - 1]) * std::fabs(S - (*g)[i - 1])))
               fail(record + "the step from the previous record is too large to interpolate in double precision");
         }
      }
   }

   void close() { fStream.close(); }

private:
   static const char* kind(mode_t mode)
   {
      if (S_ISDIR(mode)) return "a directory";
      if (S_ISFIFO(mode)) return "a FIFO";
      if (S_ISSOCK(mode)) return "a socket";
      if (S_ISCHR(mode)) return "a character device";
      if (S_ISBLK(mode)) return "a block device";
      return "not a regular file";
   }

   std::string where(int record, int field) const
   {
      return std::to_string(record) + " of " + std::to_string(fRecords) + ", field " + std::to_string(field);
   }

   [[noreturn]] void fail(const std::string& what) const
   {
      throw TableFileError("Tesrak::Eloss: stopping-power table '" + fPath + "' " + what);
   }

   std::string fPath;
   int fRecords;
   std::ifstream fStream;
};

} // namespace

void Eloss::read_proton_table(const std::string& path)
{
   TableReader reader(path, kProtonRecords);
   std::vector<double> energies, dEdx;
   energies.reserve(kProtonRecords);
   dEdx.reserve(kProtonRecords);
   double previous = 0;
   for (int r = 1; r <= kProtonRecords; ++r) {
      double field[kProtonFields];
      for (int f = 0; f < kProtonFields; ++f) field[f] = reader.next(r, f + 1);
      const double Tp = field[0];
      reader.check_ascending(r, previous, Tp);
      previous = Tp;
      // MeV cm^2/g in internal units (the MeV cm^2 per internal gram), then
      // times the density: MeV/mm.
      const double S = field[3] * 1.6021764870000002e-20;
      dEdx.push_back(density * S);
      // Same velocity as a proton of kinetic energy Tp.
      const double u = proton_mass / (Tp + proton_mass);
      const double b2 = 1 - u * u;
      const double beta = std::sqrt(b2);
      energies.push_back(mass / std::sqrt(1 - beta * beta) - mass);
   }
   reader.check_stored(energies, {&dEdx});
   // A proton table is a single stopping power: the ionisation and total
   // graphs hold the same points.
   auto ioniz = std::make_unique<LinearGraph>(energies, dEdx);
   auto total = std::make_unique<LinearGraph>(energies, dEdx);
   reader.close();
   table_energies = std::move(energies);
   table_dEdx = std::move(dEdx);
   graph_ioniz = std::move(ioniz);
   graph_total = std::move(total);
}

void Eloss::read_electron_table(const std::string& path)
{
   TableReader reader(path, kElectronRecords);
   std::vector<double> energies, collision, total;
   energies.reserve(kElectronRecords);
   collision.reserve(kElectronRecords);
   total.reserve(kElectronRecords);
   // MeV cm^2/g to MeV/mm: density in g/cm^3 divided by 10.
   const double w = density / 6.241509647120417e21 * 100;
   double previous = 0;
   for (int r = 1; r <= kElectronRecords; ++r) {
      double field[kElectronFields];
      for (int f = 0; f < kElectronFields; ++f) field[f] = reader.next(r, f + 1);
      reader.check_ascending(r, previous, field[0]);
      previous = field[0];
      energies.push_back(field[0]);
      collision.push_back(field[1] * w);
      total.push_back(w * field[3]);
   }
   reader.check_stored(energies, {&collision, &total});
   reader.close();
   auto ioniz_graph = std::make_unique<LinearGraph>(energies, std::move(collision));
   auto total_graph = std::make_unique<LinearGraph>(energies, std::move(total));
   table_energies = std::move(energies);
   graph_ioniz = std::move(ioniz_graph);
   graph_total = std::move(total_graph);
}

} // namespace Tesrak
