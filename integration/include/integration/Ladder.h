// The version ladder: one rung per released suite version, in running order.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "steps/Registry.h"

namespace integration {

// What a rung does with its steps' answers:
// A writes its threshold whatever they answered; B writes it only when every
// step answered true and otherwise goes on; C writes it only when the step
// answered true and otherwise clears the continue flag.
enum class RungKind { A, B, C };

struct Rung {
  int number;                  // 1..105, running order
  double threshold;            // the version the rung brings the database to
  std::string_view versionName;
  // Zero, one or two step procedures; the second runs only when the first
  // answered true. Empty views are absent steps.
  std::array<std::string_view, 2> steps;
  RungKind kind;
};

inline constexpr int kRungCount = 105;
// From this rung (threshold 91) on, each rung logs "Aggiornamento a " + name.
inline constexpr int kFirstLoggedRung = 21;
// From this rung (threshold 408) on, a rung runs only while the continue flag holds.
inline constexpr int kFirstGatedRung = 48;
// The rung (threshold 81) after whose write Rung81Service runs.
inline constexpr int kRung81ServiceRung = 15;

std::span<const Rung> VersionLadder();

// Checks a ladder before anything runs: numbering, count, thresholds
// strictly increasing (the one exception: a rung that repeats the rung before
// it exactly, as the double rung 344 does), the fixed rungs above, and every
// step name known to `registry`. Empty when sound, else what is wrong.
std::string ValidateLadder(std::span<const Rung> ladder, const steps::Registry& registry);

// The newest version the ladder reaches.
double TopVersion();

}  // namespace integration
