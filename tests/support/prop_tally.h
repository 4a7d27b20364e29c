// prop_tally.h: uniform choices among alternatives, and a tally of how often each alternative
// (command, kind, side, pattern, held operation and its refusal path) ran in one harness run.
// The table is printed when the program ends; under CTest a value that never ran fails the run.
#ifndef KVELO_TEST_PROP_TALLY_H
#define KVELO_TEST_PROP_TALLY_H

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/state.h>

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <numeric>
#include <string>
#include <typeinfo>
#include <vector>

namespace kvtest {

// A value of [lo, hi) drawn uniformly whatever the case's size: gen::inRange scales its range
// with the size, so that over a CI run the last alternatives are drawn rarely or never.
template <class T>
rc::Gen<T> Choice(T lo, T hi) {
  // A wide range (a position in a file): inRange at the size where it spans all of it.
  if (hi - lo > 1024) return rc::gen::resize(rc::kNominalSize, rc::gen::inRange(lo, hi));
  std::vector<T> values;
  for (T v = lo; v < hi; ++v) values.push_back(v);
  return rc::gen::elementOf(std::move(values));
}

// The counts of one program. A "domain" is a named set of alternatives, every one of which a
// run at the CI count must reach (Expect); Count records one run of one of them.
class Tally {
 public:
  static Tally& Get() {
    static Tally* t = new Tally;  // never destroyed: counts may arrive from static destructors
    return *t;
  }
  void Expect(const std::string& key) {
    std::lock_guard<std::mutex> g(mu_);
    counts_.emplace(key, 0);
  }
  void Count(const std::string& key) {
    std::lock_guard<std::mutex> g(mu_);
    ++counts_[key];
  }
  // Drops an expectation that does not apply (a command meant for other types), if unmet.
  void Unexpect(const std::string& key) {
    std::lock_guard<std::mutex> g(mu_);
    auto it = counts_.find(key);
    if (it != counts_.end() && it->second == 0) counts_.erase(it);
  }
  std::map<std::string, long> Counts() {
    std::lock_guard<std::mutex> g(mu_);
    return counts_;
  }

 private:
  std::mutex mu_;
  std::map<std::string, long> counts_;
};

inline std::string TallyKey(const std::string& name, long v) { return name + "=" + std::to_string(v); }

// Registers every alternative lo..hi-1 of a domain and counts v.
inline void Ran(const std::string& name, long v, long lo, long hi) {
  static std::mutex mu;
  static std::map<std::string, bool>* seen = new std::map<std::string, bool>;
  {
    std::lock_guard<std::mutex> g(mu);
    if (!(*seen)[name]) {
      (*seen)[name] = true;
      for (long k = lo; k < hi; ++k) Tally::Get().Expect(TallyKey(name, k));
    }
  }
  Tally::Get().Count(TallyKey(name, v));
}

// One run of a named alternative whose absence must fail the check (a command, a held
// operation on its success or refusal path).
inline void Ran(const std::string& name) { Tally::Get().Count(name); }
inline void Expect(std::initializer_list<std::string> names) {
  for (const std::string& n : names) Tally::Get().Expect(n);
}

// Coverage by execution. A harness names, once, the held operations whose runs it counts
// (KVELO_RUNS) and those of them whose refusal path must also run (KVELO_REFUSES); each call
// site reports Called(name, refused). "call NAME" and "call NAME refused" then appear in the
// table, and a name that never ran (or never refused) at the CI count fails the run and the
// coverage check, which reads the table file.
inline void Called(const std::string& name, bool refused) {
  Ran("call " + name);
  if (refused) Ran("call " + name + " refused");
}
inline bool ExpectCalls(std::initializer_list<const char*> names, bool refusal) {
  for (const char* n : names) Tally::Get().Expect(std::string("call ") + n + (refusal ? " refused" : ""));
  return true;
}
#define KVELO_TALLY_CAT2(a, b) a##b
#define KVELO_TALLY_CAT(a, b) KVELO_TALLY_CAT2(a, b)
#define KVELO_RUNS(...)                                                                     \
  [[maybe_unused]] static const bool KVELO_TALLY_CAT(kvelo_runs_, __LINE__) = \
      ::kvtest::ExpectCalls({__VA_ARGS__}, false)
#define KVELO_REFUSES(...)                                                                  \
  [[maybe_unused]] static const bool KVELO_TALLY_CAT(kvelo_refuses_, __LINE__) = \
      ::kvtest::ExpectCalls({__VA_ARGS__}, true)

// Draws an alternative of [lo, hi) uniformly and counts it under `name`.
inline int Pick(const char* name, int lo, int hi) {
  const int v = *Choice(lo, hi);
  Ran(name, v, lo, hi);
  return v;
}

// A command's name as a counterexample would print it, without the harness's namespaces.
template <class Cmd>
std::string CommandName() {
  int status = 0;
  char* d = abi::__cxa_demangle(typeid(Cmd).name(), nullptr, nullptr, &status);
  std::string n = status == 0 && d ? d : typeid(Cmd).name();
  std::free(d);
  for (const std::string cut : {"(anonymous namespace)::"}) {
    for (size_t at; (at = n.find(cut)) != std::string::npos;) n.erase(at, cut.size());
  }
  return "cmd " + n;
}

// A stateful command that counts its runs (runs, not draws: a command its preconditions
// discard is not counted).
template <class Cmd>
struct Counted : Cmd {
  using Cmd::Cmd;
  void run(const typename Cmd::Model& m, typename Cmd::Sut& s) const override {
    Ran(CommandName<Cmd>());
    Cmd::run(m, s);
  }
};

// rc::state::gen::execOneOfWithArgs over the commands, each counted, and each expected to run.
template <class... Cmds>
auto CountedCommands() {
  Expect({CommandName<Cmds>()...});
  return rc::state::gen::execOneOfWithArgs<Counted<Cmds>...>();
}

// At the end of the program: print the table; with KVELO_PROP_TALLY_FILE set, write it there;
// with KVELO_PROP_TALLY_CHECK=1 (CTest's runs at the CI count), fail when anything expected
// never ran. A run of a subset of the properties (--gtest_filter) is not checked.
class TallyEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    const auto counts = Tally::Get().Counts();
    if (counts.empty()) return;
    std::vector<std::string> never;
    std::string table;
    for (const auto& kv : counts) {
      table += "  " + kv.first + " " + std::to_string(kv.second) + "\n";
      if (kv.second == 0) never.push_back(kv.first);
    }
    std::printf("kvelo tally (what ran, how often):\n%s", table.c_str());
    const bool filtered = ::testing::GTEST_FLAG(filter) != "*";
    if (const char* file = filtered ? nullptr : std::getenv("KVELO_PROP_TALLY_FILE")) {
      if (FILE* f = std::fopen(file, "w")) {
        std::fputs(table.c_str(), f);
        std::fclose(f);
      }
    }
    const char* check = std::getenv("KVELO_PROP_TALLY_CHECK");
    if (check && std::string(check) == "1" && !filtered) {
      for (const auto& n : never) ADD_FAILURE() << n << " never ran at this seed and count";
    }
  }
};

inline ::testing::Environment* const kTallyEnvironment =
    ::testing::AddGlobalTestEnvironment(new TallyEnvironment);

}  // namespace kvtest

#endif  // KVELO_TEST_PROP_TALLY_H
