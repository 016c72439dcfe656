// The demo: uses the module through its public C API, the way an integrator's program does,
// against the reader simulator (mireq-sim) started as a child process on a pseudo-terminal.
//
//   mireq-demo            the simulator binary from the build tree (or $MIREQ_SIM, or PATH)
//   MIREQ_DEBUG=1 mireq-demo   also shows the module's own trace of every frame
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Mireq_GetCardInfo.h"

extern char** environ;

namespace {

#ifndef MIREQ_SIM_PROGRAM
#define MIREQ_SIM_PROGRAM "mireq-sim"
#endif

constexpr int kComPort = 3;

// The simulator as a child: its first output line is the pty path; its frame log goes to our
// standard error, so what the module sends shows up as it happens.
struct SimulatorProcess {
  pid_t pid = -1;
  std::string path;

  bool Start(const char* rate, const char* option = nullptr) {
    const char* program = std::getenv("MIREQ_SIM");
    if (program == nullptr || *program == '\0') program = MIREQ_SIM_PROGRAM;
    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* argv[] = {const_cast<char*>(program), const_cast<char*>("--rate"),
                    const_cast<char*>(rate), const_cast<char*>(option), nullptr};
    const int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
      close(out[0]);
      pid = -1;
      std::fprintf(stderr, "cannot start %s (set MIREQ_SIM to the mireq-sim program)\n", program);
      return false;
    }
    FILE* lines = fdopen(out[0], "r");
    char line[256] = {};
    const bool got = lines != nullptr && std::fgets(line, sizeof line, lines) != nullptr;
    if (lines != nullptr) std::fclose(lines);
    path = line;
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    return got && !path.empty();
  }

  ~SimulatorProcess() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

void Show(const char* call, int result, const std::string& detail = {}) {
  std::printf("%-28s -> %d%s%s\n", call, result, detail.empty() ? "" : "  ", detail.c_str());
  std::fflush(stdout);
}

// --- IC card slots, ETC and M1 ------------------------------------------------------------

std::string HexText(const unsigned char* bytes, int count) {
  std::string text;
  char two[3];
  for (int i = 0; i < count; ++i) {
    std::snprintf(two, sizeof two, "%02X", bytes[i]);
    text += two;
  }
  return text;
}

// Powers the contact card and exchanges an APDU, powers the contactless card and reads its ETC
// number, then runs an M1 request / authenticate / read / value cycle. Returns false when a
// step that the next ones need fails.
bool IcCardDemo() {
  std::printf("\nIC card slots, ETC and M1:\n");
  unsigned char atr[128];
  int atr_length = 0;
  int r = ICCardPowerOn(0, 2, atr, &atr_length);
  Show("ICCardPowerOn(contact)", r, r == 0 ? "ATR " + HexText(atr, atr_length) : "");
  if (r != 0) return false;
  const unsigned char select[] = {0x00, 0xA4, 0x04, 0x00, 0x08, 0xA0, 0x00,
                                  0x00, 0x03, 0x33, 0x01, 0x01, 0x01};
  unsigned char answer[512];
  int answer_length = 0;
  r = ICCardSendCommand(0, select, sizeof select, answer, &answer_length);
  Show("ICCardSendCommand(SELECT)", r, r == 0 ? HexText(answer, answer_length) : "");
  Show("ICCardPowerOff", ICCardPowerOff());

  r = ICCardPowerOn(1, 2, atr, &atr_length);
  Show("ICCardPowerOn(contactless)", r, r == 0 ? "ATS " + HexText(atr, atr_length) : "");
  if (r != 0) return false;
  char etc_number[21] = {};
  r = ETC_ReadCardNum(etc_number, 2);
  Show("ETC_ReadCardNum", r, r == 0 ? etc_number : "");
  Show("ICCardPowerOff", ICCardPowerOff());

  unsigned char card_type = 0;
  unsigned char uid_length = 0;
  char uid[21] = {};
  r = M1Card_Request(300, &card_type, uid, &uid_length);
  Show("M1Card_Request", r, r == 0 ? "type " + std::to_string(card_type) + ", UID " + uid : "");
  if (r != 0) return false;
  const unsigned char key[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  r = M1Card_Authentication(0x60, 2, key);
  Show("M1Card_Authentication(A, 2)", r);
  if (r != 0) return false;
  unsigned char block[16];
  unsigned char block_length = 0;
  r = M1Card_ReadBlock(8, block, &block_length);
  Show("M1Card_ReadBlock(8)", r, r == 0 ? HexText(block, block_length) : "");
  Show("M1Card_initVal(8, 100)", M1Card_initVal(8, 100));
  Show("M1Card_DecreaseVal(8, 30)", M1Card_DecreaseVal(8, 30));
  Show("M1Card_Transfer(8)", M1Card_Transfer(8));
  int value = 0;
  r = M1Card_ReadVal(8, &value);
  Show("M1Card_ReadVal(8)", r, r == 0 ? "value " + std::to_string(value) : "");
  return r == 0;
}

// ---------------------------------------------------------------------------------------------
// Magnetic stripe: the simulator swipes its sample bank card whenever the head waits for one.

// A further line of the call above.
void More(const std::string& detail) {
  std::printf("%-34s%s\n", "", detail.c_str());
}

std::string Quoted(const char* text) {
  return "\"" + std::string(text) + "\"";
}

bool DemoMagneticStripe() {
  std::printf("\nMagnetic stripe (the simulator swipes a card whenever its head waits for one):\n");
  char track1[256] = {};
  char track2[1024] = {};
  char track3[1024] = {};
  int r = MagStripeReadInfo(23, 0, track2, track3, 5);
  Show("MagStripeReadInfo(23, ...)", r, r == 0 ? "track 2 " + Quoted(track2) : std::string());
  if (r == 0) More("track 3 " + Quoted(track3));
  bool ok = r == 0;

  char new2[] = "6228480000000000001=30121010000000000";
  char new3[] = "996228480000000000001=000000000000000000000000000000000000000000000";
  r = MagStripeWriteInfo(23, 0, new2, new3, 5);
  Show("MagStripeWriteInfo(23, ...)", r, "tracks 2 and 3 written");
  ok = ok && r == 0;

  std::memset(track2, 0, sizeof track2);
  std::memset(track3, 0, sizeof track3);
  r = MagStripeReadInfo_T(track1, track2, track3, 5);
  Show("MagStripeReadInfo_T", r, r == 0 ? "track 1 " + Quoted(track1) : std::string());
  if (r == 0) More("track 2 (as written) " + Quoted(track2));
  ok = ok && r == 0;

  // The read cycle: arm, poll until the reader has a swipe, fetch, disarm.
  r = Mag_StartReadCard();
  Show("Mag_StartReadCard", r);
  ok = ok && r == 0;
  int status = 0;
  int polls = 0;
  while (ok && status != 1 && polls < 20) {
    r = Mag_GetStatus(&status);
    ++polls;
    ok = r == 0;
  }
  Show("Mag_GetStatus", r,
       "status " + std::to_string(status) + " after " + std::to_string(polls) + " poll(s)");
  int l1 = 0, l2 = 0, l3 = 0;
  std::memset(track1, 0, sizeof track1);
  r = Mag_GetMagData(track1, track2, track3, &l1, &l2, &l3);
  Show("Mag_GetMagData", r,
       "lengths " + std::to_string(l1) + ", " + std::to_string(l2) + ", " + std::to_string(l3));
  ok = ok && r == 0;
  r = Mag_StopReadMag();
  Show("Mag_StopReadMag", r);
  return ok && r == 0;
}

// ---------------------------------------------------------------------------------------------
// Social-security and resident health cards: a second simulated reader, on COM4, whose contact
// slot holds a card carrying both applications.

std::string SlotText(const char* data, std::size_t offset) {
  return std::string(data + offset);
}

bool DemoCardFiles() {
  std::printf("\nSocial-security and health card (a second reader on COM4):\n");
  SimulatorProcess reader;
  if (!reader.Start("9600", "--contact-card=social-security")) return false;
  setenv("MIREQ_COM4", reader.path.c_str(), 1);
  int r = Dev_Connect(4, '0', 9600);
  Show("Dev_Connect(4, '0', 9600)", r);
  if (r != 0) return false;

  char ef05[350] = {};
  r = GetEF05data(ef05, 3);
  Show("GetEF05data", r, r == 0 ? "card number " + Quoted(ef05 + 300) : std::string());
  if (r == 0)
    More("identification code " + SlotText(ef05, 0) + ", valid until " + SlotText(ef05, 250));
  bool ok = r == 0;

  char ef06[350] = {};
  r = GetEF06data(ef06, 3);
  Show("GetEF06data", r, r == 0 ? "social-security number " + Quoted(ef06) : std::string());
  if (r == 0)
    More("name (GBK) " + HexText(reinterpret_cast<unsigned char*>(ef06 + 50), 4) + ", birth date " +
         SlotText(ef06, 300));
  ok = ok && r == 0;

  char health[1000] = {};
  r = Get_Ht_EF05data(health, 3);
  Show("Get_Ht_EF05data", r, r == 0 ? "card number " + Quoted(health + 800) : std::string());
  if (r == 0) {
    More("issue date " + SlotText(health, 700) + ", valid until \"" + SlotText(health, 750) +
         "\" (no record fills it), city " + SlotText(health, 950));
  }
  ok = ok && r == 0;
  // Each read closed the port behind it; back to the first reader.
  r = Dev_Connect(kComPort, '0', 9600);
  Show("Dev_Connect(3, '0', 9600)", r);
  return ok && r == 0;
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  SimulatorProcess simulator;
  // The reader starts at 115200, as if an earlier session had left it there.
  if (!simulator.Start("115200")) return 1;
  setenv(("MIREQ_COM" + std::to_string(kComPort)).c_str(), simulator.path.c_str(), 1);
  std::printf("Reader simulator at 115200 baud on %s, reached as COM%d (MIREQ_COM%d)\n\n",
              simulator.path.c_str(), kComPort, kComPort);

  std::printf(
      "Dev_Connect(%d, '0', 9600): the reader does not answer at 9600, so the module\n"
      "asks again at 115200 and moves it to 9600 (lines marked [sim] are the reader's\n"
      "view: <- heard, -> sent):\n",
      kComPort);
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  const int connected = Dev_Connect(kComPort, '0', 9600);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  Show("Dev_Connect(3, '0', 9600)", connected, "in " + std::to_string(ms) + " ms");
  if (connected != 0) return 1;

  char version[32] = {};
  const int got_version = GetDllVersion(version);
  Show("GetDllVersion", got_version, got_version == 0 ? "\"" + std::string(version) + "\"" : "");

  bool cards_ok = IcCardDemo();
  cards_ok = DemoMagneticStripe() && cards_ok;
  cards_ok = DemoCardFiles() && cards_ok;

  Show("Dev_Disconnect", Dev_Disconnect());
  return got_version == 0 && cards_ok ? 0 : 1;
}
