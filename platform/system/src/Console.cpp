#include "system/Console.h"

#include <unistd.h>

#include <iostream>
#include <string>

#include "system/LogService.h"

namespace sys {

Console& Console::Standard() {
  static Console console(std::cerr, ::isatty(2) == 1, std::cin, ::isatty(0) == 1);
  return console;
}

void Console::MessageBox(std::string_view title, std::string_view text) {
  LogService& log = LogService::Instance();
  log.LogMessageBox(title, text);
  if (lineOpen_) {
    *err_ << '\n';
    lineOpen_ = false;
  }
  *err_ << log.Mask(title) << ": " << log.Mask(text) << '\n';
  if (inIsTty_) {
    *err_ << "(press Enter to continue)" << std::flush;
    std::string ignored;
    std::getline(*in_, ignored);
  }
  err_->flush();
}

frmElabora::~frmElabora() {
  if (loaded_) Unload();
}

void frmElabora::Load() {
  loaded_ = true;
  start_ = std::chrono::steady_clock::now();
}

void frmElabora::Show() {
  if (!loaded_) Load();
}

void frmElabora::Unload() {
  if (!loaded_) return;
  if (console_->lineOpen_) {
    console_->Err() << '\n' << std::flush;
    console_->lineOpen_ = false;
  }
  loaded_ = false;
}

void frmElabora::Messaggio(std::string_view text) {
  label_ = std::string(text);
  if (!console_->ErrIsTty()) {
    console_->Err() << label_ << '\n' << std::flush;
    return;
  }
  Paint();
}

void frmElabora::SetProgress(int done, int total) {
  done_ = done;
  total_ = total;
  if (console_->ErrIsTty() && loaded_) Paint();
}

void frmElabora::Paint() {
  std::string line = "\r\033[K" + label_;
  if (total_ > 0) {
    constexpr int kWidth = 20;
    int filled = static_cast<int>(static_cast<long>(done_) * kWidth / total_);
    line += "  [" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "] ";
    line += std::to_string(done_) + "/" + std::to_string(total_);
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_).count();
    char buf[16];
    std::snprintf(buf, sizeof buf, " %02lld:%02lld", static_cast<long long>(secs / 60),
                  static_cast<long long>(secs % 60));
    line += buf;
  }
  console_->Err() << line << std::flush;
  console_->lineOpen_ = true;
}

}  // namespace sys
