#ifndef FAKE_ROOT_TVECTOR3_H
#define FAKE_ROOT_TVECTOR3_H

#include "TObject.h"

// ROOT's TVector3 interface; the components sit behind a TObject base.
class TVector3 : public TObject {
public:
   TVector3();
   TVector3(Double_t x, Double_t y, Double_t z);
   TVector3(const TVector3& v);
   TVector3& operator=(const TVector3& v);
   ~TVector3() override;

   Double_t X() const { return fX; }
   Double_t Y() const { return fY; }
   Double_t Z() const { return fZ; }
   Double_t x() const { return fX; }
   Double_t y() const { return fY; }
   Double_t z() const { return fZ; }
   void SetX(Double_t x) { fX = x; }
   void SetY(Double_t y) { fY = y; }
   void SetZ(Double_t z) { fZ = z; }
   void SetXYZ(Double_t x, Double_t y, Double_t z);

   Double_t Mag2() const;
   Double_t Mag() const;
   Double_t Perp() const;
   Double_t Theta() const;
   Double_t Phi() const;
   TVector3 Unit() const;
   Double_t Dot(const TVector3& v) const;
   TVector3 Cross(const TVector3& v) const;
   void SetMagThetaPhi(Double_t mag, Double_t theta, Double_t phi);
   void RotateUz(const TVector3& newUzVector);

   TVector3& operator+=(const TVector3& v);
   TVector3& operator-=(const TVector3& v);
   TVector3& operator*=(Double_t a);
   TVector3 operator-() const;
   Bool_t operator==(const TVector3& v) const;
   Bool_t operator!=(const TVector3& v) const;

private:
   Double_t fZ; // a different order from the bundled layer's
   Double_t fX;
   Double_t fY;
};

TVector3 operator+(const TVector3& a, const TVector3& b);
TVector3 operator-(const TVector3& a, const TVector3& b);
TVector3 operator*(const TVector3& v, Double_t a);
TVector3 operator*(Double_t a, const TVector3& v);
Double_t operator*(const TVector3& a, const TVector3& b);

#endif
