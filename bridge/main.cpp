// mireq-bridge: the reader for web pages on this machine. See README.md, "Local web bridge".
#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "approve_channel.h"
#include "pairing.h"
#include "program_os.h"
#include "prompt.h"
#include "server.h"
#include "state_folder.h"

namespace {

using namespace mireq::bridge;

constexpr int kDefaultPort = 47130;

// Asks on the terminal for each waiting pairing request, oldest first, one at a time.
void RunPrompt(Prompt& prompt) {
  std::string line;
  while (std::getline(std::cin, line)) prompt.Answer(line);
}

// The command that answers one pairing request at this bridge, runnable as printed from any
// folder: this program's full path and every option that differs from the defaults.
std::string ApproveCommand(const WaitingRequest& request, int port,
                           const std::string& state_folder) {
  const std::filesystem::path self = OwnProgramPath();
  std::string command = self.empty() ? std::string("mireq-bridge") : CommandWord(self.string());
  command += " --approve " + CommandWord(request.origin) + " --code " + request.code;
  if (port != kDefaultPort) command += " --port " + std::to_string(port);
  if (std::filesystem::path(state_folder) != DefaultStateFolder()) {
    command += " --state-folder " + CommandWord(state_folder);
  }
  return command;
}

// Sends one command to the running bridge and prints its answer in words. Returns the exit code.
int RunCommand(const std::filesystem::path& channel, const std::string& verb,
               const std::string& origin, const std::string& code = {}) {
  std::string line = origin.empty() ? verb : verb + " " + origin;
  if (!code.empty()) line += " " + code;
  const std::string answer = SendCommand(channel, line);
  if (answer.rfind("error:", 0) == 0) {
    std::cerr << "mireq-bridge: " << answer << " (is the bridge running with this --port and "
              << "--state-folder?)\n";
    return 1;
  }
  if (verb == "list") {
    // Every line but the closing "ok": "paired ORIGIN" or "waiting ORIGIN code CODE".
    std::istringstream lines(answer);
    std::string line;
    while (std::getline(lines, line)) {
      if (line != "ok") std::cout << line << "\n";
    }
    return 0;
  }
  if (answer.rfind("several ", 0) == 0) {
    std::cerr << "mireq-bridge: " << answer.substr(8) << " pairing requests of " << origin
              << " are waiting; name the one its page shows with --code (mireq-bridge --list "
                 "shows the codes)\n";
    return 1;
  }
  if (answer == "none") {
    std::cerr << "mireq-bridge: "
              << (verb == "approve" ? (code.empty() ? "no pairing request of that origin is waiting"
                                                    : "no pairing request of that origin with "
                                                      "that code is waiting")
                  : verb == "deny"  ? "that origin is neither waiting nor paired"
                                    : "that origin is not paired")
              << "\n";
    return 1;
  }
  if (verb == "approve") {
    std::cout << "approved " << origin << ", the request with the code " << answer.substr(3)
              << "\n";
  }
  if (verb == "deny") {
    std::cout << "refused " << origin
              << (answer.find("revoked") != std::string::npos ? "; its token no longer works" : "")
              << "\n";
  }
  if (verb == "revoke") std::cout << "revoked " << origin << "; its token no longer works\n";
  return 0;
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
  std::string code;
  std::string deny;
  std::string revoke;
  bool list = false;
  std::string state_folder = DefaultStateFolder().string();
  std::size_t queue = 8;
  std::size_t max_request = 64 * 1024;
  int data_window = 10;
  int max_wait = 60;
  std::size_t max_connections = 1024;
  bool no_prompt = false;
  bool pages_choose_pcsc_reader = false;
  app.add_option("-p,--port", port, "port on 127.0.0.1 and [::1]")
      ->check(CLI::Range(1, 65535))
      ->capture_default_str();
  app.add_option("-a,--allow-origin", allow,
                 "origin that may call the bridge, as https://host[:port] (repeatable)")
      ->type_name("ORIGIN");
  app.add_option("--origins-file", origins_file, "file of allowed origins, one a line")
      ->check(CLI::ExistingFile);
  app.add_option(
         "--approve", approve,
         "approve the waiting pairing request of ORIGIN at the running bridge (the one named\n"
         "by --code when several wait), then exit")
      ->type_name("ORIGIN");
  app.add_option("--code", code,
                 "with --approve: the code the page shows, which names one of its requests")
      ->type_name("CODE")
      ->check([](const std::string& text) {
        const bool digits = text.size() == 6 && std::all_of(text.begin(), text.end(), [](char c) {
                              return c >= '0' && c <= '9';
                            });
        return digits ? std::string() : std::string("a code has six digits");
      });
  app.add_option("--deny", deny,
                 "refuse the waiting pairing request of ORIGIN and revoke its token, then exit")
      ->type_name("ORIGIN");
  app.add_option("--revoke", revoke,
                 "take the token of ORIGIN away at the running bridge, then exit")
      ->type_name("ORIGIN");
  app.add_flag("--list", list, "list the paired and the waiting origins of the running bridge");
  app.add_option("--state-folder", state_folder,
                 "the bridge's private folder (approval socket, images, work files)")
      ->capture_default_str();
  app.add_option("--queue", queue, "calls that may wait for the reader before callers get busy")
      ->check(CLI::Range(1, 1000))
      ->capture_default_str();
  app.add_option("--max-request", max_request, "largest request body or message in bytes")
      ->check(CLI::Range(256, 16 * 1024 * 1024))
      ->capture_default_str();
  app.add_option("--max-connections", max_connections,
                 "connections at once; when all are taken, a silent or idle one makes room")
      ->check(CLI::Range(16, 65536))
      ->capture_default_str();
  app.add_option("--data-window", data_window,
                 "seconds a call's card data stays for a get of the same origin (0: none)")
      ->check(CLI::Range(0, 300))
      ->capture_default_str();
  app.add_option("--max-wait", max_wait,
                 "seconds a page's call may wait for the reader (longer time-outs are cut)")
      ->check(CLI::Range(1, 3600))
      ->capture_default_str();
  app.add_flag("--no-prompt", no_prompt,
               "do not ask on the terminal; approve with mireq-bridge --approve ORIGIN");
  app.add_flag("--let-pages-choose-pcsc-reader", pages_choose_pcsc_reader,
               "let paired pages call c_Mireq_UsePcscReader; without it the IC card calls reach\n"
               "only the PC/SC reader set by MIREQ_PCSC or mireq.conf");
  app.set_version_flag("--version", "mireq-bridge " MIREQ_TOOL_VERSION);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return 2;  // bad usage, as for the other programs
  }

  const std::filesystem::path channel_path = ApproveChannelPath(state_folder, port);
  if (!code.empty() && approve.empty()) {
    std::cerr << "mireq-bridge: --code goes with --approve\n";
    return 2;
  }
  if (!approve.empty()) return RunCommand(channel_path, "approve", approve, code);
  if (!deny.empty()) return RunCommand(channel_path, "deny", deny);
  if (!revoke.empty()) return RunCommand(channel_path, "revoke", revoke);
  if (list) return RunCommand(channel_path, "list", "");

  ServerOptions options;
  options.port = static_cast<std::uint16_t>(port);
  options.max_request_bytes = max_request;
  options.data_window = std::chrono::seconds(data_window);
  options.max_wait = std::chrono::seconds(max_wait);
  options.pages_choose_pcsc_reader = pages_choose_pcsc_reader;
  options.max_connections = FitConnectionsToFileLimit(max_connections);
  if (options.max_connections < max_connections) {
    std::cerr << "mireq-bridge: the file limit leaves room for " << options.max_connections
              << " connections only\n";
  }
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

  // Absolute, as the approval command printed for the user names it: the bridge moves into its
  // work folder below.
  const std::filesystem::path state = std::filesystem::absolute(state_folder);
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
  // ID card reads leave their work files in the current folder: keep them in ours, and have
  // the server empty it after each call.
  std::filesystem::current_path(work);
  options.work_folder = work;
  const std::filesystem::path image_folder = options.image_folder;

  StopRequests stop_requests;

  Pairing pairing;
  const bool prompt = !no_prompt && StandardInputIsTerminal();
  std::mutex print;
  Prompt asker(pairing, [&print](const std::string& text) {
    std::lock_guard lock(print);
    std::cerr << text << std::flush;
  });
  pairing.OnRequest([&](const WaitingRequest& request) {
    if (prompt) return asker.Requested(request);
    std::lock_guard lock(print);
    std::cerr << "\nmireq-bridge: " << request.origin
              << " asks to use the card reader; its page shows the code " << request.code
              << ".\n  approve: " << ApproveCommand(request, port, state.string()) << "\n";
  });
  try {
    auto worker =
        std::make_unique<Worker>(std::make_unique<mireq::control::CMireq_GetCardInfoCtrl>(), queue);
    Server server(std::move(options), std::move(worker), pairing);
    server.Start();
    ApproveChannel channel(ApproveChannelPath(state, port), pairing);
    std::cerr << "mireq-bridge: listening on http://127.0.0.1:" << server.port()
              << (server.listening_on_ipv6() ? " and http://[::1]:" + std::to_string(port) : "")
              << "\n";
    if (prompt) std::thread(RunPrompt, std::ref(asker)).detach();
    stop_requests.Wait();
    std::cerr << "mireq-bridge: stopping\n";
    // A wait the module cannot cut short (a driver call that does not return) must not keep
    // the bridge running: past this, it ends without it, its card data removed all the same.
    std::thread([image_folder, work, &stop_requests] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      std::error_code error;
      for (const auto& folder : {image_folder, work}) std::filesystem::remove_all(folder, error);
      std::cerr << "mireq-bridge: a call did not end in time; stopped without it\n";
      stop_requests.Done();
      std::_Exit(0);
    }).detach();
    server.Stop();
    // Pictures and work files of a read cut short are the card's data: they go with the bridge.
    std::error_code error;
    std::filesystem::current_path(state, error);
    for (const auto& folder : {image_folder, work}) std::filesystem::remove_all(folder, error);
    stop_requests.Done();
  } catch (const std::system_error& e) {
    if (e.code() == std::errc::address_in_use) {
      std::cerr << "mireq-bridge: port " << port
                << " is taken: another program listens there, or another user's bridge (each "
                   "user of a shared machine needs a port of their own); start this one with "
                   "--port PORT\n";
    } else {
      std::cerr << "mireq-bridge: " << e.what() << "\n";
    }
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "mireq-bridge: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
