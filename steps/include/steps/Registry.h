// The registry of step procedures: each name the version ladder (and the
// closing phase) calls, mapped to its function. A name with no function is
// a procedure not built yet; the ladder treats it as a failed stopping rung.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "steps/StepContext.h"

namespace steps {

// A step answers true when it reached its end.
using StepFn = std::function<bool(StepContext&)>;
using StepProc = bool (*)(StepContext&);

class Registry {
 public:
  // Adds or replaces a name; an empty function marks it not built. `proc`,
  // when given, is the step procedure `fn` runs (it may wrap it).
  void Set(std::string name, StepFn fn, StepProc proc = nullptr);
  bool Knows(std::string_view name) const;
  // The function; nullptr for an unknown name, an empty function for a
  // procedure not built yet.
  const StepFn* Find(std::string_view name) const;
  // The step procedure a name runs; nullptr when it has none of its own.
  StepProc Procedure(std::string_view name) const;
  std::vector<std::string> Names() const;

  // The release-data lists a procedure writes (its loaders' included): the
  // ladder checks each one before the procedure's rung runs. Unknown names
  // are added, not built.
  void SetNeeds(std::string_view name, std::vector<std::string> lists);
  const std::vector<std::string>& Needs(std::string_view name) const;

 private:
  struct Entry {
    std::string name;
    StepFn fn;
    std::vector<std::string> needs;
    StepProc proc = nullptr;
  };
  Entry* FindEntry(std::string_view name);
  const Entry* FindEntry(std::string_view name) const;
  std::vector<Entry> entries_;
};

// Every step procedure of the ladder, in ladder order, with what is built.
// Each built step runs checked: a step during which a lookup could not be
// made (dbkit::FailedLookups) answers false, whatever it answered itself.
const Registry& DefaultRegistry();

}  // namespace steps
