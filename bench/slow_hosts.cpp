// Many slow hosts for the download benchmark: one HTTP/1.1 server per port on 127.0.0.1, each
// serving the files of one folder from memory after a fixed pause, as a distant host answers.
// Usage: slow_hosts <folder> <hosts> <pause ms> <ports file>
// The ports (bound to port 0, so picked by the system) are written to the ports file, separated
// by blanks, once every server listens. Runs until SIGINT or SIGTERM.
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::map<std::string, std::string> ReadFolder(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    files["/" + entry.path().filename().string()] = body.str();
  }
  return files;
}

int Run(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <folder> <hosts> <pause ms> <ports file>\n", argv[0]);
    return 2;
  }
  const std::map<std::string, std::string> files = ReadFolder(argv[1]);
  const int hosts = std::atoi(argv[2]);
  const std::chrono::milliseconds pause(std::atoi(argv[3]));
  const std::string ports_file = argv[4];

  // SIGINT and SIGTERM are taken by sigwait below, in every thread.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  std::vector<std::unique_ptr<httplib::Server>> servers;
  std::vector<std::thread> threads;
  std::string ports;
  for (int i = 0; i < hosts; ++i) {
    auto server = std::make_unique<httplib::Server>();
    // A browser or a batch opens a handful of connections per host; each holds one thread.
    server->new_task_queue = [] { return new httplib::ThreadPool(12); };
    server->set_keep_alive_max_count(100000);
    // Else Nagle holds back the end of an answer on a kept connection until the next ACK.
    server->set_tcp_nodelay(true);
    server->Get(".*",
                [&files, pause](const httplib::Request& request, httplib::Response& response) {
                  std::this_thread::sleep_for(pause);
                  const auto found = files.find(request.path);
                  if (found == files.end()) {
                    response.status = 404;
                    return;
                  }
                  response.set_content(found->second, "image/jpeg");
                });
    const int port = server->bind_to_any_port("127.0.0.1");
    if (port <= 0) {
      std::fprintf(stderr, "cannot bind a port on 127.0.0.1\n");
      return 1;
    }
    ports += (i > 0 ? " " : "") + std::to_string(port);
    servers.push_back(std::move(server));
  }
  for (auto& server : servers) {
    threads.emplace_back([raw = server.get()] { raw->listen_after_bind(); });
  }
  for (auto& server : servers) {
    while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  {
    std::ofstream out(ports_file + ".tmp");
    out << ports << "\n";
  }
  std::filesystem::rename(ports_file + ".tmp", ports_file);

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  for (auto& server : servers) server->stop();
  for (auto& thread : threads) thread.join();
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
