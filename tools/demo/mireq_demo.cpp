// The demo: uses the module through its public C API, the way an integrator's program does,
// against the reader simulator (mireq-sim) started as a child process on a pseudo-terminal.
//
//   mireq-demo            the simulator: $MIREQ_SIM, else beside the demo (linked there in the
//                         build tree), else through PATH
//   MIREQ_DEBUG=1 mireq-demo   also shows the module's own trace of every frame
//
// The simulator also serves its USB-HID interface on a local socket; the demo points the
// module at it with MIREQ_HID_SIM, so port 2001 reaches the simulated reader over HID.

#include <iconv.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Mireq_GetCardInfo.h"
#include "sim/id_card_state.h"
#include "sim/pboc_card.h"

extern char** environ;

namespace {

constexpr int kComPort = 3;

// ./out of the folder the demo was started in, where the images go.
std::string& OutRoot() {
  static std::string root;
  return root;
}
std::string OutFolder(const std::string& name) {
  return OutRoot() + "/" + name;
}

// The work folder for the stop signals' handler: set once, before the handler is installed.
char g_work_folder[4096];

// Ctrl-C, a closed terminal or a kill: the work files and their folder go first (unlink and
// rmdir are safe in a handler; the folder is the current one), then the demo ends as the
// signal says.
void RemoveWorkFolderAndStop(int signal) {
  for (const char* name : {"tmp.wlt", "tmp.bmp"}) unlink(name);
  rmdir(g_work_folder);
  ::signal(signal, SIG_DFL);
  raise(signal);
}

// ID reads leave work files ("tmp.wlt", "tmp.bmp": the holder's photo) in the current folder.
// The demo runs in a private folder of its own and removes it at the end or when it is stopped,
// so nothing of a card stays where it was started.
class WorkFolder {
 public:
  WorkFolder() {
    std::error_code error;
    previous_ = std::filesystem::current_path(error);
    if (error) return;
    std::string pattern =
        (std::filesystem::temp_directory_path(error) / "mireq-demo-XXXXXX").string();
    if (error || pattern.size() >= sizeof g_work_folder) return;
    // A stop while the folder is made waits until the handler knows the folder.
    sigset_t stops, before;
    sigemptyset(&stops);
    for (const int stop : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, stop);
    sigprocmask(SIG_BLOCK, &stops, &before);
    if (mkdtemp(pattern.data()) != nullptr) {
      std::filesystem::current_path(pattern, error);
      if (error) {
        std::filesystem::remove(pattern, error);
      } else {
        path_ = pattern;
        std::memcpy(g_work_folder, pattern.c_str(), pattern.size() + 1);
        struct sigaction action = {};
        action.sa_handler = RemoveWorkFolderAndStop;
        sigemptyset(&action.sa_mask);
        for (const int stop : {SIGINT, SIGTERM, SIGHUP}) sigaction(stop, &action, nullptr);
      }
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
  }
  ~WorkFolder() {
    if (path_.empty()) return;
    for (const int stop : {SIGINT, SIGTERM, SIGHUP}) ::signal(stop, SIG_DFL);
    std::error_code error;
    std::filesystem::current_path(previous_, error);
    if (!error) std::filesystem::remove_all(path_, error);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// $MIREQ_SIM, else the simulator beside this program (an installed copy; the build tree links
// it there), else mireq-sim through PATH.
std::string SimulatorProgram() {
  if (const char* given = std::getenv("MIREQ_SIM"); given != nullptr && *given != '\0') {
    return given;
  }
  char self[4096] = {};
  if (const auto n = readlink("/proc/self/exe", self, sizeof self - 1); n > 0) {
    std::string beside(self, static_cast<std::size_t>(n));
    beside = beside.substr(0, beside.rfind('/') + 1) + "mireq-sim";
    if (access(beside.c_str(), X_OK) == 0) return beside;
  }
  return "mireq-sim";
}

// The simulator as a child: its first output line is the pty path; its frame log goes to our
// standard error, so what the module sends shows up as it happens.
struct SimulatorProcess {
  pid_t pid = -1;
  std::string path;

  bool Start(const char* rate, const char* extra_option, const char* extra_value = nullptr) {
    const std::string found = SimulatorProgram();
    const char* program = found.c_str();
    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // --parent-pid: the simulator ends with the demo however the demo ends.
    std::string parent = std::to_string(getpid());
    char* argv[] = {const_cast<char*>(program),
                    const_cast<char*>("--rate"),
                    const_cast<char*>(rate),
                    const_cast<char*>("--parent-pid"),
                    parent.data(),
                    const_cast<char*>(extra_option),
                    const_cast<char*>(extra_value),
                    nullptr};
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

void Show(const std::string& call, int result, const std::string& detail = {}) {
  std::printf("%-36s -> %d%s%s\n", call.c_str(), result, detail.empty() ? "" : "  ",
              detail.c_str());
  std::fflush(stdout);
}

// --- device queries and beeper ------------------------------------------------------------

std::string Quoted(const unsigned char* bytes, int length) {
  std::string text = "\"";
  for (int i = 0; i < length; ++i) {
    const unsigned char c = bytes[i];
    if (c >= 0x20 && c < 0x7F) {
      text += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    }
  }
  return text + "\"";
}

void ShowFirmwareVersion() {
  unsigned char version[256] = {};
  int length = 0;
  const int result = Dev_GetFirmVer(version, &length);
  Show("Dev_GetFirmVer", result, result == 0 ? Quoted(version, length) : "");
}

// Every module of the reader; GetFwVersion opens COM port itself at the given speed.
void ShowModuleVersions(int port) {
  for (const char* module : {"CK", "IC", "FJ", "ZW", "MM", "CARD"}) {
    char version[256] = {};
    const int result = GetFwVersion(port, 9600, nullptr, const_cast<char*>(module), version);
    int length = 0;
    while (length < 256 && version[length] != 0) ++length;
    Show("GetFwVersion(" + std::to_string(port) + ", 9600, \"" + module + "\")", result,
         Quoted(reinterpret_cast<unsigned char*>(version), length));
  }
}

// The same reader over its USB-HID interface, through the simulator's socket.
bool HidDemo(const std::string& hid_socket) {
  std::printf(
      "\nThe same reader over its USB-HID interface (port 2001; raw frames in 64-byte reports,\n"
      "here through the simulator's socket %s):\n",
      hid_socket.c_str());
  const int hid = Dev_Connect(2001, '0', 9600);
  Show("Dev_Connect(2001, '0', 9600)", hid);
  if (hid != 0) return false;
  ShowFirmwareVersion();
  Show("ICCard_Beep(1, 1, 1)", ICCard_Beep(1, 1, 1));
  std::printf(
      "Module versions are read on the serial route only (shown above); on an HID port\n"
      "GetFwVersion returns 0 and sends nothing:\n");
  char empty[256] = {};
  Show("GetFwVersion(3, 9600, \"CK\") on HID",
       GetFwVersion(3, 9600, nullptr, const_cast<char*>("CK"), empty),
       empty[0] == 0 ? "(nothing sent, empty version)" : empty);
  Show("Dev_Disconnect", Dev_Disconnect());
  return true;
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

// --- PBOC transaction -------------------------------------------------------------------------

// The issuer host of the demo: approves with response code "00" and proves itself to the card
// with an ARPC made with the simulated card's key (a setting of the simulator, not a real key).
std::string IssuerAnswer(const std::string& field55) {
  const std::size_t at = field55.find("9F2608");
  if (at == std::string::npos) return {};
  std::vector<std::uint8_t> arqc;
  for (std::size_t i = at + 6; i + 1 < at + 6 + 16 && i + 1 < field55.size(); i += 2) {
    arqc.push_back(static_cast<std::uint8_t>(std::stoi(field55.substr(i, 2), nullptr, 16)));
  }
  const std::uint8_t approved[2] = {'0', '0'};
  const auto arpc = mireq::sim::PbocCard().IssuerArpc(arqc, approved);
  // 91: ARPC and the response code; 72: one script, PUT DATA of a new e-cash balance 200.00.
  return "910A" + HexText(arpc.data(), static_cast<int>(arpc.size())) + "3030" +
         "7218"
         "9F180400000001"
         "860F84DA9F790A00000002000011223344";
}

// Power on, card information, ARQC with field 55, the issuer's answer and the script result,
// the e-cash balance after the script, the transaction log, power off.
bool PbocDemo() {
  std::printf("\nPBOC transaction on the card in the contact slot:\n");
  unsigned char atr[128];
  int atr_length = 0;
  int r = ICCardPowerOn(0, 2, atr, &atr_length);
  Show("ICCardPowerOn(contact)", r, r == 0 ? "ATR " + HexText(atr, atr_length) : "");
  if (r != 0) return false;

  static char info[MIREQ_CARD_INFO_SIZE];
  int info_length = 0;
  r = ICCardReadInfo(0, 5, "ABEIJGU", info, &info_length);
  Show("ICCardReadInfo(\"ABEIJGU\")", r, info);
  if (r != 0) return false;

  const char* transaction =
      "P012000000001000Q012000000000000R0040156S006250101T00200U006103000V009DEMO SHOP";
  char field55[MIREQ_ARQC_SIZE];
  int field55_length = 0;
  r = ICCardGenARQC(0, 5, transaction, field55, &field55_length);
  Show("ICCardGenARQC", r, r == 0 ? std::string("field 55 ") + field55 : "");
  if (r != 0) return false;

  const std::string issuer = IssuerAnswer(field55);
  std::printf("%-28s    issuer answers %s\n", "", issuer.c_str());
  char script_result[MIREQ_SCRIPT_RESULT_SIZE] = {};
  char tc[MIREQ_TC_SIZE] = {};
  int tc_length = 0;
  r = ICCardExecScript(0, 5, transaction, issuer.c_str(), tc, &tc_length, script_result);
  Show("ICCardExecScript", r, std::string("script result ") + script_result);

  r = ICCardReadInfo(0, 5, "G", info, &info_length);
  Show("ICCardReadInfo(\"G\")", r, std::string(info) + "  (e-cash balance after the script)");

  static char log[MIREQ_CARD_INFO_SIZE];
  int log_length = 0;
  r = ICCardGetTransDetail(0, 5, 10, log, &log_length);
  Show("ICCardGetTransDetail(10)", r, log);
  r = ICCardGetLoadLog(0, 5, 10, log, &log_length);
  Show("ICCardGetLoadLog(10)", r, log);
  Show("ICCardPowerOff", ICCardPowerOff());
  return true;
}

// --- ID cards ---------------------------------------------------------------------------------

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
    const std::string fixture = mireq::sim::FindIdCardFixture(card);
    SimulatorProcess simulator;
    if (!simulator.Start("9600", "--id-card", fixture.c_str())) return false;
    setenv(("MIREQ_COM" + std::to_string(kIdComPort)).c_str(), simulator.path.c_str(), 1);
    std::printf("\nID card %s on the reader at COM%d:\n", card, kIdComPort);
    Show("Dev_Connect(4, '0', 9600)", Dev_Connect(kIdComPort, '0', 9600));

    auto record = std::make_unique<MireqIdCardRecord>();
    std::memset(record.get(), 0, sizeof *record);
    const std::string folder = std::string("out/") + card;
    std::snprintf(record->photoPath, sizeof record->photoPath, "%s", OutFolder(card).c_str());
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

// ---------------------------------------------------------------------------------------------
// The Base64 text of an item: its length only, the text itself is a whole picture.
std::string Base64Item(const std::string& item) {
  return item.empty() ? "(empty: too large for its buffer)"
                      : std::to_string(item.size()) + " characters";
}

// Reads the resident card through the ID-reader library on port 1001: the stand-in library
// beside the module serves the card fixture named by MIREQ_SDTAPI_CARD. Returns false when a
// call fails.
bool IdLibraryDemo() {
  constexpr int kLibraryPort = 1001;
  const std::string fixture = mireq::sim::FindIdCardFixture("resident_id");
  setenv("MIREQ_SDTAPI_CARD", fixture.c_str(), 0);  // a card the user named stays
  std::printf(
      "\nID card through the ID-reader library on port %d (the stand-in beside the module\n"
      "serves %s):\n",
      kLibraryPort, std::getenv("MIREQ_SDTAPI_CARD"));
  int r = Dev_Connect(kLibraryPort, '0', 9600);
  Show("Dev_Connect(1001, '0', 9600)", r, "library port opened, SAM ready");
  bool ok = r == 0;

  auto record = std::make_unique<MireqIdCardRecord>();
  std::memset(record.get(), 0, sizeof *record);
  std::snprintf(record->photoPath, sizeof record->photoPath, "%s/zp.jpg",
                OutFolder("library").c_str());
  r = IDCardReadInfo(record.get(), 0, 0, 1);
  Show("IDCardReadInfo", r, r == 0 ? "head photo out/library/zp.jpg" : "");
  if (r == 0) ShowRecord(*record);
  ok = ok && r == 0;

  static std::vector<char> info(MIREQ_ID_INFO_SIZE);
  r = GetIDCardInfo(info.data(), 3, 1, 2, OutFolder("library").c_str());
  Show("GetIDCardInfo(3, 1, 2, \"out/library\")", r, r == 0 ? "images in out/library/" : "");
  if (r == 0) {
    // The card's items, then the head, front and back pictures as Base64.
    const std::string text = Utf8(info.data());
    std::vector<std::string> items;
    std::size_t from = 0;
    for (std::size_t bar; (bar = text.find('|', from)) != std::string::npos; from = bar + 1) {
      items.push_back(text.substr(from, bar - from));
    }
    const std::size_t card_items = items.size() >= 3 ? items.size() - 3 : 0;
    std::string summary;
    for (std::size_t i = 0; i < card_items; ++i) summary += items[i] + "|";
    More(summary);
    if (items.size() >= 3) {
      More("head " + Base64Item(items[card_items]) + ", front " +
           Base64Item(items[card_items + 1]) + ", back " + Base64Item(items[card_items + 2]));
    }
  }
  ok = ok && r == 0;
  r = Dev_Disconnect();
  Show("Dev_Disconnect", r, "the library's own value: 144 = port closed");
  return ok && r == 144;
}

}  // namespace

constexpr char kUsage[] =
    "usage: mireq-demo [--help | --version]\n"
    "Runs every card kind against the reader simulator (mireq-sim, started as a child; set\n"
    "MIREQ_SIM to its path if it is not beside this program), through the module's C API.\n"
    "MIREQ_DEBUG=1 also shows the module's frame trace. Images go to ./out/.\n";

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    char version[32] = {};
    GetDllVersion(version);
    std::printf("mireq-demo %s (module %s)\n", MIREQ_TOOL_VERSION, version);
    return 0;
  }
  if (argc != 1) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::error_code error;
  OutRoot() = (std::filesystem::current_path(error) / "out").string();
  const WorkFolder work;
  SimulatorProcess simulator;
  const std::string hid_socket = "/tmp/mireq-demo-" + std::to_string(getpid()) + ".sock";
  // The reader starts at 115200, as if an earlier session had left it there.
  if (!simulator.Start("115200", "--hid-socket", hid_socket.c_str())) return 1;
  setenv(("MIREQ_COM" + std::to_string(kComPort)).c_str(), simulator.path.c_str(), 1);
  // Must be set before the module first looks for HID devices.
  setenv("MIREQ_HID_SIM", hid_socket.c_str(), 1);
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

  std::printf("\nDevice queries over the serial line:\n");
  ShowFirmwareVersion();
  ShowModuleVersions(kComPort);
  Show("ICCard_Beep(1, 1, 1)", ICCard_Beep(1, 1, 1));

  bool cards_ok = IcCardDemo();
  const bool pboc_ok = PbocDemo();
  cards_ok = DemoMagneticStripe() && cards_ok;
  cards_ok = DemoCardFiles() && cards_ok;

  Show("Dev_Disconnect", Dev_Disconnect());
  const bool hid_ok = HidDemo(hid_socket);
  const bool id_ok = IdCardDemo();
  const bool library_ok = IdLibraryDemo();
  return got_version == 0 && cards_ok && pboc_ok && hid_ok && id_ok && library_ok ? 0 : 1;
}
