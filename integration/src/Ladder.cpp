#include "integration/Ladder.h"

namespace integration {

namespace {

// The rungs in running order: number, threshold, version name (it completes
// the window label and, from rung 21 on, the log line), step procedure(s),
// kind. Rungs 34 and 35 are the double rung 344: the same step runs twice.
constexpr Rung kLadder[] = {
    {1, 50, "5.0", {"AggiornaDB_50", ""}, RungKind::A},
    {2, 51, "5.0-SP1", {"AggiornaDB_50_SP1", ""}, RungKind::A},
    {3, 52, "5.0-SP2", {"AggiornaDB_50_SP2", ""}, RungKind::A},
    {4, 53, "5.0-SP3", {"AggiornaDB_50_SP3", ""}, RungKind::A},
    {5, 55, "5.5 RC1", {"AggiornaDB_55_RC1", ""}, RungKind::A},
    {6, 60, "5.6", {"AggiornaDB_56", ""}, RungKind::A},
    {7, 61, "5.6-SP2", {"AggiornaDB_56_SP2", ""}, RungKind::A},
    {8, 65, "6.0", {"AggiornaDB_60", ""}, RungKind::A},
    {9, 67, "6.5", {"AggiornaDB_65", ""}, RungKind::A},
    {10, 69, "6.5 SP1", {"AggiornaDB_65_SP1", ""}, RungKind::A},
    {11, 71, "6.5 SP5", {"AggiornaDB_65_SP5", ""}, RungKind::A},
    {12, 72, "Suite Ornavia 1.0", {"AggiornaDB_RV_10", ""}, RungKind::A},
    {13, 73, "Suite Ornavia 1.0 RC 2", {"AggiornaDB_RV_10_RC2", ""}, RungKind::A},
    {14, 74, "Suite Ornavia 1.0 Finale", {"AggiornaDB_RV_10_Finale", ""}, RungKind::A},
    {15, 81, "Suite Ornavia 2.0 RC2", {"AggiornaDB_RV_20_RC2", ""}, RungKind::A},
    {16, 82, "Suite Ornavia 2.0", {"AggiornaDB_RV_20", ""}, RungKind::A},
    {17, 83, "Suite Ornavia 2.0 SP 1", {"AggiornaDB_RV_20_SP1", ""}, RungKind::A},
    {18, 84, "Suite Ornavia 2.0 SP1 Patch 3", {"AggiornaCategoriaAntiriciclaggio", ""}, RungKind::A},
    {19, 85, "Suite Ornavia 2.0 SP3", {"AggiornaDB_RV_20_SP3", ""}, RungKind::A},
    {20, 86, "Suite Ornavia 2.0 SP3 Patch 2", {"AggiornaDB_CalcoloValoreImmobiliCatB", ""}, RungKind::A},
    {21, 91, "Suite Ornavia 3.0 RC2", {"AggiornaDB_RV_30_RC2", ""}, RungKind::A},
    {22, 310, "Suite Ornavia 3.1", {"AggiornaDB_RV_31", ""}, RungKind::A},
    {23, 320, "Suite Ornavia 3.2", {"AggiornaDB_RV_32", ""}, RungKind::B},
    {24, 323, "Suite Ornavia 3.2 SP3", {"", ""}, RungKind::B},
    {25, 330, "Suite Ornavia 3.3", {"AggiornaDB_RV_33", ""}, RungKind::B},
    {26, 331, "Suite Ornavia 3.3 SP1", {"AggiornaDB_RV_33_SP1", ""}, RungKind::B},
    {27, 332, "Suite Ornavia 3.3 SP2", {"AggiornaDB_RV_33_SP2", ""}, RungKind::B},
    {28, 333, "Suite Ornavia 3.3 SP3", {"AggiornaDB_RV_33_SP3", ""}, RungKind::B},
    {29, 334, "Suite Ornavia 3.3 SP4", {"AggiornaDB_RV_33_SP4", "AggiornaDB_RV_33_SP4_2"}, RungKind::B},
    {30, 340, "Suite Ornavia 3.4", {"AggiornaDB_RV_34", "AggiornaDB_RV_34_TabISA"}, RungKind::B},
    {31, 341, "Suite Ornavia 3.4 SP1", {"AggiornaDB_RV_34_SP1", ""}, RungKind::B},
    {32, 342, "Suite Ornavia 3.4 SP2", {"AggiornaDB_RV_34_SP2", ""}, RungKind::B},
    {33, 343, "Suite Ornavia 3.4 SP3", {"AggiornaDB_RV_34_SP3", ""}, RungKind::B},
    {34, 344, "Suite Ornavia 3.4 SP4", {"AggiornaDB_RV_34_SP4", ""}, RungKind::B},
    {35, 344, "Suite Ornavia 3.4 SP4", {"AggiornaDB_RV_34_SP4", ""}, RungKind::B},
    {36, 344.4, "Suite Ornavia 3.4 SP4", {"AggiornaDB_RV_34_SP4_rc4", ""}, RungKind::B},
    {37, 350, "Suite Ornavia 3.5", {"AggiornaDB_RV_35", ""}, RungKind::B},
    {38, 352, "Suite Ornavia 3.5 SP2", {"AggiornaDB_RV_35_SP2", ""}, RungKind::B},
    {39, 353, "Suite Ornavia 3.5 SP2a", {"AggiornaDB_RV_35_SP2a", ""}, RungKind::B},
    {40, 400.4, "Suite Ornavia 4.0", {"AggiornaDB_RV_40", ""}, RungKind::B},
    {41, 401, "Suite Ornavia 4.0 SP1", {"AggiornaDB_RV_40_SP1", ""}, RungKind::B},
    {42, 402, "Suite Ornavia 4.0 SP2", {"AggiornaDB_RV_40_SP2", ""}, RungKind::B},
    {43, 403, "Suite Ornavia 4.0 SP3", {"AggiornaDB_RV_40_SP3", ""}, RungKind::B},
    {44, 404, "Suite Ornavia 4.0 SP4", {"AggiornaDB_RV_40_SP4", ""}, RungKind::B},
    {45, 405, "Suite Ornavia 4.0 SP5", {"AggiornaDB_RV_40_SP5", ""}, RungKind::B},
    {46, 406, "Suite Ornavia 4.0 SP6", {"AggiornaDB_RV_40_SP6", ""}, RungKind::B},
    {47, 407, "Suite Ornavia 4.0 SP7", {"AggiornaDB_RV_40_SP7", ""}, RungKind::C},
    {48, 408, "Suite Ornavia 4.0 SP8", {"AggiornaDB_RV_40_SP8", ""}, RungKind::B},
    {49, 409, "Suite Ornavia 4.0 SP9", {"AggiornaDB_RV_40_SP9", ""}, RungKind::B},
    {50, 409.2, "Suite Ornavia 4.0 SP9b", {"AggiornaDB_RV_40_SP9b", ""}, RungKind::B},
    {51, 410, "Suite Ornavia 4.1", {"AggiornaDB_RV_41", ""}, RungKind::B},
    {52, 411, "Suite Ornavia 4.1 SP1", {"AggiornaDB_RV_41_SP1", ""}, RungKind::B},
    {53, 412, "Suite Ornavia 4.1 SP2", {"AggiornaDB_RV_41_SP2", ""}, RungKind::B},
    {54, 412.1, "Suite Ornavia 4.1 SP2a", {"AggiornaDB_RV_41_SP2a", ""}, RungKind::B},
    {55, 413, "Suite Ornavia 4.1 SP3", {"AggiornaDB_RV_41_SP3", ""}, RungKind::B},
    {56, 414, "Suite Ornavia 4.1 SP4", {"AggiornaDB_RV_41_SP4", ""}, RungKind::B},
    {57, 415, "Suite Ornavia 4.1 SP5", {"AggiornaDB_RV_41_SP5", ""}, RungKind::C},
    {58, 415.1, "Suite Ornavia 4.1 SP5a", {"AggiornaDB_RV_41_SP5a", ""}, RungKind::C},
    {59, 416, "Suite Ornavia 4.1 SP6", {"AggiornaDB_RV_41_SP6", ""}, RungKind::C},
    {60, 416.1, "Suite Ornavia 4.1 SP6a", {"AggiornaDB_RV_41_SP6a", ""}, RungKind::C},
    {61, 417, "Suite Ornavia 4.1 SP7", {"AggiornaDB_RV_41_SP7", ""}, RungKind::C},
    {62, 418, "Suite Ornavia 4.1 SP8", {"AggiornaDB_RV_41_SP8", ""}, RungKind::C},
    {63, 500, "Suite Ornavia 5.0", {"AggiornaDB_RV_50", ""}, RungKind::C},
    {64, 502, "Suite Ornavia 5.0 + Fedra 6.72", {"AggiornaDB_RV_50_Fedra672", ""}, RungKind::C},
    {65, 503, "Suite Ornavia 5.0 + Fedra 6.8.01", {"AggiornaDB_RV_50_Fedra68", ""}, RungKind::C},
    {66, 504, "Suite Ornavia 5.0 SP1", {"AggiornaDB_RV_50_SP1", ""}, RungKind::C},
    {67, 505, "Suite Ornavia 5.0 SP2", {"AggiornaDB_RV_50_SP2", ""}, RungKind::C},
    {68, 506, "Suite Ornavia 5.0 SP3", {"AggiornaDB_RV_50_SP3", ""}, RungKind::C},
    {69, 600, "Suite Ornavia 5.1", {"AggiornaDB_RV_51", ""}, RungKind::C},
    {70, 611, "Suite Ornavia 5.1 SP1", {"AggiornaDB_RV_51_SP1", ""}, RungKind::C},
    {71, 612, "Suite Ornavia 5.1 SP2", {"AggiornaDB_RV_51_SP2", ""}, RungKind::C},
    {72, 613, "Suite Ornavia 5.1 SP2c", {"AggiornaDB_RV_51_SP2c", ""}, RungKind::C},
    {73, 614, "Suite Ornavia 5.1 SP3", {"AggiornaDB_RV_51_SP3", ""}, RungKind::C},
    {74, 700, "Suite Ornavia 5.2", {"AggiornaDB_RV_52", ""}, RungKind::C},
    {75, 701, "Suite Ornavia 5.2 SP1", {"AggiornaDB_RV_52_SP1", ""}, RungKind::C},
    {76, 702, "Suite Ornavia 5.3", {"AggiornaDB_RV_53", ""}, RungKind::C},
    {77, 703, "Suite Ornavia 5.3 SP2", {"AggiornaDB_RV_53_SP2", ""}, RungKind::C},
    {78, 704, "Suite Ornavia 5.3 SP4", {"AggiornaDB_RV_53_SP4", ""}, RungKind::C},
    {79, 705, "Suite Ornavia 5.3 SP4B", {"AggiornaDB_RV_53_SP4B", ""}, RungKind::C},
    {80, 706, "Suite Ornavia 5.3 SP5", {"AggiornaDB_RV_53_SP5", ""}, RungKind::C},
    {81, 707, "Suite Ornavia 5.3 SP6", {"AggiornaDB_RV_53_SP6", ""}, RungKind::C},
    {82, 708, "Suite Ornavia 5.3 SP7", {"AggiornaDB_RV_53_SP7", ""}, RungKind::C},
    {83, 709, "Suite Ornavia 5.3 SP8", {"AggiornaDB_RV_53_SP8", ""}, RungKind::C},
    {84, 900, "Suite Ornavia 5.4", {"AggiornaDB_RV_54", ""}, RungKind::C},
    {85, 901, "Suite Ornavia 5.4 SP1", {"AggiornaDB_RV_54_SP1", ""}, RungKind::C},
    {86, 902, "Suite Ornavia 5.4 SP2", {"AggiornaDB_RV_54_SP2", ""}, RungKind::C},
    {87, 904, "Suite Ornavia 5.4 SP4", {"AggiornaDB_RV_54_SP4", ""}, RungKind::C},
    {88, 905, "Suite Ornavia 5.4 SP5", {"AggiornaDB_RV_54_SP5", ""}, RungKind::C},
    {89, 906, "Suite Ornavia 5.4 SP6", {"AggiornaDB_RV_54_SP6", ""}, RungKind::C},
    {90, 907, "Suite Ornavia 5.4 SP7", {"AggiornaDB_RV_54_SP7", ""}, RungKind::C},
    {91, 908, "Suite Ornavia 5.4 SP10", {"AggiornaDB_RV_54_SP10", ""}, RungKind::C},
    {92, 909, "Suite Ornavia 5.4 SP10a", {"AggiornaDB_RV_54_SP10a", ""}, RungKind::C},
    {93, 912, "Suite Ornavia 5.4 SP12", {"AggiornaDB_RV_54_SP12", ""}, RungKind::C},
    {94, 915, "Suite Ornavia 5.4 SP14", {"AggiornaDB_RV_54_SP14", ""}, RungKind::C},
    {95, 916, "Suite Ornavia 5.4 SP14a", {"AggiornaDB_RV_54_SP14a", ""}, RungKind::C},
    {96, 917, "Suite Ornavia 5.4 SP16", {"AggiornaDB_RV_54_SP16", ""}, RungKind::C},
    {97, 918, "Suite Ornavia 5.4 SP17", {"AggiornaDB_RV_54_SP17", ""}, RungKind::C},
    {98, 919, "Suite Ornavia 5.4 SP18", {"AggiornaDB_RV_54_SP18", ""}, RungKind::C},
    {99, 920, "Suite Ornavia 5.4 SP19", {"AggiornaDB_RV_54_SP19", ""}, RungKind::C},
    {100, 921, "Suite Ornavia 5.4 SP20a", {"AggiornaDB_RV_54_SP201", ""}, RungKind::C},
    {101, 922, "Suite Ornavia 5.4 SP21", {"AggiornaDB_RV_54_SP21", ""}, RungKind::C},
    {102, 923, "Suite Ornavia 5.4 SP22", {"AggiornaDB_RV_54_SP22", ""}, RungKind::C},
    {103, 924, "Suite Ornavia 5.4 SP23", {"AggiornaDB_RV_54_SP23", ""}, RungKind::C},
    {104, 925, "Suite Ornavia 6.0", {"AggiornaDB_RV_60", ""}, RungKind::C},
    {105, 926, "Suite Ornavia 6.0b", {"AggiornaDB_RV_60b", ""}, RungKind::C},
};

static_assert(std::size(kLadder) == kRungCount);

std::string Num(double v) {
  std::string s = std::to_string(v);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

}  // namespace

std::span<const Rung> VersionLadder() { return kLadder; }

double TopVersion() { return kLadder[kRungCount - 1].threshold; }

std::string ValidateLadder(std::span<const Rung> ladder, const steps::Registry& registry) {
  if (ladder.size() != static_cast<size_t>(kRungCount))
    return "the ladder has " + std::to_string(ladder.size()) + " rungs, not " + std::to_string(kRungCount);
  bool repeatSeen = false;
  for (size_t i = 0; i < ladder.size(); ++i) {
    const Rung& r = ladder[i];
    std::string where = "rung " + std::to_string(r.number) + " (" + Num(r.threshold) + ")";
    if (r.number != static_cast<int>(i) + 1)
      return where + " stands at place " + std::to_string(i + 1);
    if (r.versionName.empty()) return where + " has no version name";
    if (r.steps[0].empty() && !r.steps[1].empty()) return where + " has a second step without a first";
    for (auto s : r.steps)
      if (!s.empty() && !registry.Knows(s)) return where + " names the unknown step " + std::string(s);
    if (i == 0) continue;
    const Rung& prev = ladder[i - 1];
    if (r.threshold > prev.threshold) continue;
    bool repeat = r.threshold == prev.threshold && r.versionName == prev.versionName && r.steps == prev.steps &&
                  r.kind == prev.kind;
    if (!repeat || repeatSeen)
      return where + " does not rise above rung " + std::to_string(prev.number) + " (" + Num(prev.threshold) + ")";
    repeatSeen = true;
  }
  if (ladder[kFirstLoggedRung - 1].threshold != 91) return "the first logged rung is not at 91";
  if (ladder[kFirstGatedRung - 1].threshold != 408) return "the first gated rung is not at 408";
  if (ladder[kRung81ServiceRung - 1].threshold != 81) return "the Rung81Service rung is not at 81";
  return {};
}

}  // namespace integration
