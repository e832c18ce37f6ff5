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

double box(double alpha, double xi)
{
   const double R = std::log(alpha + xi) / xi;
   return R > 0 ? R : (std::isnan(R) ? R : 0.0);
}

double box(double xi) { return box(kBoxAlpha, xi); }

// The ellipsoid's beta(phi) / beta_90 = 1 / sqrt(sin^2 phi + cos^2 phi / R^2)
// = 1 / sqrt(1 - cos^2 phi (1 - 1 / R^2)): flattening = 1 - 1 / R^2.
double angle_factor(double cos_phi, double flattening) { return 1 / std::sqrt(1 - cos_phi * cos_phi * flattening); }

double flattening(double R) { return 1 - 1 / (R * R); }

void check_fit(const EllipsoidBoxFit& fit, const char* who)
{
   const auto positive = [](double v) { return v > 0 && std::isfinite(v); };
   if (!positive(fit.alpha) || !positive(fit.beta_90) || !positive(fit.R))
      throw std::invalid_argument(std::string("Tesrak::") + who + ": the fit's alpha " + std::to_string(fit.alpha) +
                                  ", beta_90 " + std::to_string(fit.beta_90) + " and R " + std::to_string(fit.R) +
                                  " are not all positive and finite");
}

double birks(double x) { return kBirksA / (1 + x); }

} // namespace

double recombination_modified_box(double dEdx, double field, double temperature)
{
   check(field, temperature, "recombination_modified_box");
   return box(kBoxBeta * dEdx * per_dEdx(field, temperature));
}

double recombination_ellipsoid_box(double dEdx, double cos_phi, double field, double temperature,
                                   const EllipsoidBoxFit& fit)
{
   check(field, temperature, "recombination_ellipsoid_box");
   check_fit(fit, "recombination_ellipsoid_box");
   if (!(cos_phi >= -1 && cos_phi <= 1))
      throw std::invalid_argument("Tesrak::recombination_ellipsoid_box: cos_phi " + std::to_string(cos_phi) +
                                  " is not a cosine, -1 to 1");
   // In the order Recombination's call takes: the two agree to the bit.
   const double scale = fit.beta_90 * per_dEdx(field, temperature);
   return box(fit.alpha, scale * angle_factor(cos_phi, flattening(fit.R)) * dEdx);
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
   case RecombinationModel::EllipsoidModifiedBox:
      fScale = kIcarusEllipsoidBox.beta_90 * per_dEdx(field, temperature);
      fFlattening = flattening(kIcarusEllipsoidBox.R);
      break;
   default:
      throw std::invalid_argument("Tesrak::Recombination: unknown model " + std::to_string(static_cast<int>(model)));
   }
}

double Recombination::operator()(double dEdx) const
{
   switch (fModel) {
   case RecombinationModel::ModifiedBox: return box(fScale * dEdx);
   case RecombinationModel::Birks: return birks(fScale * dEdx);
   case RecombinationModel::EllipsoidModifiedBox: return box(kIcarusEllipsoidBox.alpha, fScale * dEdx);
   default: return recombination_design(dEdx);
   }
}

double Recombination::operator()(double dEdx, double cos_phi) const
{
   if (fModel != RecombinationModel::EllipsoidModifiedBox) return (*this)(dEdx);
   return box(kIcarusEllipsoidBox.alpha, fScale * angle_factor(cos_phi, fFlattening) * dEdx);
}

} // namespace Tesrak
