#include <cmath>

#include <gtest/gtest.h>

#include "TVector3.h"

namespace {

void ExpectNear(const TVector3& got, const TVector3& want, double tol = 1e-14)
{
   EXPECT_NEAR(got.X(), want.X(), tol);
   EXPECT_NEAR(got.Y(), want.Y(), tol);
   EXPECT_NEAR(got.Z(), want.Z(), tol);
}

TEST(TVector3, RotateUzSpecialAxes)
{
   struct Case {
      TVector3 uz, v, want;
   };
   const Case cases[] = {
      {{0, 0, 1}, {1, 2, 3}, {1, 2, 3}},    // along +z: unchanged
      {{0, 0, -1}, {1, 2, 3}, {-1, 2, -3}}, // along -z: half turn about y
      {{1, 0, 0}, {0, 0, 1}, {1, 0, 0}},    // local z goes onto the new axis
      {{0, 1, 0}, {0, 0, 1}, {0, 1, 0}},
   };
   for (const auto& c : cases) {
      TVector3 v = c.v;
      v.RotateUz(c.uz);
      ExpectNear(v, c.want);
      if (c.uz.Z() != 0) {
         EXPECT_EQ(v, c.want); // exact: no arithmetic on these axes
      }
   }
}

TEST(TVector3, RotateUzIsARotationTakingZOntoTheAxis)
{
   TVector3 uz(0.3, -0.5, 0.7);
   uz = uz.Unit();
   TVector3 ez(0, 0, 1);
   ez.RotateUz(uz);
   ExpectNear(ez, uz);

   // Lengths and angles are kept.
   TVector3 a(1.5, -2.0, 0.25), b(-0.5, 0.75, 3.0);
   const double dot = a.Dot(b), la = a.Mag(), lb = b.Mag();
   a.RotateUz(uz);
   b.RotateUz(uz);
   EXPECT_NEAR(a.Mag(), la, 1e-14);
   EXPECT_NEAR(b.Mag(), lb, 1e-14);
   EXPECT_NEAR(a.Dot(b), dot, 1e-13);
   // Right-handed: the rotated x and y axes have the rotated z axis as cross product.
   TVector3 ex(1, 0, 0), ey(0, 1, 0);
   ex.RotateUz(uz);
   ey.RotateUz(uz);
   ExpectNear(ex.Cross(ey), uz);
}

TEST(TVector3, UnitOfZeroStaysZeroAndOthersHaveLengthOne)
{
   EXPECT_EQ(TVector3().Unit(), TVector3(0, 0, 0));
   EXPECT_EQ(TVector3(0, 0, 2).Unit(), TVector3(0, 0, 1));
   EXPECT_NEAR(TVector3(3, -4, 12).Unit().Mag(), 1.0, 1e-15);
}

TEST(TVector3, PolarCoordinates)
{
   TVector3 v;
   v.SetMagThetaPhi(2.0, M_PI / 2, 0.0);
   ExpectNear(v, {2, 0, 0});
   v.SetMagThetaPhi(-3.0, M_PI / 3, M_PI / 4); // magnitude taken by its absolute value
   EXPECT_NEAR(v.Mag(), 3.0, 1e-14);
   EXPECT_NEAR(v.Theta(), M_PI / 3, 1e-14);
   EXPECT_NEAR(v.Phi(), M_PI / 4, 1e-14);
   EXPECT_EQ(TVector3().Theta(), 0.0);
   EXPECT_EQ(TVector3().Phi(), 0.0);
}

TEST(TVector3, Arithmetic)
{
   const TVector3 a(1, 2, 3), b(-4, 0.5, 2);
   EXPECT_EQ(a + b, TVector3(-3, 2.5, 5));
   EXPECT_EQ(a - b, TVector3(5, 1.5, 1));
   EXPECT_EQ(2.0 * a, TVector3(2, 4, 6));
   EXPECT_EQ(a * 2.0, TVector3(2, 4, 6));
   EXPECT_EQ(-a, TVector3(-1, -2, -3));
   EXPECT_EQ(a * b, 1 * -4 + 2 * 0.5 + 3 * 2.0);
   EXPECT_EQ(a.Cross(b), TVector3(2 * 2 - 3 * 0.5, 3 * -4 - 1 * 2, 1 * 0.5 - 2 * -4));
   TVector3 c = a;
   c += b;
   c -= a;
   EXPECT_EQ(c, b);
   c *= 0.5;
   EXPECT_EQ(c, TVector3(-2, 0.25, 1));
   EXPECT_DOUBLE_EQ(TVector3(2, 3, 6).Mag(), 7.0);
   EXPECT_EQ(TVector3(2, 3, 6).Mag2(), 49.0);
}

} // namespace
