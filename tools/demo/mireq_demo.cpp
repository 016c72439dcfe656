// The demo: uses the module through its public C API, the way an integrator's program does,
// against the reader simulator (mireq-sim) started as a child process on a pseudo-terminal.
//
//   mireq-demo            the simulator binary from the build tree (or $MIREQ_SIM, or PATH)
//   MIREQ_DEBUG=1 mireq-demo   also shows the module's own trace of every frame
#include <iconv.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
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

  bool Start(const char* rate, const char* extra_option = nullptr,
             const char* extra_value = nullptr) {
    const char* program = std::getenv("MIREQ_SIM");
    if (program == nullptr || *program == '\0') program = MIREQ_SIM_PROGRAM;
    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* argv[] = {const_cast<char*>(program),     const_cast<char*>("--rate"),
                    const_cast<char*>(rate),        const_cast<char*>(extra_option),
                    const_cast<char*>(extra_value), nullptr};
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

// --- ID cards ---------------------------------------------------------------------------------

#ifndef MIREQ_SIM_CARDS_DIR
#define MIREQ_SIM_CARDS_DIR "sim/cards"
#endif

constexpr int kIdComPort = 4;

// The module's texts are GBK; the terminal wants UTF-8.
std::string Utf8(const char* gbk) {
  std::string out(std::strlen(gbk) * 3 + 1, '\0');
  iconv_t cd = iconv_open("UTF-8", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) return gbk;
  char* in = const_cast<char*>(gbk);
  std::size_t in_left = std::strlen(gbk);
  char* to = out.data();
  std::size_t to_left = out.size() - 1;
  iconv(cd, &in, &in_left, &to, &to_left);
  iconv_close(cd);
  out.resize(out.size() - 1 - to_left);
  return out;
}

void ShowRecord(const MireqIdCardRecord& r) {
  const std::pair<const char*, const char*> fields[] = {
      {"IDname", r.IDname},         {"En_name", r.En_name},       {"gender", r.gender},
      {"nation", r.nation},         {"birthday", r.birthday},     {"address", r.address},
      {"cardID", r.cardID},         {"issuingOrg", r.issuingOrg}, {"validStart", r.validStart},
      {"validEnd", r.validEnd},     {"genderCode", r.genderCode}, {"nationCode", r.nationCode},
      {"ID_CardVer", r.ID_CardVer}, {"ID_CardTag", r.ID_CardTag},
  };
  for (const auto& [name, value] : fields) {
    if (*value != '\0') std::printf("    %-11s %s\n", name, Utf8(value).c_str());
  }
}

// Reads a resident and a foreign card from the simulator over the serial line: the record's
// fields, the SAM identity, the serial number, and the head, front and back pictures in
// ./out/<card>/. Returns false when a read fails.
bool IdCardDemo() {
  bool ok = true;
  for (const char* card : {"resident_id", "foreign_id"}) {
    const std::string fixture = std::string(MIREQ_SIM_CARDS_DIR) + "/" + card + ".card";
    SimulatorProcess simulator;
    if (!simulator.Start("9600", "--id-card", fixture.c_str())) return false;
    setenv(("MIREQ_COM" + std::to_string(kIdComPort)).c_str(), simulator.path.c_str(), 1);
    std::printf("\nID card %s on the reader at COM%d:\n", card, kIdComPort);
    Show("Dev_Connect(4, '0', 9600)", Dev_Connect(kIdComPort, '0', 9600));

    auto record = std::make_unique<MireqIdCardRecord>();
    std::memset(record.get(), 0, sizeof *record);
    const std::string folder = std::string("out/") + card;
    std::snprintf(record->photoPath, sizeof record->photoPath, "%s", folder.c_str());
    const int read = IDCardReadInfo_TK(record.get(), 0, 1, 2, 2, 3);
    Show("IDCardReadInfo_TK", read, read == 0 ? "images in " + folder + "/" : "");
    if (read == 0) ShowRecord(*record);
    ok = ok && read == 0;

    unsigned char length = 0;
    char sam[37] = {};
    const int got_sam = IDCardReadSam(&length, sam);
    Show("IDCardReadSam", got_sam, got_sam == 0 ? sam : "");
    char serial[65] = {};
    const int got_serial = IDCardReadSerialNum(&length, serial);
    Show("IDCardReadSerialNum", got_serial, got_serial == 0 ? serial : "");
    Show("Dev_Disconnect", Dev_Disconnect());
  }
  return ok;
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

  const bool cards_ok = IcCardDemo();

  Show("Dev_Disconnect", Dev_Disconnect());
  const bool id_ok = IdCardDemo();
  return got_version == 0 && cards_ok && id_ok ? 0 : 1;
}
