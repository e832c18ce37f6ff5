// Recombination of ionisation electrons in liquid argon: the published fits
// as small value types with their constants worked out once.
#include "tesrak/Recombination.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "ArgonConstants.h"
#include "lar/BirksIcarus.h"
#include "tesrak/Eloss.h"

namespace Tesrak {

namespace {

// ArgoNeuT modified Box, JINST 8 (2013) P08005.
constexpr double kBoxAlpha = 0.93;
constexpr double kBoxBeta = 0.212; // (kV/cm)(g/cm^2)/MeV
// ICARUS Birks, NIM A 523 (2004) 275.
constexpr double kBirksA = detail::BirksIcarus::kA;
constexpr double kBirksK = detail::BirksIcarus::kK; // (kV/cm)(g/cm^2)/MeV


void check(double field, double temperature, const char* who)
{
   if (!(field > 0) || !std::isfinite(field))
      throw std::invalid_argument(std::string("Tesrak::") + who + ": drift field " + std::to_string(field) +
                                  " (internal units, 1 kV/cm = 1e-4) is not positive and finite");
   if (!(temperature >= 83.8 && temperature <= 150.7))
      throw std::invalid_argument(std::string("Tesrak::") + who + ": temperature " + std::to_string(temperature) +
                                  " K is outside liquid argon's range, 83.8 K to 150.7 K");
}

// (dE/dx) / (rho E) in (g/cm^2)/(kV/cm)/MeV... per MeV/mm of dE/dx: the
// factor 10 turns MeV/mm into MeV/cm.
double per_dEdx(double field, double temperature)
{
   const double rho = Eloss::Density(temperature) / units::g_per_cm3;
   return 10 / (rho * (field / units::kV_per_cm));
}

double box(double xi)
{
   const double R = std::log(kBoxAlpha + xi) / xi;
   return R > 0 ? R : (std::isnan(R) ? R : 0.0);
}

double birks(double x) { return kBirksA / (1 + x); }

} // namespace

double recombination_modified_box(double dEdx, double field, double temperature)
{
   check(field, temperature, "recombination_modified_box");
   return box(kBoxBeta * dEdx * per_dEdx(field, temperature));
}

double recombination_birks(double dEdx, double field, double temperature)
{
   check(field, temperature, "recombination_birks");
   return birks(kBirksK * dEdx * per_dEdx(field, temperature));
}

double recombination_design(double dEdx)
{
   // LAr::recombine_Birks at its fixed, valid arguments, without their checks.
   static const detail::BirksIcarus design(argon::kReferenceTemperature, argon::kReferenceField);
   return design(dEdx * argon::kReferencedEdxScale);
}

Recombination::Recombination(RecombinationModel model, double field, double temperature) :
   fModel(model), fField(field), fTemperature(temperature), fScale(0)
{
   check(field, temperature, "Recombination");
   switch (model) {
   case RecombinationModel::ModifiedBox: fScale = kBoxBeta * per_dEdx(field, temperature); break;
   case RecombinationModel::Birks: fScale = kBirksK * per_dEdx(field, temperature); break;
   case RecombinationModel::Design: break;
   default:
      throw std::invalid_argument("Tesrak::Recombination: unknown model " + std::to_string(static_cast<int>(model)));
   }
}

double Recombination::operator()(double dEdx) const
{
   switch (fModel) {
   case RecombinationModel::ModifiedBox: return box(fScale * dEdx);
   case RecombinationModel::Birks: return birks(fScale * dEdx);
   default: return recombination_design(dEdx);
   }
}

} // namespace Tesrak
