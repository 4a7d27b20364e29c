// Record makers of the C matrix library run while the library heap runs out at each of their
// blocks in turn (its internal block count): every block but the first of a maker is taken
// back when a later one cannot be had. A maker gives its record, or NULL with a failure status and
// every block it took given back (the sanitized build's leak check holds that).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "kvelosys.h"
#include "matrix.h"
#include "matwrap.h"
#include "runtime/heap_limit.h"
#include "vmorse.h"
#include "vstruct.h"

namespace {

// A vector of dim elements whose nonzeros come in runs of `run` with gaps between them, so
// that the windowed form has both single values and groups.
VEC* Runs(int dim, int run) {
  int st = 0;
  VEC* v = _LM_v_get("sweep", 0, dim, __LINE__, "sweep", &st);
  EXPECT_NE(v, nullptr);
  for (int i = 0; i < dim; ++i) v->ve[i] = (i % (run + 2)) < run ? 1.0 + i : 0.0;
  return v;
}

struct Maker {
  const char* what;
  std::function<void()> setup;       // with the heap whole, before each try
  std::function<void*(int*)> make;   // the maker; its record or NULL
  std::function<void(void*)> drop;   // frees a record the maker gave
  std::function<void()> teardown;    // after each try
};

// Runs the maker with the heap giving out after k blocks, k = 0, 1, ..., until it no longer
// runs out; gives the number of tries that ran out.
int Sweep(const Maker& m) {
  int ranOutTries = 0;
  for (long k = 0; k < 100000; ++k) {
    m.setup();
    int st = 0;
    kvrt::SetHeapBlocksLeft(k);
    void* r = m.make(&st);
    const bool ranOut = kvrt::HeapBlocksRanOut();
    kvrt::SetHeapBlocksLeft(-1);
    if (r != nullptr) {
      EXPECT_EQ(0, st) << m.what << " k=" << k;
      m.drop(r);
    } else {
      EXPECT_TRUE(ranOut) << m.what << " k=" << k;
      EXPECT_NE(0, st) << m.what << " k=" << k;
    }
    m.teardown();
    if (!ranOut) return ranOutTries;
    ++ranOutTries;
  }
  ADD_FAILURE() << m.what << ": never ran without running out";
  return ranOutTries;
}

}  // namespace

TEST(CMatrixHeapSweep, MakersGiveTheirRecordOrNothing) {
  VEC* runs = nullptr;
  VECMP* packed = nullptr;
  VECMW* window = nullptr;
  MAT* A = nullptr;
  VSTRUCT* pack = nullptr;
  FILE* vecmFile = nullptr;
  FILE* vecmpFile = nullptr;
  int st = 0;
  auto nothing = [] {};

  const std::vector<Maker> makers = {
      {"_LM_px_get", nothing,
       [](int* s) -> void* { return _LM_px_get("sweep", 0, 5, __LINE__, "sweep", s); },
       [](void* r) { px_free(static_cast<PERM*>(r)); }, nothing},
      {"_LM_sub_mat",
       [&] { A = _LM_m_get("sweep", 0, 4, 3, __LINE__, "sweep", &st); },
       [&](int* s) -> void* { return _LM_sub_mat(A, 1, 0, 3, 2, nullptr, __LINE__, "sweep", s); },
       [](void* r) { m_free(static_cast<MAT*>(r)); },
       [&] {
         m_free(A);
         A = nullptr;
       }},
      {"_LM_mat_get", nothing,
       [](int* s) -> void* { return _LM_mat_get("sweep", 0, 5, 3, 4, __LINE__, "sweep", s); },
       [](void* r) {
         mat_free(static_cast<GMAT*>(r));
         kvelomem_free(r, __FILE__, __LINE__);  // the wrapper record is the host's to free
       },
       nothing},
      {"LM_vecm_get", nothing, [](int* s) -> void* { return LM_vecm_get(50, 10, s); },
       [](void* r) { vecm_free(static_cast<VECM*>(r)); }, nothing},
      {"LM_vecmp_get", nothing, [](int* s) -> void* { return LM_vecmp_get(50, 10, s); },
       [](void* r) { vecmp_free(static_cast<VECMP*>(r)); }, nothing},
      {"LM_vec2vecmw", [&] { runs = Runs(40, 3); },
       [&](int* s) -> void* { return LM_vec2vecmw(runs, s); },
       [](void* r) { vecmw_free(static_cast<VECMW*>(r)); },
       [&] {
         v_free(runs);
         runs = nullptr;
       }},
      {"LM_vecmp2vecmw",
       [&] {
         runs = Runs(40, 3);
         packed = LM_vec2vecmp(runs, &st);
       },
       [&](int* s) -> void* { return LM_vecmp2vecmw(packed, s); },
       [](void* r) { vecmw_free(static_cast<VECMW*>(r)); },
       [&] {
         vecmp_free(packed);
         v_free(runs);
         packed = nullptr;
         runs = nullptr;
       }},
      {"LM_vecmw_copy",
       [&] {
         runs = Runs(40, 3);
         window = LM_vec2vecmw(runs, &st);
       },
       [&](int* s) -> void* { return LM_vecmw_copy(window, nullptr, s); },
       [](void* r) { vecmw_free(static_cast<VECMW*>(r)); },
       [&] {
         vecmw_free(window);
         v_free(runs);
         window = nullptr;
         runs = nullptr;
       }},
      {"_LM_vs_get_liste_pack", nothing,
       [](int* s) -> void* { return _LM_vs_get_liste_pack("sweep", 0, __LINE__, "sweep", s, 0, 3, 4, 0); },
       [](void* r) { vs_free(static_cast<VSTRUCT*>(r)); }, nothing},
      {"_LM_vs_resize_liste_pack",
       [&] { pack = _LM_vs_get_liste_pack("sweep", 0, __LINE__, "sweep", &st, 0, 3, 4, 0); },
       [&](int* s) -> void* {
         VSTRUCT* r = _LM_vs_resize_liste_pack("sweep", 0, __LINE__, "sweep", s, pack, 6, 9, 0);
         return r;
       },
       [](void*) {},  // the list is resized in place: freed at teardown
       [&] {
         vs_free(pack);
         pack = nullptr;
       }},
      {"LM_vecm_binput",
       [&] {
         // More entries than one batch of the reader, so that its buffer grows as they arrive.
         runs = Runs(12000, 5);
         VECM* v = LM_vec2vecm(runs, &st);
         vecmFile = std::tmpfile();
         vecm_boutput(vecmFile, v, &st);
         std::rewind(vecmFile);
         vecm_free(v);
       },
       [&](int* s) -> void* { return LM_vecm_binput(vecmFile, nullptr, s); },
       [](void* r) { vecm_free(static_cast<VECM*>(r)); },
       [&] {
         std::fclose(vecmFile);
         v_free(runs);
         runs = nullptr;
       }},
      {"LM_vecmp_binput",
       [&] {
         runs = Runs(60, 3);
         VECMP* v = LM_vec2vecmp(runs, &st);
         vecmpFile = std::tmpfile();
         vecmp_boutput(vecmpFile, v, &st);
         std::rewind(vecmpFile);
         vecmp_free(v);
       },
       [&](int* s) -> void* { return LM_vecmp_binput(vecmpFile, nullptr, s); },
       [](void* r) { vecmp_free(static_cast<VECMP*>(r)); },
       [&] {
         std::fclose(vecmpFile);
         v_free(runs);
         runs = nullptr;
       }},
  };
  for (const Maker& m : makers) {
    const int tries = Sweep(m);
    EXPECT_GE(tries, 1) << m.what;
  }
}
