// mireq-bridge: the reader for web pages on this machine. See README.md, "Local web bridge".
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "approve_channel.h"
#include "pairing.h"
#include "server.h"
#include "state_folder.h"

namespace {

using namespace mireq::bridge;

constexpr int kDefaultPort = 47130;

// Asks on the terminal for each waiting pairing request, oldest first.
void RunPrompt(Pairing& pairing) {
  std::string line;
  while (std::getline(std::cin, line)) {
    const std::vector<std::string> waiting = pairing.Waiting();
    if (waiting.empty()) continue;
    const bool yes = line == "y" || line == "Y" || line == "yes";
    if (yes) {
      pairing.Approve(waiting.front());
      std::cerr << "mireq-bridge: " << waiting.front() << " approved\n";
    } else {
      pairing.Deny(waiting.front());
      std::cerr << "mireq-bridge: " << waiting.front() << " refused\n";
    }
    const std::vector<std::string> next = pairing.Waiting();
    if (!next.empty()) std::cerr << "Allow " << next.front() << " to use the reader? [y/N] ";
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Local web bridge of the card reader: web pages on allowed origins call the reader's\n"
      "control over HTTP and WebSocket on 127.0.0.1 and [::1]."};
  int port = kDefaultPort;
  std::vector<std::string> allow;
  std::string origins_file;
  std::string approve;
  std::string deny;
  std::string state_folder = DefaultStateFolder().string();
  std::size_t queue = 8;
  std::size_t max_request = 64 * 1024;
  bool no_prompt = false;
  app.add_option("-p,--port", port, "port on 127.0.0.1 and [::1]")
      ->check(CLI::Range(1, 65535))
      ->capture_default_str();
  app.add_option("-a,--allow-origin", allow,
                 "origin that may call the bridge, as https://host[:port] (repeatable)")
      ->type_name("ORIGIN");
  app.add_option("--origins-file", origins_file, "file of allowed origins, one a line")
      ->check(CLI::ExistingFile);
  app.add_option("--approve", approve,
                 "approve the waiting pairing request of ORIGIN at the running bridge, then exit")
      ->type_name("ORIGIN");
  app.add_option("--deny", deny, "refuse the waiting pairing request of ORIGIN, then exit")
      ->type_name("ORIGIN");
  app.add_option("--state-folder", state_folder,
                 "the bridge's private folder (approval socket, images, work files)")
      ->capture_default_str();
  app.add_option("--queue", queue, "calls that may wait for the reader before callers get busy")
      ->check(CLI::Range(1, 1000))
      ->capture_default_str();
  app.add_option("--max-request", max_request, "largest request body or message in bytes")
      ->check(CLI::Range(256, 16 * 1024 * 1024))
      ->capture_default_str();
  app.add_flag("--no-prompt", no_prompt,
               "do not ask on the terminal; approve with mireq-bridge --approve ORIGIN");
  CLI11_PARSE(app, argc, argv);

  if (!approve.empty() || !deny.empty()) {
    const bool yes = !approve.empty();
    const std::string answer =
        SendApproval(ApproveSocketPath(state_folder, port), yes ? approve : deny, yes);
    if (answer.rfind("ok", 0) == 0) {
      std::cout << (yes ? "approved " : "refused ") << (yes ? approve : deny) << "\n";
      return 0;
    }
    std::cerr << "mireq-bridge: "
              << (answer == "none" ? "no pairing request of that origin is waiting" : answer)
              << "\n";
    return 1;
  }

  ServerOptions options;
  options.port = static_cast<std::uint16_t>(port);
  options.max_request_bytes = max_request;
  for (const std::string& origin : allow) {
    if (!options.origins.Add(origin)) {
      std::cerr << "mireq-bridge: not an origin: " << origin << "\n";
      return 2;
    }
  }
  if (!origins_file.empty()) {
    std::ifstream in(origins_file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (const std::string bad = options.origins.AddFromText(text); !bad.empty()) {
      std::cerr << "mireq-bridge: " << origins_file << ": not an origin: " << bad << "\n";
      return 2;
    }
  }
  if (options.origins.empty()) {
    std::cerr << "mireq-bridge: no origin is allowed yet; every web request will be refused "
                 "(add --allow-origin)\n";
  }

  const std::filesystem::path state(state_folder);
  if (const std::string problem = PrepareStateFolder(state); !problem.empty()) {
    std::cerr << "mireq-bridge: " << problem << "\n";
    return 1;
  }
  options.image_folder = state / "images";
  const std::filesystem::path work = state / "work";
  for (const auto& folder : {options.image_folder, work}) {
    if (const std::string problem = PrepareStateFolder(folder); !problem.empty()) {
      std::cerr << "mireq-bridge: " << problem << "\n";
      return 1;
    }
  }
  // ID card reads leave their work files in the current folder: keep them in ours.
  std::filesystem::current_path(work);

  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  Pairing pairing;
  const bool prompt = !no_prompt && isatty(STDIN_FILENO);
  std::mutex print;
  pairing.OnRequest([&](const std::string& origin) {
    std::lock_guard lock(print);
    std::cerr << "\nmireq-bridge: " << origin << " asks to use the card reader.\n";
    if (prompt) {
      std::cerr << "Allow " << origin << " to use the reader? [y/N] ";
    } else {
      std::cerr << "  approve: mireq-bridge --approve " << origin;
      if (port != kDefaultPort) std::cerr << " --port " << port;
      std::cerr << "\n";
    }
  });
  try {
    auto worker =
        std::make_unique<Worker>(std::make_unique<mireq::control::CMireq_GetCardInfoCtrl>(), queue);
    Server server(std::move(options), std::move(worker), pairing);
    server.Start();
    ApproveChannel channel(ApproveSocketPath(state, port), pairing);
    std::cerr << "mireq-bridge: listening on http://127.0.0.1:" << server.port()
              << (server.listening_on_ipv6() ? " and http://[::1]:" + std::to_string(port) : "")
              << "\n";
    if (prompt) std::thread(RunPrompt, std::ref(pairing)).detach();
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    std::cerr << "mireq-bridge: stopping\n";
    server.Stop();
  } catch (const std::exception& e) {
    std::cerr << "mireq-bridge: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
