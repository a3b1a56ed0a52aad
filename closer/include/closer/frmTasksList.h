// The closer's window: the running listed executables and the buttons to
// refresh the list, close them all, or leave.
#pragma once

#include <memory>
#include <string>

#include "closer/ProcessTable.h"
#include "closer/clsTasks.h"

class Fl_Box;
class Fl_Button;
class Fl_Double_Window;
class Fl_Hold_Browser;

namespace closer {

class frmTasksList {
 public:
  // Opens the display (the caller has checked that there is one).
  frmTasksList(ProcessTable& table, Clock& clock, std::string listFilePath);
  ~frmTasksList();
  frmTasksList(const frmTasksList&) = delete;
  frmTasksList& operator=(const frmTasksList&) = delete;

  // Reads the list file (a failure shows a message box) and fills the list.
  // Answers false when nothing listed runs: the window is then not shown and
  // the program ends.
  bool Load();
  void Show();
  void RefreshTaskList();

  void xRefresh_Click();
  void xChiudiTutti_Click();
  void xEsci_Click();

  const clsTasks& Tasks() const { return *tasks_; }

  // The controls, named as on the form.
  Fl_Double_Window* form = nullptr;
  Fl_Button* xRefresh = nullptr;
  Fl_Button* xChiudiTutti = nullptr;
  Fl_Button* xEsci = nullptr;
  Fl_Box* Label1 = nullptr;
  Fl_Hold_Browser* List1 = nullptr;

 private:
  ProcessTable& table_;
  Clock& clock_;
  std::string listFilePath_;
  std::unique_ptr<clsTasks> tasks_;
};

// Form metrics: twips at 15 per pixel (96 dpi).
constexpr int Twips(int twips) { return twips / 15; }

}  // namespace closer
