// cm_io_cmds.h: the C matrix library's writers and readers of records (binary and text forms,
// dumps, the sparse forms and the skyline file) as commands of the shared runner, each with
// its model check. The property harness draws them with RapidCheck and the fuzz target from
// bytes (draw_source.h); both run the same commands and the same checks.
#ifndef KVELO_TEST_CM_IO_CMDS_H
#define KVELO_TEST_CM_IO_CMDS_H

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "draw_source.h"
#include "matrix.h"
#include "matrix_bf.h"
#include "prop_runner.h"
#include "zmatrix.h"

// How a run reports what it called and which alternatives it drew: the property harness
// counts them (prop_tally.h), the fuzz target need not.
#ifndef KV_CM_CALLED
#define KV_CM_CALLED(name, refused) ((void)0)
#endif
#ifndef KV_CM_RAN
#define KV_CM_RAN(domain, v, lo, hi) ((void)0)
#endif

namespace cmio {

// Calls are counted in the runs the checks make themselves, never inside the runner's, where
// the count's own allocations would be failed with the library's.
inline bool& Counting() {
  static bool on = false;
  return on;
}
struct CountCalls {
  CountCalls() { Counting() = true; }
  ~CountCalls() { Counting() = false; }
};
#define KV_IO_CALLED(name, refused) \
  do {                              \
    if (::cmio::Counting()) KV_CM_CALLED(name, refused); \
  } while (0)

using Bytes = std::vector<unsigned char>;

enum Kind { kIV, kLV, kV, kZV, kPX, kM, kZM, kKinds };
inline const char* KindName(int k) {
  static const char* names[] = {"IVEC", "LVEC", "VEC", "ZVEC", "PERM", "MAT", "ZMAT"};
  return names[k];
}

// ---- Files ------------------------------------------------------------------------------

// Everything in f, its position kept.
inline Bytes All(FILE* f) {
  Bytes out;
  if (f == nullptr) return out;
  std::fflush(f);
  const long at = std::ftell(f);
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<unsigned char>(c));
  std::clearerr(f);
  std::fseek(f, at, SEEK_SET);
  return out;
}
inline FILE* FileOf(const Bytes& b, size_t len) {
  FILE* f = std::tmpfile();
  if (f != nullptr && len > 0) std::fwrite(b.data(), 1, len, f);
  if (f != nullptr) std::rewind(f);
  return f;
}
// What is at path: its bytes behind a 1, or a lone 0 where no file is.
inline Bytes AtPath(const std::string& path) {
  Bytes out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return Bytes{0};
  out.push_back(1);
  for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<unsigned char>(c));
  std::fclose(f);
  return out;
}

// Big-endian pieces of the forms, written by the test itself.
inline void PutI(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(v >> s));
}
inline void PutD(Bytes& b, double d) {
  uint64_t v;
  std::memcpy(&v, &d, 8);
  for (int s = 56; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(v >> s));
}
inline void Put(Bytes& s, const void* p, size_t n) {
  const auto* c = static_cast<const unsigned char*>(p);
  s.insert(s.end(), c, c + n);
}

// ---- Records ----------------------------------------------------------------------------

// A record as drawn: its kind, sizes and values (doubles for the real and complex kinds,
// integers for the others), made afresh for every run.
struct RecDraw {
  int kind = kV;
  int m = 1, n = 0;
  std::vector<double> d;
  std::vector<int64_t> ints;
};

inline void* MakeRec(const RecDraw& r) {
  int st = 0;
  switch (r.kind) {
    case kIV: {
      IVEC* x = _LM_iv_get("p", 0, r.n, __LINE__, "p", &st);
      for (int i = 0; i < r.n; ++i) x->ive[i] = static_cast<int>(r.ints[i]);
      return x;
    }
    case kLV: {
      LVEC* x = _LM_lv_get("p", 0, r.n, __LINE__, "p", &st);
      for (int i = 0; i < r.n; ++i) x->lve[i] = static_cast<long>(r.ints[i]);
      return x;
    }
    case kV: {
      VEC* x = _LM_v_get("p", 0, r.n, __LINE__, "p", &st);
      for (int i = 0; i < r.n; ++i) x->ve[i] = r.d[i];
      return x;
    }
    case kZV: {
      ZVEC* x = _LM_zv_get("p", 0, r.n, __LINE__, "p", &st);
      for (int i = 0; i < r.n; ++i) x->ve[i] = zmake(r.d[2 * i], r.d[2 * i + 1]);
      return x;
    }
    case kPX: {
      PERM* x = _LM_px_get("p", 0, r.n, __LINE__, "p", &st);
      for (int i = 0; i < r.n; ++i) x->pe[i] = static_cast<unsigned>(r.ints[i]);
      return x;
    }
    case kM: {
      MAT* x = _LM_m_get("p", 0, r.m, r.n, __LINE__, "p", &st);
      for (int i = 0; i < r.m; ++i)
        for (int j = 0; j < r.n; ++j) x->me[i][j] = r.d[static_cast<size_t>(i) * r.n + j];
      return x;
    }
    default: {
      ZMAT* x = _LM_zm_get("p", 0, r.m, r.n, __LINE__, "p", &st);
      for (int i = 0; i < r.m; ++i)
        for (int j = 0; j < r.n; ++j) {
          const size_t k = 2 * (static_cast<size_t>(i) * r.n + j);
          x->me[i][j] = zmake(r.d[k], r.d[k + 1]);
        }
      return x;
    }
  }
}

inline void FreeRec(int kind, void* p) {
  if (p == nullptr) return;
  switch (kind) {
    case kIV: iv_free(static_cast<IVEC*>(p)); break;
    case kLV: lv_free(static_cast<LVEC*>(p)); break;
    case kV: v_free(static_cast<VEC*>(p)); break;
    case kZV: zv_free(static_cast<ZVEC*>(p)); break;
    case kPX: px_free(static_cast<PERM*>(p)); break;
    case kM: m_free(static_cast<MAT*>(p)); break;
    default: zm_free(static_cast<ZMAT*>(p)); break;
  }
}

// The values of a record, bitwise, in element order, with its sizes first (no capacities:
// the form carries none).
inline Bytes Values(int kind, const void* p) {
  Bytes s;
  if (p == nullptr) return s;
  switch (kind) {
    case kIV: {
      auto* x = static_cast<const IVEC*>(p);
      Put(s, &x->dim, 4);
      Put(s, x->ive, 4 * x->dim);
      break;
    }
    case kLV: {
      auto* x = static_cast<const LVEC*>(p);
      Put(s, &x->dim, 4);
      Put(s, x->lve, sizeof(long) * x->dim);
      break;
    }
    case kV: {
      auto* x = static_cast<const VEC*>(p);
      Put(s, &x->dim, 4);
      Put(s, x->ve, 8 * x->dim);
      break;
    }
    case kZV: {
      auto* x = static_cast<const ZVEC*>(p);
      Put(s, &x->dim, 4);
      Put(s, x->ve, 16 * x->dim);
      break;
    }
    case kPX: {
      auto* x = static_cast<const PERM*>(p);
      Put(s, &x->size, 4);
      Put(s, x->pe, 4 * x->size);
      break;
    }
    case kM: {
      auto* x = static_cast<const MAT*>(p);
      Put(s, &x->m, 4);
      Put(s, &x->n, 4);
      for (unsigned i = 0; i < x->m; ++i) Put(s, x->me[i], 8 * x->n);
      break;
    }
    default: {
      auto* x = static_cast<const ZMAT*>(p);
      Put(s, &x->m, 4);
      Put(s, &x->n, 4);
      for (unsigned i = 0; i < x->m; ++i) Put(s, x->me[i], 16 * x->n);
      break;
    }
  }
  return s;
}

// A snapshot: the values, the capacities and every stored element up to the capacity of a
// vector record (a refused read may not write beyond the part in use either); no addresses,
// so that snapshots of two runs of one draw compare.
inline Bytes Snapshot(int kind, const void* p) {
  Bytes s = Values(kind, p);
  if (p == nullptr) return s;
  switch (kind) {
    case kIV: {
      auto* x = static_cast<const IVEC*>(p);
      Put(s, &x->max_dim, 4);
      Put(s, x->ive, 4 * x->max_dim);
      break;
    }
    case kLV: {
      auto* x = static_cast<const LVEC*>(p);
      Put(s, &x->max_dim, 4);
      Put(s, x->lve, sizeof(long) * x->max_dim);
      break;
    }
    case kV: {
      auto* x = static_cast<const VEC*>(p);
      Put(s, &x->max_dim, 4);
      if (x->max_dim > 0) Put(s, x->ve, 8 * x->max_dim);
      break;
    }
    case kZV: {
      auto* x = static_cast<const ZVEC*>(p);
      Put(s, &x->max_dim, 4);
      Put(s, x->ve, 16 * x->max_dim);
      break;
    }
    case kPX: {
      auto* x = static_cast<const PERM*>(p);
      Put(s, &x->max_size, 4);
      Put(s, x->pe, 4 * x->max_size);
      break;
    }
    case kM: {
      auto* x = static_cast<const MAT*>(p);
      Put(s, &x->max_m, 4);
      Put(s, &x->max_n, 4);
      Put(s, &x->max_size, 4);
      break;
    }
    default: {
      auto* x = static_cast<const ZMAT*>(p);
      Put(s, &x->max_m, 4);
      Put(s, &x->max_n, 4);
      Put(s, &x->max_size, 4);
      break;
    }
  }
  return s;
}

inline bool IsPerm(const RecDraw& r) {
  std::vector<bool> seen(static_cast<size_t>(r.n), false);
  for (int i = 0; i < r.n; ++i) {
    if (r.ints[i] < 0 || r.ints[i] >= r.n || seen[static_cast<size_t>(r.ints[i])]) return false;
    seen[static_cast<size_t>(r.ints[i])] = true;
  }
  return true;
}

// ---- The writers and readers by kind ------------------------------------------------------

inline int WriteBin(int kind, FILE* f, void* p) {
  int err = 0;
  switch (kind) {
    case kIV: iv_boutput(f, static_cast<IVEC*>(p), &err); KV_IO_CALLED("iv_boutput", err != 0); break;
    case kLV: lv_boutput(f, static_cast<LVEC*>(p), &err); KV_IO_CALLED("lv_boutput", err != 0); break;
    case kV: v_boutput(f, static_cast<VEC*>(p), &err); KV_IO_CALLED("v_boutput", err != 0); break;
    case kZV: zv_boutput(f, static_cast<ZVEC*>(p), &err); KV_IO_CALLED("zv_boutput", err != 0); break;
    case kPX: px_boutput(f, static_cast<PERM*>(p), &err); KV_IO_CALLED("px_boutput", err != 0); break;
    case kM: m_boutput(f, static_cast<MAT*>(p), &err); KV_IO_CALLED("m_boutput", err != 0); break;
    default: zm_boutput(f, static_cast<ZMAT*>(p), &err); KV_IO_CALLED("zm_boutput", err != 0); break;
  }
  return err;
}

inline void* ReadBin(int kind, FILE* f, void* reuse, int* err) {
  *err = 0;
  void* r = nullptr;
  const char* name = "";
  switch (kind) {
    case kIV: r = _LM_iv_binput(f, static_cast<IVEC*>(reuse), __LINE__, "p", err); name = "_LM_iv_binput"; break;
    case kLV: r = _LM_lv_binput(f, static_cast<LVEC*>(reuse), __LINE__, "p", err); name = "_LM_lv_binput"; break;
    case kV: r = _LM_v_binput(f, static_cast<VEC*>(reuse), __LINE__, "p", err); name = "_LM_v_binput"; break;
    case kZV: r = _LM_zv_binput(f, static_cast<ZVEC*>(reuse), __LINE__, "p", err); name = "_LM_zv_binput"; break;
    case kPX: r = _LM_px_binput(f, static_cast<PERM*>(reuse), __LINE__, "p", err); name = "_LM_px_binput"; break;
    case kM: r = _LM_m_binput(f, static_cast<MAT*>(reuse), __LINE__, "p", err); name = "_LM_m_binput"; break;
    default: r = _LM_zm_binput(f, static_cast<ZMAT*>(reuse), __LINE__, "p", err); name = "_LM_zm_binput"; break;
  }
  KV_IO_CALLED(name, r == nullptr && *err != 0);
  (void)name;
  return r;
}

// The text forms: matrices, vectors, permutations, integer and long vectors.
enum TKind { tM, tV, tPX, tIV, tLV, tKinds };
inline int KindOfText(int t) { return t == tM ? kM : t == tV ? kV : t == tPX ? kPX : t == tIV ? kIV : kLV; }

inline int WriteText(int t, FILE* f, void* p) {
  int rc = 0;
  switch (t) {
    case tM: rc = m_foutput(f, static_cast<MAT*>(p)); KV_IO_CALLED("m_foutput", rc < 0); break;
    case tV: rc = v_foutput(f, static_cast<VEC*>(p)); KV_IO_CALLED("v_foutput", rc < 0); break;
    case tPX: rc = px_foutput(f, static_cast<PERM*>(p)); KV_IO_CALLED("px_foutput", rc < 0); break;
    case tIV: rc = iv_foutput(f, static_cast<IVEC*>(p)); KV_IO_CALLED("iv_foutput", rc < 0); break;
    default: rc = lv_foutput(f, static_cast<LVEC*>(p)); KV_IO_CALLED("lv_foutput", rc < 0); break;
  }
  return rc;
}

inline int Dump(int t, FILE* f, void* p) {
  int rc = 0;
  switch (t) {
    case tM: rc = m_dump(f, static_cast<MAT*>(p)); KV_IO_CALLED("m_dump", rc < 0); break;
    case tV: rc = v_dump(f, static_cast<VEC*>(p)); KV_IO_CALLED("v_dump", rc < 0); break;
    case tPX: rc = px_dump(f, static_cast<PERM*>(p)); KV_IO_CALLED("px_dump", rc < 0); break;
    case tIV: rc = iv_dump(f, static_cast<IVEC*>(p)); KV_IO_CALLED("iv_dump", rc < 0); break;
    default: rc = lv_dump(f, static_cast<LVEC*>(p)); KV_IO_CALLED("lv_dump", rc < 0); break;
  }
  return rc;
}

inline void* ReadText(int t, FILE* f, void* reuse, int* st, bool viaB) {
  *st = 0;
  void* r = nullptr;
  const char* name = "";
  switch (t) {
    case tM:
      r = viaB ? _LM_bm_finput(f, static_cast<MAT*>(reuse), __LINE__, "p", st) : _LM_m_finput(f, static_cast<MAT*>(reuse), __LINE__, "p", st);
      name = viaB ? "_LM_bm_finput" : "_LM_m_finput";
      break;
    case tV:
      r = viaB ? _LM_bfin_vec(f, static_cast<VEC*>(reuse), __LINE__, "p", st) : _LM_v_finput(f, static_cast<VEC*>(reuse), __LINE__, "p", st);
      name = viaB ? "_LM_bfin_vec" : "_LM_v_finput";
      break;
    case tPX:
      r = viaB ? _LM_bpx_finput(f, static_cast<PERM*>(reuse), __LINE__, "p", st) : _LM_px_finput(f, static_cast<PERM*>(reuse), __LINE__, "p", st);
      name = viaB ? "_LM_bpx_finput" : "_LM_px_finput";
      break;
    case tIV:
      r = viaB ? _LM_biv_finput(f, static_cast<IVEC*>(reuse), __LINE__, "p", st) : _LM_iv_finput(f, static_cast<IVEC*>(reuse), __LINE__, "p", st);
      name = viaB ? "_LM_biv_finput" : "_LM_iv_finput";
      break;
    default:
      r = viaB ? _LM_blv_finput(f, static_cast<LVEC*>(reuse), __LINE__, "p", st) : _LM_lv_finput(f, static_cast<LVEC*>(reuse), __LINE__, "p", st);
      name = viaB ? "_LM_blv_finput" : "_LM_lv_finput";
      break;
  }
  KV_IO_CALLED(name, r == nullptr || *st != 0);
  (void)name;
  return r;
}

// ---- The state of one run -----------------------------------------------------------------

// The records and file of one run, freed once each: what the call returned unless it is one
// of the records, then views before the records they view, then the file.
struct Recs {
  std::vector<std::pair<int, void*>> owned;  // kind, record; a view after what it views
  FILE* f = nullptr;
  void* result = nullptr;
  int resultKind = kV;
  int err = 0;
  bool threw = false;
  Bytes seen;  // what later commands saw

  Recs() = default;
  Recs(const Recs&) = delete;
  Recs& operator=(const Recs&) = delete;
  Recs(Recs&& o) noexcept { *this = std::move(o); }
  Recs& operator=(Recs&& o) noexcept {
    std::swap(owned, o.owned);
    std::swap(f, o.f);
    std::swap(result, o.result);
    std::swap(resultKind, o.resultKind);
    std::swap(err, o.err);
    std::swap(threw, o.threw);
    std::swap(seen, o.seen);
    return *this;
  }
  bool Owns(const void* p) const {
    for (const auto& o : owned)
      if (o.second == p) return true;
    return false;
  }
  void DropResult() {
    if (result != nullptr && !Owns(result)) FreeRec(resultKind, result);
    result = nullptr;
  }
  ~Recs() {
    DropResult();
    for (size_t i = owned.size(); i-- > 0;) FreeRec(owned[i].first, owned[i].second);
    if (f != nullptr) std::fclose(f);
  }
};

const int kThrew = -12345;  // the outcome of a call that threw

struct Outcome {
  bool null = true;
  int err = 0;
  Bytes value;
  bool operator==(const Outcome& o) const { return null == o.null && err == o.err && value == o.value; }
};

// What a reader reads into: nothing, a record of the kind, or a whole view of one (of the
// kinds that have views).
enum class Into { Null, Record, View };
inline const char* IntoName(Into i) { return i == Into::Null ? "into NULL" : i == Into::Record ? "into a record" : "into a view"; }

// Makes the record a reader is handed, pushing it (and what it views) onto run.owned.
inline void* MakeInto(Recs& s, int kind, Into into, const RecDraw& reuse) {
  if (into == Into::Null) return nullptr;
  void* r = MakeRec(reuse);
  s.owned.push_back({kind, r});
  if (into == Into::Record) return r;
  int st = 0;
  void* v = nullptr;
  if (kind == kV) {
    VEC* x = static_cast<VEC*>(r);
    v = _LM_sub_vec(x, 0, static_cast<int>(x->dim) - 1, nullptr, __LINE__, "p", &st);
  } else if (kind == kM) {
    MAT* x = static_cast<MAT*>(r);
    v = _LM_sub_mat(x, 0, 0, x->m - 1, x->n - 1, nullptr, __LINE__, "p", &st);
  }
  if (v != nullptr) s.owned.push_back({kind, v});
  return v;
}
inline bool HasViews(int kind) { return kind == kV || kind == kM; }

inline Bytes SnapOwned(const Recs& s) {
  Bytes b;
  for (const auto& o : s.owned) {
    const Bytes x = Snapshot(o.first, o.second);
    PutI(b, static_cast<uint32_t>(x.size()));
    b.insert(b.end(), x.begin(), x.end());
  }
  b.insert(b.end(), s.seen.begin(), s.seen.end());
  return b;
}

// ---- Drawing ------------------------------------------------------------------------------

// A size: mostly small, now and then past the unrolled loops, rarely large (a few hundred
// elements for a vector, order 100 for a matrix).
template <class Src>
int DrawSize(Src& src, bool matrix) {
  const size_t tier = src.Index(16);
  if (tier < 12) return static_cast<int>(src.Index(matrix ? 5 : 7));
  if (tier < 15) return matrix ? src.Pick(std::vector<int>{5, 7, 8, 9, 16, 17}) : src.Pick(std::vector<int>{7, 8, 9, 16, 17, 33, 64});
  return matrix ? src.Pick(std::vector<int>{33, 64, 100}) : src.Pick(std::vector<int>{100, 255, 300});
}

// count doubles: drawn one by one for small records; a large one repeats 16 drawn values
// (the forms do not care which values sit where, and a drawn value per element would cost
// more than the run).
template <class Src>
std::vector<double> DrawDoubles(Src& src, size_t count) {
  std::vector<double> out(count);
  const size_t own = count <= 64 ? count : 16;
  for (size_t i = 0; i < own; ++i) out[i] = kvtest::AnyDoubleFrom(src);
  for (size_t i = own; i < count; ++i) out[i] = out[(i * 7) % own];
  return out;
}

template <class Src>
int64_t DrawInt32(Src& src) {
  if (src.Flip()) return src.Pick(std::vector<int64_t>{0, 1, -1, INT32_MAX, INT32_MIN, 255, -256});
  // RcSource::Int asks RapidCheck for [lo, hi + 1): hi stays below INT32_MAX (which the edge
  // values above hold) so that hi + 1 does not overflow.
  return src.Int(INT32_MIN, INT32_MAX - 1);
}

template <class Src>
RecDraw DrawRec(Src& src, int kind, int m, int n) {
  RecDraw r;
  r.kind = kind;
  r.m = m;
  r.n = n;
  switch (kind) {
    case kIV:
    case kLV:
      for (int i = 0; i < n; ++i) r.ints.push_back(n > 64 && i >= 16 ? r.ints[(i * 7) % 16] : DrawInt32(src));
      break;
    case kPX: {
      for (int i = 0; i < n; ++i) r.ints.push_back(i);
      for (int i = n - 1; i > 0; --i) std::swap(r.ints[i], r.ints[src.Index(static_cast<size_t>(i + 1))]);
      // Now and then a map that a host set by hand: a repeated image, or one beyond the size.
      if (n > 0 && src.Index(4) == 0) r.ints[src.Index(static_cast<size_t>(n))] = static_cast<int64_t>(src.Index(static_cast<size_t>(n + 1)));
      break;
    }
    case kV: r.d = DrawDoubles(src, static_cast<size_t>(n)); break;
    case kZV: r.d = DrawDoubles(src, 2 * static_cast<size_t>(n)); break;
    case kM: r.d = DrawDoubles(src, static_cast<size_t>(m) * n); break;
    default: r.d = DrawDoubles(src, 2 * static_cast<size_t>(m) * n); break;
  }
  return r;
}

// ---- Commands -----------------------------------------------------------------------------

// A writer or reader over one record and one file, as the runner's command. make builds the
// run's records and file; call runs the library operation; out says what it gave.
struct FileCmd {
  using State = Recs;
  using Snap = Bytes;
  std::string name;
  std::function<void(Recs&)> make;
  std::function<void(Recs&)> call;
  std::function<Outcome(const Recs&)> out;
  std::function<void(Recs&)> follow;
  bool fileInSnap = true;  // the file's bytes are what the command may change

  Recs Make() const {
    Recs s;
    make(s);
    return s;
  }
  // A C operation that lets an exception out is a fault of its own: its outcome is neither
  // the drawn one nor a refusal.
  void Run(Recs& s) const {
    try {
      call(s);
    } catch (...) {
      s.threw = true;
    }
  }
  Outcome Result(const Recs& s) const {
    Outcome o = out(s);
    if (s.threw) o.err = kThrew;
    return o;
  }
  Bytes Snapshot(const Recs& s) const {
    Bytes b = SnapOwned(s);
    if (fileInSnap) {
      const Bytes f = All(s.f);
      b.insert(b.end(), f.begin(), f.end());
    }
    return b;
  }
  bool IsFailure(const Outcome& o) const { return (o.null || o.err != 0) && o.err != kThrew; }
  void Follow(Recs& s) const {
    if (follow) follow(s);
  }
  std::string Name() const { return name; }
};
using FileCommand = FileCmd;

// The run as drawn, once, for the model checks.
inline std::pair<Outcome, Bytes> Once(const FileCommand& c, Bytes* pre = nullptr) {
  const CountCalls counting;
  Recs s = c.Make();
  if (pre != nullptr) *pre = c.Snapshot(s);
  c.Run(s);
  return {c.Result(s), c.Snapshot(s)};
}

// A binary or text writer of one record into an empty file. The outcome: its status and
// the bytes it wrote.
inline FileCommand WriterCmd(const RecDraw& rec, bool text, int t) {
  FileCommand c;
  c.name = std::string(text ? "text writer of " : "binary writer of ") + KindName(rec.kind);
  c.make = [rec](Recs& s) {
    s.owned.push_back({rec.kind, MakeRec(rec)});
    s.f = std::tmpfile();
  };
  c.call = [rec, text, t](Recs& s) {
    s.err = text ? (WriteText(t, s.f, s.owned[0].second) < 0 ? -1 : 0) : WriteBin(rec.kind, s.f, s.owned[0].second);
  };
  c.out = [](const Recs& s) {
    Outcome o;
    o.null = false;
    o.err = s.err;
    o.value = All(s.f);
    return o;
  };
  // Later: the record written once more, to a file of its own.
  c.follow = [rec, text, t](Recs& s) {
    FILE* g = std::tmpfile();
    const int e = text ? WriteText(t, g, s.owned[0].second) : WriteBin(rec.kind, g, s.owned[0].second);
    s.seen = All(g);
    s.seen.push_back(static_cast<unsigned char>(e != 0));
    std::fclose(g);
  };
  return c;
}

// A binary or text reader over the bytes image, into what `into` names. The outcome: null or
// not, the status, the values read; the snapshot: the records handed in (a refusal must
// leave them as they were). Later: the reader once more over the intact form, into the
// same record.
inline FileCommand ReaderCmd(int kind, const Bytes& image, const Bytes& intact, Into into, const RecDraw& reuse,
                             bool text, int t, bool viaB) {
  FileCommand c;
  c.name = std::string(text ? "text reader of " : "binary reader of ") + KindName(kind) + " " + IntoName(into) +
           (viaB ? " (b reader)" : "");
  c.fileInSnap = false;
  c.make = [=](Recs& s) {
    s.result = MakeInto(s, kind, into, reuse);  // the record handed in, until the call
    s.resultKind = kind;
    s.f = FileOf(image, image.size());
  };
  c.call = [=](Recs& s) {
    void* in = s.result;
    s.result = text ? ReadText(t, s.f, in, &s.err, viaB) : ReadBin(kind, s.f, in, &s.err);
  };
  c.out = [kind](const Recs& s) {
    Outcome o;
    o.null = s.result == nullptr;
    o.err = s.err;
    o.value = Values(kind, s.result);
    return o;
  };
  c.follow = [=](Recs& s) {
    // The record handed in, if it is still the run's (a read may have handed back another).
    void* in = s.owned.empty() ? nullptr : s.owned.back().second;
    s.DropResult();
    FILE* g = FileOf(intact, intact.size());
    int e = 0;
    void* r = text ? ReadText(t, g, in, &e, viaB) : ReadBin(kind, g, in, &e);
    std::fclose(g);
    s.seen = Values(kind, r);
    s.seen.push_back(static_cast<unsigned char>(r == nullptr));
    s.result = r;
  };
  return c;
}

// ---- Checks -------------------------------------------------------------------------------

#define KV_IO_CHECK(cond, what) KV_RUNNER_CHECK((cond), std::string(what))

struct Drawn {
  int op = 0;
  long twinK = 0;
};

// Binary forms: the writer writes what its reader reads back equal, and writing that again
// gives the same bytes; only an empty matrix or a map that is no permutation is refused, before
// any byte. A cut form is refused, the record handed in as it was; a garbled one is refused
// the same way, or read as the leading part of its bytes.
template <class Src>
void CheckBinary(Src& src, long twinK) {
  const int kind = static_cast<int>(src.Index(kKinds));
  KV_CM_RAN("binary kind", kind, 0, kKinds);
  const bool mat = kind == kM || kind == kZM;
  const int m = mat ? DrawSize(src, true) : 1;
  const int n = mat ? DrawSize(src, true) : std::max(kind == kPX ? 1 : 0, DrawSize(src, false));
  const RecDraw rec = DrawRec(src, kind, m, n);
  const std::string what = std::string(KindName(kind)) + " " + std::to_string(m) + "x" + std::to_string(n);

  const FileCommand w = WriterCmd(rec, false, 0);
  const auto written = Once(w);
  const Bytes image = written.first.value;
  const bool emptyMat = mat && (m == 0 || n == 0);
  const bool noPerm = kind == kPX && !IsPerm(rec);
  kvtest::runner::RunWithFaults(w, twinK);
  if (written.first.err != 0) {
    KV_IO_CHECK(emptyMat || noPerm, what + ": the binary writer refused a record its form holds");
    KV_IO_CHECK(image.empty(), what + ": the binary writer refused after writing");
    return;
  }
  KV_IO_CHECK(!noPerm, what + ": a map that is no permutation was written");

  // Read back: the form as written, cut short, or with one byte changed.
  const int damage = static_cast<int>(src.Index(3));
  KV_CM_RAN("binary damage", damage, 0, 3);
  Bytes bad = image;
  if (damage == 1) bad.resize(src.Index(image.size()));
  if (damage == 2) bad[src.Index(bad.size())] = static_cast<unsigned char>(src.Index(256));
  const Into into = static_cast<Into>(src.Index(HasViews(kind) ? 3 : 2));
  KV_CM_RAN("binary into", static_cast<int>(into), 0, 3);
  const RecDraw reuse = DrawRec(src, kind, mat ? 1 + static_cast<int>(src.Index(3)) : 1, 1 + static_cast<int>(src.Index(4)));
  const FileCommand r = ReaderCmd(kind, bad, image, into, reuse, false, 0, false);
  Bytes pre;
  const auto got = Once(r, &pre);
  const bool refused = got.first.null || got.first.err != 0;
  if (into == Into::View) {
    // A view takes a form only where it holds it as it is: the plain read's values, or a
    // refusal that changes nothing.
    const auto plain = Once(ReaderCmd(kind, bad, image, Into::Null, reuse, false, 0, false));
    KV_IO_CHECK((!refused && !plain.first.null && got.first.value == plain.first.value) || (refused && got.second == pre),
                what + ": a read into a view gave neither the plain read's values nor a refusal that changed nothing");
  }
  const bool emptyIV = kind == kIV && n == 0;
  auto writtenBack = [&] {
    Recs t = r.Make();
    r.Run(t);
    FILE* h = std::tmpfile();
    const int e = WriteBin(kind, h, t.result);
    Bytes b = All(h);
    std::fclose(h);
    if (e != 0) b.assign(1, 0xee);
    return b;
  };
  if (refused || got.first.null) {
    KV_IO_CHECK(got.second == pre, what + ": a refused read changed the record handed in");
  }
  if (damage == 0) {
    if (emptyIV) {
      KV_IO_CHECK(got.first.null && got.first.err == 0, what + ": the empty IVEC form did not read as nothing");
    } else if (into != Into::View) {
      KV_IO_CHECK(!refused, what + ": the form written was not read back");
      Recs o;
      o.owned.push_back({kind, MakeRec(rec)});
      KV_IO_CHECK(got.first.value == Values(kind, o.owned[0].second), what + ": the form read back another record");
      KV_IO_CHECK(writtenBack() == image, what + ": the record read back writes other bytes");
    }
  } else if (damage == 1) {
    KV_IO_CHECK(got.first.null, what + ": a form cut at " + std::to_string(bad.size()) + " of " +
                                    std::to_string(image.size()) + " was read");
  } else if (!refused && !got.first.null) {
    const Bytes again = writtenBack();
    KV_IO_CHECK(again.size() <= bad.size() && again == Bytes(bad.begin(), bad.begin() + again.size()),
                what + ": a garbled form read is not the leading part of its bytes");
  }
  kvtest::runner::RunWithFaults(r, twinK);
}

// Text forms: what the printer prints, the reader reads, and printing that again gives the
// same text (integers and permutations read back equal); a cut or garbled text is refused with
// the record handed in as it was, or read as something the printer prints back and the reader
// reads again to the same text; a dump prints and changes nothing.
template <class Src>
void CheckText(Src& src, long twinK) {
  const int t = static_cast<int>(src.Index(tKinds));
  KV_CM_RAN("text kind", t, 0, tKinds);
  const int kind = KindOfText(t);
  const int m = t == tM ? std::max(1, DrawSize(src, true)) : 1;
  const int n = std::max(1, DrawSize(src, t == tM));
  const bool viaB = src.Flip();
  const RecDraw rec = DrawRec(src, kind, m, n);
  const std::string what = std::string("text ") + KindName(kind) + " " + std::to_string(m) + "x" + std::to_string(n) +
                           (viaB ? " (b reader)" : "");

  const FileCommand w = WriterCmd(rec, true, t);
  const auto written = Once(w);
  kvtest::runner::RunWithFaults(w, twinK);
  const Bytes text = written.first.value;
  if (t == tPX && !IsPerm(rec)) {
    KV_IO_CHECK(text.empty() && written.first.err != 0, what + ": a map that is no permutation was printed");
    return;
  }
  KV_IO_CHECK(written.first.err == 0 && !text.empty(), what + ": the printer refused");

  // A dump prints and changes nothing.
  {
    FileCommand d;
    d.name = std::string("dump of ") + KindName(kind);
    d.fileInSnap = false;
    d.make = [rec](Recs& s) {
      s.owned.push_back({rec.kind, MakeRec(rec)});
      s.f = std::tmpfile();
    };
    d.call = [t](Recs& s) { s.err = Dump(t, s.f, s.owned[0].second) < 0 ? -1 : 0; };
    d.out = [](const Recs& s) {
      Outcome o;
      o.null = false;
      o.err = s.err;
      return o;
    };
    Bytes pre;
    const auto dumped = Once(d, &pre);
    KV_IO_CHECK(dumped.first.err == 0 && dumped.second == pre, what + ": the dump refused or changed the record");
    Recs s = d.Make();
    d.Run(s);
    KV_IO_CHECK(!All(s.f).empty(), what + ": the dump printed nothing");
    kvtest::runner::RunWithFaults(d, twinK);
  }

  const int damage = static_cast<int>(src.Index(3));
  KV_CM_RAN("text damage", damage, 0, 3);
  Bytes bad = text;
  if (damage == 1) bad.resize(src.Index(text.size()));
  if (damage == 2)
    bad[src.Index(bad.size())] = static_cast<unsigned char>(src.Pick(std::vector<char>{'x', '9', '-', ' ', '\n', '#', ':', '.', 'e', '\0'}));
  const Into into = static_cast<Into>(src.Index(HasViews(kind) ? 3 : 2));
  KV_CM_RAN("text into", static_cast<int>(into), 0, 3);
  const RecDraw reuse = DrawRec(src, kind, t == tM ? 2 : 1, 2);
  const FileCommand r = ReaderCmd(kind, bad, text, into, reuse, true, t, viaB);
  Bytes pre;
  const auto got = Once(r, &pre);
  const bool refused = got.first.null || got.first.err != 0;
  auto printed = [&](void* p) {
    FILE* h = std::tmpfile();
    WriteText(t, h, p);
    const Bytes b = All(h);
    std::fclose(h);
    return b;
  };
  if (into == Into::View) {
    const auto plain = Once(ReaderCmd(kind, bad, text, Into::Null, reuse, true, t, viaB));
    const bool plainRefused = plain.first.null || plain.first.err != 0;
    KV_IO_CHECK((!refused && !plainRefused && got.first.value == plain.first.value) || (refused && got.second == pre),
                what + ": a read into a view gave neither the plain read's values nor a refusal that changed nothing");
  }
  if (refused) {
    KV_IO_CHECK(got.second == pre, what + ": a refused text changed the record handed in");
    KV_IO_CHECK(damage != 0 || into == Into::View, what + ": the printed form was not read back");
  } else if (damage == 0) {
    Recs s = r.Make();
    r.Run(s);
    KV_IO_CHECK(printed(s.result) == text, what + ": the form read back prints another text");
    if (t == tPX || t == tIV || t == tLV) {
      Recs o;
      o.owned.push_back({kind, MakeRec(rec)});
      KV_IO_CHECK(Values(kind, s.result) == Values(kind, o.owned[0].second), what + ": an exact form read back another record");
    }
  } else {
    Recs s = r.Make();
    r.Run(s);
    const Bytes again = printed(s.result);
    const FileCommand r2 = ReaderCmd(kind, again, again, Into::Null, reuse, true, t, viaB);
    Recs s2 = r2.Make();
    r2.Run(s2);
    KV_IO_CHECK(s2.result != nullptr && printed(s2.result) == again, what + ": a text read does not print what reads back the same");
  }
  kvtest::runner::RunWithFaults(r, twinK);
}

// The sparse forms: the CSP writer against the form built here; the sparse readers read
// nothing; the skyline file of a CSP matrix, and the SK and ZSK writers, against the profile
// built here; a matrix whose rows do not start at or below the diagonal within the matrix is
// refused and no file made; a NULL record is refused by every writer.
struct Csp {
  int n = 0;
  std::vector<int> count, cols;
  std::vector<double> vals;
};

inline IVEC* IVOf(const std::vector<int>& v) {
  int st = 0;
  IVEC* x = _LM_iv_get("p", 0, static_cast<int>(v.size()), __LINE__, "p", &st);
  for (size_t i = 0; i < v.size(); ++i) x->ive[i] = v[i];
  return x;
}
inline VEC* VOf(const std::vector<double>& v) {
  int st = 0;
  VEC* x = _LM_v_get("p", 0, static_cast<int>(v.size()), __LINE__, "p", &st);
  for (size_t i = 0; i < v.size(); ++i) x->ve[i] = v[i];
  return x;
}
inline ZVEC* ZVOf(const std::vector<double>& re) {
  int st = 0;
  ZVEC* x = _LM_zv_get("p", 0, static_cast<int>(re.size()), __LINE__, "p", &st);
  for (size_t i = 0; i < re.size(); ++i) x->ve[i] = zmake(re[i], 0.0);
  return x;
}
inline void PutIV(Bytes& b, const std::vector<int>& v) {
  PutI(b, static_cast<uint32_t>(v.size()));
  for (int x : v) PutI(b, static_cast<uint32_t>(x));
}
inline void PutV(Bytes& b, const std::vector<double>& v) {
  PutI(b, static_cast<uint32_t>(v.size()));
  for (double x : v) PutD(b, x);
}

template <class Src>
void CheckSparse(Src& src, long twinK) {
  Csp a;
  a.n = src.Index(16) == 0 ? src.Pick(std::vector<int>{17, 64, 100}) : 1 + static_cast<int>(src.Index(6));
  for (int i = 0; i < a.n; ++i) {
    std::vector<int> r;
    for (int j = 0; j <= i; ++j)
      if (src.Index(3) == 0) r.push_back(j);
    for (int j = i + 1; j < a.n; ++j)
      if (src.Index(a.n > 8 ? 16 : 4) == 0) r.push_back(j);
    a.count.push_back(static_cast<int>(r.size()));
    for (int c : r) a.cols.push_back(c);
  }
  a.vals = DrawDoubles(src, a.cols.size());
  const bool spoil = src.Index(5) == 0;
  if (spoil && !a.cols.empty()) a.cols[src.Index(a.cols.size())] = src.Pick(std::vector<int>{-1, a.n, a.n + 5});
  const std::string what = "CSP n " + std::to_string(a.n) + " entries " + std::to_string(a.cols.size()) + (spoil ? " spoiled" : "");
  const int n = a.n;

  auto makeCsp = [a](Recs& s) {
    s.owned.push_back({kIV, IVOf(a.count)});
    s.owned.push_back({kIV, IVOf(a.cols)});
    s.owned.push_back({kV, VOf(a.vals)});
  };
  auto cspOf = [n](const Recs& s) {
    return CSP{n, n, static_cast<IVEC*>(s.owned[0].second), static_cast<IVEC*>(s.owned[1].second),
               static_cast<VEC*>(s.owned[2].second)};
  };
  auto status = [](const Recs& s) {
    Outcome o;
    o.null = false;
    o.err = s.err;
    o.value = All(s.f);
    return o;
  };

  // The CSP form.
  Bytes want;
  PutI(want, n);
  PutI(want, n);
  PutIV(want, a.count);
  PutIV(want, a.cols);
  PutV(want, a.vals);
  {
    FileCommand c;
    c.name = "csp_boutput";
    c.make = [makeCsp](Recs& s) {
      makeCsp(s);
      s.f = std::tmpfile();
    };
    c.call = [cspOf](Recs& s) {
      CSP A = cspOf(s);
      csp_boutput(s.f, &A, &s.err);
      KV_IO_CALLED("csp_boutput", s.err != 0);
    };
    c.out = status;
    const auto got = Once(c);
    KV_IO_CHECK(got.first.err == 0 && got.first.value == want, what + ": the CSP form is not the one built here");
    kvtest::runner::RunWithFaults(c, twinK);
  }
  // The readers of the sparse forms read nothing, and the complex CSP writer writes nothing.
  {
    FileCommand c;
    c.name = "sparse readers";
    c.make = [want](Recs& s) { s.f = FileOf(want, want.size()); };
    c.call = [](Recs& s) {
      int e[4] = {7, 7, 7, 7};
      const bool none = csp_binput(s.f, &e[0]) == nullptr && sk_binput(s.f, &e[1]) == nullptr &&
                        zsk_binput(s.f, &e[2]) == nullptr && zcsp_binput(s.f, &e[3]) == nullptr;
      KV_IO_CALLED("csp_binput", false);
      KV_IO_CALLED("sk_binput", false);
      KV_IO_CALLED("zsk_binput", false);
      KV_IO_CALLED("zcsp_binput", false);
      s.err = none && e[0] == 0 && e[1] == 0 && e[2] == 0 && e[3] == 0 && std::ftell(s.f) == 0 ? 0 : 1;
    };
    c.out = [](const Recs& s) {
      Outcome o;
      o.null = false;
      o.err = s.err;
      return o;
    };
    const auto got = Once(c);
    KV_IO_CHECK(got.first.err == 0, what + ": a sparse reader read something");
    kvtest::runner::RunWithFaults(c, twinK);
    FileCommand z;
    z.name = "zcsp_boutput";
    z.make = [](Recs& s) { s.f = std::tmpfile(); };
    z.call = [](Recs& s) {
      s.err = 7;
      zcsp_boutput(s.f, nullptr, &s.err);
      KV_IO_CALLED("zcsp_boutput", false);
    };
    z.out = status;
    const auto zs = Once(z);
    KV_IO_CHECK(zs.first.err == 0 && zs.first.value.empty(), what + ": the complex CSP writer wrote or refused");
    kvtest::runner::RunWithFaults(z, twinK);
  }

  // The skyline profile by hand: row i from its first stored column (the first entry) to
  // the diagonal, the last stored value of each place.
  bool valid = true;
  std::vector<int> ptr{1};
  std::vector<double> diag(static_cast<size_t>(n), 0.0), prof;
  size_t s0 = 0;
  for (int i = 0; i < n; ++i) {
    if (a.count[i] == 0) {
      ptr.push_back(ptr.back());
      continue;
    }
    const int first = a.cols[s0];
    if (first < 0 || first > i) valid = false;
    for (int k = 0; k < a.count[i]; ++k)
      if (a.cols[s0 + k] < first || a.cols[s0 + k] >= n) valid = false;
    if (!valid) break;
    std::vector<double> row(static_cast<size_t>(i - first + 1), 0.0);
    for (int k = 0; k < a.count[i]; ++k) {
      const int c = a.cols[s0 + k];
      if (c == i) diag[i] = a.vals[s0 + k];
      if (c <= i) row[static_cast<size_t>(c - first)] = a.vals[s0 + k];
    }
    prof.insert(prof.end(), row.begin(), row.end());
    ptr.push_back(ptr.back() + i - first + 1);
    s0 += a.count[i];
  }
  // A path of this process's own, absent before each run: the snapshot is what is there.
  const std::string path = std::string(P_tmpdir) + "/kv_cm_io_sk_" + std::to_string(getpid());
  std::remove(path.c_str());
  {
    FileCommand c;
    c.name = "csp_2_sk_disk";
    c.fileInSnap = false;
    c.make = [makeCsp, path](Recs& s) {
      std::remove(path.c_str());
      makeCsp(s);
    };
    c.call = [cspOf, path](Recs& s) {
      CSP A = cspOf(s);
      csp_2_sk_disk(&A, path.c_str(), &s.err);
      KV_IO_CALLED("csp_2_sk_disk", s.err != 0);
    };
    c.out = [path](const Recs& s) {
      Outcome o;
      o.null = false;
      o.err = s.err;
      o.value = AtPath(path);
      return o;
    };
    c.follow = [path](Recs& s) { s.seen = AtPath(path); };
    const auto got = Once(c);
    Bytes skw;
    PutI(skw, n);
    PutI(skw, n);
    PutIV(skw, ptr);
    PutV(skw, diag);
    PutV(skw, prof);
    if (!valid) {
      KV_IO_CHECK(got.first.err == -1 && got.first.value == Bytes{0}, what + ": a refused matrix left a skyline file");
    } else {
      Bytes file{1};
      file.insert(file.end(), skw.begin(), skw.end());
      KV_IO_CHECK(got.first.err == 0 && got.first.value == file, what + ": the skyline file is not the profile built here");
    }
    // The path's content is part of what a refusal may not change: the snapshot reads it.
    struct AtPathCmd : FileCommand {
      std::string p;
      Bytes Snapshot(const Recs& s) const {
        Bytes b = SnapOwned(s);
        const Bytes f = AtPath(p);
        b.insert(b.end(), f.begin(), f.end());
        return b;
      }
    } pc;
    static_cast<FileCommand&>(pc) = c;
    pc.p = path;
    kvtest::runner::RunWithFaults(pc, twinK);
    std::remove(path.c_str());

    if (valid) {
      // The SK and ZSK writers write the same form from the records.
      FileCommand k;
      k.name = "sk_boutput";
      k.make = [ptr, prof, diag](Recs& s) {
        s.owned.push_back({kIV, IVOf(ptr)});
        s.owned.push_back({kV, VOf(prof)});
        s.owned.push_back({kV, VOf(diag)});
        s.f = std::tmpfile();
      };
      k.call = [n](Recs& s) {
        SK rec{n, n, static_cast<IVEC*>(s.owned[0].second), static_cast<VEC*>(s.owned[1].second),
               static_cast<VEC*>(s.owned[2].second)};
        sk_boutput(s.f, &rec, &s.err);
        KV_IO_CALLED("sk_boutput", s.err != 0);
      };
      k.out = status;
      const auto sk = Once(k);
      KV_IO_CHECK(sk.first.err == 0 && sk.first.value == skw, what + ": the SK writer wrote another form");
      kvtest::runner::RunWithFaults(k, twinK);

      FileCommand z;
      z.name = "zsk_boutput";
      z.make = [ptr, prof, diag](Recs& s) {
        s.owned.push_back({kIV, IVOf(ptr)});
        s.owned.push_back({kZV, ZVOf(diag)});
        s.owned.push_back({kZV, ZVOf(prof)});
        s.f = std::tmpfile();
      };
      z.call = [n](Recs& s) {
        ZSK rec{n, n, static_cast<IVEC*>(s.owned[0].second), static_cast<ZVEC*>(s.owned[1].second),
                static_cast<ZVEC*>(s.owned[2].second)};
        zsk_boutput(s.f, &rec, &s.err);
        KV_IO_CALLED("zsk_boutput", s.err != 0);
      };
      z.out = status;
      Bytes zw;
      PutI(zw, n);
      PutI(zw, n);
      PutIV(zw, ptr);
      PutI(zw, static_cast<uint32_t>(diag.size()));
      for (double d : diag) PutD(zw, d), PutD(zw, 0.0);
      PutI(zw, static_cast<uint32_t>(prof.size()));
      for (double d : prof) PutD(zw, d), PutD(zw, 0.0);
      const auto zs = Once(z);
      KV_IO_CHECK(zs.first.err == 0 && zs.first.value == zw, what + ": the ZSK writer wrote another form");
      kvtest::runner::RunWithFaults(z, twinK);
    }
  }
  // NULL records are refused by every writer, before any byte.
  {
    const CountCalls counting;
    FILE* nf = std::tmpfile();
    int e1 = 0, e2 = 0, e3 = 0;
    csp_boutput(nf, nullptr, &e1);
    KV_IO_CALLED("csp_boutput", e1 != 0);
    sk_boutput(nf, nullptr, &e2);
    KV_IO_CALLED("sk_boutput", e2 != 0);
    zsk_boutput(nf, nullptr, &e3);
    KV_IO_CALLED("zsk_boutput", e3 != 0);
    KV_IO_CHECK(e1 == -1 && e2 == -1 && e3 == -1 && All(nf).empty(), "a NULL sparse record was not refused");
    std::fclose(nf);
  }
}

// One command: binary forms, text forms or the sparse forms, chosen uniformly.
enum Op { kBinary, kText, kSparse, kOps };
template <class Src>
void CheckOne(Src& src) {
  kvtest::runner::QuietReports();
  const int op = static_cast<int>(src.Index(kOps));
  KV_CM_RAN("op", op, 0, kOps);
  const long twinK = static_cast<long>(src.Index(8));
  switch (op) {
    case kBinary: CheckBinary(src, twinK); break;
    case kText: CheckText(src, twinK); break;
    default: CheckSparse(src, twinK); break;
  }
}

#undef KV_IO_CHECK

}  // namespace cmio

#endif
