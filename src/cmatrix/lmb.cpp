// lmb.cpp: bit vectors: which elements of a set are active, over five storage kinds (runs,
// packed words, sorted list, flags, all): creation and copies, element access, counts and
// ranks, iteration, conversions with integer vectors and the text form.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "bvec.h"
#include "cmatrix/lm_status.h"
#include "cmatrix/lmb_internal.h"

using kvlm::LmOp;

namespace kvbv {

// Passed as the file name to every LmOp built in this unit, so that its messages name this source.
const char kFile[] = "lmb";

namespace {

// Number of 1 bits of every byte value.
struct ByteTable {
  // n[b] is the number of 1 bits in the byte value b.
  int n[256];
  ByteTable() {
    n[0] = 0;
    // A byte's count is its lowest bit plus the count of the byte shifted right by one, which is
    // smaller and so already filled in: n[6] = 0 + n[3] = 0 + (1 + n[1]) = 2.
    for (int b = 1; b < 256; ++b) n[b] = (b & 1) + n[b >> 1];
  }
};
// A namespace-scope constant: the constructor fills all 256 entries during static initialization.
const ByteTable kByteBits;

}  // namespace

// Population count of a 32-bit word, one table lookup per byte. For example, 0x0103 gives n[0x03]
// + n[0x01] = 2 + 1 = 3.
int Bits(uint32_t w) {
  return kByteBits.n[w & 0xFF] + kByteBits.n[(w >> 8) & 0xFF] + kByteBits.n[(w >> 16) & 0xFF] +
         kByteBits.n[w >> 24];
}

// Takes the record from kvelomem_calloc and sets only its kind and element count; the caller fills
// in the capacities and lists. The TYPE_BVEC byte and record tallies go up here, and DropRecord is
// the one place in this file that takes them back down.
BVEC* NewRecord(const char* caller, int context, int kind, int nb_ddl) {
  BVEC* bv = static_cast<BVEC*>(kvelomem_calloc(1, sizeof(BVEC), caller, context, __FILE__, __LINE__));
  if (bv == nullptr) return nullptr;
  bv->type_stockage = kind;
  bv->nb_ddl = nb_ddl;
  kvlm::AccountBytes(TYPE_BVEC, 0, sizeof(BVEC));
  kvlm::AccountRecords(TYPE_BVEC, 1);
  return bv;
}

// A null record is ignored, so callers can hand over a `made` pointer that stays null when the
// caller supplied the record. The three lists are released before the record itself.
void DropRecord(BVEC* bv) {
  if (bv == nullptr) return;
  iv_free(bv->deb_blocs);
  iv_free(bv->fin_blocs);
  iv_free(bv->code);
  kvlm::AccountBytes(TYPE_BVEC, sizeof(BVEC), 0);
  kvlm::AccountRecords(TYPE_BVEC, -1);
  kvlm::Free(bv);
}

// Raises the capacity of a run or list record to at least `need`, asking for nb_blocs + step when
// that is larger: with nb_blocs 10, step 50 and need 11, it asks for 60. A record that already has
// room is left as it is. The request is capped at INT32_MAX; a `need` above that cap sets status
// to -1 and changes nothing.
bool EnsureRuns(BVEC* bv, long long need, int step, const char* caller, int* status) {
  if (bv->max_blocs >= need) return true;
  long long want = static_cast<long long>(bv->nb_blocs) + step;
  if (want < need) want = need;
  // The growth step alone may overshoot an int capacity while `need` still fits: the request is
  // then cut down to the largest int.
  if (want > INT32_MAX) {
    // No int capacity holds that many entries.
    if (need > INT32_MAX) {
      *status = -1;
      return false;
    }
    want = INT32_MAX;
  }
  // For runs this grows both deb_blocs and fin_blocs, and for a list it grows code.
  // _LM_bv_resize_bloc refuses without changing the record, so a false return leaves the record
  // usable.
  return _LM_bv_resize_bloc(caller, kvlm::lm_context, bv, bv->nb_ddl, static_cast<int>(want), __LINE__,
                            caller, status) != nullptr;
}

}  // namespace kvbv

using namespace kvbv;

namespace {

// The first run of a BLOC bit vector whose last element is at least i, or nb_blocs (the last
// elements of the runs ascend).
int RunReaching(const BVEC* bv, int i) {
  // A binary search over the ascending run ends. With runs [2..4] and [7..9], i = 5 gives index 1.
  // The callers then check deb_blocs[1] = 7 <= 5, which fails, so 5 is not active.
  const int* fin = bv->fin_blocs->ive;
  return static_cast<int>(std::lower_bound(fin, fin + bv->nb_blocs, i) - fin);
}

// The first position of an IVEC bit vector's list holding an element at least i, or nb_blocs.
int ListReaching(const BVEC* bv, int i) {
  // The list is kept sorted and free of duplicates by _LM_bv_insere, so a binary search finds i's
  // place. A value at that place that differs from i means i is not in the list.
  const int* list = bv->code->ive;
  return static_cast<int>(std::lower_bound(list, list + bv->nb_blocs, i) - list);
}

// First element of run k not already counted by run k - 1 (runs may share a boundary).
inline long long RunStart(const BVEC* bv, int k) {
  // With runs [2..5] and [5..8], run 1 starts counting at 6. Element 5 is then counted once, and
  // the total is 4 + 3 = 7. A run lying wholly inside the one before it gets a start past its own
  // end, which its callers treat as an empty run.
  const long long deb = bv->deb_blocs->ive[k];
  if (k == 0) return deb;
  const long long prev = static_cast<long long>(bv->fin_blocs->ive[k - 1]) + 1;
  return deb > prev ? deb : prev;
}

// Active elements of a packed bit vector in first .. end-1, 0 <= first < end <= nb_ddl.
int CodageCount(const BVEC* bv, int first, int end) {
  // Counts the partial first word, the whole words between, and the partial last word, using the
  // same word and bit split that CodageNext numbers as w*32 + b.
  const int w0 = WordOf(first), w1 = WordOf(end - 1);
  const int b0 = BitOf(first), b1 = BitOf(end - 1);
  // Both ends fall in one word: only the bits from b0 through b1 are counted.
  if (w0 == w1) return b0 > b1 ? 0 : Bits(Word(bv, w0) & Mask(b0, b1 + 1));
  int n = Bits(Word(bv, w0) & Mask(b0, 32));
  for (int w = w0 + 1; w < w1; ++w) n += Bits(Word(bv, w));
  return n + Bits(Word(bv, w1) & Mask(0, b1 + 1));
}

// Sets (on) or clears the bits of elements first .. end-1 of a packed bit vector.
void CodageSegment(BVEC* bv, int first, int end, bool on) {
  // Here `end` is exclusive and is split directly, so w1 is the word holding `end` itself. When b1
  // is 0 that word is not touched at all.
  const int w0 = WordOf(first), w1 = WordOf(end);
  const int b0 = BitOf(first), b1 = BitOf(end);
  auto apply = [&](int w, uint32_t m) { SetWord(bv, w, on ? (Word(bv, w) | m) : (Word(bv, w) & ~m)); };
  if (w0 < w1) {
    apply(w0, Mask(b0, 32));
    for (int w = w0 + 1; w < w1; ++w) SetWord(bv, w, on ? 0xFFFFFFFFu : 0u);
    // b1 == 0 means the segment stops exactly at a word boundary.
    if (b1 > 0) apply(w1, Mask(0, b1));
  } else if (b0 < b1) {
    // Both ends fall in one word. b0 >= b1 means the segment is empty, and nothing is written.
    apply(w0, Mask(b0, b1));
  }
}

// Grows the flags of a direct bit vector to n entries (new ones 0); false when memory is short.
bool GrowFlags(BVEC* bv, int n, int* status) {
  // The flag count and the element count move together for the direct kind: growing the flags also
  // enlarges the set. Its only caller is _LM_bv_insere, hence the names passed for messages.
  IVEC* grown = _LM_iv_resize("_LM_bv_insere", kvlm::lm_context, bv->code, n, __LINE__, "_LM_bv_insere", status);
  if (grown == nullptr) return false;
  bv->code = grown;
  bv->nb_ddl = bv->max_blocs = n;
  return true;
}

// Next element of a packed bit vector whose bit equals `on`, from the iterator on.
int CodageNext(BVEC* bv, bool on) {
  // iter_num holds the word and iter_pos the next bit to look at. A negative word restarts the
  // walk at element 0. To find inactive elements the word is complemented. Example: for word 0x50
  // from bit 0, ctz gives 4, so element 4 is returned with iter_pos 5. The next call shifts to 0x2
  // and gives element 6.
  int w = bv->iter_num, b = bv->iter_pos;
  if (w < 0) w = 0, b = 0;
  while (w < bv->nb_blocs) {
    // iter_pos may have been left at 32 after the top bit of a word: the walk continues with the
    // next word.
    if (b >= 32) {
      ++w;
      b = 0;
      continue;
    }
    const uint32_t word = on ? Word(bv, w) : ~Word(bv, w);
    const uint32_t rest = word >> b;
    if (rest == 0) {
      ++w;
      b = 0;
      continue;
    }
    b += __builtin_ctz(rest);
    bv->iter_num = w;
    bv->iter_pos = b + 1;
    const long long e = static_cast<long long>(w) * 32 + b;
    // Bits past nb_ddl in the last word are not elements of the set. Reaching one ends the walk
    // with -1, even though the iterator has already moved past it.
    return e < bv->nb_ddl ? static_cast<int>(e) : -1;
  }
  bv->iter_num = w;
  bv->iter_pos = 0;
  return -1;
}

// Next element of a direct bit vector whose flag equals flag.
int DirectNext(BVEC* bv, int flag) {
  // iter_num is the next flag to examine. The scan is bounded by the smaller of max_blocs and the
  // flag list's length.
  int e = bv->iter_num < 0 ? 0 : bv->iter_num;
  const int n = bv->max_blocs < static_cast<int>(bv->code->dim) ? bv->max_blocs : static_cast<int>(bv->code->dim);
  while (e < n && bv->code->ive[e] != flag) ++e;
  if (e >= n) {
    // The iterator is parked at the end, so later calls keep returning -1 until the flags grow or
    // the walk is reset.
    bv->iter_num = n;
    return -1;
  }
  bv->iter_num = e + 1;
  return e;
}

// Only the packed and direct kinds can set a whole segment. first .. end-1 must lie in 0 ..
// nb_ddl-1, and an empty segment succeeds without writing anything. Runs, lists and the all kind
// refuse with -1 and a trace mark. An unknown kind gives 0.
int SetSegment(BVEC* bv, int first, int end, bool on, const char* name) {
  if (bv == nullptr) return -1;
  switch (bv->type_stockage) {
    case kCodage:
    case kDirect:
      if (first < 0 || end > bv->nb_ddl) {
        Trace(name, __LINE__);
        return -1;
      }
      if (first >= end) return 0;
      if (bv->type_stockage == kCodage) {
        CodageSegment(bv, first, end, on);
      } else {
        // The direct kind stores one int flag per element, written here as 1 or 0.
        for (int k = first; k < end; ++k) bv->code->ive[k] = on ? 1 : 0;
      }
      return 0;
    case kBloc:
    case kIvec:
    case kTout:
      Trace(name, __LINE__);
      return -1;
    default:
      return 0;
  }
}

// A new record of kind over nb_ddl elements (code 20 for a negative count, 3 when memory is
// short) with max_blocs and nb_blocs set, and each of `lists` (deb_blocs and fin_blocs, or
// code) a new list of listLen ints; a list that cannot be made takes the record with it,
// under a trace mark keyed with name.
BVEC* NewBitVector(LmOp& op, const char* name, const char* caller, int context, int kind, int nb_ddl,
                   int maxBlocs, int nbBlocs, std::initializer_list<IVEC* BVEC::*> lists, int listLen) {
  // A negative count fails with code 20 before anything is allocated.
  if (nb_ddl < 0) LM_FAIL(op, 20, nullptr);
  BVEC* bv = NewRecord(caller, context, kind, nb_ddl);
  if (bv == nullptr) LM_FAIL(op, 3, nullptr);
  bv->max_blocs = maxBlocs;
  bv->nb_blocs = nbBlocs;
  // Each list named in `lists` is created in order (deb_blocs before fin_blocs). A later failure
  // drops the earlier lists along with the record, because DropRecord frees whatever lists the
  // record already holds.
  for (IVEC* BVEC::*list : lists) {
    bv->*list = _LM_iv_get(caller, context, listLen, op.callerLine(), op.callerName(), op.st());
    if (op.failed()) {
      DropRecord(bv);
      return Refuse(op, name, __LINE__);
    }
  }
  return op.done(bv);
}

// The number of active (or inactive) elements sizes the output. An `out` that is already long
// enough is reused and not shrunk, and its entries past that count are left as they were. The `k <
// out->dim` test keeps the writes inside `out` even if the walk yields more elements than were
// counted.
IVEC* Compact(BVEC* bv, IVEC* out, int* status, bool on, const char* name) {
  LmOp op(kFile, name, __LINE__, name, status);
  if (bv == nullptr) return Refuse(op, name, __LINE__);
  int n = on ? _LM_bv_nb_on(bv) : _LM_bv_nb_off(bv);
  if (n < 0) n = 0;
  if (out == nullptr || static_cast<long long>(out->dim) < n) {
    out = _LM_iv_resize(name, 0, out, n, __LINE__, name, op.st());
    if (op.failed()) return Refuse(op, name, __LINE__);
  }
  unsigned k = 0;
  ForEach(bv, on, [&](int e) {
    if (k < out->dim) out->ive[k++] = e;
  });
  return op.done(out);
}

}  // namespace

extern "C" {

/* ---------------------------------------------------------------- getters ---------- */

KVELO_API BVEC* _LM_bv_get_bloc(const char* caller, int context, int nb_ddl, int max_blocs, int line,
                                const char* callerName, int* status) {
  // A run record starts with no runs, and both of its lists are made with max_blocs entries.
  LmOp op(kFile, "_LM_bv_get_bloc", line, callerName, status);
  return NewBitVector(op, "_LM_bv_get_bloc", caller, context, kBloc, nb_ddl, max_blocs, 0,
                      {&BVEC::deb_blocs, &BVEC::fin_blocs}, max_blocs);
}

KVELO_API BVEC* _LM_bv_get_codage(const char* caller, int context, int nb_ddl, int line,
                                  const char* callerName, int* status) {
  LmOp op(kFile, "_LM_bv_get_codage", line, callerName, status);
  // The packed kind keeps its word count in nb_blocs and has max_blocs -1. A negative element
  // count gets zero words here and is then refused by NewBitVector with code 20.
  const int words = nb_ddl < 0 ? 0 : WordCount(nb_ddl);
  return NewBitVector(op, "_LM_bv_get_codage", caller, context, kCodage, nb_ddl, -1, words,
                      {&BVEC::code}, words);
}

KVELO_API BVEC* _LM_bv_get_ivec(const char* caller, int context, int nb_ddl, int max_blocs, int line,
                                const char* callerName, int* status) {
  LmOp op(kFile, "_LM_bv_get_ivec", line, callerName, status);
  // A list record starts empty, with room for max_blocs elements.
  return NewBitVector(op, "_LM_bv_get_ivec", caller, context, kIvec, nb_ddl, max_blocs, 0,
                      {&BVEC::code}, max_blocs);
}

KVELO_API BVEC* _LM_bv_get_direct(const char* caller, int context, int nb_ddl, int line,
                                  const char* callerName, int* status) {
  LmOp op(kFile, "_LM_bv_get_direct", line, callerName, status);
  // One flag per element; max_blocs holds the flag count, which _LM_bv_insere can later raise.
  return NewBitVector(op, "_LM_bv_get_direct", caller, context, kDirect, nb_ddl, nb_ddl, 0,
                      {&BVEC::code}, nb_ddl);
}

KVELO_API BVEC* _LM_bv_get_tout(const char* caller, int context, int nb_ddl, int line,
                                const char* callerName, int* status) {
  LmOp op(kFile, "_LM_bv_get_tout", line, callerName, status);
  // The all kind holds no list: every element 0 .. nb_ddl-1 is active.
  return NewBitVector(op, "_LM_bv_get_tout", caller, context, kTout, nb_ddl, 0, 0, {}, 0);
}

KVELO_API BVEC* _LM_bv_get(const char* caller, int context, int kind, int nb_ddl, int line,
                           const char* callerName, int* status) {
  LmOp op(kFile, "_LM_bv_get", line, callerName, status);
  BVEC* bv = nullptr;
  // The default case covers the run kind and any unknown kind alike: both get a run record with
  // room for 100 runs.
  switch (kind) {
    case kCodage:
      bv = _LM_bv_get_codage(caller, context, nb_ddl, line, callerName, op.st());
      break;
    case kIvec:
      // A list needs its capacity, which this getter does not take.
      return Refuse(op, "_LM_bv_get", __LINE__);
    case kDirect:
      bv = _LM_bv_get_direct(caller, context, nb_ddl, line, callerName, op.st());
      break;
    case kTout:
      bv = _LM_bv_get_tout(caller, context, nb_ddl, line, callerName, op.st());
      break;
    default:
      bv = _LM_bv_get_bloc(caller, context, nb_ddl, 100, line, callerName, op.st());
      break;
  }
  // A failure inside any of the getters called above is reported again under this routine's own
  // trace mark.
  if (op.failed()) return Refuse(op, "_LM_bv_get", __LINE__);
  return op.done(bv);
}

KVELO_API int _LM_bv_free(BVEC* bv) {
  // Returns -1 for a null record and 0 once the record and its lists are released.
  if (bv == nullptr) return -1;
  DropRecord(bv);
  return 0;
}

/* ---------------------------------------------------------------- resizers --------- */

KVELO_API BVEC* _LM_bv_resize_bloc(const char* caller, int context, BVEC* bv, int nb_ddl, int max_blocs,
                                   int line, const char* callerName, int* status) {
  LmOp op(kFile, "_LM_bv_resize_bloc", line, callerName, status);
  // A negative capacity is refused with code 20. A null record gets a new run record, whatever
  // kind the caller had in mind.
  if (max_blocs < 0) LM_FAIL(op, 20, nullptr);
  if (bv == nullptr) return op.done(_LM_bv_get_bloc(caller, context, nb_ddl, max_blocs, line, callerName, op.st()));
  // Capacity only grows: a request at or below the current max_blocs returns the record unchanged.
  if (max_blocs <= bv->max_blocs) return op.done(bv);
  if (bv->type_stockage == kBloc) {
    // Both lists grow before the record changes; a second failure gives the first list its
    // old length back (its block stays grown), so that the refusal changes nothing.
    const unsigned debDim = bv->deb_blocs != nullptr ? bv->deb_blocs->dim : 0;
    IVEC* deb = _LM_iv_resize(caller, context, bv->deb_blocs, max_blocs, line, callerName, op.st());
    if (op.failed()) return Refuse(op, "_LM_bv_resize_bloc", __LINE__);
    IVEC* fin = _LM_iv_resize(caller, context, bv->fin_blocs, max_blocs, line, callerName, op.st());
    if (op.failed()) {
      // The same pointer back means the first list's record was resized rather than newly made, so
      // the old length is restored on it.
      if (deb == bv->deb_blocs) {
        deb->dim = debDim;
      } else {
        iv_free(deb);  // made for a record that had no list
      }
      return Refuse(op, "_LM_bv_resize_bloc", __LINE__);
    }
    bv->deb_blocs = deb;
    bv->fin_blocs = fin;
  } else if (bv->type_stockage == kIvec) {
    IVEC* code = _LM_iv_resize(caller, context, bv->code, max_blocs, line, callerName, op.st());
    if (op.failed()) return Refuse(op, "_LM_bv_resize_bloc", __LINE__);
    bv->code = code;
  } else {
    // Other kinds have no run list: their capacity field means something else.
    return op.done(bv);
  }
  bv->max_blocs = max_blocs;
  return op.done(bv);
}

KVELO_API BVEC* _LM_bv_resize_codage(const char* caller, int context, BVEC* bv, int nb_ddl, int line,
                                     const char* callerName, int* status) {
  LmOp op(kFile, "_LM_bv_resize_codage", line, callerName, status);
  // A count of zero or less returns null with only a trace mark.
  if (nb_ddl <= 0) {
    Trace("_LM_bv_resize_codage", __LINE__);
    return nullptr;
  }
  if (bv == nullptr) return op.done(_LM_bv_get_codage(caller, context, nb_ddl, line, callerName, op.st()));
  if (bv->type_stockage != kCodage) return Refuse(op, "_LM_bv_resize_codage", __LINE__);
  const int words = WordCount(nb_ddl);
  // Words are added only when more are needed. A smaller nb_ddl keeps the existing words and just
  // changes the element count.
  if (words > bv->nb_blocs) {
    IVEC* code = _LM_iv_resize(caller, context, bv->code, words, line, callerName, op.st());
    if (op.failed()) return Refuse(op, "_LM_bv_resize_codage", __LINE__);
    bv->code = code;
    bv->nb_blocs = words;
  }
  bv->nb_ddl = nb_ddl;
  return op.done(bv);
}

/* ---------------------------------------------------------------- copies ----------- */

KVELO_API BVEC* _LM_bv_copy(BVEC* src, BVEC* dst, const char* /*callerName*/, int* status) {
  LmOp op(kFile, "_LM_bv_copy", __LINE__, "_LM_bv_copy", status);
  if (src == nullptr) return nullptr;
  // Copying a record onto itself changes nothing.
  if (src == dst) return op.done(dst);
  const char* tag = "_LM_bv_copy";
  const int kind = src->type_stockage;
  auto refuse = [&](int line) { return Refuse(op, "_LM_bv_copy", line); };
  switch (kind) {
    case kBloc: {
      // A destination of another kind is refused and left in place, not replaced. The resize gives
      // it at least the source's capacity, and then exactly nb_blocs entries of each list are
      // copied.
      if (dst != nullptr && dst->type_stockage != kBloc) return refuse(__LINE__);
      dst = _LM_bv_resize_bloc(tag, 0, dst, src->nb_ddl, src->max_blocs, __LINE__, tag, op.st());
      if (op.failed()) return refuse(__LINE__);
      dst->nb_ddl = src->nb_ddl;
      dst->nb_blocs = src->nb_blocs;
      if (src->nb_blocs > 0) {
        std::memcpy(dst->deb_blocs->ive, src->deb_blocs->ive, static_cast<size_t>(src->nb_blocs) * sizeof(int));
        std::memcpy(dst->fin_blocs->ive, src->fin_blocs->ive, static_cast<size_t>(src->nb_blocs) * sizeof(int));
      }
      return op.done(dst);
    }
    case kCodage: {
      // As with runs, a destination of another kind is refused. A record made here is dropped
      // again if its words cannot be sized.
      if (dst != nullptr && dst->type_stockage != kCodage) return refuse(__LINE__);
      BVEC* made = nullptr;
      if (dst == nullptr) {
        dst = made = _LM_bv_get_codage(tag, 0, src->nb_ddl, __LINE__, tag, op.st());
        if (op.failed()) return refuse(__LINE__);
      }
      // Exactly the source's words, however many it has.
      IVEC* code = _LM_iv_resize(tag, 0, dst->code, src->nb_blocs, __LINE__, tag, op.st());
      if (op.failed()) {
        DropRecord(made);
        return refuse(__LINE__);
      }
      dst->code = code;
      dst->nb_ddl = src->nb_ddl;
      dst->nb_blocs = src->nb_blocs;
      if (src->nb_blocs > 0)
        std::memcpy(code->ive, src->code->ive, static_cast<size_t>(src->nb_blocs) * sizeof(int));
      return op.done(dst);
    }
    case kIvec:
    case kDirect: {
      // A destination of a different kind is freed and replaced by a new record, so the caller's
      // old pointer becomes invalid and only the returned pointer may be used.
      if (dst != nullptr && dst->type_stockage != kind) {
        _LM_bv_free(dst);
        dst = nullptr;
      }
      BVEC* made = nullptr;
      if (dst == nullptr) {
        dst = made = kind == kIvec ? _LM_bv_get_ivec(tag, 0, src->nb_ddl, src->max_blocs, __LINE__, tag, op.st())
                                   : _LM_bv_get_direct(tag, 0, src->nb_ddl, __LINE__, tag, op.st());
        if (op.failed()) return refuse(__LINE__);
      }
      // _LM_iv_copy writes the whole list or flag set into dst->code, possibly under a new
      // pointer, which is why code is stored back before the counts.
      IVEC* code = _LM_iv_copy(src->code, dst->code, __LINE__, tag, op.st());
      if (op.failed()) {
        DropRecord(made);
        return refuse(__LINE__);
      }
      dst->code = code;
      dst->nb_ddl = src->nb_ddl;
      dst->nb_blocs = src->nb_blocs;
      dst->max_blocs = src->max_blocs;
      return op.done(dst);
    }
    // The all kind carries only its element count, so nothing else is copied.
    case kTout: {
      if (dst != nullptr && dst->type_stockage != kTout) {
        _LM_bv_free(dst);
        dst = nullptr;
      }
      if (dst == nullptr) {
        dst = _LM_bv_get_tout(tag, 0, src->nb_ddl, __LINE__, tag, op.st());
        if (op.failed()) return refuse(__LINE__);
      }
      dst->nb_ddl = src->nb_ddl;
      return op.done(dst);
    }
    default:
      // An unknown source kind returns the destination unchanged.
      return op.done(dst);
  }
}

// A same-kind request is a plain copy. Otherwise every active element of src is inserted into dst
// in ascending order. A null dst is created through _LM_bv_get, so a null dst with the list kind
// as target is refused there, since that getter takes no capacity.
KVELO_API BVEC* _LM_bv_to_bv(BVEC* src, BVEC* dst, int kind, int* status) {
  LmOp op(kFile, "_LM_bv_to_bv", __LINE__, "_LM_bv_to_bv", status);
  if (src == nullptr) return nullptr;
  if (kind == src->type_stockage) return op.done(_LM_bv_copy(src, dst, "_LM_bv_to_bv", op.st()));
  // A supplied dst of a kind that BoundedKind accepts must cover the source's whole set.
  if (dst != nullptr && BoundedKind(dst) && dst->nb_ddl < src->nb_ddl) return Refuse(op, "_LM_bv_to_bv", __LINE__);
  BVEC* made = nullptr;
  if (dst == nullptr) {
    dst = made = _LM_bv_get("_LM_bv_to_bv", 0, kind, src->nb_ddl, __LINE__, "_LM_bv_to_bv", op.st());
    if (op.failed()) return Refuse(op, "_LM_bv_to_bv", __LINE__);
  }
  bool ok = true;
  // ForEach walks with the source's own iterator, which is why that iterator is saved here and put
  // back on refusal below.
  const int iterNum = src->iter_num, iterPos = src->iter_pos;
  if (made == nullptr) {
    // A supplied dst: what could refuse part-way (a packed set too short for the source's
    // last element, a list or flags that must grow) is settled before the first insertion, so
    // that a refusal leaves dst as it was.
    int count = 0, last = -1;
    ForEach(src, true, [&](int e) {
      ++count;
      last = e;
    });
    // The packed kind cannot grow, so an active element past its set is refused before anything is
    // written.
    if (dst->type_stockage == kCodage && last >= dst->nb_ddl) {
      ok = false;
      *op.st() = -1;
    } else if (dst->type_stockage == kBloc || dst->type_stockage == kIvec) {
      // Step 0: room for exactly the existing entries plus every element to come, so no insertion
      // below has to grow the lists.
      ok = EnsureRuns(dst, static_cast<long long>(dst->nb_blocs) + count, 0, "_LM_bv_to_bv", op.st());
    } else if (dst->type_stockage == kDirect && last >= dst->max_blocs) {
      // Inserting the largest element first grows the flags once, to cover every later insertion.
      // That element would have been set by the loop below anyway.
      _LM_bv_insere(dst, last, op.st());
      ok = !op.failed();
    }
  }
  if (ok) {
    ForEach(src, true, [&](int e) {
      // After one refusal the remaining elements are skipped, and the walk just runs to its end.
      if (!ok) return;
      _LM_bv_insere(dst, e, op.st());
      ok = !op.failed();
    });
  }
  if (!ok) {
    // A refusal leaves the source's walk where it was.
    src->iter_num = iterNum;
    src->iter_pos = iterPos;
    // Drops only a record made in this call; a caller's dst stays allocated.
    DropRecord(made);
    Trace("_LM_bv_to_bv", __LINE__);
    return nullptr;
  }
  // The output's walk starts over: when it is the source, the walk above left it at the end.
  _LM_bv_initialize(dst);
  return op.done(dst);
}

/* ---------------------------------------------------------------- elements --------- */

KVELO_API int _LM_bv_set_on(BVEC* bv, int i) {
  // Only the packed kind is settable bit by bit. An index outside 0 .. nb_ddl-1 gives -1, and no
  // status is set.
  if (bv == nullptr || bv->type_stockage != kCodage || i < 0 || i >= bv->nb_ddl) return -1;
  SetWord(bv, WordOf(i), Word(bv, WordOf(i)) | (1u << BitOf(i)));
  return 0;
}

KVELO_API int _LM_bv_set_off(BVEC* bv, int i) {
  if (bv == nullptr || bv->type_stockage != kCodage || i < 0 || i >= bv->nb_ddl) return -1;
  SetWord(bv, WordOf(i), Word(bv, WordOf(i)) & ~(1u << BitOf(i)));
  return 0;
}

// Finds i's run, list place, bit or flag as the kind requires. Any kind without a case here, the
// all kind included, gives -1.
KVELO_API int _LM_bv_is_on(BVEC* bv, int i) {
  if (bv == nullptr) return 0;
  switch (bv->type_stockage) {
    case kBloc: {
      const int k = RunReaching(bv, i);
      return k < bv->nb_blocs && bv->deb_blocs->ive[k] <= i ? 1 : 0;
    }
    case kCodage:
      if (i < 0 || i >= bv->nb_ddl) return 0;
      return (Word(bv, WordOf(i)) >> BitOf(i)) & 1u ? 1 : 0;
    case kIvec: {
      const int k = ListReaching(bv, i);
      return k < bv->nb_blocs && bv->code->ive[k] == i ? 1 : 0;
    }
    case kDirect:
      if (i < 0 || i >= bv->max_blocs) return 0;
      // The stored flag itself is returned, so the answer is 1 only when the flag holds 1.
      return bv->code->ive[i];
    default:
      return -1;
  }
}

// 1 only when _LM_bv_is_on gives exactly 0, so a -1 from it gives 0 here.
KVELO_API int _LM_bv_is_off(BVEC* bv, int i) { return _LM_bv_is_on(bv, i) == 0 ? 1 : 0; }

KVELO_API void _LM_bv_insere(BVEC* bv, int i, int* status) {
  LmOp op(kFile, "_LM_bv_insere", __LINE__, "_LM_bv_insere", status);
  auto refuse = [&](int line) { Refuse(op, "_LM_bv_insere", line); };
  if (bv == nullptr) return refuse(__LINE__);
  // Inserting into the all kind does nothing and leaves the status as it was.
  if (bv->type_stockage == kTout) return;
  if (i < 0) return refuse(__LINE__);
  // Runs and lists hold elements of the set only, as the packed kind does (its set_on
  // refuses the rest): an element at or beyond nb_ddl would be counted and written, and
  // the reader would then refuse the file. Only the direct kind grows its set.
  if ((bv->type_stockage == kBloc || bv->type_stockage == kIvec) && i >= bv->nb_ddl) return refuse(__LINE__);
  switch (bv->type_stockage) {
    case kBloc: {
      if (bv->nb_blocs > 0) {
        const int last = bv->nb_blocs - 1;
        const int l = bv->fin_blocs->ive[last];
        // With runs [2..4], inserting 5 extends them to [2..5], and inserting 8 opens the run
        // [8..8]. After that, 6 is refused, since 6 <= 8.
        if (i <= l) return refuse(__LINE__);  // runs are only ever appended
        // Compared in long long so that l + 1 cannot overflow when l is INT_MAX.
        if (static_cast<long long>(i) == static_cast<long long>(l) + 1) {
          bv->fin_blocs->ive[last] = i;
          break;
        }
      }
      // A new run grows the capacity by 50 runs at a time.
      if (!EnsureRuns(bv, bv->nb_blocs + 1LL, 50, "_LM_bv_insere", op.st())) return refuse(__LINE__);
      bv->deb_blocs->ive[bv->nb_blocs] = i;
      bv->fin_blocs->ive[bv->nb_blocs] = i;
      ++bv->nb_blocs;
      break;
    }
    case kCodage: {
      const int rc = _LM_bv_set_on(bv, i);
      // set_on refuses an index past the packed set with -1, which becomes the caller's status.
      if (rc != 0) {
        *op.st() = rc;
        Trace("_LM_bv_insere", __LINE__);
      }
      return;
    }
    case kIvec: {
      // Ascending insertions append at once; others find their place by bisection.
      const int n = bv->nb_blocs;
      // Example: list {1, 4, 9} and i = 6 give k = 2, the 9 moves up one place, and the list
      // becomes {1, 4, 6, 9}. An i already present leaves the list unchanged.
      const int k = n == 0 || bv->code->ive[n - 1] < i ? n : ListReaching(bv, i);
      if (k < n && bv->code->ive[k] == i) break;
      // Doubling, and at least one more place for a list that had none.
      if (!EnsureRuns(bv, n + 1LL, n, "_LM_bv_insere", op.st())) return refuse(__LINE__);
      int* list = bv->code->ive;
      std::memmove(list + k + 1, list + k, static_cast<size_t>(bv->nb_blocs - k) * sizeof(int));
      list[k] = i;
      ++bv->nb_blocs;
      break;
    }
    case kDirect: {
      if (i >= bv->max_blocs) {
        // Doubling, or as far as i when doubling does not reach it.
        long long want = 2LL * bv->max_blocs;
        if (want <= i) want = static_cast<long long>(i) + 1;
        if (want > INT32_MAX) want = INT32_MAX;
        if (!GrowFlags(bv, static_cast<int>(want), op.st())) return refuse(__LINE__);
      }
      bv->code->ive[i] = 1;
      break;
    }
    default:
      return refuse(__LINE__);
  }
  op.done(0);
}

// A null record is refused with code 20. Runs become the single run 0 .. nb_ddl-1, lists become 0
// .. nb_ddl-1 in order, and flags all become 1. The packed kind sets every bit of every word,
// including those past nb_ddl, which its counts and walks ignore.
KVELO_API void _LM_bv_set_all_on(BVEC* bv, const char* callerName, int* status) {
  LmOp op(kFile, "_LM_bv_set_all_on", __LINE__, callerName, status);
  if (bv == nullptr) {
    op.raise(20, __LINE__);
    return;
  }
  switch (bv->type_stockage) {
    case kBloc:
      if (bv->nb_ddl <= 0) {
        bv->nb_blocs = 0;  // an empty set has no run
        break;
      }
      // A run record needs room for at least its one run.
      if (!EnsureRuns(bv, 1, 1, "_LM_bv_set_all_on", op.st())) {
        Trace("_LM_bv_set_all_on", __LINE__);
        return;
      }
      bv->deb_blocs->ive[0] = 0;
      bv->fin_blocs->ive[0] = bv->nb_ddl - 1;
      bv->nb_blocs = 1;
      break;
    case kCodage:
      for (int w = 0; w < bv->nb_blocs; ++w) SetWord(bv, w, 0xFFFFFFFFu);
      break;
    case kIvec:
      // The list must have room for every element before it is filled.
      if (_LM_bv_resize_bloc("_LM_bv_set_all_on", 0, bv, bv->nb_ddl, bv->nb_ddl, __LINE__, callerName, op.st()) ==
          nullptr) {
        Trace("_LM_bv_set_all_on", __LINE__);
        return;
      }
      for (int k = 0; k < bv->nb_ddl; ++k) bv->code->ive[k] = k;
      bv->nb_blocs = bv->nb_ddl;
      break;
    case kDirect:
      for (int k = 0; k < bv->max_blocs; ++k) bv->code->ive[k] = 1;
      break;
    default:
      break;
  }
  op.done(0);
}

// A null record is refused with code 20. Runs and lists become empty, packed words and flags are
// zeroed, and the all kind refuses with status -1.
KVELO_API void _LM_bv_set_all_off(BVEC* bv, const char* callerName, int* status) {
  LmOp op(kFile, "_LM_bv_set_all_off", __LINE__, callerName, status);
  if (bv == nullptr) {
    op.raise(20, __LINE__);
    return;
  }
  switch (bv->type_stockage) {
    case kBloc:
      // Both run lists are zeroed before the count drops, and a failure in either leaves nb_blocs
      // as it was.
      _LM_iv_zero(bv->deb_blocs, __LINE__, callerName, op.st());
      if (!op.failed()) _LM_iv_zero(bv->fin_blocs, __LINE__, callerName, op.st());
      if (op.failed()) {
        Trace("_LM_bv_set_all_off", __LINE__);
        return;
      }
      bv->nb_blocs = 0;
      break;
    case kCodage:
      _LM_iv_zero(bv->code, __LINE__, callerName, op.st());
      if (op.failed()) {
        Trace("_LM_bv_set_all_off", __LINE__);
        return;
      }
      break;
    case kIvec:
      bv->nb_blocs = 0;
      break;
    case kDirect:
      for (int k = 0; k < bv->max_blocs; ++k) bv->code->ive[k] = 0;
      break;
    case kTout:
      *op.st() = -1;  // every element is active by construction
      return;
    default:
      break;
  }
  op.done(0);
}

// Complements packed words (including the bits past nb_ddl) and turns each flag into 1 if it was 0
// and 0 otherwise. Runs, lists and the all kind refuse with -1.
KVELO_API int _LM_bv_oppose(BVEC* bv) {
  if (bv == nullptr) return 0;
  switch (bv->type_stockage) {
    case kCodage:
      for (int w = 0; w < bv->nb_blocs; ++w) SetWord(bv, w, ~Word(bv, w));
      return 0;
    case kDirect:
      for (int k = 0; k < bv->max_blocs; ++k) bv->code->ive[k] = bv->code->ive[k] == 0 ? 1 : 0;
      return 0;
    case kBloc:
    case kIvec:
    case kTout:
      Trace("_LM_bv_oppose", __LINE__);
      return -1;
    default:
      return 0;
  }
}


KVELO_API int _LM_bv_set_to_on_segment(BVEC* bv, int first, int end) {
  return SetSegment(bv, first, end, true, "_LM_bv_set_to_on_segment");
}

KVELO_API int _LM_bv_set_to_off_segment(BVEC* bv, int first, int end) {
  return SetSegment(bv, first, end, false, "_LM_bv_set_to_off_segment");
}

/* ---------------------------------------------------------------- counts ----------- */

KVELO_API int _LM_bv_nb_on(BVEC* bv) {
  // Runs are summed from RunStart, so a boundary shared by two runs counts once, and a run wholly
  // covered by the one before contributes nothing. The direct kind adds up its flags.
  if (bv == nullptr) return 0;
  switch (bv->type_stockage) {
    case kBloc: {
      long long n = 0;
      for (int k = 0; k < bv->nb_blocs; ++k) {
        const long long len = bv->fin_blocs->ive[k] - RunStart(bv, k) + 1;
        if (len > 0) n += len;
      }
      return static_cast<int>(n);
    }
    case kCodage:
      // Only the elements of the set count, whatever bits lie beyond nb_ddl.
      return bv->nb_ddl > 0 ? CodageCount(bv, 0, bv->nb_ddl) : 0;
    case kIvec:
      return bv->nb_blocs;
    case kDirect: {
      int local = 0;
      // The status of the flag sum is kept locally and not passed on.
      return _LM_iv_sum(bv->code, __LINE__, "_LM_bv_nb_on", &local);
    }
    case kTout:
      return bv->nb_ddl;
    default:
      return 0;
  }
}

// Derived from the active count for the four stored kinds. The all kind has no inactive element,
// and an unknown kind gives 0.
KVELO_API int _LM_bv_nb_off(BVEC* bv) {
  if (bv == nullptr) return 0;
  switch (bv->type_stockage) {
    case kBloc:
    case kCodage:
    case kIvec:
    case kDirect:
      return bv->nb_ddl - _LM_bv_nb_on(bv);
    default:
      return 0;
  }
}

// Status is optional. Lists, flags and the all kind refuse with -1, and an unknown kind gives 0
// with status left untouched. For runs, `end` is not cut to nb_ddl, because the runs themselves
// bound the count.
KVELO_API int _LM_bv_nb_on_segment(BVEC* bv, int first, int end, int* status) {
  int local = 0;
  int* st = status != nullptr ? status : &local;
  if (bv == nullptr) {
    *st = 0;
    return 0;
  }
  const int kind = bv->type_stockage;
  if (kind == kIvec || kind == kDirect || kind == kTout) {
    *st = -1;
    Trace("_LM_bv_nb_on_segment", __LINE__);
    return -1;
  }
  if (kind != kBloc && kind != kCodage) return 0;
  *st = 0;
  // Elements outside the set are never active: the segment is cut to it.
  if (first < 0) first = 0;
  if (kind == kCodage && end > bv->nb_ddl) end = bv->nb_ddl;
  if (first >= end) return 0;
  if (kind == kCodage) return CodageCount(bv, first, end);
  long long n = 0;
  // Example: runs [2..5] and [5..8] with segment 4 .. 6. Run 0 gives 4..5, which is 2 elements,
  // and run 1 starts at 6 and gives 6..6, which is 1, so the total is 3.
  for (int k = 0; k < bv->nb_blocs; ++k) {
    long long lo = RunStart(bv, k);
    long long hi = bv->fin_blocs->ive[k];
    if (lo < first) lo = first;
    if (hi > end - 1) hi = end - 1;
    if (hi >= lo) n += hi - lo + 1;
  }
  return static_cast<int>(n);
}

// The 0-based rank of active element i among the active elements, or -1 when i is not active.
KVELO_API int _LM_bv_ou_dans_bv(BVEC* bv, int i) {
  if (bv == nullptr) return -1;
  switch (bv->type_stockage) {
    case kBloc: {
      long long sum = 0;
      int k = 0;
      // Example: runs [2..4] and [7..9] with i = 8. Run 0 adds 3, then k = 1 and the rank is 3 + 8
      // - 7 = 4 (the active elements are 2, 3, 4, 7, 8).
      for (; k < bv->nb_blocs && bv->fin_blocs->ive[k] < i; ++k) {
        const long long len = bv->fin_blocs->ive[k] - RunStart(bv, k) + 1;
        if (len > 0) sum += len;
      }
      if (k >= bv->nb_blocs || bv->deb_blocs->ive[k] > i) return -1;
      return static_cast<int>(sum + i - RunStart(bv, k));
    }
    case kCodage:
      if (_LM_bv_is_on(bv, i) != 1) return -1;
      // The rank is the number of active bits below i.
      return i > 0 ? CodageCount(bv, 0, i) : 0;
    case kIvec: {
      const int k = ListReaching(bv, i);
      // In a sorted list the position of i is its rank.
      return k < bv->nb_blocs && bv->code->ive[k] == i ? k : -1;
    }
    case kDirect: {
      if (i < 0 || i >= bv->max_blocs || bv->code->ive[i] == 0) return -1;
      int n = 0;
      // Adds the flags below i.
      for (int k = 0; k < i; ++k) n += bv->code->ive[k];
      return n;
    }
    case kTout:
      return i;
    default:
      return -1;
  }
}

// Fills prefix[k + 1] with prefix[k] plus the 1 bits of word k. prefix[0] is not written: it is
// the base the other entries build on. Whole words are counted, including bits past nb_ddl in the
// last word. The result feeds _LM_bv_ou_dans_bv_fast.
KVELO_API void _LM_bv_build_nb_active_bit_per_integer(BVEC* bv, IVEC* prefix) {
  if (bv == nullptr || prefix == nullptr || bv->type_stockage != kCodage) return;
  const int last = static_cast<int>(prefix->dim) - 1;
  for (int k = 0; k < last && k < bv->nb_blocs; ++k) prefix->ive[k + 1] = prefix->ive[k] + Bits(Word(bv, k));
}

KVELO_API int _LM_bv_ou_dans_bv_fast(BVEC* bv, int i, IVEC* prefix) {
  if (bv == nullptr || bv->type_stockage != kCodage) return _LM_bv_ou_dans_bv(bv, i);
  if (_LM_bv_is_on(bv, i) != 1) return -1;
  const int w = WordOf(i);
  // A prefix vector too short for word w cannot answer: count the words instead.
  if (prefix == nullptr || static_cast<long long>(prefix->dim) < static_cast<long long>(w) + 1)
    return _LM_bv_ou_dans_bv(bv, i);
  // Bits below i in its own word are added to the running count for the words before it.
  return prefix->ive[w] + Bits(Word(bv, w) & Mask(0, BitOf(i)));
}

/* ---------------------------------------------------------------- iteration -------- */

KVELO_API void _LM_bv_initialize(BVEC* bv) {
  if (bv == nullptr) return;
  bv->iter_num = 0;
  bv->iter_pos = 0;
}

// Returns the next active element and advances the walk, or -1 at the end.
KVELO_API int _LM_bv_on_suivant(BVEC* bv) {
  if (bv == nullptr) return -1;
  switch (bv->type_stockage) {
    case kBloc: {
      // For runs, iter_num is the run and iter_pos the offset of the next element within it.
      // Example: runs [2..5] and [5..7] yield 2, 3, 4 and 5, then start run 1 at offset 1 and
      // yield 6 and 7.
      int k = bv->iter_num < 0 ? 0 : bv->iter_num;
      long long off = bv->iter_pos < 0 ? 0 : bv->iter_pos;
      while (k < bv->nb_blocs) {
        const long long deb = bv->deb_blocs->ive[k];
        const long long len = bv->fin_blocs->ive[k] - deb + 1;
        if (off < len) {
          bv->iter_num = k;
          bv->iter_pos = static_cast<int>(off + 1);
          return static_cast<int>(deb + off);
        }
        // The next run skips its first element when the previous run ended on it.
        off = k + 1 < bv->nb_blocs && bv->deb_blocs->ive[k + 1] == bv->fin_blocs->ive[k] ? 1 : 0;
        ++k;
      }
      bv->iter_num = k;
      bv->iter_pos = 0;
      return -1;
    }
    case kCodage:
      return CodageNext(bv, true);
    case kIvec:
      if (bv->iter_num < 0) bv->iter_num = 0;
      if (bv->iter_num >= bv->nb_blocs) return -1;
      // iter_num indexes the list directly.
      return bv->code->ive[bv->iter_num++];
    case kDirect:
      return DirectNext(bv, 1);
    case kTout:
      if (bv->iter_pos < 0) bv->iter_pos = 0;
      if (bv->iter_pos >= bv->nb_ddl) return -1;
      // For the all kind iter_pos counts through 0 .. nb_ddl-1.
      return bv->iter_pos++;
    default:
      return -1;
  }
}

// Returns the next inactive element and advances the walk, or -1 at the end.
KVELO_API int _LM_bv_off_suivant(BVEC* bv) {
  if (bv == nullptr) return -1;
  switch (bv->type_stockage) {
    case kBloc: {
      int k = bv->iter_num < 0 ? 0 : bv->iter_num;
      // For runs, c is the next candidate element and iter_num the first run not yet passed.
      // Example: nb_ddl 6 with runs [1..2] and [4..4] yields 0, then 3 (c jumps to 3 past run 0),
      // then 5 from the tail, then -1.
      long long c = bv->iter_pos < 0 ? 0 : bv->iter_pos;
      while (k < bv->nb_blocs) {
        if (c < bv->deb_blocs->ive[k]) {
          bv->iter_num = k;
          bv->iter_pos = static_cast<int>(c + 1);
          return static_cast<int>(c);
        }
        const long long after = static_cast<long long>(bv->fin_blocs->ive[k]) + 1;
        // c only moves forward, so a run lying inside an earlier one does not send it back.
        if (after > c) c = after;
        ++k;
      }
      bv->iter_num = k;
      // The elements after the last run, up to nb_ddl - 1, are inactive.
      if (c < bv->nb_ddl) {
        bv->iter_pos = static_cast<int>(c + 1);
        return static_cast<int>(c);
      }
      bv->iter_pos = bv->nb_ddl;
      return -1;
    }
    case kCodage:
      return CodageNext(bv, false);
    case kIvec: {
      // iter_num walks the list, iter_pos the candidate elements.
      int k = bv->iter_num < 0 ? 0 : bv->iter_num;
      int c = bv->iter_pos < 0 ? 0 : bv->iter_pos;
      while (c < bv->nb_ddl) {
        while (k < bv->nb_blocs && bv->code->ive[k] < c) ++k;
        if (k < bv->nb_blocs && bv->code->ive[k] == c) {
          ++c;
          continue;
        }
        bv->iter_num = k;
        bv->iter_pos = c + 1;
        return c;
      }
      bv->iter_num = k;
      bv->iter_pos = c;
      return -1;
    }
    case kDirect:
      return DirectNext(bv, 0);
    default:
      return -1;
  }
}

// Positions the walk at the first active element at or above i and returns that element, or -1.
// For runs the element is not consumed, so the next _LM_bv_on_suivant returns it again. For the
// packed kind CodageNext has already moved past it. Lists, flags and the all kind refuse with
// status -1.
KVELO_API int _LM_bv_set_iterateur(BVEC* bv, int i, int* status) {
  int local = 0;
  int* st = status != nullptr ? status : &local;
  *st = 0;
  if (bv == nullptr) return -1;
  switch (bv->type_stockage) {
    case kBloc: {
      bv->iter_pos = 0;
      const int k = RunReaching(bv, i);
      bv->iter_num = k;
      // i lies past the last run: iter_num is left at nb_blocs, so the walk yields no more
      // elements.
      if (k >= bv->nb_blocs) return -1;  // the iterator stays exhausted
      const int deb = bv->deb_blocs->ive[k];
      // i falls in a gap: the walk resumes at the next run's start, which is returned.
      if (deb > i) return deb;
      bv->iter_pos = i - deb;
      return i;
    }
    case kCodage: {
      if (i < 0) i = 0;
      if (i >= bv->nb_ddl) {
        bv->iter_num = bv->nb_blocs;
        bv->iter_pos = 0;
        return -1;
      }
      // The walk from bit i on gives the first active element at or above i.
      bv->iter_num = WordOf(i);
      bv->iter_pos = BitOf(i);
      return CodageNext(bv, true);
    }
    case kIvec:
    case kDirect:
    case kTout:
      *st = -1;
      Trace("_LM_bv_set_iterateur", __LINE__);
      return -1;
    default:
      return -1;
  }
}

/* ---------------------------------------------------------------- conversions ------ */

KVELO_API IVEC* _LM_bv_to_ivec(BVEC* bv, IVEC* out, int* status) {
  // Writes 1 at each active element's index, growing out to nb_ddl entries if it is shorter. An
  // out that is already long enough is not cleared first, so only the active entries are written.
  LmOp op(kFile, "_LM_bv_to_ivec", __LINE__, "_LM_bv_to_ivec", status);
  if (bv == nullptr) return Refuse(op, "_LM_bv_to_ivec", __LINE__);
  const int n = bv->nb_ddl > 0 ? bv->nb_ddl : 0;
  if (out == nullptr || static_cast<long long>(out->dim) < n) {
    out = _LM_iv_resize("_LM_bv_to_ivec", 0, out, n, __LINE__, "_LM_bv_to_ivec", op.st());
    if (op.failed()) return Refuse(op, "_LM_bv_to_ivec", __LINE__);
  }
  ForEach(bv, true, [&](int e) {
    if (static_cast<unsigned>(e) < out->dim) out->ive[e] = 1;
  });
  return op.done(out);
}


KVELO_API IVEC* _LM_bv_on_to_ivec_compact(BVEC* bv, IVEC* out, int* status) {
  return Compact(bv, out, status, true, "_LM_bv_on_to_ivec_compact");
}

KVELO_API IVEC* _LM_bv_off_to_ivec_compact(BVEC* bv, IVEC* out, int* status) {
  return Compact(bv, out, status, false, "_LM_bv_off_to_ivec_compact");
}

// Each nonzero flag's index becomes an active element. *bv receives the record, made through
// _LM_bv_get with flags->dim elements when it was null (the list kind is refused there). Returns
// 0, or a status code or -1 on refusal.
KVELO_API int _LM_ivec_to_bv(IVEC* flags, int kind, BVEC** bv) {
  if (flags == nullptr || bv == nullptr) {
    Trace("_LM_ivec_to_bv", __LINE__);
    return -1;
  }
  int st = 0;
  if (*bv != nullptr && BoundedKind(*bv)) {
    // A flag beyond the given set would be refused part-way: refused before any insertion.
    for (unsigned k = flags->dim; k-- > 0;) {
      if (flags->ive[k] == 0) continue;
      if (static_cast<long long>(k) >= (*bv)->nb_ddl) {
        Trace("_LM_ivec_to_bv", __LINE__);
        return -1;
      }
      break;
    }
  }
  BVEC* made = nullptr;
  BVEC* dst = *bv;
  if (dst == nullptr) {
    dst = made = _LM_bv_get("_LM_ivec_to_bv", 0, kind, static_cast<int>(flags->dim), __LINE__, "_LM_ivec_to_bv", &st);
    if (st != 0) {
      Trace("_LM_ivec_to_bv", __LINE__);
      return st;
    }
  }
  const int iterNum = dst->iter_num, iterPos = dst->iter_pos;
  bool ok = true;
  if (made == nullptr) {
    // A given record: what could refuse part-way for want of memory (runs or a list that must
    // grow, flags that must grow) is settled before the first insertion, as the kind conversion
    // does, so that such a refusal leaves the record as it was.
    int count = 0, last = -1;
    for (unsigned k = 0; k < flags->dim; ++k) {
      if (flags->ive[k] == 0) continue;
      ++count;
      last = static_cast<int>(k);
    }
    if (dst->type_stockage == kBloc || dst->type_stockage == kIvec) {
      // Step 0: room for exactly the existing entries plus every flag, so that no insertion needs
      // to grow the lists.
      ok = EnsureRuns(dst, static_cast<long long>(dst->nb_blocs) + count, 0, "_LM_ivec_to_bv", &st);
    } else if (dst->type_stockage == kDirect && last >= dst->max_blocs) {
      // Inserting the last flagged index first grows the direct flags once, to cover every later
      // insertion.
      _LM_bv_insere(dst, last, &st);
      ok = st == 0;
    }
  }
  if (ok) {
    // The walk restarts here. A refusal below puts the saved position back on a given record.
    _LM_bv_initialize(dst);
    for (unsigned k = 0; k < flags->dim && ok; ++k) {
      if (flags->ive[k] == 0) continue;
      _LM_bv_insere(dst, static_cast<int>(k), &st);
      ok = st == 0;
    }
  }
  if (!ok) {
    // A refusal leaves a given record's walk where it was, and no record made for the caller.
    if (made == nullptr) {
      dst->iter_num = iterNum;
      dst->iter_pos = iterPos;
    }
    DropRecord(made);
    Trace("_LM_ivec_to_bv", __LINE__);
    // The insertion status is passed on when it is set; otherwise the result is -1.
    return st != 0 ? st : -1;
  }
  *bv = dst;
  return 0;
}

/* ---------------------------------------------------------------- text ------------- */

KVELO_API void _LM_bv_print(FILE* fp, BVEC* bv) {
  if (bv == nullptr) return;
  // A null stream prints to standard output. Kinds without a case here, the direct kind included,
  // print nothing.
  if (fp == nullptr) fp = stdout;
  switch (bv->type_stockage) {
    case kBloc:
      std::fprintf(fp, "type_stockage = BLOC\n");
      std::fprintf(fp, "nb_blocs = %d\n", bv->nb_blocs);
      std::fprintf(fp, "max_blocs = %d\n", bv->max_blocs);
      std::fprintf(fp, "nb_ddl = %d\n", bv->nb_ddl);
      iv_foutput(fp, bv->deb_blocs);
      iv_foutput(fp, bv->fin_blocs);
      break;
    case kCodage:
    case kIvec:
      std::fprintf(fp, "type_stockage = %s\n", bv->type_stockage == kCodage ? "CODAGE" : "IVEC");
      std::fprintf(fp, "nb_blocs = %d\n", bv->nb_blocs);
      std::fprintf(fp, "nb_ddl = %d\n", bv->nb_ddl);
      iv_foutput(fp, bv->code);
      break;
    case kTout:
      std::fprintf(fp, "type_stockage = TOUT\n");
      std::fprintf(fp, "all elements are actives\n");
      break;
    default:
      break;
  }
}

KVELO_API int _LM_bv_on_print(BVEC* bv) {
  if (bv == nullptr) return -1;
  // One line per active element, in ascending order.
  ForEach(bv, true, [](int e) { std::printf("ddl %d est actif\n", e); });
  return -1;
}

KVELO_API int _LM_bv_off_print(BVEC* bv) {
  if (bv == nullptr) return -1;
  // One line per inactive element, in ascending order.
  ForEach(bv, false, [](int e) { std::printf("ddl %d est actif\n", e); });
  return -1;
}

}  // extern "C"
