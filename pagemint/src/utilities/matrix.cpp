#include "pagemint_matrix.h"

#include <cmath>

namespace pagemint {

bool operator==(const Matrix& m, const Matrix& n) {
  return m.a == n.a && m.b == n.b && m.c == n.c && m.d == n.d && m.e == n.e && m.f == n.f;
}
bool operator!=(const Matrix& m, const Matrix& n) { return !(m == n); }

Matrix operator*(const Matrix& m, const Matrix& n) {
  return {m.a * n.a + m.b * n.c,        m.a * n.b + m.b * n.d,        m.c * n.a + m.d * n.c,
          m.c * n.b + m.d * n.d,        m.e * n.a + m.f * n.c + n.e, m.e * n.b + m.f * n.d + n.f};
}
Matrix operator*(const Matrix& m, double s) { return {m.a * s, m.b * s, m.c * s, m.d * s, m.e * s, m.f * s}; }
Matrix operator*(double s, const Matrix& m) { return m * s; }
Matrix operator+(const Matrix& m, const Matrix& n) {
  return {m.a + n.a, m.b + n.b, m.c + n.c, m.d + n.d, m.e + n.e, m.f + n.f};
}
Matrix operator-(const Matrix& m, const Matrix& n) {
  return {m.a - n.a, m.b - n.b, m.c - n.c, m.d - n.d, m.e - n.e, m.f - n.f};
}
Matrix operator-(const Matrix& m) { return {-m.a, -m.b, -m.c, -m.d, -m.e, -m.f}; }

bool operator==(const MatrixPoint& p, const MatrixPoint& q) { return p.x == q.x && p.y == q.y; }
bool operator!=(const MatrixPoint& p, const MatrixPoint& q) { return !(p == q); }
MatrixPoint operator*(const MatrixPoint& p, double s) { return {p.x * s, p.y * s}; }
MatrixPoint operator*(double s, const MatrixPoint& p) { return p * s; }
MatrixPoint operator+(const MatrixPoint& p, const MatrixPoint& q) { return {p.x + q.x, p.y + q.y}; }
MatrixPoint operator-(const MatrixPoint& p, const MatrixPoint& q) { return {p.x - q.x, p.y - q.y}; }
MatrixPoint operator-(const MatrixPoint& p) { return {-p.x, -p.y}; }

MatrixPoint Transform(const Matrix& m, const MatrixPoint& p) {
  return {m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f};
}
double Dot(const MatrixPoint& p, const MatrixPoint& q) { return p.x * q.x + p.y * q.y; }
double Determinant(const Matrix& m) { return m.a * m.d - m.b * m.c; }

std::optional<Matrix> Inverse(const Matrix& m) {
  const double det = Determinant(m);
  if (det == 0 || !std::isfinite(det)) return std::nullopt;
  const Matrix adjugate{m.d, -m.b, -m.c, m.a, m.c * m.f - m.d * m.e, m.b * m.e - m.a * m.f};
  const Matrix inverse = adjugate * (1 / det);
  for (double v : {inverse.a, inverse.b, inverse.c, inverse.d, inverse.e, inverse.f})
    if (!std::isfinite(v)) return std::nullopt;
  return inverse;
}

Matrix IdentityMatrix() { return {}; }
Matrix RotationMatrix(double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return {c, s, -s, c, 0, 0};
}
Matrix ScalingMatrix(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
Matrix SkewMatrix(double alpha, double beta) { return {1, std::tan(alpha), std::tan(beta), 1, 0, 0}; }
Matrix TranslationMatrix(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }

}  // namespace pagemint
