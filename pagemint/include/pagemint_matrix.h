// Two-dimensional affine matrices as PDF writes them: six numbers a b c d e f standing for
//   | a b 0 |
//   | c d 0 |
//   | e f 1 |
// with points as row vectors, so a point goes through m1 * m2 as through m1 and then m2. The
// product is the one the content-stream scan applies for "cm".
#pragma once

#include <optional>

namespace pagemint {

struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

struct MatrixPoint {
  double x = 0, y = 0;
};

// All six values equal.
bool operator==(const Matrix& m, const Matrix& n);
bool operator!=(const Matrix& m, const Matrix& n);
// m applied first, then n ("cm" replaces the current matrix n by m * n).
Matrix operator*(const Matrix& m, const Matrix& n);
Matrix operator*(const Matrix& m, double s);
Matrix operator*(double s, const Matrix& m);
Matrix operator+(const Matrix& m, const Matrix& n);
Matrix operator-(const Matrix& m, const Matrix& n);
Matrix operator-(const Matrix& m);

bool operator==(const MatrixPoint& p, const MatrixPoint& q);
bool operator!=(const MatrixPoint& p, const MatrixPoint& q);
MatrixPoint operator*(const MatrixPoint& p, double s);
MatrixPoint operator*(double s, const MatrixPoint& p);
MatrixPoint operator+(const MatrixPoint& p, const MatrixPoint& q);
MatrixPoint operator-(const MatrixPoint& p, const MatrixPoint& q);
MatrixPoint operator-(const MatrixPoint& p);

// x' = a x + c y + e, y' = b x + d y + f.
MatrixPoint Transform(const Matrix& m, const MatrixPoint& p);
double Dot(const MatrixPoint& p, const MatrixPoint& q);
// a d - b c.
double Determinant(const Matrix& m);
// The adjugate scaled by 1 / determinant; nothing for a matrix that has no inverse (its
// determinant 0, or so near 0 that the inverse would not be finite).
std::optional<Matrix> Inverse(const Matrix& m);

Matrix IdentityMatrix();
// Turned by `angle` radians: cos, sin, -sin, cos, 0, 0.
Matrix RotationMatrix(double angle);
Matrix ScalingMatrix(double sx, double sy);
// 1, tan alpha, tan beta, 1, 0, 0 (angles in radians).
Matrix SkewMatrix(double alpha, double beta);
Matrix TranslationMatrix(double tx, double ty);

}  // namespace pagemint
