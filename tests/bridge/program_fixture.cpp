// Boost 1.74 Asio uses std::exchange without including <utility>.
#include <utility>

#include "bridge/program_fixture.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>

#include "bridge/bridge_fixture.h"

namespace mireq::bridge {
namespace {

namespace fs = std::filesystem;
using boost::beast::http::verb;

std::string Env(const char* name, const std::string& otherwise = {}) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : otherwise;
}

std::uint16_t FreePort() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(
      io, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  return acceptor.local_endpoint().port();
}

}  // namespace

void BridgeProgramTest::SetUp() {
  wine_ = !Env("MIREQ_BRIDGE_LOADER").empty();
  // Short: the approval socket inside must fit a Unix socket path (about a hundred characters).
  std::string pattern = (fs::path(::testing::TempDir()) / "bp-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << pattern;
  folder_ = pattern;
  port_ = FreePort();
  link_ = Env("MIREQ_BRIDGE_COM_LINK", (folder_ / "com7").string());
  // comN: the number the bridge's callers connect to.
  const std::string link_name = link_.filename().string();
  com_ = std::atoi(link_name.substr(link_name.find_first_of("0123456789")).c_str());
  StartSimulator();
}

void BridgeProgramTest::StartSimulator(const std::vector<std::string>& extra) {
  sim_.reset();
  fs::remove(link_);
  std::vector<std::string> argv{std::string(MIREQ_BINARY_DIR) + "/sim/mireq-sim",
                                "-q",
                                "--link",
                                link_.string(),
                                "--id-card",
                                std::string(MIREQ_SOURCE_DIR) + "/sim/cards/resident_id.card"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  sim_ = std::make_unique<ChildProgram>(argv, ChildOptions().ErrorToo());
  ASSERT_FALSE(sim_->Await(std::regex("/dev/pts/[0-9]+")).empty()) << sim_->Output();
}

void BridgeProgramTest::TearDown() {
  sim_.reset();
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

std::string BridgeProgramTest::ProgramPath(const fs::path& path) const {
  if (!wine_) return path.string();
  std::string windows = "Z:" + path.string();
  for (char& c : windows) c = c == '/' ? '\\' : c;
  return windows;
}

std::unique_ptr<ChildProgram> BridgeProgramTest::StartBridge(
    const std::vector<std::string>& extra) {
  std::vector<std::string> argv;
  if (wine_) argv.push_back(Env("MIREQ_BRIDGE_LOADER"));
  argv.push_back(
      Env("MIREQ_BRIDGE_PROGRAM", std::string(MIREQ_BINARY_DIR) + "/bridge/mireq-bridge"));
  for (const std::string& arg :
       {std::string("--port"), std::to_string(port_), std::string("--allow-origin"),
        std::string(kAppOrigin), std::string("--no-prompt")}) {
    argv.push_back(arg);
  }
  // Under Wine the default, %LOCALAPPDATA%\mireq-bridge in the test's own prefix.
  if (!wine_) {
    argv.push_back("--state-folder");
    argv.push_back((folder_ / "state").string());
  }
  argv.insert(argv.end(), extra.begin(), extra.end());
  // The stand-in's card loader finds the card's photo beside it only with "/" separators.
  const fs::path card = fs::path(MIREQ_SOURCE_DIR) / "sim" / "cards" / "resident_id.card";
  ChildOptions options;
  options.Env("MIREQ_SDTAPI_CARD", wine_ ? "Z:" + card.string() : card.string()).ErrorToo();
  if (!wine_) options.Env("MIREQ_COM" + std::to_string(com_), (folder_ / "com7").string());
  auto bridge = std::make_unique<ChildProgram>(argv, options);
  bridge->Await(std::regex("listening on [^\r\n]*\r?\n"));
  return bridge;
}

std::pair<int, std::string> BridgeProgramTest::RunBridge(const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  if (wine_) argv.push_back(Env("MIREQ_BRIDGE_LOADER"));
  argv.push_back(
      Env("MIREQ_BRIDGE_PROGRAM", std::string(MIREQ_BINARY_DIR) + "/bridge/mireq-bridge"));
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back("--port");
  argv.push_back(std::to_string(port_));
  if (!wine_) {
    argv.push_back("--state-folder");
    argv.push_back((folder_ / "state").string());
  }
  ChildProgram run(argv, ChildOptions().ErrorToo());
  const int status = run.Wait();
  return {status, run.Output()};
}

std::string BridgeProgramTest::Pair(ChildProgram& bridge) {
  const std::size_t from = bridge.Output().size();
  auto answer = std::async(std::launch::async, [this] {
    return RequestAt(port_, verb::post, "/pair", "{}", kAppOrigin,
                     "127.0.0.1:" + std::to_string(port_));
  });
  const std::string command = bridge.Await(std::regex("approve: ([^\r\n]+)\r?\n"), from);
  EXPECT_FALSE(command.empty()) << bridge.Output();
  if (wine_) {
    // As the user would paste it into cmd.
    const fs::path script = folder_ / "approve.bat";
    std::ofstream(script) << "@" << command << "\r\n";
    ChildProgram run({Env("MIREQ_BRIDGE_LOADER"), "cmd", "/c", ProgramPath(script)},
                     ChildOptions().ErrorToo());
    EXPECT_EQ(run.Wait(), 0) << command << "\n" << run.Output();
  } else {
    ChildProgram run({"/bin/sh", "-c", command}, ChildOptions().ErrorToo());
    EXPECT_EQ(run.Wait(), 0) << command << "\n" << run.Output();
  }
  const HttpAnswer paired = answer.get();
  EXPECT_EQ(paired.status, 200) << paired.body;
  return paired.json.is_object() ? paired.json.value("token", std::string()) : std::string();
}

}  // namespace mireq::bridge
