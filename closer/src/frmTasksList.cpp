#include "closer/frmTasksList.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>

#include "closer/modTasksList.h"

namespace closer {
namespace {

// Tahoma 8.25 pt at 96 dpi is 11 pixels; FLTK's sans face stands in for it.
constexpr Fl_Font kFont = FL_HELVETICA;
constexpr int kFontSize = 11;

// Keyboard of the form: Enter refreshes, Esc leaves, Alt+letter presses the
// button whose caption underlines that letter. Two captions underline "C";
// as on Windows, Alt+C then moves the focus between them instead of pressing
// one, so that no single key stroke closes every process. A letter without
// Alt presses nothing.
class FormWindow : public Fl_Double_Window {
 public:
  FormWindow(int w, int h, const char* caption, frmTasksList& owner)
      : Fl_Double_Window(w, h, caption), owner_(owner) {}

  int handle(int event) override {
    if (event != FL_SHORTCUT) return Fl_Double_Window::handle(event);
    const int key = Fl::event_key();
    const bool alt = Fl::event_state(FL_ALT) != 0;
    if (key == FL_Enter || key == FL_KP_Enter) {
      owner_.xRefresh->do_callback();
      return 1;
    }
    if (key == FL_Escape) {
      owner_.xEsci->do_callback();
      return 1;
    }
    if (alt && key == 'r') {
      owner_.xRefresh->take_focus();
      owner_.xRefresh->do_callback();
      return 1;
    }
    if (alt && key == 'c') {
      Fl_Widget* next = Fl::focus() == owner_.xChiudiTutti ? static_cast<Fl_Widget*>(owner_.xEsci)
                                                          : owner_.xChiudiTutti;
      next->take_focus();
      return 1;
    }
    return 0;
  }

 private:
  frmTasksList& owner_;
};

Fl_Button* MakeButton(int left, int top, int width, int height, const char* caption) {
  auto* button = new Fl_Button(Twips(left), Twips(top), Twips(width), Twips(height), caption);
  button->labelfont(kFont);
  button->labelsize(kFontSize);
  return button;
}

template <void (frmTasksList::*Handler)()>
void Forward(Fl_Widget*, void* owner) {
  (static_cast<frmTasksList*>(owner)->*Handler)();
}

}  // namespace

frmTasksList::frmTasksList(ProcessTable& table, Clock& clock, std::string listFilePath)
    : table_(table), clock_(clock), listFilePath_(std::move(listFilePath)) {
  fl_open_display();
  const int width = Twips(7230);
  const int height = Twips(4305);
  form = new FormWindow(width, height, "Processi attivi", *this);
  form->labelfont(kFont);
  form->labelsize(kFontSize);
  xRefresh = MakeButton(135, 150, 1365, 345, "&Refresh elenco");
  xChiudiTutti = MakeButton(1545, 150, 2115, 345, "&Chiudi i processi in elenco");
  xEsci = MakeButton(5865, 150, 1185, 345, "&Chiudi");

  fl_font(kFont, kFontSize);
  int labelWidth = 0, labelHeight = 0;
  fl_measure("Elenco:", labelWidth, labelHeight, 0);
  Label1 = new Fl_Box(Twips(150), Twips(600), labelWidth, labelHeight, "Elenco:");
  Label1->labelfont(kFont);
  Label1->labelsize(kFontSize);
  Label1->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);

  List1 = new Fl_Hold_Browser(Twips(135), Twips(840), Twips(6915), Twips(3360));
  List1->textfont(kFont);
  List1->textsize(kFontSize);
  List1->format_char(0);  // descriptions are plain text, never formatting codes
  form->end();

  xRefresh->callback(Forward<&frmTasksList::xRefresh_Click>, this);
  xChiudiTutti->callback(Forward<&frmTasksList::xChiudiTutti_Click>, this);
  xEsci->callback(Forward<&frmTasksList::xEsci_Click>, this);
  form->callback(Forward<&frmTasksList::xEsci_Click>, this);  // the title bar's close box

  // Fixed single border: the size cannot change, so there is no maximise.
  form->size_range(width, height, width, height);
  form->position((Fl::w() - width) / 2, (Fl::h() - height) / 2);
}

frmTasksList::~frmTasksList() { delete form; }

bool frmTasksList::Load() {
  tasks_ = std::make_unique<clsTasks>();
  LoadTasks(listFilePath_, *tasks_, [](const std::string& message) {
    fl_message_title(kProgramTitle);
    fl_message_icon()->labelcolor(FL_RED);  // the critical icon, not a notice
    fl_alert("%s", message.c_str());
  });
  RefreshTaskList();
  return List1->size() > 0;
}

void frmTasksList::Show() { form->show(); }

void frmTasksList::RefreshTaskList() {
  List1->clear();
  if (tasks_) {
    for (const auto& line : TaskListLines(*tasks_, table_)) List1->add(line.c_str());
  }
  if (List1->size() > 0) List1->select(1);
}

void frmTasksList::xRefresh_Click() { RefreshTaskList(); }

void frmTasksList::xChiudiTutti_Click() {
  // The wait blocks the window; the busy cursor says so.
  form->cursor(FL_CURSOR_WAIT);
  Fl::flush();
  if (List1->size() > 0 && tasks_) CloseTasks(*tasks_, table_, clock_);
  RefreshTaskList();
  form->cursor(FL_CURSOR_DEFAULT);
}

void frmTasksList::xEsci_Click() {
  form->hide();
  tasks_.reset();
}

}  // namespace closer
