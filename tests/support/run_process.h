// Runs a program as a process of its own for tests: given standard input, its standard output
// and error captured, its exit status returned. Optionally as the unprivileged user "nobody"
// when the test runs as root, so permissions count.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvane::test {

struct TProcessResult {
  int status = -1;  // the exit status; -1 when killed or timed out
  std::string out;
  std::string err;
};

struct TProcessOptions {
  std::string input;  // written to its standard input, then closed
  // Asked for more once what was given has been written; what it returns is written next, and
  // the empty text closes standard input: a list that never ends is one that always gives more.
  std::function<std::string()> more_input;
  std::chrono::milliseconds limit{std::chrono::seconds(60)};  // killed after this long
  bool as_nobody = false;                                     // drop root to uid/gid 65534 first
  bool err_on_terminal = false;  // standard error is a terminal (a pseudo-terminal), not a pipe
  std::vector<std::string> environment;  // NAME=value entries over the parent's
  // Its standard output goes to this file (opened for writing) instead of being captured.
  std::string out_file;
  // Asked while it runs; the first time it answers true, the program gets SIGINT (Ctrl-C).
  std::function<bool()> interrupt_when;
};

// The sanitizers' suppression files named in their options are read by the program itself, so
// for a program run as "nobody" each is copied where anyone may read it and the option is
// pointed there. The copies are removed when the object goes.
class TReadableSuppressions {
 public:
  void Rewrite(std::vector<std::string>& environment) {
    for (std::string& entry : environment) {
      const size_t equals = entry.find('=');
      const std::string name = entry.substr(0, equals);
      if (equals == std::string::npos || name.size() < 9 ||
          name.compare(name.size() - 8, 8, "_OPTIONS") != 0) {
        continue;
      }
      std::string rewritten = name + "=";
      std::string options = entry.substr(equals + 1);
      size_t start = 0;
      bool first = true;
      while (start <= options.size()) {
        size_t end = options.find(':', start);
        if (end == std::string::npos) end = options.size();
        std::string option = options.substr(start, end - start);
        if (option.rfind("suppressions=", 0) == 0)
          option = "suppressions=" + Copy(option.substr(13));
        rewritten += (first ? "" : ":") + option;
        first = false;
        start = end + 1;
      }
      entry = rewritten;
    }
  }
  ~TReadableSuppressions() {
    for (const std::string& copy : copies_) ::unlink(copy.c_str());
  }

 private:
  // A copy of the file at path that anyone may read, or path itself when it cannot be made.
  std::string Copy(const std::string& path) {
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return path;
    char name[] = "/tmp/quorvane-suppressions-XXXXXX";
    const int out = ::mkstemp(name);
    bool copied = out >= 0 && ::fchmod(out, 0644) == 0;
    char buffer[4096];
    ssize_t count = 0;
    while (copied && (count = ::read(in, buffer, sizeof buffer)) > 0) {
      copied = ::write(out, buffer, static_cast<size_t>(count)) == count;
    }
    ::close(in);
    if (out >= 0) ::close(out);
    if (out >= 0) copies_.push_back(name);
    return copied && count == 0 ? std::string(name) : path;
  }
  std::vector<std::string> copies_;
};

// True when this machine gives out a pseudo-terminal, which err_on_terminal needs (a container
// may have none): tests that need one skip without it.
inline bool HasPseudoTerminal() {
  int terminal[2];
  if (::openpty(&terminal[0], &terminal[1], nullptr, nullptr, nullptr) != 0) return false;
  ::close(terminal[0]);
  ::close(terminal[1]);
  return true;
}

inline TProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                                 const TProcessOptions& options = {}) {
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  if (options.err_on_terminal) {
    if (::openpty(&err[0], &err[1], nullptr, nullptr, nullptr) != 0) {
      throw std::runtime_error("openpty failed");
    }
    ::fcntl(err[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(err[1], F_SETFD, FD_CLOEXEC);
  } else if (::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> argv_text = {program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Built before the fork: the child of a threaded process may only call what is safe there.
  std::vector<std::string> environment_text;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    bool replaced = false;
    for (const auto& added : options.environment) {
      replaced =
          replaced || text.substr(0, text.find('=') + 1) == added.substr(0, added.find('=') + 1);
    }
    if (!replaced) environment_text.push_back(text);
  }
  environment_text.insert(environment_text.end(), options.environment.begin(),
                          options.environment.end());
  const int out_file =
      options.out_file.empty() ? -1 : ::open(options.out_file.c_str(), O_WRONLY | O_CLOEXEC);
  if (!options.out_file.empty() && out_file < 0) throw std::runtime_error("cannot open out_file");
  // "nobody" may not be able to reach the program by its path (a clone in root's home, say): the
  // program is opened while still root and started from that descriptor, so only the file's own
  // permission counts. Its sanitizers' suppression files get readable copies the same way.
  const bool drop_root = options.as_nobody && ::geteuid() == 0;
  TReadableSuppressions suppressions;
  if (drop_root) suppressions.Rewrite(environment_text);
  std::vector<char*> envp;
  for (auto& entry : environment_text) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // A child that ends without reading its input must not take the test down with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);

  const int program_fd = drop_root ? ::open(program.c_str(), O_PATH | O_CLOEXEC) : -1;
  if (drop_root && program_fd < 0) throw std::runtime_error("cannot open " + program);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out_file >= 0 ? out_file : out[1], 1);
    ::dup2(err[1], 2);
    if (drop_root) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(126);
      ::execveat(program_fd, "", argv.data(), envp.data(), AT_EMPTY_PATH);
    } else {
      ::execve(program.c_str(), argv.data(), envp.data());
    }
    _exit(127);
  }
  if (program_fd >= 0) ::close(program_fd);
  ::close(in[0]);
  ::close(out[1]);
  if (out_file >= 0) ::close(out_file);
  // A terminal's output may be lost once its last writer closes: the test keeps one open until
  // the program has ended, then reads what is left.
  const int terminal_keeper = options.err_on_terminal ? err[1] : -1;
  if (!options.err_on_terminal) ::close(err[1]);

  TProcessResult result;
  int wait_status = 0;
  bool reaped = false;
  size_t written = 0;
  int input_fd = in[1];
  std::string input = options.input;
  if (input.empty() && options.more_input) input = options.more_input();
  if (input.empty()) {
    ::close(input_fd);
    input_fd = -1;
  } else {
    ::fcntl(input_fd, F_SETFL, O_NONBLOCK);
  }
  const auto deadline = std::chrono::steady_clock::now() + options.limit;
  bool out_open = true, err_open = true, killed = false, interrupted = false;
  while (out_open || err_open) {
    pollfd fds[3] = {{out_open ? out[0] : -1, POLLIN, 0},
                     {err_open ? err[0] : -1, POLLIN, 0},
                     {input_fd, POLLOUT, 0}};
    ::poll(fds, 3, 50);
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t count = ::read(fds[i].fd, buffer, sizeof buffer);
        if (count > 0) {
          (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(count));
        } else {
          (i == 0 ? out_open : err_open) = false;
        }
      }
    }
    if (input_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t count = ::write(input_fd, input.data() + written, input.size() - written);
      if (count > 0) written += static_cast<size_t>(count);
      if (count >= 0 && written == input.size()) {
        input = options.more_input ? options.more_input() : std::string();
        written = 0;
      }
      if (count < 0 || input.empty()) {
        ::close(input_fd);
        input_fd = -1;
      }
    }
    if (!interrupted && options.interrupt_when && options.interrupt_when()) {
      ::kill(pid, SIGINT);
      interrupted = true;
    }
    if (!killed && std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      killed = true;
    }
    if (terminal_keeper >= 0 && !out_open && !reaped &&
        ::waitpid(pid, &wait_status, WNOHANG) == pid) {
      reaped = true;
      ::fcntl(err[0], F_SETFL, O_NONBLOCK);
      ssize_t count = 0;
      char rest[65536];
      while ((count = ::read(err[0], rest, sizeof rest)) > 0) {
        result.err.append(rest, static_cast<size_t>(count));
      }
      err_open = false;
    }
  }
  if (input_fd >= 0) ::close(input_fd);
  if (terminal_keeper >= 0) ::close(terminal_keeper);
  ::close(out[0]);
  ::close(err[0]);
  if (!reaped) ::waitpid(pid, &wait_status, 0);
  if (!killed && WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  return result;
}

}  // namespace quorvane::test
