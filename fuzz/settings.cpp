// The settings reader on any text: settings or an error naming the file and
// line, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "system/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sys::SettingsError error;
  auto settings = sys::Settings::Parse(std::string_view(reinterpret_cast<const char*>(data), size),
                                       "/srv/ornavia/telvarodb.ini", error);
  (void)settings;
  return 0;
}
