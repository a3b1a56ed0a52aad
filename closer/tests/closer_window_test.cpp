// The window under a private Xvfb server: its controls and keys in process
// against a fake table, then the real program driven with xdotool.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "ChildProcesses.h"
#include "FakeProcessTable.h"
#include "closer/frmTasksList.h"
#include "closer/modTasksList.h"

namespace closer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Children;
using testing::FakeClock;
using testing::FakeProcessTable;
using testing::RunProgram;
using testing::ScratchDir;
using testing::UniqueName;

constexpr int kScreenWidth = 800;
constexpr int kScreenHeight = 600;

// An Xvfb server on a display number it picks itself.
class XvfbServer {
 public:
  bool Start() {
    int numberPipe[2];
    if (pipe2(numberPipe, O_CLOEXEC) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive the test
      dup2(numberPipe[1], 3);  // dup2 leaves the copy open across exec
      int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, STDOUT_FILENO);
      dup2(quiet, STDERR_FILENO);
      const std::string screen = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
      // -noreset: a server that resets when its last client leaves refuses
      // connections while it resets, which a busy machine makes long.
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-br", "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(numberPipe[1]);
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (pid_ > 0 && number.find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      pollfd wait{numberPipe[0], POLLIN, 0};
      if (poll(&wait, 1, 100) <= 0) continue;
      char buffer[32];
      auto got = read(numberPipe[0], buffer, sizeof buffer);
      if (got <= 0) break;
      number.append(buffer, static_cast<size_t>(got));
    }
    close(numberPipe[0]);
    if (number.find('\n') == std::string::npos) return false;
    display_ = ":" + number.substr(0, number.find('\n'));
    return true;
  }

  ~XvfbServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) != 0) return;
      std::this_thread::sleep_for(10ms);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path OutputDir() {
  auto dir = fs::path(TELVARO_BINARY_DIR) / "closer" / "test-output";
  fs::create_directories(dir);
  return dir;
}

// One server for the whole test program: FLTK keeps its display connection
// for the life of the process. Stopped when the program ends.
XvfbServer* SharedServer() {
  static std::unique_ptr<XvfbServer> server;
  static bool tried = false;
  if (!tried) {
    tried = true;
    server = std::make_unique<XvfbServer>();
    if (!server->Start()) server.reset();
  }
  return server.get();
}

class closer_Window : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::OnPath("Xvfb") || !testing::OnPath("xdotool"))
      GTEST_SKIP() << "Xvfb or xdotool is not installed; the window is not tested";
    ASSERT_NE(SharedServer(), nullptr) << "Xvfb did not start";
  }

  const std::string& display() const { return SharedServer()->display(); }
};

// ---- the form in this process, on a fake process table ------------------------

class closer_Form : public closer_Window {
 protected:
  void SetUp() override {
    closer_Window::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    setenv("DISPLAY", display().c_str(), 1);
    listFile = dir.Write("QNProcessiAttivi.ini", "Gestione pratiche|main.exe\n|agenda.exe\nFirma|firma.exe\n");
  }

  // A key stroke as FLTK delivers it: to the focused control first.
  void Press(int key, int state) {
    Fl::e_keysym = key;
    Fl::e_state = state;
    Fl::e_text = const_cast<char*>("");
    Fl::e_length = 0;
    Fl::handle(FL_KEYBOARD, form->form);
  }

  ScratchDir dir{"form"};
  std::string listFile;
  FakeClock clock;
  FakeProcessTable table{clock};
  std::unique_ptr<frmTasksList> form;
};

TEST_F(closer_Form, ShowsItsControlsInPlaceAndSelectsTheFirstLine) {
  table.Start(10, "agenda");
  table.Start(11, "main.exe");
  form = std::make_unique<frmTasksList>(table, clock, listFile);
  ASSERT_TRUE(form->Load());
  form->Show();
  Fl::check();

  EXPECT_STREQ(form->form->label(), "Processi attivi");
  EXPECT_EQ(form->form->w(), 482);
  EXPECT_EQ(form->form->h(), 287);
  EXPECT_EQ(form->form->x(), (kScreenWidth - 482) / 2);
  EXPECT_EQ(form->form->y(), (kScreenHeight - 287) / 2);
  struct Control {
    Fl_Widget* widget;
    const char* caption;
    int x, y, w, h;
  };
  const std::vector<Control> controls = {
      {form->xRefresh, "&Refresh elenco", 9, 10, 91, 23},
      {form->xChiudiTutti, "&Chiudi i processi in elenco", 103, 10, 141, 23},
      {form->xEsci, "&Chiudi", 391, 10, 79, 23},
      {form->List1, nullptr, 9, 56, 461, 224},
  };
  for (const auto& c : controls) {
    if (c.caption) {
      EXPECT_STREQ(c.widget->label(), c.caption);
    }
    EXPECT_EQ((std::vector<int>{c.widget->x(), c.widget->y(), c.widget->w(), c.widget->h()}),
              (std::vector<int>{c.x, c.y, c.w, c.h}))
        << (c.caption ? c.caption : "List1");
  }
  EXPECT_STREQ(form->Label1->label(), "Elenco:");
  EXPECT_EQ(form->Label1->x(), 10);
  EXPECT_EQ(form->Label1->y(), 40);
  EXPECT_GT(form->Label1->w(), 0);

  ASSERT_EQ(form->List1->size(), 2);
  EXPECT_STREQ(form->List1->text(1), "Gestione pratiche (main.exe)");
  EXPECT_STREQ(form->List1->text(2), " (agenda.exe)");
  EXPECT_EQ(form->List1->value(), 1);
}

TEST_F(closer_Form, WithNothingRunningItIsNotShown) {
  table.Start(10, "other.exe");
  form = std::make_unique<frmTasksList>(table, clock, listFile);
  EXPECT_FALSE(form->Load());
  EXPECT_EQ(form->List1->size(), 0);
  EXPECT_FALSE(form->form->shown());
}

TEST_F(closer_Form, ButtonsAndKeys) {
  table.Start(10, "main.exe");
  form = std::make_unique<frmTasksList>(table, clock, listFile);
  ASSERT_TRUE(form->Load());
  form->Show();
  Fl::check();

  // Enter refreshes, even from the list: a program started meanwhile
  // appears, and the first line is selected.
  table.Start(11, "firma.exe");
  form->List1->take_focus();
  Press(FL_Enter, 0);
  ASSERT_EQ(form->List1->size(), 2);
  EXPECT_STREQ(form->List1->text(2), "Firma (firma.exe)");
  form->List1->select(2);
  Press(FL_KP_Enter, 0);
  EXPECT_EQ(form->List1->value(), 1);

  // Alt+C, shared by two captions, moves the focus and presses nothing; a
  // letter without Alt does nothing either.
  form->xRefresh->take_focus();
  Press('c', FL_ALT);
  EXPECT_EQ(Fl::focus(), form->xChiudiTutti);
  Press('c', FL_ALT);
  EXPECT_EQ(Fl::focus(), form->xEsci);
  Press('c', 0);
  Press('r', 0);
  EXPECT_TRUE(table.sent.empty());
  EXPECT_TRUE(form->form->shown());

  // The close button closes every listed program and the list empties.
  form->xChiudiTutti->do_callback();
  EXPECT_EQ(table.SentTo(StopSignal::Terminate), (std::vector<pid_t>{10, 11}));
  EXPECT_EQ(form->List1->size(), 0);

  // With the list empty it signals nothing and does not wait.
  table.sent.clear();
  clock.slept = 0ms;
  table.Start(12, "main.exe");  // started after the last refresh
  form->xChiudiTutti->do_callback();
  EXPECT_TRUE(table.sent.empty());
  EXPECT_EQ(clock.slept, 0ms);
  EXPECT_EQ(form->List1->size(), 1);  // the refresh still happens

  // Esc leaves.
  Press(FL_Escape, 0);
  EXPECT_FALSE(form->form->shown());
}

// ---- the real program, driven as a user would -----------------------------------

struct Screenshot {
  int width = 0, height = 0;
  std::vector<unsigned> pixels;  // 0xRRGGBB

  // Distinct colours within a rectangle.
  size_t ColoursIn(int x, int y, int w, int h) const {
    std::set<unsigned> colours;
    for (int row = y; row < y + h && row < height; ++row)
      for (int col = x; col < x + w && col < width; ++col) colours.insert(pixels[row * width + col]);
    return colours.size();
  }
};

// Takes the screen into the output folder as PNG (for people) and reads it
// back from a PPM copy (for the test).
bool TakeScreenshot(const std::string& display, const std::string& name, Screenshot& shot) {
  const auto png = (OutputDir() / (name + ".png")).string();
  const auto ppm = (OutputDir() / (name + "." + std::to_string(getpid()) + ".ppm")).string();
  std::map<std::string, std::string> env = {{"DISPLAY", display}};
  if (RunProgram("/usr/bin/import", {"-window", "root", png}, env, 60s).exitCode != 0) return false;
  if (RunProgram("/usr/bin/import", {"-window", "root", "ppm:" + ppm}, env, 60s).exitCode != 0) return false;
  std::ifstream in(ppm, std::ios::binary);
  std::string magic;
  int maxValue = 0;
  in >> magic >> shot.width >> shot.height >> maxValue;
  in.get();
  if (magic != "P6" || shot.width <= 0 || shot.height <= 0 || maxValue <= 0) return false;
  const int bytes = maxValue > 255 ? 2 : 1;
  std::vector<unsigned char> data(static_cast<size_t>(shot.width) * shot.height * 3 * bytes);
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!in) return false;
  shot.pixels.resize(static_cast<size_t>(shot.width) * shot.height);
  for (size_t i = 0; i < shot.pixels.size(); ++i) {
    unsigned rgb = 0;
    for (int channel = 0; channel < 3; ++channel) rgb = (rgb << 8) | data[(i * 3 + channel) * bytes];
    shot.pixels[i] = rgb;
  }
  fs::remove(ppm);
  return true;
}

// The program is driven from outside and watched through X events: a window
// is found when the server reports it mapped, the list is looked at when
// the program has drawn. Nothing is assumed to have happened after some time;
// the long limits only keep a broken program from hanging the test.
constexpr auto kPatience = 120s;

class closer_ProgramWindow : public closer_Window {
 protected:
  void SetUp() override {
    closer_Window::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    x_ = XOpenDisplay(display().c_str());
    ASSERT_NE(x_, nullptr) << "cannot connect to " << display();
    // Every window mapped on the screen is reported to us.
    XSelectInput(x_, DefaultRootWindow(x_), SubstructureNotifyMask);
    XSync(x_, False);
  }
  void TearDown() override {
    if (x_) XCloseDisplay(x_);
  }

  std::map<std::string, std::string> Env() const { return {{"DISPLAY", display()}}; }

  std::string Xdotool(const std::vector<std::string>& args) {
    auto result = RunProgram("/usr/bin/xdotool", args, Env(), 60s);
    return result.out;
  }

  // Waits for the server to report a window with exactly that title mapped;
  // 0 when none came (or the program ended first).
  Window WaitForWindow(const std::string& title, pid_t program) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      while (XPending(x_) > 0) {
        XEvent event;
        XNextEvent(x_, &event);
        if (event.type != MapNotify) continue;
        char* name = nullptr;
        bool match = XFetchName(x_, event.xmap.window, &name) && name && title == name;
        if (name) XFree(name);
        if (match) return event.xmap.window;
      }
      if (!children.Running(program)) return 0;
      pollfd wait{ConnectionNumber(x_), POLLIN, 0};
      poll(&wait, 1, 200);
    }
    return 0;
  }

  // Distinct colours within a rectangle of the screen, read from the server.
  size_t ColoursIn(int x, int y, int w, int h) {
    XImage* image = XGetImage(x_, DefaultRootWindow(x_), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                              AllPlanes, ZPixmap);
    if (!image) return 0;
    std::set<unsigned long> colours;
    for (int row = 0; row < h; ++row)
      for (int col = 0; col < w; ++col) colours.insert(XGetPixel(image, col, row));
    XDestroyImage(image);
    return colours.size();
  }

  // Waits until the rectangle shows more than one colour (a line of text) or
  // one only, as `wanted` says; false when it never did.
  bool WaitForList(int x, int y, int w, int h, bool wanted, pid_t program) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      if ((ColoursIn(x, y, w, h) > 1) == wanted) return true;
      if (!children.Running(program)) return false;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  std::string Id(Window window) const { return std::to_string(window); }

  Display* x_ = nullptr;

  std::map<std::string, int> Geometry(const std::string& window) {
    std::map<std::string, int> values;
    std::istringstream lines(Xdotool({"getwindowgeometry", "--shell", window}));
    std::string line;
    while (std::getline(lines, line)) {
      auto equals = line.find('=');
      if (equals != std::string::npos) values[line.substr(0, equals)] = std::stoi(line.substr(equals + 1));
    }
    return values;
  }

  ScratchDir dir{"window"};
  Children children;
};

TEST_F(closer_ProgramWindow, CloseButtonClosesTheListedChildrenAndTheListEmpties) {
  const auto copy = dir.CopyProgram("/bin/sleep", UniqueName("main.exe"));
  pid_t first = children.Start(copy, {"30"});
  pid_t second = children.Start(copy, {"30"});
  pid_t unrelated = children.Start(dir.CopyProgram("/bin/sleep", UniqueName("other.exe")), {"30"});
  for (pid_t pid : {first, second, unrelated}) ASSERT_GT(pid, 0);
  const auto list = dir.Write("list.ini", "Gestione pratiche|" + UniqueName("main.exe") + "\n");

  pid_t program = children.StartProgram(CLOSER_PROGRAM, {"--list-file", list}, Env(), dir.path().string());
  ASSERT_GT(program, 0);
  const Window window = WaitForWindow("Processi attivi", program);
  ASSERT_NE(window, 0u) << "the window did not appear; program "
                        << (children.Running(program) ? "runs" : "ended") << ", its errors: "
                        << ReadText(dir.path() / "stderr.txt");
  auto geometry = Geometry(Id(window));
  EXPECT_EQ(geometry["WIDTH"], 482);
  EXPECT_EQ(geometry["HEIGHT"], 287);
  const int left = geometry["X"], top = geometry["Y"];

  // Inside the list box's frame.
  const int listX = left + 12, listY = top + 59, listW = 455, listH = 218;
  EXPECT_TRUE(WaitForList(listX, listY, listW, listH, true, program)) << "the list shows no line";
  Screenshot shot;
  TakeScreenshot(display(), "closer_window_before", shot);  // for people

  // Click "Chiudi i processi in elenco" in the middle.
  Xdotool({"mousemove", std::to_string(left + 103 + 70), std::to_string(top + 10 + 11), "click", "1"});
  EXPECT_TRUE(children.WaitEnded(first, kPatience));
  EXPECT_TRUE(children.WaitEnded(second, kPatience));
  EXPECT_TRUE(children.Running(unrelated));

  EXPECT_TRUE(WaitForList(listX, listY, listW, listH, false, program)) << "the list still shows a line";
  TakeScreenshot(display(), "closer_window_after", shot);

  // Esc leaves the program.
  Xdotool({"key", "Escape"});
  int exitCode = -1;
  EXPECT_TRUE(children.WaitEnded(program, kPatience, &exitCode)) << "Esc did not end the program";
  EXPECT_EQ(exitCode, 0);
}

TEST_F(closer_ProgramWindow, MissingListFileShowsTheErrorThenEndsWithoutTheWindow) {
  const auto absent = (dir.path() / "absent.ini").string();
  pid_t program = children.StartProgram(CLOSER_PROGRAM, {"--list-file", absent}, Env(), dir.path().string());
  ASSERT_GT(program, 0);
  const Window message = WaitForWindow("QNProcessiAttivi", program);
  ASSERT_NE(message, 0u) << "no message box";
  Screenshot shot;
  EXPECT_TRUE(TakeScreenshot(display(), "closer_window_missing_list", shot));
  Xdotool({"windowfocus", Id(message)});
  Xdotool({"key", "Return"});
  int exitCode = -1;
  EXPECT_TRUE(children.WaitEnded(program, kPatience, &exitCode)) << "the message did not close";
  EXPECT_EQ(exitCode, 0);
}

}  // namespace
}  // namespace closer
