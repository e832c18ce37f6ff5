#include "TVector3.h"

#include <cmath>

TESRAK_ROOTCOMPAT_BEGIN

Double_t TVector3::Mag() const { return std::sqrt(Mag2()); }

Double_t TVector3::Perp() const { return std::sqrt(fX * fX + fY * fY); }

Double_t TVector3::Theta() const
{
   if (fX == 0.0 && fY == 0.0 && fZ == 0.0) return 0.0;
   return std::atan2(Perp(), fZ);
}

Double_t TVector3::Phi() const
{
   if (fX == 0.0 && fY == 0.0) return 0.0;
   return std::atan2(fY, fX);
}

TVector3 TVector3::Unit() const
{
   const Double_t mag2 = Mag2();
   const Double_t scale = mag2 > 0.0 ? 1.0 / std::sqrt(mag2) : 1.0;
   return TVector3(fX * scale, fY * scale, fZ * scale);
}

TVector3 TVector3::Cross(const TVector3& v) const
{
   return TVector3(fY * v.fZ - v.fY * fZ, fZ * v.fX - v.fZ * fX, fX * v.fY - v.fX * fY);
}

void TVector3::SetMagThetaPhi(Double_t mag, Double_t theta, Double_t phi)
{
   const Double_t r = std::fabs(mag);
   const Double_t s = std::sin(theta);
   fX = r * s * std::cos(phi);
   fY = r * s * std::sin(phi);
   fZ = r * std::cos(theta);
}

void TVector3::RotateUz(const TVector3& newUz)
{
   const Double_t u1 = newUz.fX;
   const Double_t u2 = newUz.fY;
   const Double_t u3 = newUz.fZ;
   Double_t up = u1 * u1 + u2 * u2;
   if (up != 0.0) {
      // Rotation by theta about the axis perpendicular to z and newUz: its
      // columns are the local x, y and z axes in global coordinates.
      up = std::sqrt(up);
      const Double_t px = fX, py = fY, pz = fZ;
      fX = (u1 * u3 * px - u2 * py) / up + u1 * pz;
      fY = (u2 * u3 * px + u1 * py) / up + u2 * pz;
      fZ = -up * px + u3 * pz;
   } else if (u3 < 0.0) {
      // newUz along -z: theta = pi, phi = 0.
      fX = -fX;
      fZ = -fZ;
   }
}

TESRAK_ROOTCOMPAT_END
