#include "TVector3.h"

#include <cmath>

TVector3::TVector3() : fZ(0), fX(0), fY(0) {}
TVector3::TVector3(Double_t x, Double_t y, Double_t z) : fZ(z), fX(x), fY(y) {}
TVector3::TVector3(const TVector3& v) : TObject(v), fZ(v.fZ), fX(v.fX), fY(v.fY) {}
TVector3& TVector3::operator=(const TVector3& v)
{
   TObject::operator=(v);
   fX = v.fX;
   fY = v.fY;
   fZ = v.fZ;
   return *this;
}
TVector3::~TVector3() = default;

void TVector3::SetXYZ(Double_t x, Double_t y, Double_t z)
{
   fX = x;
   fY = y;
   fZ = z;
}

Double_t TVector3::Mag2() const { return fX * fX + fY * fY + fZ * fZ; }
Double_t TVector3::Mag() const { return std::sqrt(Mag2()); }
Double_t TVector3::Perp() const { return std::sqrt(fX * fX + fY * fY); }
Double_t TVector3::Theta() const { return fX == 0 && fY == 0 && fZ == 0 ? 0 : std::atan2(Perp(), fZ); }
Double_t TVector3::Phi() const { return fX == 0 && fY == 0 ? 0 : std::atan2(fY, fX); }

TVector3 TVector3::Unit() const
{
   const Double_t m2 = Mag2();
   const Double_t s = m2 > 0 ? 1 / std::sqrt(m2) : 1;
   return TVector3(fX * s, fY * s, fZ * s);
}

Double_t TVector3::Dot(const TVector3& v) const { return fX * v.fX + fY * v.fY + fZ * v.fZ; }

TVector3 TVector3::Cross(const TVector3& v) const
{
   return TVector3(fY * v.fZ - fZ * v.fY, fZ * v.fX - fX * v.fZ, fX * v.fY - fY * v.fX);
}

void TVector3::SetMagThetaPhi(Double_t mag, Double_t theta, Double_t phi)
{
   const Double_t r = std::fabs(mag);
   SetXYZ(r * std::sin(theta) * std::cos(phi), r * std::sin(theta) * std::sin(phi), r * std::cos(theta));
}

// The rotation that takes the z axis to the unit vector u, applied to this
// vector: its columns are the images of the x, y and z axes.
void TVector3::RotateUz(const TVector3& u)
{
   const Double_t ux = u.fX, uy = u.fY, uz = u.fZ;
   const Double_t perp2 = ux * ux + uy * uy;
   if (perp2 > 0) {
      const Double_t perp = std::sqrt(perp2);
      const Double_t x = fX, y = fY, z = fZ;
      fX = (ux * uz * x - uy * y) / perp + ux * z;
      fY = (uy * uz * x + ux * y) / perp + uy * z;
      fZ = -perp * x + uz * z;
   } else if (uz < 0) {
      fX = -fX;
      fZ = -fZ;
   }
}

TVector3& TVector3::operator+=(const TVector3& v)
{
   SetXYZ(fX + v.fX, fY + v.fY, fZ + v.fZ);
   return *this;
}
TVector3& TVector3::operator-=(const TVector3& v)
{
   SetXYZ(fX - v.fX, fY - v.fY, fZ - v.fZ);
   return *this;
}
TVector3& TVector3::operator*=(Double_t a)
{
   SetXYZ(a * fX, a * fY, a * fZ);
   return *this;
}
TVector3 TVector3::operator-() const { return TVector3(-fX, -fY, -fZ); }
Bool_t TVector3::operator==(const TVector3& v) const { return fX == v.fX && fY == v.fY && fZ == v.fZ; }
Bool_t TVector3::operator!=(const TVector3& v) const { return !(*this == v); }

TVector3 operator+(const TVector3& a, const TVector3& b) { return TVector3(a.X() + b.X(), a.Y() + b.Y(), a.Z() + b.Z()); }
TVector3 operator-(const TVector3& a, const TVector3& b) { return TVector3(a.X() - b.X(), a.Y() - b.Y(), a.Z() - b.Z()); }
TVector3 operator*(const TVector3& v, Double_t a) { return TVector3(a * v.X(), a * v.Y(), a * v.Z()); }
TVector3 operator*(Double_t a, const TVector3& v) { return TVector3(a * v.X(), a * v.Y(), a * v.Z()); }
Double_t operator*(const TVector3& a, const TVector3& b) { return a.Dot(b); }
