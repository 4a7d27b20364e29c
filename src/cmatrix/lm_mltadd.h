// lm_mltadd.h: the matrix multiply-add out = A + s*B shared by _LM_ms_mltadd (matop) and
// _LM_m_mltadd (m_mltadd), which differ only in whether out is sized to A beforehand; the
// exact sums behind the multiply-adds, and the dot product's check of a plain sum.
#ifndef KVELO_CMATRIX_LM_MLTADD_H
#define KVELO_CMATRIX_LM_MLTADD_H

#include <cmath>
#include <cstdint>

#include "matrix.h"

namespace kvlm {

// file/routine name the messages, traceName the trace mark of a failing inner step.
MAT* MatMltAdd(MAT* A, MAT* B, double s, MAT* out, bool sizeFirst, const char* file,
               const char* routine, const char* traceName, int callerLine,
               const char* callerName, int* status);

// The dot product of x and y (len > 0) from r, a plain sum of its terms in any order (the
// kernel's own, or a BLAS's): r when finite or when an operand is not finite, else the sum
// taken again on scaled terms (the finite sum, or the infinity of its sign), whether r came
// out as NaN or as an infinity of either sign.
double DotInRange(double r, const double* x, const double* y, int len);

// A real sum of products of three doubles, held exactly: each product is split, without
// rounding, into four doubles (the frexp mantissas' products and their errors, by fma) at the
// sum of the factors' exponents, and every piece is added into a fixed-point accumulator wide
// enough for any such product. Value() rounds the exact sum once, to nearest (ties to even),
// onto the double grid, subnormals included: a sum beyond the range of double becomes the
// infinity of its sign, and a finite sum is never lost to its terms' size or to their
// cancellation, whatever the order of the terms. A zero factor makes the term nothing,
// beside an infinite one too, as the kernels skip a zero weight; a term with an infinite or
// NaN factor (and no zero one) is carried as plain arithmetic would carry it.
struct ExpSum {
  void AddTriple(double sign, double a, double b, double c) {
    if (a == 0.0 || b == 0.0 || c == 0.0) return;
    int ea = 0, eb = 0, ec = 0;
    const double ma = sign * std::frexp(a, &ea), mb = std::frexp(b, &eb), mc = std::frexp(c, &ec);
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c)) {
      // On the mantissas (frexp keeps an infinity or a NaN as it is): the finite factors
      // cannot underflow the infinite one's product to a NaN.
      special_ += ma * mb * mc;
      hasSpecial_ = true;
      return;
    }
    const int e = ea + eb + ec;
    // ma*mb = p + q and p*mc = p1 + p2, q*mc = q1 + q2, each pair exact: the mantissas lie in
    // [0.5, 1), so no product or error term leaves the normal range.
    const double p = ma * mb, q = std::fma(ma, mb, -p);
    const double p1 = p * mc, p2 = std::fma(p, mc, -p1);
    const double q1 = q * mc, q2 = std::fma(q, mc, -q1);
    AddScaled(p1, e);
    AddScaled(p2, e);
    AddScaled(q1, e);
    AddScaled(q2, e);
  }

  double Value() {
    if (hasSpecial_) return special_;
    Normalize();
    bool negative = limb_[kLimbs - 1] < 0;
    if (negative) {
      for (int i = lo_; i < kLimbs; ++i) limb_[i] = -limb_[i];
      Normalize();
    }
    int top = kLimbs - 1;
    while (top >= 0 && limb_[top] == 0) --top;
    if (top < 0) return 0.0;
    int hb = 63;
    while (((limb_[top] >> hb) & 1) == 0) --hb;
    const int t = top * kBits + hb + kMinBit;  // |sum| in [2^t, 2^(t+1))
    if (t > 1023) return negative ? -HUGE_VAL : HUGE_VAL;
    // The weight of the last bit kept; below the least subnormal no bit is kept (mant 0) and
    // the rounding decides between 0 and that subnormal.
    const int low = t - 52 > -1074 ? t - 52 : -1074;
    uint64_t mant = 0;
    for (int b = t; b >= low; --b) mant = (mant << 1) | Bit(b);
    const bool half = Bit(low - 1) != 0;
    bool sticky = false;
    if (half) {
      const int pos = low - 2 - kMinBit;
      if (pos >= 0) {
        const int li = pos / kBits, sh = pos % kBits;
        const uint64_t mask = sh == 63 ? ~uint64_t{0} : ((uint64_t{1} << (sh + 1)) - 1);
        sticky = (static_cast<uint64_t>(limb_[li]) & mask) != 0;
        for (int i = lo_; i < li && !sticky; ++i) sticky = limb_[i] != 0;
      }
    }
    if (half && (sticky || (mant & 1) != 0)) ++mant;
    const double v = std::ldexp(static_cast<double>(mant), low);
    return negative ? -v : v;
  }

 private:
  // Bits of weight 2^kMinBit and up, kBits to a limb; limbs hold signed partial sums until
  // Normalize() carries them. The least bit of a product of three subnormal-sized mantissas'
  // error terms lies above 2^kMinBit, the greatest product below 2^3072.
  static constexpr int kBits = 32;
  static constexpr int kMinBit = -3552;
  static constexpr int kLimbs = 212;
  int64_t limb_[kLimbs] = {};
  int lo_ = kLimbs, hi_ = -1;  // the limbs written so far
  long adds_ = 0;
  double special_ = 0.0;
  bool hasSpecial_ = false;

  void AddScaled(double d, int e) {
    if (d == 0.0) return;
    int ed = 0;
    const double md = std::frexp(d, &ed);
    const int64_t k = static_cast<int64_t>(std::ldexp(md, 53));  // exact: |md| in [0.5, 1)
    const int pos = ed + e - 53 - kMinBit;                       // the weight of k's last bit
    const int li = pos / kBits, sh = pos % kBits;
    const uint64_t mag = static_cast<uint64_t>(k < 0 ? -k : k);
    // mag << sh spans at most 85 bits: three limbs.
    const uint64_t c0 = (mag << sh) & 0xffffffffu;
    const uint64_t c1 = (sh == 0 ? mag >> 32 : (mag >> (32 - sh))) & 0xffffffffu;
    const uint64_t c2 = sh == 0 ? 0 : (mag >> (64 - sh));
    const int64_t sg = k < 0 ? -1 : 1;
    limb_[li] += sg * static_cast<int64_t>(c0);
    limb_[li + 1] += sg * static_cast<int64_t>(c1);
    limb_[li + 2] += sg * static_cast<int64_t>(c2);
    if (li < lo_) lo_ = li;
    if (li + 2 > hi_) hi_ = li + 2;
    // A limb takes below 2^33 per piece: carry long before it could overflow.
    if (++adds_ >= (1L << 28)) {
      Normalize();
      adds_ = 0;
    }
  }

  // Every limb but the last into [0, 2^kBits), the carries passed up; the last keeps the sign.
  void Normalize() {
    for (int i = lo_ < kLimbs ? lo_ : kLimbs - 1; i < kLimbs - 1; ++i) {
      const int64_t carry = limb_[i] >> kBits;  // floor division: arithmetic shift
      limb_[i] -= carry * (int64_t{1} << kBits);
      limb_[i + 1] += carry;
    }
    if (lo_ > kLimbs - 1) lo_ = kLimbs - 1;
  }

  uint64_t Bit(int b) const {
    const int pos = b - kMinBit;
    if (pos < 0) return 0;
    return (static_cast<uint64_t>(limb_[pos / kBits]) >> (pos % kBits)) & 1;
  }
};

}  // namespace kvlm

#endif
