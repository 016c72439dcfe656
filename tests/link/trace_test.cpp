#include "link/trace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/hex.h"
#include "link/frame_codec.h"

namespace mireq::trace {
namespace {

namespace fs = std::filesystem;

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(::testing::TempDir()) /
              ("mireq_trace_" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    path_ = folder_ / "trace.log";
  }
  void TearDown() override {
    Configure("");
    fs::remove_all(folder_);
  }
  std::string Log() const {
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Configures, capturing what the trace says on standard error.
  std::string ConfigureAndCaptureErrors(const std::string& setting) {
    ::testing::internal::CaptureStderr();
    Configure(setting);
    return ::testing::internal::GetCapturedStderr();
  }

  fs::path folder_;
  fs::path path_;
};

TEST(TraceSettingTest, AcceptsOnlyTheDocumentedForms) {
  struct Case {
    std::string text;
    Level level;
    std::string path;
    bool refused;
  };
  const Case cases[] = {
      {"", Level::kOff, "", false},
      {"0", Level::kOff, "", false},
      {"1", Level::kRedacted, "", false},
      {"full", Level::kFull, "", false},
      {"/var/log/mireq.log", Level::kRedacted, "/var/log/mireq.log", false},
      {"full:/tmp/t.log", Level::kFull, "/tmp/t.log", false},
      // Words a user may try, and relative names, never become files.
      {"yes", Level::kOff, "", true},
      {"true", Level::kOff, "", true},
      {"2", Level::kOff, "", true},
      {"FULL", Level::kOff, "", true},
      {"trace.log", Level::kOff, "", true},
      {"./trace.log", Level::kOff, "", true},
      {"full:", Level::kOff, "", true},
      {"full:trace.log", Level::kOff, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Setting s = ParseSetting(c.text);
    EXPECT_EQ(s.level, c.level);
    EXPECT_EQ(s.path, c.path);
    EXPECT_EQ(!s.problem.empty(), c.refused);
  }
}

TEST_F(TraceTest, AValueItDoesNotKnowTurnsTheTraceOffSaysWhyAndMakesNoFile) {
  const fs::path before = fs::current_path();
  fs::current_path(folder_);
  for (const char* value : {"yes", "true", "trace.log"}) {
    SCOPED_TRACE(value);
    const std::string errors = ConfigureAndCaptureErrors(value);
    EXPECT_FALSE(Enabled());
    EXPECT_NE(errors.find(std::string("MIREQ_DEBUG=") + value), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    const std::uint8_t frame[] = {0x02, 0x30, 0x03};
    Frame("serial", Direction::kSent, frame);
  }
  fs::current_path(before);
  EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(TraceTest, FramesAreLoggedInHexWithDirection) {
  Configure(path_.string());
  // The firmware version query as a raw frame, and its reply.
  const std::uint8_t query[] = {0x02, 0x00, 0x03, 0x31, 0x11, 0x00, 0x20, 0x03};
  const std::uint8_t reply[] = {0x00, 0x04, 0x00, 0x00, 0x56, 0x31, 0x67};
  Frame("hid", Direction::kSent, query);
  Frame("hid", Direction::kReceived, reply, "timeout");
  EXPECT_EQ(Log(),
            "mireq hid > 02 00 03 31 11 00 20 03 (8 bytes)\n"
            "mireq hid < 00 04 00 00 56 31 67 (7 bytes) timeout\n");
}

// A command the classification does not know, in every framing, carrying a card number and a
// name, and a reply with more of them: the default level shows the bytes that name the
// command and the lengths; the full level everything.
TEST_F(TraceTest, AnUndeclaredCommandAndItsReplyLeakNothingBelowTheFullLevel) {
  const std::string number = "6222020200112233";
  const std::string name = "ZHANG SAN";
  std::vector<std::uint8_t> body = {0x32, 0x7E};
  body.insert(body.end(), number.begin(), number.end());
  body.insert(body.end(), name.begin(), name.end());
  std::vector<std::uint8_t> apdu = {0x00, 0x7E, 0x00, 0x00,
                                    static_cast<std::uint8_t>(number.size())};
  apdu.insert(apdu.end(), number.begin(), number.end());
  std::array<std::uint8_t, 256> out{};
  std::size_t length = 0;
  const auto frame_of = [&](Result built) {
    EXPECT_EQ(built, MIREQ_OK);
    return std::vector<std::uint8_t>(out.begin(), out.begin() + static_cast<long>(length));
  };
  std::vector<std::uint8_t> in_slot = {0x32, 0x26, 0x0C};
  in_slot.insert(in_slot.end(), apdu.begin(), apdu.end());
  std::vector<std::uint8_t> escape = {0x1B, 'q'};
  escape.insert(escape.end(), number.begin(), number.end());
  std::vector<std::uint8_t> stranger = {0x7E};
  stranger.insert(stranger.end(), number.begin(), number.end());
  const std::vector<std::vector<std::uint8_t>> frames = {
      frame_of(frame::BuildNibbleFrame(body, out, length)),
      frame_of(frame::BuildRawFrame(body, out, length)),
      frame_of(frame::BuildRawFrame(in_slot, out, length)),
      frame_of(frame::BuildHexFrame('&', 0x33, std::span(apdu), out, length)),
      frame_of(frame::BuildHexFrame('&', 0x7E, std::span(apdu).subspan(4), out, length)),
      escape,
      stranger,
  };
  // The reply: the number and the name as they stand, in raw frame form.
  std::vector<std::uint8_t> reply = {0x00, 0x1B, 0x00, 0x00};
  reply.insert(reply.end(), number.begin(), number.end());
  reply.insert(reply.end(), name.begin(), name.end());
  reply.push_back(0x00);
  // How six bytes of a secret in a row look in a trace line: as they stand, and in the nibble
  // and Hex text of text frames.
  const auto forms_of = [](const std::string& secret) {
    std::vector<std::string> forms(3);
    for (const unsigned char c : secret.substr(0, 6)) {
      const auto put = [](std::string& line, unsigned b) {
        line += kHexDigits[b >> 4];
        line += kHexDigits[b & 0x0F];
        line += ' ';
      };
      put(forms[0], c);
      put(forms[1], 0x30 + (c >> 4));
      put(forms[1], 0x30 + (c & 0x0F));
      put(forms[2], static_cast<unsigned char>(kHexDigits[c >> 4]));
      put(forms[2], static_cast<unsigned char>(kHexDigits[c & 0x0F]));
    }
    return forms;
  };
  for (const bool full : {false, true}) {
    for (const auto& frame : frames) {
      fs::remove(path_);
      Configure((full ? "full:" : "") + path_.string());
      Frame("serial", Direction::kSent, frame);
      Frame("serial", Direction::kReceived, reply);
      Apdu("pcsc", Direction::kSent, apdu);
      Apdu("pcsc", Direction::kReceived, reply);
      const std::string log = Log();
      SCOPED_TRACE(log);
      for (const std::string& secret : {number, name}) {
        bool seen = false;
        for (const std::string& form : forms_of(secret)) {
          seen = seen || log.find(form) != std::string::npos;
        }
        EXPECT_EQ(seen, full) << secret;
      }
      if (!full) {
        EXPECT_NE(log.find("(personal data, " + std::to_string(frame.size()) + " bytes)"),
                  std::string::npos);
        EXPECT_NE(log.find("mireq pcsc > 00 7E 00 00 ... (personal data, 21 bytes)"),
                  std::string::npos);
      }
    }
  }
}

TEST_F(TraceTest, ATraceFileIsTheUsersAlone) {
  const mode_t old_mask = ::umask(0);
  Configure(path_.string());
  ::umask(old_mask);
  ASSERT_TRUE(Enabled());
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, ::geteuid());
}

TEST_F(TraceTest, AnExistingFileOfTheUserIsAppendedToAndMadePrivate) {
  { std::ofstream(path_) << "earlier\n"; }
  fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::others_read);
  Configure(path_.string());
  const std::uint8_t frame[] = {0x1B, 'V'};
  Frame("serial", Direction::kSent, frame);
  EXPECT_EQ(Log(), "earlier\nmireq serial > 1B 56 (2 bytes)\n");
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(TraceTest, ASymbolicLinkIsNeverFollowed) {
  const fs::path target = folder_ / "target";
  { std::ofstream(target) << ""; }
  const fs::path dangling = folder_ / "nowhere";
  for (const fs::path& to : {target, dangling}) {
    SCOPED_TRACE(to.string());
    fs::remove(path_);
    fs::create_symlink(to, path_);
    const std::string errors = ConfigureAndCaptureErrors("full:" + path_.string());
    EXPECT_FALSE(Enabled());
    EXPECT_NE(errors.find("symbolic link"), std::string::npos) << errors;
  }
  EXPECT_EQ(fs::file_size(target), 0u);
  EXPECT_FALSE(fs::exists(dangling));
}

// A FIFO would block the open (no reader) or feed a reader the card traffic; a device or a
// socket is no file either. Each turns the trace off with one line, and the program goes on.
TEST_F(TraceTest, OnlyARegularFileTakesTheTrace) {
  const fs::path fifo = folder_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path read_fifo = folder_ / "read_fifo";
  ASSERT_EQ(::mkfifo(read_fifo.c_str(), 0600), 0);
  const int reader = ::open(read_fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const fs::path socket_path = folder_ / "socket";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.string().size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.string().size());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  for (const fs::path& target : {fifo, read_fifo, socket_path, fs::path("/dev/null")}) {
    SCOPED_TRACE(target.string());
    const std::string errors = ConfigureAndCaptureErrors(target.string());
    EXPECT_FALSE(Enabled());
    EXPECT_NE(errors.find("is not a regular file; no trace"), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  }
  char byte = 0;
  EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing went to the FIFO's reader";
  ::close(reader);
  ::close(listener);
}

TEST_F(TraceTest, AFileOfAnotherUserIsNotAppendedTo) {
  { std::ofstream(path_) << "theirs\n"; }
  if (::chown(path_.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "cannot give a file away";
  const std::string errors = ConfigureAndCaptureErrors(path_.string());
  EXPECT_FALSE(Enabled());
  EXPECT_NE(errors.find("another user"), std::string::npos) << errors;
  EXPECT_EQ(Log(), "theirs\n");
}

TEST_F(TraceTest, TheFullLevelStartsWithAWarning) {
  Configure("full:" + path_.string());
  EXPECT_EQ(Log(), std::string(kFullWarning) + "\n");
  fs::remove(path_);
  Configure(path_.string());
  EXPECT_EQ(Log(), "");
}

// A READ RECORD exchange on the serial line: the reply carries a PAN and a name.
TEST_F(TraceTest, RepliesToPersonalCommandsShowTheirHeaderAndTheMaskedCardNumber) {
  const std::uint8_t body[] = {0x32, 0x26, 0x0C, 0x00, 0xB2, 0x01, 0x0C, 0x00};
  std::array<std::uint8_t, 64> command{};
  std::size_t length = 0;
  ASSERT_EQ(frame::BuildNibbleFrame(body, command, length), MIREQ_OK);
  // length 00 10, status 00 00, 70 0C 5A 08 PAN 90 00 ... as the receiver hands it over
  const std::vector<std::uint8_t> reply_bytes = {0x00, 0x12, 0x00, 0x00, 0x70, 0x0A, 0x5A,
                                                 0x08, 0x62, 0x28, 0x48, 0x00, 0x00, 0x00,
                                                 0x00, 0x19, 0x90, 0x00, 0x00};
  std::array<char, 64> reply{};
  ASSERT_EQ(frame::EncodeText(frame::TextMode::kNibble, reply_bytes, reply), MIREQ_OK);
  const std::span<const std::uint8_t> reply_text(
      reinterpret_cast<const std::uint8_t*>(reply.data()), 2 * reply_bytes.size());
  for (const bool full : {false, true}) {
    fs::remove(path_);
    Configure((full ? "full:" : "") + path_.string());
    Frame("serial", Direction::kSent, std::span(command).first(length));
    Frame("serial", Direction::kReceived, reply_text);
    const std::string log = Log();
    // The command itself carries nothing personal.
    EXPECT_NE(log.find("33 32 32 36 30 3C 30 30 3B 32 30 31 30 3C 30 30 "), std::string::npos)
        << log;
    if (full) {
      EXPECT_NE(log.find("36 32 32 38 34 38 30 30 30 30 30 30 30 30 31 39"), std::string::npos)
          << log;
      EXPECT_EQ(log.find("personal data ("), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find("mireq serial < 30 30 31 32 30 30 30 30 ... (personal data, 38 bytes, "
                         "card number 622848******0019)"),
                std::string::npos)
          << log;
      EXPECT_EQ(log.find("35 3A 30 38"), std::string::npos) << log;  // 5A 08
    }
  }
}

TEST_F(TraceTest, LibraryCardReadsShowTheirOutputsByLengthOnly) {
  const std::uint8_t text[] = {0x4E, 0x67, 0x09, 0x5F};
  const std::uint8_t photo[] = {0x57, 0x4C, 0x66};
  Configure(path_.string());
  LibraryCall("SDT_OpenPort", 1001, 144);
  LibraryCall("SDT_ReadBaseMsg", 1001, 144, {{"text", text}, {"photo", photo}});
  EXPECT_EQ(Log(),
            "mireq library SDT_OpenPort 1001 = 144\n"
            "mireq library SDT_ReadBaseMsg 1001 = 144, text (personal data, 4 bytes), photo "
            "(personal data, 3 bytes)\n");
  fs::remove(path_);
  Configure("full:" + path_.string());
  LibraryCall("SDT_ReadBaseMsg", 1001, 144, {{"text", text}});
  EXPECT_EQ(Log(), std::string(kFullWarning) +
                       "\nmireq library SDT_ReadBaseMsg 1001 = 144, text 4E 67 09 5F (4 bytes)\n");
}

}  // namespace
}  // namespace mireq::trace
