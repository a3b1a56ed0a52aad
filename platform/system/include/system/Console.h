// The console in place of the suite's windows: the one-line progress window
// frmElabora and message boxes. Both write to stderr, so stdout stays free.
#pragma once

#include <chrono>
#include <iosfwd>
#include <string>
#include <string_view>

namespace sys {

class Console {
 public:
  // `err` receives the progress line and message boxes; `in` is read for the
  // Enter that closes a message box when `inIsTty`.
  Console(std::ostream& err, bool errIsTty, std::istream& in, bool inIsTty)
      : err_(&err), in_(&in), errIsTty_(errIsTty), inIsTty_(inIsTty) {}
  // stderr and stdin, with isatty() deciding the terminal behaviour.
  static Console& Standard();

  // Shows a message box: printed ("title: text"), recorded in the log, and,
  // when stdin is a terminal, held until Enter is pressed (as the suite's box
  // halts the run until OK). Without a terminal the run goes on at once.
  void MessageBox(std::string_view title, std::string_view text);

  std::ostream& Err() { return *err_; }
  bool ErrIsTty() const { return errIsTty_; }

 private:
  friend class frmElabora;
  std::ostream* err_;
  std::istream* in_;
  bool errIsTty_;
  bool inIsTty_;
  // Set while a progress line is drawn without its line end (terminal only).
  bool lineOpen_ = false;
};

// The progress window. Each Messaggio is the window's label: on a terminal
// it is redrawn in place, followed by a bar with the rung count and the
// elapsed time; elsewhere every label is one plain line.
class frmElabora {
 public:
  explicit frmElabora(Console& console) : console_(&console) {}
  ~frmElabora();

  void Load();
  void Show();
  // Ends the progress line; the window is gone afterwards.
  void Unload();
  bool Loaded() const { return loaded_; }

  // The label text ("---" until set). Repainted at once.
  void Messaggio(std::string_view text);
  const std::string& Label() const { return label_; }
  // Rung count for the bar (terminal only; no output of its own elsewhere).
  void SetProgress(int done, int total);

 private:
  void Paint();
  Console* console_;
  std::string label_ = "---";
  bool loaded_ = false;
  int done_ = 0, total_ = 0;
  std::chrono::steady_clock::time_point start_{};
};

}  // namespace sys
