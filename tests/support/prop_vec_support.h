// prop_vec_support.h: what the vector and storage harnesses share: whole-range generators per
// element type, the code a call throws, files held in memory, byte images of the binary
// forms, and the tolerant comparisons of the arithmetic against long-double references.
#ifndef KVELO_TEST_PROP_VEC_SUPPORT_H
#define KVELO_TEST_PROP_VEC_SUPPORT_H

#include <rapidcheck.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "C_Communicator.h"
#include "C_KveloException.h"
#include "derived_vec.h"
#include "prop_support.h"
#include "thrown_code.h"
#include "vec_refs.h"

namespace pvec {


// ---- Generators of every element type over its whole range. ----
template <class T>
rc::Gen<T> AnyOf();
template <>
inline rc::Gen<double> AnyOf<double>() { return kvtest::AnyDouble(); }
template <>
inline rc::Gen<cd> AnyOf<cd>() { return kvtest::AnyComplex(); }
template <>
inline rc::Gen<float> AnyOf<float>() {
  return rc::gen::map(kvtest::AnyDouble(), [](double d) { return static_cast<float>(d); });
}
template <>
inline rc::Gen<cf> AnyOf<cf>() {
  return rc::gen::map(kvtest::AnyComplex(), [](cd c) { return cf(static_cast<float>(c.real()), static_cast<float>(c.imag())); });
}
template <>
inline rc::Gen<int> AnyOf<int>() {
  return rc::gen::weightedOneOf<int>({{1, rc::gen::element(0, 1, -1, INT_MAX, INT_MIN, 46341)},
                                      {3, rc::gen::arbitrary<int>()}});
}
template <>
inline rc::Gen<long long> AnyOf<long long>() {
  return rc::gen::weightedOneOf<long long>({{1, rc::gen::element(0LL, 1LL, -1LL, LLONG_MAX, LLONG_MIN)},
                                            {3, rc::gen::arbitrary<long long>()}});
}

template <class T>
std::vector<T> Values(int n) {
  return n > 0 ? *rc::gen::container<std::vector<T>>(static_cast<size_t>(n), AnyOf<T>()) : std::vector<T>();
}

template <class T>
bool SameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}
template <class T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
  return kvtest::SameBits(a, b);
}

// ---- The code of what a call threw: 0 for nothing, -1 for std::bad_alloc (which the host is
// promised never to see), -2 for anything else. ----
template <class F>
int Code(F&& f) {
  try {
    return kvtest::ThrownCode(f);
  } catch (...) {
    return -2;
  }
}

// A temporary stream holding bytes, rewound (the caller closes it).
inline FILE* StreamOf(const Bytes& b) {
  FILE* f = std::tmpfile();
  if (!f) return nullptr;
  if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
  std::fflush(f);
  std::rewind(f);
  return f;
}
// What write(FILE*) puts into a fresh stream, and the code it threw.
template <class W>
Bytes Written(W&& write, int* code = nullptr) {
  FILE* f = std::tmpfile();
  RC_ASSERT(f != nullptr);
  const int c = Code([&] { write(f); });
  if (code) *code = c;
  Bytes b = Drain(f);
  std::fclose(f);
  return b;
}
// Whole file at path.
inline Bytes FileBytes(const char* path) {
  Bytes out;
  FILE* f = std::fopen(path, "rb");
  if (!f) return out;
  for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<unsigned char>(c));
  std::fclose(f);
  return out;
}


// ---- A communicator that carries messages within the process. ----
class Loopback final : public HostLoop<Loopback> {
 public:
  std::deque<Bytes> queue;
  template <class T>
  void Put(const T* p, int count) {
    Bytes b(static_cast<size_t>(count > 0 ? count : 0) * sizeof(T));
    if (count > 0) std::memcpy(b.data(), p, b.size());
    queue.push_back(b);
  }
  template <class T>
  void Pop(T* p, int count) {
    if (queue.empty()) KVELO_THROW(21);
    Bytes b = queue.front();
    queue.pop_front();
    if (b.size() != static_cast<size_t>(count > 0 ? count : 0) * sizeof(T)) KVELO_THROW(21);
    if (count > 0) std::memcpy(p, b.data(), b.size());
  }
};


}  // namespace pvec

#endif
