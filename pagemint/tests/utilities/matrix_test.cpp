// The matrix library: the identities a caller relies on, and the product the content-stream
// scan applies.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "pagemint_matrix.h"
#include "pagemint_class.h"

namespace {

using pagemint::Matrix;
using pagemint::MatrixPoint;

// Checks the pagemint matrix helpers (inverse, determinant, product, point transform, the
// rotation, translation, scaling and skew constructors, point arithmetic), then checks that
// CCreatePDF's content-stream scan reports a flipped image for a composed "cm" matrix. The
// identities go into named cases that one loop checks at the end, so every case that fails is
// reported by name and the rest still run. Most comparisons use an absolute tolerance. Exact == is
// used only where multiplying by 1, adding 0 or small integer sums leave no rounding.
constexpr double kTolerance = 1e-9;

bool Near(const Matrix& m, const Matrix& n) {
  // Compares the six fields in turn and returns false at the first one off by more than
  // kTolerance. The tolerance is absolute, so it suits values near unit size.
  for (auto [x, y] : {std::pair{m.a, n.a}, {m.b, n.b}, {m.c, n.c}, {m.d, n.d}, {m.e, n.e}, {m.f, n.f}})
    if (std::fabs(x - y) > kTolerance) return false;
  return true;
}
bool Near(const MatrixPoint& p, const MatrixPoint& q) {
  return std::fabs(p.x - q.x) <= kTolerance && std::fabs(p.y - q.y) <= kTolerance;
}

TEST(MatrixTest, Identities) {
  const double quarter = std::numbers::pi / 2;
  const Matrix samples[] = {{2, 1, -1, 3, 5, -7}, pagemint::RotationMatrix(0.3) * pagemint::TranslationMatrix(4, 9),
                            pagemint::ScalingMatrix(612, -792) * pagemint::TranslationMatrix(0, 792),
                            pagemint::SkewMatrix(0.2, -0.4)};
  const Matrix other{0.5, -2, 4, 1, -3, 2};
  struct Case {
    std::string name;
    bool holds;
  };
  std::vector<Case> cases;
  for (const Matrix& m : samples) {
    const auto inverse = pagemint::Inverse(m);
    // The ASSERT ends the test on a sample with no inverse, so the dereferences below only ever
    // see a value.
    ASSERT_TRUE(inverse.has_value());
    cases.push_back({"inverse times matrix is the identity", Near(*inverse * m, pagemint::IdentityMatrix())});
    cases.push_back({"matrix times inverse is the identity", Near(m * *inverse, pagemint::IdentityMatrix())});
    // The bound is looser here because determinants grow large. The scaling sample alone has 612 *
    // -792 = -484704, and det(other) = 0.5*1 - (-2*4) = 8.5, so the product is near -4.1e6, where
    // 1e-9 is below double precision.
    cases.push_back({"determinant of a product",
                     std::fabs(pagemint::Determinant(m * other) - pagemint::Determinant(m) * pagemint::Determinant(other)) <
                         1e-6});
    // Shows the product order: m * other sends a point through m first, then through other.
    cases.push_back({"a point goes through a product as through each in turn",
                     Near(pagemint::Transform(m * other, {3, -2}),
                          pagemint::Transform(other, pagemint::Transform(m, {3, -2})))});
    cases.push_back({"identity leaves the matrix", pagemint::IdentityMatrix() * m == m && m * pagemint::IdentityMatrix() == m});
    cases.push_back({"difference of equal matrices is zero", m - m == Matrix{0, 0, 0, 0, 0, 0}});
    cases.push_back({"negation is scaling by -1", -m == m * -1.0 && m + -m == Matrix{0, 0, 0, 0, 0, 0}});
  }
  // cos(pi/2) is not exactly 0 in double, so these rotation checks need Near instead of ==.
  cases.push_back({"rotation by 90 degrees turns x into y",
                   Near(pagemint::Transform(pagemint::RotationMatrix(quarter), {1, 0}), {0, 1})});
  cases.push_back({"rotation by 90 degrees turns y into -x",
                   Near(pagemint::Transform(pagemint::RotationMatrix(quarter), {0, 1}), {-1, 0})});
  cases.push_back({"four quarter turns are the identity",
                   Near(pagemint::RotationMatrix(quarter) * pagemint::RotationMatrix(quarter) *
                            pagemint::RotationMatrix(quarter) * pagemint::RotationMatrix(quarter),
                        pagemint::IdentityMatrix())});
  cases.push_back({"rotation keeps the determinant 1", std::fabs(pagemint::Determinant(pagemint::RotationMatrix(1.1)) - 1) < kTolerance});
  // (1,1) moved by (4,-1) gives (5,0). All the numbers are integers, so exact == is fine.
  cases.push_back({"translation moves a point", pagemint::Transform(pagemint::TranslationMatrix(4, -1), {1, 1}) == MatrixPoint{5, 0}});
  cases.push_back({"scaling scales a point", pagemint::Transform(pagemint::ScalingMatrix(2, 3), {1, 1}) == MatrixPoint{2, 3}});
  cases.push_back({"dot product", pagemint::Dot({1, 2}, {3, -4}) == -5});
  cases.push_back({"point arithmetic", MatrixPoint{1, 2} + MatrixPoint{3, 4} - 2.0 * MatrixPoint{1, 1} == MatrixPoint{2, 4} &&
                                           -MatrixPoint{1, -2} == MatrixPoint{-1, 2}});
  // A 1e-12 difference is below kTolerance yet still counts as unequal, so operator== and !=
  // compare exactly, with no tolerance.
  cases.push_back({"matrices differing in one value are unequal", Matrix{1, 0, 0, 1, 0, 0} != Matrix{1, 0, 0, 1, 0, 1e-12}});
  for (const Case& c : cases) EXPECT_TRUE(c.holds) << c.name;
}

TEST(MatrixTest, ASingularMatrixHasNoInverse) {
  // The cases are singular in four ways: a zero linear part; proportional rows (2*2 - 4*1 = 0); a
  // zero scale; and entries whose determinant 1e-200 * 1e-200 = 1e-400 underflows to 0 in double.
  for (const Matrix& m : {Matrix{0, 0, 0, 0, 1, 2}, Matrix{2, 4, 1, 2, 0, 0}, pagemint::ScalingMatrix(0, 5),
                          Matrix{1e-200, 0, 0, 1e-200, 0, 0}})
    EXPECT_FALSE(pagemint::Inverse(m).has_value()) << m.a << " " << m.b << " " << m.c << " " << m.d;
}

TEST(MatrixTest, TheContentScanAppliesTheSameProduct) {
  // "cm" replaces the current matrix by operand x current: a flip applied inside a scaling
  // leaves d below 0 and is seen as a flipped image.
  CCreatePDF pdf;
  // Here d = -792 after the single "cm", so the scan reports one flipped image.
  EXPECT_EQ(pdf.ParseContentStream("q 612 0 0 -792 0 792 cm /Im0 Do Q"), 1);
  // Two flips compose to d = (-1)*(-1) = 1, so the image counts as upright and the scan returns 0.
  EXPECT_EQ(pdf.ParseContentStream("q 1 0 0 -1 0 0 cm 1 0 0 -1 0 0 cm /Im0 Do Q"), 0);
  // The flip as left operand: d = -1 * 792 = -792.
  const Matrix flipped = Matrix{1, 0, 0, -1, 0, 0} * pagemint::ScalingMatrix(612, 792);
  EXPECT_LT(flipped.d, 0);
}

}  // namespace
