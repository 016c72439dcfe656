// The simulated reader as a program with worker threads meets it: served on a pty that the
// module reaches as COM3 through a fixed name (the simulator's symlink), and on the HID socket
// that MIREQ_HID_SIM names; a PBOC card powered in the contact slot. Either side can be pulled
// and plugged back under the same name while the module keeps its Reader context.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Mireq_GetCardInfo.h"
#include "pboc/application.h"
#include "session/card_slot.h"
#include "session/reader_context.h"
#include "sim/hid_socket_server.h"
#include "sim/ic_slots.h"
#include "sim/pboc_card.h"
#include "sim/pty_server.h"
#include "sim/simulator.h"
#include "sim/vpcd_card.h"
#include "support/pcsc_daemon.h"

namespace mireq::testing {

// kPcsc: the card calls through a real pcscd whose vpcd reader holds the card, the reader's own
// calls (firmware, beeper) on the serial line.
enum class Link { kSerial, kHid, kPcsc };

inline const char* LinkName(Link link) {
  switch (link) {
    case Link::kSerial:
      return "serial";
    case Link::kHid:
      return "hid";
    case Link::kPcsc:
      return "pcsc";
  }
  return "?";
}

class ReaderOnBothLinks : public ::testing::TestWithParam<Link> {
 protected:
  static constexpr int kComPort = 3;
  static constexpr int kHidPort = 2001;

  void SetUp() override {
    const std::string scratch = ::testing::TempDir() + "threads-" + std::to_string(::getpid());
    pty_link_ = scratch + ".com3";
    socket_path_ = scratch + ".sock";
    ::setenv("MIREQ_COM3", pty_link_.c_str(), 1);
    // Read once per process by the module: every test of this program names the same socket.
    ::setenv("MIREQ_HID_SIM", socket_path_.c_str(), 1);
    session::ResetReaderContext();
    session::ResetCardSlots();
    pboc::ProcessPbocState() = pboc::PbocState{};
    card_ = std::make_shared<sim::PbocCard>();
    simulator_.WithReader([&](sim::Reader& r) { r.state().ic.contact.Insert(card_); });
    if (GetParam() == Link::kPcsc) {
      static PcscDaemon daemon;
      static const std::string why = daemon.Start();
      if (!why.empty()) GTEST_SKIP() << why;
      in_pcsc_reader_ = std::make_unique<VpcdCardInReader>(
          daemon, sim::MakeVpcdCpuCard(std::make_shared<sim::PbocCard>(), true));
      ASSERT_TRUE(in_pcsc_reader_->ready());
      ASSERT_EQ(Mireq_UsePcscReader(kVpcdReader0), 0);
    }
    Plug();
    ASSERT_EQ(Dev_Connect(GetParam() == Link::kHid ? kHidPort : kComPort, '0', 9600), 0);
    std::array<unsigned char, 128> atr{};
    int atr_length = 0;
    ASSERT_EQ(ICCardPowerOn(0, 2, atr.data(), &atr_length), 0);
  }

  void TearDown() override {
    session::ResetCardSlots();
    session::ResetReaderContext();  // closes the links before their peers go away
    Pull();
    in_pcsc_reader_.reset();
    ::unsetenv("MIREQ_COM3");
  }

  // The reader's side goes away: the pty and its symlink, or the HID socket.
  void Pull() {
    pty_.reset();
    hid_.reset();
  }
  // The reader comes back under the same name, at the speed it was left at.
  void Plug() {
    if (GetParam() != Link::kHid) {
      pty_ = std::make_unique<sim::PtyServer>(simulator_, sim::PtyServer::Options{pty_link_});
    } else {
      hid_ = std::make_unique<sim::HidSocketServer>(simulator_, socket_path_);
    }
  }

  sim::Simulator& reader() { return simulator_; }

 private:
  sim::Simulator simulator_;
  std::shared_ptr<sim::PbocCard> card_;
  std::string pty_link_;
  std::string socket_path_;
  std::unique_ptr<sim::PtyServer> pty_;
  std::unique_ptr<sim::HidSocketServer> hid_;
  std::unique_ptr<VpcdCardInReader> in_pcsc_reader_;
};

// One call of a mixed workload: runs an export and returns its Result code and every output
// as one text, so two runs compare whole (torn or swapped data shows as a difference).
struct Call {
  const char* name;
  std::function<std::string()> run;
};

inline std::string Outcome(int result, const void* data, std::size_t size) {
  std::string text = std::to_string(result) + ":";
  text.append(static_cast<const char*>(data), size);
  return text;
}

// Calls whose answers depend on nothing another call changes, so each has one right answer
// however the calls of several threads fall.
inline std::vector<Call> MixedCalls() {
  return {
      {"Dev_GetFirmVer",
       [] {
         std::array<unsigned char, 256> version{};
         int length = -1;
         const int r = Dev_GetFirmVer(version.data(), &length);
         return Outcome(r, version.data(), r == 0 ? static_cast<std::size_t>(length) : 0);
       }},
      {"ICCardReadInfo",
       [] {
         std::vector<char> info(MIREQ_CARD_INFO_SIZE);
         int length = -1;
         const int r = ICCardReadInfo(0, 5, "AEGU", info.data(), &length);
         return Outcome(r, info.data(), std::strlen(info.data())) + ":" + std::to_string(length);
       }},
      {"ICCardGetCardStatus",
       [] {
         int status = -1;
         const int r = ICCardGetCardStatus(&status);
         return std::to_string(r) + ":" + std::to_string(status);
       }},
      {"ICCardSendCommand",
       [] {
         // SELECT of the payment system environment.
         const unsigned char select[] = {0x00, 0xA4, 0x04, 0x00, 0x0E, '2', 'P', 'A', 'Y', '.',
                                         'S',  'Y',  'S',  '.',  'D',  'D', 'F', '0', '1', 0x00};
         std::array<unsigned char, 512> answer{};
         int length = -1;
         const int r = ICCardSendCommand(0, select, sizeof select, answer.data(), &length);
         return Outcome(r, answer.data(), r == 0 ? static_cast<std::size_t>(length) : 0);
       }},
      {"ICCard_Beep", [] { return std::to_string(ICCard_Beep(1, 1, 1)) + ":"; }},
      {"refused input, then the thread's own last error text",
       [] {
         std::array<char, 16> info{};
         int length = -1;
         const int r = ICCardReadInfo(0, 5, "a", info.data(), &length);
         std::array<char, MIREQ_LAST_ERROR_TEXT_SIZE> text{};
         const int t = Mireq_GetLastErrorText(text.data(), static_cast<int>(text.size()));
         return std::to_string(r) + ":" + std::to_string(t) + ":" + text.data();
       }},
  };
}

}  // namespace mireq::testing
