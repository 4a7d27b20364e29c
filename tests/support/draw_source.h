// draw_source.h: where a harness's next choice comes from. The property harnesses draw with
// RapidCheck (uniform choices, sizes that grow over a run, shrinking); the fuzz targets take
// the same choices from libFuzzer's bytes. A command's generator is written once against
// this interface and serves both.
#ifndef KVELO_TEST_DRAW_SOURCE_H
#define KVELO_TEST_DRAW_SOURCE_H

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

#include "edge_values.h"

namespace kvtest {

// A double from anywhere in the format, built from two integers and a choice: an edge value
// (signed zeros, subnormals, DBL_MAX, infinities, NaNs), or a mantissa times a power of two.
template <class Src>
double AnyDoubleFrom(Src& src) {
  if (src.Flip()) {
    static const std::vector<double> edges = EdgeDoubles();
    return edges[src.Index(edges.size())];
  }
  const int mant = src.Int(-(1 << 20), 1 << 20);
  const int exp = src.Int(-1074, 1023);
  return std::ldexp(mant, exp - 20);
}

// A double of ordinary size: thousandths between -1000 and 1000.
template <class Src>
double TameDoubleFrom(Src& src) {
  return src.Int(-1000000, 1000000) / 1000.0;
}

// k distinct integers of 0 .. n-1 (k <= n), in drawn order.
template <class Src>
std::vector<int> DistinctFrom(Src& src, int k, int n) {
  std::vector<int> pool(n);
  for (int i = 0; i < n; ++i) pool[i] = i;
  std::vector<int> out;
  for (int i = 0; i < k && i < n; ++i) {
    const size_t j = i + src.Index(static_cast<size_t>(n - i));
    std::swap(pool[i], pool[j]);
    out.push_back(pool[i]);
  }
  return out;
}

}  // namespace kvtest

#ifdef KVELO_DRAW_FROM_RAPIDCHECK
#include <rapidcheck.h>

namespace kvtest {

// Choices drawn by RapidCheck inside a property: Index and Flip are uniform (gen::element /
// gen::elementOf do not scale with the case size), Int is a magnitude that starts small.
struct RcSource {
  size_t Index(size_t n) {
    std::vector<size_t> all(n);
    for (size_t i = 0; i < n; ++i) all[i] = i;
    return *rc::gen::elementOf(all);
  }
  bool Flip() { return *rc::gen::element(false, true); }
  // inRange's bound is exclusive: hi + 1 in a wider type, so that hi may be INT_MAX.
  int Int(int lo, int hi) {
    return static_cast<int>(*rc::gen::inRange<long long>(lo, static_cast<long long>(hi) + 1));
  }
  template <class T>
  T Pick(const std::vector<T>& v) {
    return v[Index(v.size())];
  }
};

}  // namespace kvtest
#endif

#ifdef KVELO_DRAW_FROM_BYTES
#include <fuzzer/FuzzedDataProvider.h>

namespace kvtest {

// Choices taken from a fuzz input; once the bytes run out every choice is its smallest.
struct BytesSource {
  explicit BytesSource(FuzzedDataProvider& in) : in_(in) {}
  size_t Index(size_t n) { return n == 0 ? 0 : in_.ConsumeIntegralInRange<size_t>(0, n - 1); }
  bool Flip() { return in_.ConsumeBool(); }
  int Int(int lo, int hi) { return in_.ConsumeIntegralInRange<int>(lo, hi); }
  template <class T>
  T Pick(const std::vector<T>& v) {
    return v[Index(v.size())];
  }
  bool More() const { return in_.remaining_bytes() > 0; }

 private:
  FuzzedDataProvider& in_;
};

}  // namespace kvtest
#endif

#endif
