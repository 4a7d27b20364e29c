// Tests that each writer of a record's form refuses, before a byte, a record its reader would
// refuse (maps that are no permutation, sparse records whose indices or codes a host set by
// hand, bit vectors whose lists disagree with their counts), and that the sparse readers
// refuse the dim-0 forms no writer makes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bvec.h"
#include "cmat_bvec.h"
#include "cmat_support.h"
#include "matrix.h"
#include "matrix_bf.h"
#include "scratch_file.h"
#include "vmorse.h"

using cmat_test::ErrWatch;
using kvtest::Scratch;

namespace {

// Bytes in the scratch file so far.
long long Written(Scratch& s) {
  std::fflush(s.f);
  struct stat st {};
  return fstat(fileno(s.f), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

PERM* Perm(const std::vector<unsigned>& pe) {
  int st = 0;
  PERM* p = _LM_px_get("t", 0, static_cast<int>(pe.size()), __LINE__, "t", &st);
  for (size_t i = 0; i < pe.size(); ++i) p->pe[i] = pe[i];
  return p;
}

VEC* Dense(const std::vector<double>& v) {
  int st = 0;
  VEC* x = _LM_v_get("t", 0, static_cast<int>(v.size()), __LINE__, "t", &st);
  for (size_t i = 0; i < v.size(); ++i) x->ve[i] = v[i];
  return x;
}

}  // namespace

TEST(WrittenForms, PermutationWritersRefuseMapsTheirReadersRefuse) {
  // (1 1 2) repeats an image and misses 0; (0 3 1) has an image beyond the size.
  for (const std::vector<unsigned>& pe : {std::vector<unsigned>{1, 1, 2}, std::vector<unsigned>{0, 3, 1}}) {
    PERM* p = Perm(pe);
    Scratch bin;
    int err = 0;
    px_boutput(bin.f, p, &err);
    EXPECT_EQ(err, -1);
    EXPECT_EQ(Written(bin), 0);
    Scratch text;
    EXPECT_EQ(px_foutput(text.f, p), -1);
    EXPECT_EQ(Written(text), 0);
    // The map is left as it was.
    EXPECT_EQ(std::vector<unsigned>(p->pe, p->pe + p->size), pe);
    px_free(p);
  }
  // A permutation is written and read back by both forms.
  PERM* p = Perm({2, 0, 1});
  Scratch bin;
  int err = 0;
  px_boutput(bin.f, p, &err);
  ASSERT_EQ(err, 0);
  bin.Rewind();
  PERM* back = _LM_px_binput(bin.f, nullptr, __LINE__, "t", &err);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::vector<unsigned>(back->pe, back->pe + back->size), (std::vector<unsigned>{2, 0, 1}));
  px_free(back);
  Scratch text;
  EXPECT_GE(px_foutput(text.f, p), 0);
  text.Rewind();
  back = _LM_px_finput(text.f, nullptr, __LINE__, "t", &err);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::vector<unsigned>(back->pe, back->pe + back->size), (std::vector<unsigned>{2, 0, 1}));
  px_free(back);
  px_free(p);
}

TEST(WrittenForms, SparseWritersRefuseRecordsTheirReadersRefuse) {
  int st = 0;
  // A fresh packed record of 3 entries has the indices (0, 0, 0): not ascending.
  VECMP* fresh = LM_vecmp_get(5, 3, &st);
  ASSERT_NE(fresh, nullptr);
  // Packed records with indices set by hand: beyond dim, descending.
  VEC* x = Dense({0, 1.5, 0, -2, 0, 3});
  VECMP* beyond = LM_vec2vecmp(x, &st);
  beyond->idx[2] = 6;
  VECMP* down = LM_vec2vecmp(x, &st);
  std::swap(down->idx[0], down->idx[1]);
  // A tree that counts more entries than it holds, and one with an index beyond dim.
  VECM* counted = LM_vec2vecm(x, &st);
  ++counted->nnz;
  VECM* wide = LM_vec2vecm(x, &st);
  for (int k = 0; k < wide->nnz; ++k)
    if (wide->pool[k].idx == 5) wide->pool[k].idx = 9;
  // Windowed records: a code whose block passes dim, and one describing fewer values.
  VECMW* past = LM_vec2vecmw(x, &st);
  VECMW* fewer = LM_vec2vecmw(x, &st);
  ASSERT_NE(past, nullptr);
  ASSERT_GT(past->ncode, 0);
  past->code[past->ncode - 1] = 7;  // the last single index, 5, becomes 7
  ++fewer->nval;
  struct Case {
    const char* what;
    std::function<int(FILE*)> write;
  } cases[] = {
      {"fresh packed", [&](FILE* f) { int s = 0; vecmp_boutput(f, fresh, &s); return s; }},
      {"packed beyond dim", [&](FILE* f) { int s = 0; vecmp_boutput(f, beyond, &s); return s; }},
      {"packed descending", [&](FILE* f) { int s = 0; vecmp_boutput(f, down, &s); return s; }},
      {"tree over-counted", [&](FILE* f) { int s = 0; vecm_boutput(f, counted, &s); return s; }},
      {"tree beyond dim", [&](FILE* f) { int s = 0; vecm_boutput(f, wide, &s); return s; }},
      {"tree over-counted as packed", [&](FILE* f) { int s = 0; vecm_boutput_as_vecmp(f, counted, &s); return s; }},
      {"window past dim", [&](FILE* f) { int s = 0; vecmw_boutput(f, past, &s); return s; }},
      {"window with fewer values", [&](FILE* f) { int s = 0; vecmw_boutput(f, fewer, &s); return s; }},
  };
  for (const Case& c : cases) {
    Scratch s;
    EXPECT_EQ(c.write(s.f), -1) << c.what;
    EXPECT_EQ(Written(s), 0) << c.what;
  }
  // Mended by hand, each is written and read back.
  for (int k = 0; k < 3; ++k) fresh->idx[k] = 2 * k;
  Scratch s;
  vecmp_boutput(s.f, fresh, &st);
  ASSERT_EQ(st, 0);
  s.Rewind();
  VECMP* back = LM_vecmp_binput(s.f, nullptr, &st);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::vector<int>(back->idx, back->idx + back->nnz), (std::vector<int>{0, 2, 4}));
  vecmp_free(back);
  vecmp_free(fresh);
  vecmp_free(beyond);
  vecmp_free(down);
  vecm_free(counted);
  vecm_free(wide);
  vecmw_free(past);
  vecmw_free(fewer);
  v_free(x);
}

TEST(WrittenForms, SparseReadersRefuseTheDimZeroFormNoWriterMakes) {
  // dim 0 and count 0 (8 zero bytes), or dim, nval, ncode and lead 0 (16 zero bytes).
  int st = 0;
  VEC* x = Dense({0, 2, 0});
  VECM* m = LM_vec2vecm(x, &st);
  VECMP* p = LM_vec2vecmp(x, &st);
  VECMW* w = LM_vec2vecmw(x, &st);
  // The writers refuse the empty records.
  VECM* m0 = LM_vecm_get(0, 1, &st);
  if (m0 != nullptr) {
    Scratch s;
    vecm_boutput(s.f, m0, &st);
    EXPECT_EQ(st, -1);
    vecm_free(m0);
  }
  struct Case {
    const char* what;
    int zeros;
    std::function<bool(FILE*, int*)> read;  // true when a record came back
    std::function<bool()> unchanged;
  } cases[] = {
      {"tree", 8, [&](FILE* f, int* s) { return LM_vecm_binput(f, m, s) != nullptr; },
       [&] { return m->dim == 3 && m->nnz == 1; }},
      {"packed", 8, [&](FILE* f, int* s) { return LM_vecmp_binput(f, p, s) != nullptr; },
       [&] { return p->dim == 3 && p->nnz == 1 && p->idx[0] == 1 && p->val[0] == 2; }},
      {"window", 16, [&](FILE* f, int* s) { return LM_vecmw_binput(f, w, s) != nullptr; },
       [&] { return w->dim == 3 && w->nval == 1 && w->val[0] == 2; }},
  };
  for (const Case& c : cases) {
    Scratch s;
    const std::vector<char> zeros(static_cast<size_t>(c.zeros), 0);
    ASSERT_EQ(std::fwrite(zeros.data(), 1, zeros.size(), s.f), zeros.size());
    s.Rewind();
    ErrWatch err;
    int status = 0;
    EXPECT_FALSE(c.read(s.f, &status)) << c.what;
    EXPECT_EQ(status, -1) << c.what;
    EXPECT_EQ(err.last(), 2) << c.what;
    EXPECT_TRUE(c.unchanged()) << c.what;
  }
  vecm_free(m);
  vecmp_free(p);
  vecmw_free(w);
  v_free(x);
}

TEST(WrittenForms, BitVectorWriterRefusesRecordsItsReaderRefuses) {
  using namespace sparse_test;
  // A list out of order, a run beyond the set, a flag other than 0 and 1, a list shorter
  // than its count.
  BVEC* list = MakeBvec(LIST, 10, {1, 4, 7}, 4);
  std::swap(list->code->ive[0], list->code->ive[1]);
  BVEC* runs = Runs(10, {{1, 3}, {6, 12}});
  BVEC* flags = MakeBvec(DIRECT, 6, {2}, 0);
  flags->code->ive[4] = 3;
  BVEC* shortList = MakeBvec(LIST, 10, {1, 2}, 2);
  shortList->max_blocs = 5;
  shortList->nb_blocs = 3;
  for (BVEC* bv : {list, runs, flags, shortList}) {
    Scratch s;
    EXPECT_EQ(_LM_bv_boutput(s.f, bv), -1) << bv->type_stockage;
    EXPECT_EQ(Written(s), 0) << bv->type_stockage;
  }
  shortList->max_blocs = 2;
  shortList->nb_blocs = 2;
  // A sound record is written and read back.
  BVEC* good = MakeBvec(LIST, 10, {1, 4, 7}, 4);
  Scratch s;
  ASSERT_EQ(_LM_bv_boutput(s.f, good), 0);
  s.Rewind();
  int st = 0;
  BVEC* back = _LM_bv_binput(s.f, &st);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(Walk(back), (std::vector<int>{1, 4, 7}));
  for (BVEC* bv : {list, runs, flags, shortList, good, back}) _LM_bv_free(bv);
}
