// Evaluates the library in C++ for the Python module's tests: reads one case
// per line on standard input and prints one line of results per case, each
// number with %.17g so that it reads back bit for bit.
//
//   seed S                                  gRandom->SetSeed(S)           -> ok
//   eloss SPECIES TABLE|- QUERY ARGS...     one Eloss query               -> value
//   density T                               Eloss::Density(T)             -> value
//   toy SX SY SZ DX DY DZ N STEP VALUE      LineToyTrackSim               -> track
//   line|mcs SPECIES T SX SY SZ DX DY DZ STEP  LineTrackSim / MCSTrackSim -> track
//   multiscatt N SX SY SZ THETA PHI         MultiScattSim                 -> track
//   landau_pdf|landau_cdf|landau_quantile X                               -> value
//   vavilov_pdf|vavilov_cdf|vavilov_restricted_cdf|vavilov_quantile X KAPPA BETA2
//
// A track prints N, then each of x y z dirx diry dirz mom dQ as its length
// followed by its entries. A call that throws prints "error KIND message"
// with KIND one of invalid_argument, out_of_range, table_file, logic, other;
// a function the library does not provide prints "missing". Eloss
// construction does not re-seed gRandom here.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "TRandom.h"
#include "TVector3.h"
#include "tesrak/Eloss.h"
#include "tesrak/MCSSim.h"
#include "tesrak/fluctuations/Landau.h"
#include "tesrak/fluctuations/VavilovSampler.h"
#if __has_include("tesrak/fluctuations/Vavilov.h")
#include "tesrak/fluctuations/Vavilov.h"
#define HAVE_VAVILOV 1
#endif

namespace {

using Tesrak::Eloss;
using Tesrak::MCS::MCStrack;

std::string number(double v)
{
   char buf[40];
   std::snprintf(buf, sizeof buf, "%.17g", v);
   return buf;
}

std::string track_text(const MCStrack& t)
{
   std::string s = std::to_string(t.N);
   for (const auto* list : {&t.x, &t.y, &t.z, &t.dirx, &t.diry, &t.dirz, &t.mom, &t.dQ}) {
      s += " " + std::to_string(list->size());
      for (double v : *list) s += " " + number(v);
   }
   return s;
}

const Eloss& eloss_for(int species, const std::string& table)
{
   static std::map<std::pair<int, std::string>, std::unique_ptr<Eloss>> cache;
   auto& e = cache[{species, table}];
   if (!e) e = table == "-" ? std::make_unique<Eloss>(species) : std::make_unique<Eloss>(species, TString(table));
   return *e;
}

double eloss_query(const Eloss& e, const std::string& q, const std::vector<double>& a)
{
   static const std::map<std::string, std::function<double(const Eloss&, const std::vector<double>&)>> queries = {
      {"get_mom", [](const Eloss& e, const std::vector<double>& a) { return e.get_mom(a.at(0)); }},
      {"get_mean_ioniz_dEdx", [](const Eloss& e, const std::vector<double>& a) { return e.get_mean_ioniz_dEdx(a.at(0)); }},
      {"get_mean_total_dEdx", [](const Eloss& e, const std::vector<double>& a) { return e.get_mean_total_dEdx(a.at(0)); }},
      {"get_kepa", [](const Eloss& e, const std::vector<double>& a) { return e.get_kepa(a.at(0), a.at(1)); }},
      {"get_mean_dEdx", [](const Eloss& e, const std::vector<double>& a) { return e.get_mean_dEdx(a.at(0), a.at(1)); }},
      {"get_MPV_dEdx", [](const Eloss& e, const std::vector<double>& a) { return e.get_MPV_dEdx(a.at(0), a.at(1)); }},
      {"get_density_effect", [](const Eloss& e, const std::vector<double>& a) { return e.get_density_effect(a.at(0)); }},
      {"get_mcs_angle", [](const Eloss& e, const std::vector<double>& a) { return e.get_mcs_angle(a.at(0), a.at(1)); }},
      {"get_dEdx", [](const Eloss& e, const std::vector<double>& a) { return e.get_dEdx(a.at(0), a.at(1)); }},
   };
   return queries.at(q)(e, a);
}

std::string evaluate(const std::string& line)
{
   std::istringstream in(line);
   std::string cmd;
   in >> cmd;
   std::vector<std::string> words;
   for (std::string w; in >> w;) words.push_back(w);
   std::vector<double> num;
   for (const auto& w : words) num.push_back(std::strtod(w.c_str(), nullptr));
   const auto vec = [&](std::size_t i) { return TVector3(num.at(i), num.at(i + 1), num.at(i + 2)); };

   if (cmd == "seed") {
      gRandom->SetSeed(std::strtoul(words.at(0).c_str(), nullptr, 10));
      return "ok";
   }
   if (cmd == "eloss") {
      const Eloss& e = eloss_for(std::stoi(words.at(0)), words.at(1));
      return number(eloss_query(e, words.at(2), std::vector<double>(num.begin() + 3, num.end())));
   }
   if (cmd == "density") return number(Eloss::Density(num.at(0)));
   if (cmd == "toy" || cmd == "line" || cmd == "mcs" || cmd == "multiscatt") {
      MCStrack t;
      // The simulators print the point count; keep it out of the results.
      std::ostringstream printed;
      std::streambuf* const out = std::cout.rdbuf(printed.rdbuf());
      try {
         if (cmd == "toy")
            Tesrak::MCS::LineToyTrackSim(t, vec(0), vec(3), std::stoi(words.at(6)), num.at(7), std::stoi(words.at(8)));
         else if (cmd == "line")
            Tesrak::MCS::LineTrackSim(t, std::stoi(words.at(0)), num.at(1), vec(2), vec(5), num.at(8));
         else if (cmd == "mcs")
            Tesrak::MCS::MCSTrackSim(t, std::stoi(words.at(0)), num.at(1), vec(2), vec(5), num.at(8));
         else
            Tesrak::MCS::MultiScattSim(t, std::stoi(words.at(0)), {num.at(1), num.at(2), num.at(3)}, {num.at(4), num.at(5)});
      } catch (...) {
         std::cout.rdbuf(out);
         throw;
      }
      std::cout.rdbuf(out);
      return track_text(t);
   }
   if (cmd == "landau_pdf") return number(Tesrak::landau_pdf(num.at(0)));
   if (cmd == "landau_cdf") return number(Tesrak::landau_cdf(num.at(0)));
   if (cmd == "landau_quantile") return number(Tesrak::landau_quantile(num.at(0)));
   if (cmd == "vavilov_quantile")
      return number(Tesrak::VavilovSampler::instance().quantile(num.at(0), num.at(1), num.at(2)));
#ifdef HAVE_VAVILOV
   if (cmd == "vavilov_pdf") return number(Tesrak::vavilov_pdf(num.at(0), num.at(1), num.at(2)));
   if (cmd == "vavilov_cdf") return number(Tesrak::vavilov_cdf(num.at(0), num.at(1), num.at(2)));
   if (cmd == "vavilov_restricted_cdf") return number(Tesrak::vavilov_restricted_cdf(num.at(0), num.at(1), num.at(2)));
#endif
   return "missing";
}

} // namespace

int main()
{
   Eloss::set_auto_reseed(false);
   for (std::string line; std::getline(std::cin, line);) {
      if (line.empty()) continue;
      std::string result;
      try {
         result = evaluate(line);
      } catch (const std::invalid_argument& e) {
         result = std::string("error invalid_argument ") + e.what();
      } catch (const std::out_of_range& e) {
         result = std::string("error out_of_range ") + e.what();
      } catch (const Tesrak::TableFileError& e) {
         result = std::string("error table_file ") + e.what();
      } catch (const std::logic_error& e) {
         result = std::string("error logic ") + e.what();
      } catch (const std::exception& e) {
         result = std::string("error other ") + e.what();
      }
      std::cout << result << '\n';
   }
   return 0;
}
