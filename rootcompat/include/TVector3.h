#ifndef TESRAK_ROOTCOMPAT_TVECTOR3_H
#define TESRAK_ROOTCOMPAT_TVECTOR3_H

#include "RtypesCore.h"

TESRAK_ROOTCOMPAT_BEGIN

// Three-vector with the public interface of ROOT's TVector3, limited to what
// positions and directions in this library and its callers need.
class TESRAK_ROOTCOMPAT_EXPORT TVector3 {
public:
   TVector3() = default;
   TVector3(Double_t x, Double_t y, Double_t z) : fX(x), fY(y), fZ(z) {}

   Double_t X() const { return fX; }
   Double_t Y() const { return fY; }
   Double_t Z() const { return fZ; }
   Double_t x() const { return fX; }
   Double_t y() const { return fY; }
   Double_t z() const { return fZ; }
   void SetX(Double_t x) { fX = x; }
   void SetY(Double_t y) { fY = y; }
   void SetZ(Double_t z) { fZ = z; }
   void SetXYZ(Double_t x, Double_t y, Double_t z) { fX = x; fY = y; fZ = z; }

   Double_t Mag2() const { return fX * fX + fY * fY + fZ * fZ; }
   Double_t Mag() const;
   Double_t Perp() const;
   Double_t Theta() const;
   Double_t Phi() const;

   // Unit vector along this one; the zero vector stays zero.
   TVector3 Unit() const;
   Double_t Dot(const TVector3& v) const { return fX * v.fX + fY * v.fY + fZ * v.fZ; }
   TVector3 Cross(const TVector3& v) const;

   // Polar coordinates; a negative magnitude is taken by its absolute value.
   void SetMagThetaPhi(Double_t mag, Double_t theta, Double_t phi);

   // Rotates this vector from the frame whose z axis is the unit vector
   // newUz into the global frame. For newUz along -z the rotation is the half
   // turn about the y axis; along +z nothing changes.
   void RotateUz(const TVector3& newUz);

   TVector3& operator+=(const TVector3& v) { fX += v.fX; fY += v.fY; fZ += v.fZ; return *this; }
   TVector3& operator-=(const TVector3& v) { fX -= v.fX; fY -= v.fY; fZ -= v.fZ; return *this; }
   TVector3& operator*=(Double_t a) { fX *= a; fY *= a; fZ *= a; return *this; }
   TVector3 operator-() const { return TVector3(-fX, -fY, -fZ); }
   Bool_t operator==(const TVector3& v) const { return fX == v.fX && fY == v.fY && fZ == v.fZ; }
   Bool_t operator!=(const TVector3& v) const { return !(*this == v); }

private:
   Double_t fX = 0.0;
   Double_t fY = 0.0;
   Double_t fZ = 0.0;
};

inline TVector3 operator+(const TVector3& a, const TVector3& b) { return TVector3(a.X() + b.X(), a.Y() + b.Y(), a.Z() + b.Z()); }
inline TVector3 operator-(const TVector3& a, const TVector3& b) { return TVector3(a.X() - b.X(), a.Y() - b.Y(), a.Z() - b.Z()); }
inline TVector3 operator*(const TVector3& v, Double_t a) { return TVector3(a * v.X(), a * v.Y(), a * v.Z()); }
inline TVector3 operator*(Double_t a, const TVector3& v) { return TVector3(a * v.X(), a * v.Y(), a * v.Z()); }
// As in ROOT, the product of two vectors is their scalar product.
inline Double_t operator*(const TVector3& a, const TVector3& b) { return a.Dot(b); }

TESRAK_ROOTCOMPAT_END

#endif
