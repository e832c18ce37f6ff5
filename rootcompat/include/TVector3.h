#ifndef TESRAK_ROOTCOMPAT_TVECTOR3_H
#define TESRAK_ROOTCOMPAT_TVECTOR3_H

#include "RtypesCore.h"

/// @file
/// The three-vector TVector3.

TESRAK_ROOTCOMPAT_BEGIN

/// Three-vector with the public interface of ROOT's TVector3, limited to what
/// positions and directions in this library and its callers need.
class TESRAK_ROOTCOMPAT_EXPORT TVector3 {
public:
   /// The zero vector.
   TVector3() = default;
   /// The vector (x, y, z), in the caller's unit (mm for positions).
   TVector3(Double_t x, Double_t y, Double_t z) : fX(x), fY(y), fZ(z) {}

   /// @name Components
   ///@{

   Double_t X() const { return fX; } ///< x component
   Double_t Y() const { return fY; } ///< y component
   Double_t Z() const { return fZ; } ///< z component
   Double_t x() const { return fX; } ///< x component
   Double_t y() const { return fY; } ///< y component
   Double_t z() const { return fZ; } ///< z component
   void SetX(Double_t x) { fX = x; } ///< sets the x component
   void SetY(Double_t y) { fY = y; } ///< sets the y component
   void SetZ(Double_t z) { fZ = z; } ///< sets the z component
   /// Sets all three components.
   void SetXYZ(Double_t x, Double_t y, Double_t z) { fX = x; fY = y; fZ = z; }
   ///@}

   /// Squared magnitude x^2 + y^2 + z^2.
   Double_t Mag2() const { return fX * fX + fY * fY + fZ * fZ; }
   /// Magnitude.
   Double_t Mag() const;
   /// Magnitude of the transverse part, sqrt(x^2 + y^2).
   Double_t Perp() const;
   /// Polar angle to the z axis, rad, in [0, pi]; 0 for the zero vector.
   Double_t Theta() const;
   /// Azimuth about the z axis, rad, in [-pi, pi]; 0 on the z axis.
   Double_t Phi() const;

   /// Unit vector along this one; the zero vector stays zero.
   TVector3 Unit() const;
   /// Scalar product.
   Double_t Dot(const TVector3& v) const { return fX * v.fX + fY * v.fY + fZ * v.fZ; }
   /// Vector product this x v.
   TVector3 Cross(const TVector3& v) const;

   /// Polar coordinates; a negative magnitude is taken by its absolute value.
   /// @param mag   magnitude
   /// @param theta polar angle, rad
   /// @param phi   azimuth, rad
   void SetMagThetaPhi(Double_t mag, Double_t theta, Double_t phi);

   /// Rotates this vector from the frame whose z axis is the unit vector
   /// newUz into the global frame. For newUz along -z the rotation is the half
   /// turn about the y axis; along +z nothing changes.
   /// @param newUz the local z axis, a unit vector
   void RotateUz(const TVector3& newUz);

   /// @name Arithmetic
   ///@{

   TVector3& operator+=(const TVector3& v) { fX += v.fX; fY += v.fY; fZ += v.fZ; return *this; } ///< adds v
   TVector3& operator-=(const TVector3& v) { fX -= v.fX; fY -= v.fY; fZ -= v.fZ; return *this; } ///< subtracts v
   TVector3& operator*=(Double_t a) { fX *= a; fY *= a; fZ *= a; return *this; } ///< scales by a
   TVector3 operator-() const { return TVector3(-fX, -fY, -fZ); } ///< the opposite vector
   /// All three components equal.
   Bool_t operator==(const TVector3& v) const { return fX == v.fX && fY == v.fY && fZ == v.fZ; }
   /// Some component differs.
   Bool_t operator!=(const TVector3& v) const { return !(*this == v); }
   ///@}

private:
   Double_t fX = 0.0;
   Double_t fY = 0.0;
   Double_t fZ = 0.0;
};

/// Sum a + b.
inline TVector3 operator+(const TVector3& a, const TVector3& b) { return TVector3(a.X() + b.X(), a.Y() + b.Y(), a.Z() + b.Z()); }
/// Difference a - b.
inline TVector3 operator-(const TVector3& a, const TVector3& b) { return TVector3(a.X() - b.X(), a.Y() - b.Y(), a.Z() - b.Z()); }
/// The vector v scaled by a.
inline TVector3 operator*(const TVector3& v, Double_t a) { return TVector3(a * v.X(), a * v.Y(), a * v.Z()); }
/// The vector v scaled by a.
inline TVector3 operator*(Double_t a, const TVector3& v) { return TVector3(a * v.X(), a * v.Y(), a * v.Z()); }
/// As in ROOT, the product of two vectors is their scalar product.
inline Double_t operator*(const TVector3& a, const TVector3& b) { return a.Dot(b); }

TESRAK_ROOTCOMPAT_END

#endif
