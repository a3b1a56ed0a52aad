// The Jet reader behind --convert-mdb on damaged Access files: a native file
// or an error within a bounded time, never a crash, a hang or a partial
// output. Seeded with the real files of ../shared/testdata/jet (read in
// place: scripts/fuzz.sh passes the folder as a corpus).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "access/AccessDatabase.h"

namespace {

std::filesystem::path Scratch() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("fuzz_jet_" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8 * 1024 * 1024) return 0;
  const auto in = Scratch() / "in.mdb";
  const auto out = Scratch() / "out.mdb";
  std::filesystem::remove(out);
  {
    std::ofstream f(in, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::string error;
  const bool converted = accessfile::ConvertMdb(in.string(), out.string(), error);
  // A failure leaves nothing behind and says why.
  if (!converted && (std::filesystem::exists(out) || error.empty())) __builtin_trap();
  std::filesystem::remove(out);
  return 0;
}
