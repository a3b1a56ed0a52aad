/*
 * Holds the upgrade steps by name, each with a callable function, its plain procedure and the
 * names of the release-data lists it needs. The shared registry is built once, on first use, from
 * a constant table: each row's procedure is wrapped in a check for failed lookups, and its
 * comma-separated needs are split into a list. Lookups scan the entries in order and compare names
 * exactly. A step may be known by name and still have nothing to run, so knowing a name and being
 * able to run it are separate questions.
 */
#include "steps/Registry.h"

#include <algorithm>

#include "dbkit/Helpers.h"
#include "refdata/Agevolazioni.h"
#include "refdata/Fedra.h"
#include "refdata/TabelleISA.h"
#include "steps/Frame.h"
#include "steps/Steps.h"

namespace steps {

Registry::Entry* Registry::FindEntry(std::string_view name) {
  for (auto& e : entries_)
    if (e.name == name) return &e;
  return nullptr;
}

const Registry::Entry* Registry::FindEntry(std::string_view name) const {
  for (const auto& e : entries_)
    if (e.name == name) return &e;
  return nullptr;
}

// A name that is already present keeps its place in the order and its needs; only the function and
// procedure are replaced. This lets Set and SetNeeds be called in either order for the same step.
void Registry::Set(std::string name, StepFn fn, StepProc proc) {
  if (Entry* e = FindEntry(name)) {
    e->fn = std::move(fn);
    e->proc = proc;
    return;
  }
  entries_.push_back({std::move(name), std::move(fn), {}, proc});
}

// A null answer covers both an unknown name and a known step without a procedure; Knows tells the
// two apart. The procedure comes back as it was registered, without the failed-lookup check that
// DefaultRegistry puts around the function.
StepProc Registry::Procedure(std::string_view name) const {
  const Entry* e = FindEntry(name);
  return e ? e->proc : nullptr;
}

bool Registry::Knows(std::string_view name) const { return FindEntry(name) != nullptr; }

// Null means an unknown name. A step that is not built yet gives a pointer to an empty function,
// so a caller tests both the pointer and the function before calling; calling an empty
// std::function throws.
const StepFn* Registry::Find(std::string_view name) const {
  const Entry* e = FindEntry(name);
  return e ? &e->fn : nullptr;
}

// The names come in the order of first registration, which for the default registry is the order
// of the table below.
std::vector<std::string> Registry::Names() const {
  std::vector<std::string> out;
  for (const auto& e : entries_) out.push_back(e.name);
  return out;
}

void Registry::SetNeeds(std::string_view name, std::vector<std::string> lists) {
  // An unknown name gets a placeholder with an empty function, so needs can be recorded before the
  // step is set. The entry is looked up again afterwards, because it did not exist before the
  // push.
  if (!FindEntry(name)) entries_.push_back({std::string(name), StepFn(), {}, nullptr});
  FindEntry(name)->needs = std::move(lists);
}

const std::vector<std::string>& Registry::Needs(std::string_view name) const {
  // A shared empty list gives the returned reference something lasting to point to when the name
  // is unknown.
  static const std::vector<std::string> kNone;
  const Entry* e = FindEntry(name);
  return e ? e->needs : kNone;
}

namespace {

// A row of the constant table, apart from Registry::Entry. It holds plain pointers so that the
// table can be constexpr; strings and function objects are made from it when the registry is
// built.
struct Entry {
  const char* name;
  StepProc proc;          // nullptr: not built yet
  const char* needs = "";  // its release-data lists, comma separated
};

// Cuts the text at commas, drops blanks before an item and skips empty items: "A, B,,C" gives A, B
// and C. Blanks after an item are kept and would become part of the list name. Empty text gives an
// empty list.
std::vector<std::string> SplitNeeds(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    if (!item.empty()) out.emplace_back(item);
    // The last item has no comma after it, so the loop must end here. Without this, npos + 1 would
    // wrap to 0, nothing would be removed, and the same item would be added forever.
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

// One line per step procedure, grouped by suite release line. A step gets
// its function here when its source file lands.
constexpr Entry kSteps[] = {
    // 5.x to 6.5
    {"AggiornaDB_50", AggiornaDB_50},
    {"AggiornaDB_50_SP1", AggiornaDB_50_SP1},
    {"AggiornaDB_50_SP2", AggiornaDB_50_SP2},
    {"AggiornaDB_50_SP3", AggiornaDB_50_SP3},
    {"AggiornaDB_55_RC1", AggiornaDB_55_RC1},
    {"AggiornaDB_56", AggiornaDB_56},
    {"AggiornaDB_56_SP2", AggiornaDB_56_SP2},
    {"AggiornaDB_60", AggiornaDB_60},
    {"AggiornaDB_65", AggiornaDB_65, "AggiornaDB_65_TabFedra"},
    {"AggiornaDB_65_SP1", AggiornaDB_65_SP1},
    {"AggiornaDB_65_SP5", AggiornaDB_65_SP5, "AggiornaTabelleFedra_65_SP5"},
    // Suite Ornavia 1.0 and 2.0
    {"AggiornaDB_RV_10", AggiornaDB_RV_10},
    {"AggiornaDB_RV_10_RC2", AggiornaDB_RV_10_RC2},
    {"AggiornaDB_RV_10_Finale", AggiornaDB_RV_10_Finale},
    {"AggiornaDB_RV_20_RC2", AggiornaDB_RV_20_RC2},
    {"AggiornaDB_RV_20", AggiornaDB_RV_20},
    {"AggiornaDB_RV_20_SP1", AggiornaDB_RV_20_SP1},
    {"AggiornaCategoriaAntiriciclaggio", nullptr},  // waits for the anti-money-laundering data
    {"AggiornaDB_RV_20_SP3", AggiornaDB_RV_20_SP3},
    {"AggiornaDB_CalcoloValoreImmobiliCatB", refdata::AggiornaDB_CalcoloValoreImmobiliCatB},
    // Suite Ornavia 3.x
    {"AggiornaDB_RV_30_RC2", AggiornaDB_RV_30_RC2},
    {"AggiornaDB_RV_31", AggiornaDB_RV_31},
    {"AggiornaDB_RV_32", AggiornaDB_RV_32},
    {"AggiornaDB_RV_33", AggiornaDB_RV_33},
    {"AggiornaDB_RV_33_SP1", AggiornaDB_RV_33_SP1},
    {"AggiornaDB_RV_33_SP2", AggiornaDB_RV_33_SP2},
    {"AggiornaDB_RV_33_SP3", AggiornaDB_RV_33_SP3},
    {"AggiornaDB_RV_33_SP4", AggiornaDB_RV_33_SP4},
    {"AggiornaDB_RV_33_SP4_2", AggiornaDB_RV_33_SP4_2},
    {"AggiornaDB_RV_34", AggiornaDB_RV_34},
    {"AggiornaDB_RV_34_TabISA", refdata::AggiornaDB_RV_34_TabISA},
    {"AggiornaDB_RV_34_SP1", AggiornaDB_RV_34_SP1, "AggiornaDB_RV_34_SP1.UfficioEntrate"},
    {"AggiornaDB_RV_34_SP2", AggiornaDB_RV_34_SP2},
    {"AggiornaDB_RV_34_SP3", AggiornaDB_RV_34_SP3,
     "AggiornaDB_RV_34_SP3.TabFedra60,AggiornaDB_RV_34_SP3.UfficioEntrate"},
    {"AggiornaDB_RV_34_SP4", AggiornaDB_RV_34_SP4,
     "AggiornaDB_RV_34_SP4.prTabAttributiConvBase,AggiornaDB_RV_34_SP4.repCalcCodiciStat,"
     "AggiornaDB_RV_34_SP4.repCalcOno"},
    {"AggiornaDB_RV_34_SP4_rc4", AggiornaDB_RV_34_SP4_rc4},
    {"AggiornaDB_RV_35", AggiornaDB_RV_35, "AggiornaDB_RV_35.errTipoErrori"},
    {"AggiornaDB_RV_35_SP2", AggiornaDB_RV_35_SP2},
    {"AggiornaDB_RV_35_SP2a", AggiornaDB_RV_35_SP2a},
    // Suite Ornavia 4.x
    {"AggiornaDB_RV_40", AggiornaDB_RV_40},
    {"AggiornaDB_RV_40_SP1", AggiornaDB_RV_40_SP1},
    {"AggiornaDB_RV_40_SP2", AggiornaDB_RV_40_SP2, "AggiornaDB_RV_40_SP2.errTipoErrori"},
    {"AggiornaDB_RV_40_SP3", AggiornaDB_RV_40_SP3, "AggiornaDB_RV_40_SP3.paAliquoteImposte"},
    {"AggiornaDB_RV_40_SP4", AggiornaDB_RV_40_SP4},
    {"AggiornaDB_RV_40_SP5", AggiornaDB_RV_40_SP5, "AggiornaDB_RV_40_SP5.errTipoErrori"},
    {"AggiornaDB_RV_40_SP6", AggiornaDB_RV_40_SP6, "AggiornaDB_RV_40_SP6.errTipoErrori"},
    {"AggiornaDB_RV_40_SP7", AggiornaDB_RV_40_SP7},
    {"AggiornaDB_RV_40_SP8", AggiornaDB_RV_40_SP8},
    {"AggiornaDB_RV_40_SP9", AggiornaDB_RV_40_SP9},
    {"AggiornaDB_RV_40_SP9b", AggiornaDB_RV_40_SP9b},
    {"AggiornaDB_RV_41", AggiornaDB_RV_41},
    {"AggiornaDB_RV_41_SP1", AggiornaDB_RV_41_SP1},
    {"AggiornaDB_RV_41_SP2", AggiornaDB_RV_41_SP2},
    {"AggiornaDB_RV_41_SP2a", AggiornaDB_RV_41_SP2a},
    {"AggiornaDB_RV_41_SP3", AggiornaDB_RV_41_SP3},
    {"AggiornaDB_RV_41_SP4", AggiornaDB_RV_41_SP4},
    {"AggiornaDB_RV_41_SP5", AggiornaDB_RV_41_SP5},
    {"AggiornaDB_RV_41_SP5a", AggiornaDB_RV_41_SP5a},
    {"AggiornaDB_RV_41_SP6", AggiornaDB_RV_41_SP6},
    {"AggiornaDB_RV_41_SP6a", AggiornaDB_RV_41_SP6a},
    {"AggiornaDB_RV_41_SP7", AggiornaDB_RV_41_SP7},
    {"AggiornaDB_RV_41_SP8", AggiornaDB_RV_41_SP8},
    // Suite Ornavia 5.0 to 5.3
    {"AggiornaDB_RV_50", AggiornaDB_RV_50},
    {"AggiornaDB_RV_50_Fedra672", refdata::AggiornaDB_RV_50_Fedra672,
     "AggiornaDB_RV_50_Fedra672,AggiornaDB_RV_50_Fedra672.CUR"},
    {"AggiornaDB_RV_50_Fedra68", refdata::AggiornaDB_RV_50_Fedra68, "AggiornaDB_RV_50_Fedra68"},
    {"AggiornaDB_RV_50_SP1", AggiornaDB_RV_50_SP1},
    {"AggiornaDB_RV_50_SP2", AggiornaDB_RV_50_SP2},
    {"AggiornaDB_RV_50_SP3", AggiornaDB_RV_50_SP3, "AggiornaDB_RV_50_SP3"},
    {"AggiornaDB_RV_51", AggiornaDB_RV_51,
     "AggiornaDB_RV_51.CDGAnalisi,AggiornaDB_RV_51.repTabCodiciStat,AggiornaDB_RV_51.ntrTipiAgevolazione"},
    {"AggiornaDB_RV_51_SP1", AggiornaDB_RV_51_SP1},
    {"AggiornaDB_RV_51_SP2", AggiornaDB_RV_51_SP2},
    {"AggiornaDB_RV_51_SP2c", AggiornaDB_RV_51_SP2c},
    {"AggiornaDB_RV_51_SP3", AggiornaDB_RV_51_SP3},
    {"AggiornaDB_RV_52", AggiornaDB_RV_52},
    {"AggiornaDB_RV_52_SP1", AggiornaDB_RV_52_SP1},
    {"AggiornaDB_RV_53", AggiornaDB_RV_53, "AggiornaTabellaFedra69.TEC,AggiornaTabellaFedra69.TER"},
    {"AggiornaDB_RV_53_SP2", AggiornaDB_RV_53_SP2},
    {"AggiornaDB_RV_53_SP4", AggiornaDB_RV_53_SP4},
    {"AggiornaDB_RV_53_SP4B", AggiornaDB_RV_53_SP4B},
    {"AggiornaDB_RV_53_SP5", AggiornaDB_RV_53_SP5},
    {"AggiornaDB_RV_53_SP6", AggiornaDB_RV_53_SP6, "AggiornaTabellaFedra692"},
    {"AggiornaDB_RV_53_SP7", AggiornaDB_RV_53_SP7},
    {"AggiornaDB_RV_53_SP8", AggiornaDB_RV_53_SP8},
    // Suite Ornavia 5.4
    {"AggiornaDB_RV_54", AggiornaDB_RV_54},
    {"AggiornaDB_RV_54_SP1", AggiornaDB_RV_54_SP1},
    {"AggiornaDB_RV_54_SP2", AggiornaDB_RV_54_SP2},
    {"AggiornaDB_RV_54_SP4", AggiornaDB_RV_54_SP4},
    {"AggiornaDB_RV_54_SP5", AggiornaDB_RV_54_SP5, "AggiornaTabellaFedra694"},
    {"AggiornaDB_RV_54_SP6", AggiornaDB_RV_54_SP6, "AggiornaTabellaFedra694_04"},
    {"AggiornaDB_RV_54_SP7", AggiornaDB_RV_54_SP7},
    {"AggiornaDB_RV_54_SP10", AggiornaDB_RV_54_SP10, "AggiornaTabellaFedra695"},
    {"AggiornaDB_RV_54_SP10a", AggiornaDB_RV_54_SP10a},
    {"AggiornaDB_RV_54_SP12", AggiornaDB_RV_54_SP12},
    {"AggiornaDB_RV_54_SP14", AggiornaDB_RV_54_SP14, "AggiornaDB_RV_54_SP14,AggiornaTabellaFedra695_27042021"},
    {"AggiornaDB_RV_54_SP14a", AggiornaDB_RV_54_SP14a},
    {"AggiornaDB_RV_54_SP16", AggiornaDB_RV_54_SP16, "AggiornaTabellaFedra696"},
    {"AggiornaDB_RV_54_SP17", AggiornaDB_RV_54_SP17},
    {"AggiornaDB_RV_54_SP18", AggiornaDB_RV_54_SP18},
    {"AggiornaDB_RV_54_SP19", AggiornaDB_RV_54_SP19},
    {"AggiornaDB_RV_54_SP201", AggiornaDB_RV_54_SP201},
    {"AggiornaDB_RV_54_SP21", AggiornaDB_RV_54_SP21, "AggiornaTabellaFedra697_02"},
    {"AggiornaDB_RV_54_SP22", AggiornaDB_RV_54_SP22, "AggiornaTabellaFedra698"},
    {"AggiornaDB_RV_54_SP23", AggiornaDB_RV_54_SP23, "AggiornaTabellaFedra7_01"},
    // Suite Ornavia 6.0
    {"AggiornaDB_RV_60", AggiornaDB_RV_60},
    {"AggiornaDB_RV_60b", AggiornaDB_RV_60b},
};

// A step during which a lookup could not be made has not done its work,
// whatever it answers: the rows it would have found are neither known to be
// there nor written. It answers false, so that its rung runs again.
StepFn Checked(const char* name, StepProc proc) {
  // Both captures are copies, but name is only a pointer, so its text must outlive the returned
  // function. The string literals of the table do.
  return [name, proc](StepContext& ctx) {
    // The counter is a running total that is not reset here, so only the difference belongs to
    // this step: 3 before and 5 after means 2 failed lookups, and a true answer becomes false.
    // With no difference the step's own answer passes through, false included.
    const long before = dbkit::FailedLookups();
    const bool answer = proc(ctx);
    const long failed = dbkit::FailedLookups() - before;
    if (failed == 0) return answer;
    Log(std::string(name) + ": " + std::to_string(failed) + " lookup(s) could not be made; the step answers false");
    return false;
  };
}

}  // namespace

// The static local is filled by the lambda on the first call, and later calls return the same
// object. It is const, so steps cannot be added or replaced through it.
const Registry& DefaultRegistry() {
  static const Registry registry = [] {
    Registry r;
    for (const auto& e : kSteps) {
      // A row without a procedure gets an empty function instead of a wrapper; a wrapper would
      // look runnable and then call a null pointer. The row is still registered, so Knows and
      // Names include it. The plain procedure is stored beside the checked function.
      r.Set(e.name, e.proc ? Checked(e.name, e.proc) : StepFn(), e.proc);
      r.SetNeeds(e.name, SplitNeeds(e.needs));
    }
    return r;
  }();
  return registry;
}

}  // namespace steps
