#include "ChildProcesses.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace closer::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ExeOf(pid_t pid) {
  std::string target(4096, '\0');
  auto length = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target.data(), target.size());
  target.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return target;
}

[[noreturn]] void ExecChild(const std::string& program, const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env) {
  // Never outlive the test, even when it dies.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  for (auto& [name, value] : env) {
    if (value.empty())
      unsetenv(name.c_str());
    else
      setenv(name.c_str(), value.c_str(), 1);
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

}  // namespace

ScratchDir::ScratchDir(const std::string& label) {
  auto root = fs::path(TELVARO_BINARY_DIR) / "closer" / "test-scratch";
  fs::create_directories(root);
  std::string pattern = (root / (label + "_XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string ScratchDir::CopyProgram(const std::string& from, const std::string& name) const {
  auto to = path_ / name;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms::owner_all, fs::perm_options::add);
  return to.string();
}

std::string ScratchDir::Write(const std::string& name, const std::string& text) const {
  auto file = path_ / name;
  std::ofstream(file, std::ios::binary) << text;
  return file.string();
}

std::string UniqueName(const std::string& stem) {
  return "qnpa_" + std::to_string(getpid()) + "_" + stem;
}

Children::~Children() {
  for (auto& child : children_) {
    kill(child.pid, SIGKILL);
    waitpid(child.pid, nullptr, 0);  // SIGKILL cannot be refused: this returns
    close(child.stdinWrite);
  }
}

pid_t Children::Start(const std::string& program, const std::vector<std::string>& args,
                      const std::string& readyLine) {
  int input[2], output[2];
  if (pipe2(input, O_CLOEXEC) != 0) return -1;
  if (pipe2(output, O_CLOEXEC) != 0) {
    close(input[0]);
    close(input[1]);
    return -1;
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(input[0], STDIN_FILENO);
    if (!readyLine.empty()) dup2(output[1], STDOUT_FILENO);
    ExecChild(program, args, {});
  }
  close(input[0]);
  close(output[1]);
  if (pid < 0) {
    close(input[1]);
    close(output[0]);
    return -1;
  }
  children_.push_back({pid, input[1]});

  bool ready = false;
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!ready && std::chrono::steady_clock::now() < deadline) {
    ready = ExeOf(pid) == fs::canonical(program).string();
    if (!ready) std::this_thread::sleep_for(5ms);
  }
  if (ready && !readyLine.empty()) {
    std::string seen;
    ready = false;
    while (!ready && std::chrono::steady_clock::now() < deadline) {
      pollfd waitFor{output[0], POLLIN, 0};
      if (poll(&waitFor, 1, 100) <= 0) continue;
      char buffer[256];
      auto got = read(output[0], buffer, sizeof buffer);
      if (got <= 0) break;
      seen.append(buffer, static_cast<size_t>(got));
      ready = seen.find(readyLine + "\n") != std::string::npos;
    }
  }
  close(output[0]);
  return ready ? pid : -1;
}

pid_t Children::StartProgram(const std::string& program, const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env,
                             const std::string& outputDir) {
  int input[2];
  if (pipe2(input, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(input[0], STDIN_FILENO);
    int out = open((outputDir + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open((outputDir + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    ExecChild(program, args, env);
  }
  close(input[0]);
  if (pid < 0) {
    close(input[1]);
    return -1;
  }
  children_.push_back({pid, input[1]});
  return pid;
}

void Children::Forget(pid_t pid) {
  auto it = std::find_if(children_.begin(), children_.end(), [&](const Child& c) { return c.pid == pid; });
  if (it == children_.end()) return;
  close(it->stdinWrite);
  children_.erase(it);
}

bool Children::Running(pid_t pid) {
  int status = 0;
  auto result = waitpid(pid, &status, WNOHANG);
  if (result == 0) return true;
  Forget(pid);
  return false;
}

bool Children::WaitEnded(pid_t pid, std::chrono::milliseconds limit, int* exitCode) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    auto result = waitpid(pid, &status, WNOHANG);
    if (result != 0) {
      if (exitCode) *exitCode = result > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      Forget(pid);
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

void Children::Kill(pid_t pid) {
  if (std::none_of(children_.begin(), children_.end(), [&](const Child& c) { return c.pid == pid; }))
    return;  // only our own, and only while not yet reaped
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  Forget(pid);
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, std::chrono::milliseconds limit) {
  ScratchDir output("run");
  Children children;
  RunResult result;
  pid_t pid = children.StartProgram(program, args, env, output.path().string());
  if (pid < 0) return result;
  int exitCode = -1;
  if (children.WaitEnded(pid, limit, &exitCode)) {
    result.exitCode = exitCode;
  } else {
    result.timedOut = true;
    children.Kill(pid);
  }
  result.out = ReadFile(output.path() / "stdout.txt");
  result.err = ReadFile(output.path() / "stderr.txt");
  return result;
}

bool OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    auto end = folders.find(':', start);
    auto folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

}  // namespace closer::testing
