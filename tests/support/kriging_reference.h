// kriging_reference.h: an independent universal Kriging model in long double, written from the
// closed forms (generalised least squares trend, correlation coefficients, process variance,
// likelihood objective, prediction and its mean squared error), for holding a fitted model to.
// It also gives the condition numbers and rounding scale that say how close double can come.
#ifndef KVELO_TEST_KRIGING_REFERENCE_H
#define KVELO_TEST_KRIGING_REFERENCE_H

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace kvtest {
namespace krig {

typedef long double LD;
typedef std::complex<LD> LC;

// The long double counterpart of an element type.
template <class T>
struct Wide;
template <>
struct Wide<double> {
  typedef LD type;
  static LD Of(double x) { return x; }
  static double Narrow(LD x) { return static_cast<double>(x); }
};
template <>
struct Wide<std::complex<double>> {
  typedef LC type;
  static LC Of(const std::complex<double>& z) { return LC(z.real(), z.imag()); }
  static std::complex<double> Narrow(const LC& z) {
    return std::complex<double>(static_cast<double>(z.real()), static_cast<double>(z.imag()));
  }
};

inline LD Abs(LD x) { return std::fabs(x); }
inline LD Abs(const LC& z) { return std::abs(z); }
inline LD Conj(LD x) { return x; }
inline LC Conj(const LC& z) { return std::conj(z); }
inline LD RealOf(LD x) { return x; }
inline LD RealOf(const LC& z) { return z.real(); }

// What a reference model is made of: the fitted model's samples, kernel and scaling as its
// getters report them. Matrices are column-major.
template <class T>
struct RefSetup {
  int m = 0, n = 0, q = 0, p = 0;  // samples, inputs, outputs, trend terms of the fit
  int corr = 2;                    // correlation function type
  std::vector<T> X, Y;             // m x n inputs, m x q outputs (caller's units)
  std::vector<double> theta;       // 1 or n kernel values
  bool scaleIn = false, scaleOut = false;
  std::vector<double> inScale, outScale;
  std::vector<T> inIcpt, outIcpt;
  double dropTol = 1e-8, nugget = 1e-14;
};

// Correlation of two points (in scaled coordinates) under the model's correlation function;
// arg := the largest exponent magnitude met (for the rounding scale). False for an unknown type.
template <class W>
bool RefCorr(int type, const W* a, const W* b, int n, const std::vector<double>& theta, LD& r, LD& arg) {
  LD e = 0, prod = 1;
  for (int i = 0; i < n; ++i) {
    const LD d = Abs(a[i] - b[i]);
    const LD th = theta.size() == 1 ? theta[0] : theta[static_cast<std::size_t>(i)];
    switch (type) {
      case 1: e += th * d; break;
      case 2: e += th * d * d; break;
      case 3: prod *= std::max(LD(0), 1 - th * d); break;
      case 7: {
        const LD xi = th * d;
        if (xi <= 0.2L) prod *= 1 - 15 * xi * xi + 30 * xi * xi * xi;
        else if (xi < 1) prod *= 1.25L * (1 - xi) * (1 - xi) * (1 - xi);
        else prod = 0;
        break;
      }
      default: return false;
    }
  }
  if (type == 1 || type == 2) {
    r = std::exp(-e);
    arg = std::max(arg, e);
  } else {
    r = prod;
    LD lin = 0;
    for (int i = 0; i < n; ++i) lin += (theta.size() == 1 ? theta[0] : theta[static_cast<std::size_t>(i)]) * Abs(a[i] - b[i]);
    arg = std::max(arg, lin);
  }
  return true;
}

// Trend row of a point: 1, x_i, then squares (2n+1 terms) or the products x_i x_j, j >= i.
template <class W>
std::vector<W> RefTrendRow(const W* x, int n, int p) {
  std::vector<W> f;
  if (p <= 0) return f;
  f.push_back(W(1));
  if (p == 1) return f;
  for (int i = 0; i < n; ++i) f.push_back(x[i]);
  if (p == n + 1) return f;
  if (p == 2 * n + 1) {
    for (int i = 0; i < n; ++i) f.push_back(x[i] * x[i]);
    return f;
  }
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j) f.push_back(x[i] * x[j]);
  return f;
}

// Cholesky factor (lower, column-major, order k) of a Hermitian positive definite matrix;
// false when a pivot is not positive.
template <class W>
bool Cholesky(std::vector<W>& A, int k) {
  for (int j = 0; j < k; ++j) {
    LD d = RealOf(A[static_cast<std::size_t>(j + j * k)]);
    for (int t = 0; t < j; ++t) d -= Abs(A[static_cast<std::size_t>(j + t * k)]) * Abs(A[static_cast<std::size_t>(j + t * k)]);
    if (!(d > 0) || !std::isfinite(d)) return false;
    const LD c = std::sqrt(d);
    A[static_cast<std::size_t>(j + j * k)] = W(c);
    for (int i = j + 1; i < k; ++i) {
      W s = A[static_cast<std::size_t>(i + j * k)];
      for (int t = 0; t < j; ++t) s -= A[static_cast<std::size_t>(i + t * k)] * Conj(A[static_cast<std::size_t>(j + t * k)]);
      A[static_cast<std::size_t>(i + j * k)] = s / c;
    }
    for (int i = 0; i < j; ++i) A[static_cast<std::size_t>(i + j * k)] = W(0);
  }
  return true;
}

// Inverse of A = L L^H from its factor (column-major, order k).
template <class W>
std::vector<W> InverseFromCholesky(const std::vector<W>& L, int k) {
  std::vector<W> inv(static_cast<std::size_t>(k) * k, W(0));
  std::vector<W> y(static_cast<std::size_t>(k));
  for (int c = 0; c < k; ++c) {
    for (int i = 0; i < k; ++i) {  // L y = e_c
      W s = i == c ? W(1) : W(0);
      for (int t = 0; t < i; ++t) s -= L[static_cast<std::size_t>(i + t * k)] * y[static_cast<std::size_t>(t)];
      y[static_cast<std::size_t>(i)] = s / L[static_cast<std::size_t>(i + i * k)];
    }
    for (int i = k - 1; i >= 0; --i) {  // L^H x = y
      W s = y[static_cast<std::size_t>(i)];
      for (int t = i + 1; t < k; ++t)
        s -= Conj(L[static_cast<std::size_t>(t + i * k)]) * inv[static_cast<std::size_t>(t + c * k)];
      inv[static_cast<std::size_t>(i + c * k)] = s / RealOf(L[static_cast<std::size_t>(i + i * k)]);
    }
  }
  return inv;
}

template <class W>
LD Norm1(const std::vector<W>& A, int k) {
  LD best = 0;
  for (int j = 0; j < k; ++j) {
    LD s = 0;
    for (int i = 0; i < k; ++i) s += Abs(A[static_cast<std::size_t>(i + j * k)]);
    best = std::max(best, s);
  }
  return best;
}

// The fitted reference: coefficients, variances, objective, and what the tolerances need.
template <class T>
struct RefModel {
  typedef typename Wide<T>::type W;
  bool ok = false;  // the correlation and trend matrices were positive definite in long double
  RefSetup<T> setup;
  std::vector<T> Xs;          // scaled sample inputs, m x n (rounded as the model rounds them)
  std::vector<LD> Kinv;       // inverse of the regularised correlation matrix, m x m
  std::vector<W> F;           // trend matrix of the scaled samples, m x p
  std::vector<W> KF;          // K^-1 F, m x p
  std::vector<LD> ymax;       // largest magnitude of each scaled output
  std::vector<W> Ainv;        // (F^H K^-1 F)^-1, p x p
  std::vector<W> beta;        // p x q
  std::vector<W> gamma;       // m x q
  std::vector<LD> sigma2;     // process variance per output, scaled units
  std::vector<LD> wsig2;      // ||C^-1 y_k||^2 / m per output, scaled units: sigma2's scale
  LD D = 0, mle = 0;          // det(R)^(1/m) and the objective D * sum sigma2
  LD whitened = 0;            // D * sum_k ||C^-1 y_k||^2 / m: the objective's scale
  LD kappaR = 0, kappaA = 0;  // 1-norm condition numbers of R and of F^H K^-1 F
  LD maxArg = 0;              // the largest correlation exponent met
};

// Scaled coordinate of a value as the model's map gives it: the intercept, plus scale times x.
inline double ScaledCoord(double x, double s, double c) { return c + s * x; }
inline std::complex<double> ScaledCoord(const std::complex<double>& x, double s, const std::complex<double>& c) {
  return c + std::complex<double>(s, 0.0) * x;
}

template <class T>
RefModel<T> RefFit(const RefSetup<T>& sp) {
  typedef typename Wide<T>::type W;
  RefModel<T> M;
  M.setup = sp;
  const int m = sp.m, n = sp.n, q = sp.q, p = sp.p;
  const std::size_t mm = static_cast<std::size_t>(m) * m;
  M.Xs.resize(static_cast<std::size_t>(m) * n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) {
      const T x = sp.X[static_cast<std::size_t>(i + j * m)];
      M.Xs[static_cast<std::size_t>(i + j * m)] =
          sp.scaleIn ? ScaledCoord(x, sp.inScale[static_cast<std::size_t>(j)], sp.inIcpt[static_cast<std::size_t>(j)]) : x;
    }
  auto row = [&](const std::vector<T>& A, int rows, int i) {
    std::vector<W> r(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) r[static_cast<std::size_t>(j)] = Wide<T>::Of(A[static_cast<std::size_t>(i + j * rows)]);
    return r;
  };
  // Correlation matrix, regularised: a nugget on the diagonal, small correlations dropped.
  std::vector<LD> R(mm, 0);
  for (int i = 0; i < m; ++i) {
    const std::vector<W> a = row(M.Xs, m, i);
    for (int j = 0; j <= i; ++j) {
      const std::vector<W> b = row(M.Xs, m, j);
      LD r = 0;
      if (!RefCorr(sp.corr, a.data(), b.data(), n, sp.theta, r, M.maxArg)) return M;
      if (i == j) r += std::sqrt(static_cast<LD>(m)) * sp.dropTol + (m + 10) * static_cast<LD>(sp.nugget);
      else if (std::fabs(r) < sp.dropTol) r = 0;
      R[static_cast<std::size_t>(i + j * m)] = R[static_cast<std::size_t>(j + i * m)] = r;
    }
  }
  std::vector<LD> C = R;
  if (!Cholesky(C, m)) return M;
  M.Kinv = InverseFromCholesky(C, m);
  M.kappaR = Norm1(R, m) * Norm1(M.Kinv, m);
  LD logD = 0;
  for (int i = 0; i < m; ++i) logD += 2 * std::log(C[static_cast<std::size_t>(i + i * m)]);
  M.D = std::exp(logD / m);
  // Trend: F, K^-1 F, A = F^H K^-1 F.
  M.F.assign(static_cast<std::size_t>(m) * p, W(0));
  for (int i = 0; i < m; ++i) {
    const std::vector<W> x = row(M.Xs, m, i);
    const std::vector<W> f = RefTrendRow(x.data(), n, p);
    for (int t = 0; t < p; ++t) M.F[static_cast<std::size_t>(i + t * m)] = f[static_cast<std::size_t>(t)];
  }
  auto kinvTimes = [&](const std::vector<W>& B, int cols) {
    std::vector<W> out(static_cast<std::size_t>(m) * cols, W(0));
    for (int c = 0; c < cols; ++c)
      for (int i = 0; i < m; ++i) {
        W s = 0;
        for (int t = 0; t < m; ++t) s += M.Kinv[static_cast<std::size_t>(i + t * m)] * B[static_cast<std::size_t>(t + c * m)];
        out[static_cast<std::size_t>(i + c * m)] = s;
      }
    return out;
  };
  std::vector<W> Yw(static_cast<std::size_t>(m) * q);
  for (int c = 0; c < q; ++c)
    for (int i = 0; i < m; ++i) {
      W y = Wide<T>::Of(sp.Y[static_cast<std::size_t>(i + c * m)]);
      if (sp.scaleOut)
        y = y * static_cast<LD>(sp.outScale[static_cast<std::size_t>(c)]) + Wide<T>::Of(sp.outIcpt[static_cast<std::size_t>(c)]);
      Yw[static_cast<std::size_t>(i + c * m)] = y;
    }
  const std::vector<W> KY = kinvTimes(Yw, q);
  M.ymax.assign(static_cast<std::size_t>(q), 0);
  for (int c = 0; c < q; ++c)
    for (int i = 0; i < m; ++i)
      M.ymax[static_cast<std::size_t>(c)] = std::max(M.ymax[static_cast<std::size_t>(c)], Abs(Yw[static_cast<std::size_t>(i + c * m)]));
  M.beta.assign(static_cast<std::size_t>(p) * q, W(0));
  if (p > 0) {
    const std::vector<W> KF = kinvTimes(M.F, p);
    M.KF = KF;
    std::vector<W> A(static_cast<std::size_t>(p) * p), FtKY(static_cast<std::size_t>(p) * q);
    for (int a = 0; a < p; ++a) {
      for (int b = 0; b < p; ++b) {
        W s = 0;
        for (int i = 0; i < m; ++i) s += Conj(M.F[static_cast<std::size_t>(i + a * m)]) * KF[static_cast<std::size_t>(i + b * m)];
        A[static_cast<std::size_t>(a + b * p)] = s;
      }
      for (int c = 0; c < q; ++c) {
        W s = 0;
        for (int i = 0; i < m; ++i) s += Conj(M.F[static_cast<std::size_t>(i + a * m)]) * KY[static_cast<std::size_t>(i + c * m)];
        FtKY[static_cast<std::size_t>(a + c * p)] = s;
      }
    }
    std::vector<W> LA = A;
    if (!Cholesky(LA, p)) return M;
    M.Ainv = InverseFromCholesky(LA, p);
    M.kappaA = Norm1(A, p) * Norm1(M.Ainv, p);
    for (int c = 0; c < q; ++c)
      for (int a = 0; a < p; ++a) {
        W s = 0;
        for (int b = 0; b < p; ++b) s += M.Ainv[static_cast<std::size_t>(a + b * p)] * FtKY[static_cast<std::size_t>(b + c * p)];
        M.beta[static_cast<std::size_t>(a + c * p)] = s;
      }
  }
  // Residual, correlation coefficients, process variances and the objective.
  std::vector<W> res = Yw;
  for (int c = 0; c < q; ++c)
    for (int i = 0; i < m; ++i)
      for (int a = 0; a < p; ++a)
        res[static_cast<std::size_t>(i + c * m)] -= M.F[static_cast<std::size_t>(i + a * m)] * M.beta[static_cast<std::size_t>(a + c * p)];
  M.gamma = kinvTimes(res, q);
  M.sigma2.assign(static_cast<std::size_t>(q), 0);
  M.wsig2.assign(static_cast<std::size_t>(q), 0);
  LD sum = 0, wsum = 0;
  for (int c = 0; c < q; ++c) {
    LD s = 0, w = 0;
    for (int i = 0; i < m; ++i) {
      s += RealOf(Conj(res[static_cast<std::size_t>(i + c * m)]) * M.gamma[static_cast<std::size_t>(i + c * m)]);
      w += RealOf(Conj(Yw[static_cast<std::size_t>(i + c * m)]) * KY[static_cast<std::size_t>(i + c * m)]);
    }
    M.sigma2[static_cast<std::size_t>(c)] = std::max(LD(0), s) / m;
    M.wsig2[static_cast<std::size_t>(c)] = std::fabs(w) / m;
    sum += M.sigma2[static_cast<std::size_t>(c)];
    wsum += std::fabs(w) / m;
  }
  M.mle = M.D * sum;
  M.whitened = M.D * wsum;
  M.ok = std::isfinite(M.mle) && std::isfinite(M.kappaR) && std::isfinite(M.kappaA) && std::isfinite(M.whitened);
  return M;
}

// The reference at one point (caller's coordinates): prediction and predictor error per output
// in the caller's units, with the magnitudes their tolerances scale with.
template <class T>
struct RefPoint {
  std::vector<T> y;            // predictions
  std::vector<LD> err;         // predictor errors
  std::vector<LD> mag;         // sum of the magnitudes of the prediction's terms, caller's units
  std::vector<LD> floor;       // what double's subnormal range alone can lose, caller's units
  std::vector<LD> sig2;        // process variance, caller's units
  std::vector<LD> sig2Mag;     // its scale (whitened outputs), caller's units
  std::vector<LD> sig2Floor;   // what double's range alone can lose of it, caller's units
  LD bracket = 0;              // 1 + t - s
  LD bracketMag = 0;           // 1 + |t| + |s|, the bracket's scale
  LD weights = 0;              // sum of the magnitudes of the Kriging weights w (prediction = w^T y)
  std::vector<LD> dataMag;     // weights times the largest output, caller's units
  std::vector<LD> coefMag;     // sum of the magnitudes of the correlation coefficients, caller's units
  std::vector<LD> r;           // correlations with the samples
  std::vector<typename Wide<T>::type> f;  // trend row
};

template <class T>
RefPoint<T> RefAt(RefModel<T>& M, const T* x) {
  typedef typename Wide<T>::type W;
  const RefSetup<T>& sp = M.setup;
  const int m = sp.m, n = sp.n, q = sp.q, p = sp.p;
  RefPoint<T> P;
  std::vector<W> xs(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j)
    xs[static_cast<std::size_t>(j)] = Wide<T>::Of(
        sp.scaleIn ? ScaledCoord(x[j], sp.inScale[static_cast<std::size_t>(j)], sp.inIcpt[static_cast<std::size_t>(j)]) : x[j]);
  P.r.assign(static_cast<std::size_t>(m), 0);
  for (int i = 0; i < m; ++i) {
    std::vector<W> s(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) s[static_cast<std::size_t>(j)] = Wide<T>::Of(M.Xs[static_cast<std::size_t>(i + j * m)]);
    RefCorr(sp.corr, xs.data(), s.data(), n, sp.theta, P.r[static_cast<std::size_t>(i)], M.maxArg);
  }
  P.f = RefTrendRow(xs.data(), n, p);
  // s = r^T K^-1 r; u = F^T K^-1 r - f; t = u^T A^-1 conj(u).
  std::vector<LD> Kr(static_cast<std::size_t>(m), 0);
  LD s = 0, sMag = 0;
  for (int i = 0; i < m; ++i) {
    for (int t = 0; t < m; ++t) {
      const LD v = M.Kinv[static_cast<std::size_t>(i + t * m)] * P.r[static_cast<std::size_t>(t)];
      Kr[static_cast<std::size_t>(i)] += v;
      sMag += std::fabs(P.r[static_cast<std::size_t>(i)] * v);
    }
    s += P.r[static_cast<std::size_t>(i)] * Kr[static_cast<std::size_t>(i)];
  }
  std::vector<W> u(static_cast<std::size_t>(p), W(0));
  for (int a = 0; a < p; ++a) {
    W v = -P.f[static_cast<std::size_t>(a)];
    for (int i = 0; i < m; ++i) v += M.F[static_cast<std::size_t>(i + a * m)] * Kr[static_cast<std::size_t>(i)];
    u[static_cast<std::size_t>(a)] = v;
  }
  LD t = 0, tMag = 0;
  for (int a = 0; a < p; ++a)
    for (int b = 0; b < p; ++b) {
      const W v = u[static_cast<std::size_t>(a)] * M.Ainv[static_cast<std::size_t>(a + b * p)] * Conj(u[static_cast<std::size_t>(b)]);
      t += RealOf(v);
      tMag += Abs(v);
    }
  P.bracket = 1 + t - s;
  P.bracketMag = 1 + tMag + sMag;
  // Weights: w^T = r^T K^-1 - (u^T A^-1) F^H K^-1; the prediction is w^T y and the bracket's
  // derivative with respect to the correlations is -2 w.
  std::vector<W> v(static_cast<std::size_t>(p), W(0));
  for (int b = 0; b < p; ++b)
    for (int a = 0; a < p; ++a) v[static_cast<std::size_t>(b)] += u[static_cast<std::size_t>(a)] * M.Ainv[static_cast<std::size_t>(a + b * p)];
  for (int j = 0; j < m; ++j) {
    W w = Kr[static_cast<std::size_t>(j)];
    for (int b = 0; b < p; ++b) w -= v[static_cast<std::size_t>(b)] * Conj(M.KF[static_cast<std::size_t>(j + b * m)]);
    P.weights += Abs(w);
  }
  for (int c = 0; c < q; ++c) {
    W y = 0;
    LD mag = 0;
    for (int a = 0; a < p; ++a) {
      y += P.f[static_cast<std::size_t>(a)] * M.beta[static_cast<std::size_t>(a + c * p)];
      mag += Abs(P.f[static_cast<std::size_t>(a)]) * Abs(M.beta[static_cast<std::size_t>(a + c * p)]);
    }
    for (int i = 0; i < m; ++i) {
      y += P.r[static_cast<std::size_t>(i)] * M.gamma[static_cast<std::size_t>(i + c * m)];
      mag += std::fabs(P.r[static_cast<std::size_t>(i)]) * Abs(M.gamma[static_cast<std::size_t>(i + c * m)]);
    }
    // A correlation below double's normal range keeps only an absolute accuracy (it may be 0).
    LD coef = 1;
    for (int a = 0; a < p; ++a) coef += Abs(M.beta[static_cast<std::size_t>(a + c * p)]);
    for (int i = 0; i < m; ++i) coef += Abs(M.gamma[static_cast<std::size_t>(i + c * m)]);
    LD floor = 4 * (m + p + 1) * std::numeric_limits<double>::min() * coef;
    LD dataMag = P.weights * M.ymax[static_cast<std::size_t>(c)], coefMag = 0;
    for (int i = 0; i < m; ++i) coefMag += Abs(M.gamma[static_cast<std::size_t>(i + c * m)]);
    LD sig2 = M.sigma2[static_cast<std::size_t>(c)], sig2Mag = M.wsig2[static_cast<std::size_t>(c)];
    if (sp.scaleOut) {
      const LD so = sp.outScale[static_cast<std::size_t>(c)];
      y -= Wide<T>::Of(sp.outIcpt[static_cast<std::size_t>(c)]);
      if (std::fabs(so) > 1e-31L) {
        y /= so;
        mag /= std::fabs(so);
        floor /= std::fabs(so);
        dataMag /= std::fabs(so);
        coefMag /= std::fabs(so);
      }
      sig2 /= so * so;
      sig2Mag /= so * so;
    }
    P.sig2Mag.push_back(sig2Mag);
    // A variance below the normal range of double, in scaled or in caller's units, is kept
    // only to an absolute accuracy.
    const LD tiny = std::numeric_limits<double>::min();
    LD sig2Floor = 4 * tiny;
    if (sp.scaleOut) {
      const LD so = sp.outScale[static_cast<std::size_t>(c)];
      sig2Floor += 4 * tiny / (so * so);
    }
    P.sig2Floor.push_back(sig2Floor);
    P.y.push_back(Wide<T>::Narrow(y));
    P.mag.push_back(mag);
    P.floor.push_back(floor);
    P.dataMag.push_back(dataMag);
    P.coefMag.push_back(coefMag);
    P.sig2.push_back(sig2);
    P.err.push_back(std::sqrt(std::fabs(sig2 * P.bracket)));
  }
  return P;
}

}  // namespace krig
}  // namespace kvtest

#endif
