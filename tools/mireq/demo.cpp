// mireq demo: the built-in simulator, every card kind end to end, each call and its result.
// Three simulated readers: the first holds the resident ID card (also served through the
// ID-reader library's stand-in), a bank card in the contact slot, an ETC card and an M1 card in
// the field, and swipes a bank card through its stripe head; the second holds a foreign
// permanent-resident ID card; the third a social-security and health card in its contact slot.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>

#include "Mireq_GetCardInfo.h"
#include "card_fields.h"
#include "commands.h"
#include "issuer.h"
#include "result_text.h"
#include "text.h"
#include "work_folder.h"

namespace mireq::cli {
namespace {

// Prints each step as it runs (text) or gathers them into one JSON array.
class DemoLog {
 public:
  explicit DemoLog(Output& output) : output_(output) {}

  // The title is kept as well as printed, because in JSON mode it appears only inside the steps
  // that follow it.
  void Section(const std::string& title) {
    section_ = title;
    if (!output_.json()) std::cout << "\n== " << title << "\n";
  }

  // A line of explanation in text mode.
  void Say(const std::string& text) {
    if (!output_.json()) std::cout << text << "\n";
  }

  // One call with its result and what it returned; false when it failed.
  bool Step(const std::string& call, int code, Json returned = Json::object()) {
    // Counted in both output modes; Finish turns the count into the exit status, so a failed call
    // that is not passed through Step does not affect it.
    if (code != 0) ++failures_;
    // "GetEF05data(data, 5)" is a call of GetEF05data, whose codes may mean their own things.
    const std::string export_name = call.substr(0, call.find('('));
    if (output_.json()) {
      Json step = {{"section", section_},
                   {"call", call},
                   {"code", code},
                   {"message", DescribeResult(code, export_name).message}};
      // A call that returned nothing to show has no "returned" key at all, rather than an empty
      // object.
      if (!returned.empty()) step["returned"] = std::move(returned);
      steps_.push_back(std::move(step));
      return code == 0;
    }
    std::string line = call;
    // Pads the call to 40 columns so the results line up, and leaves at least one space after
    // longer calls: 13 characters grow to 40, 45 grow to 46.
    line.resize(std::max<std::size_t>(line.size() + 1, 40), ' ');
    std::cout << line << "-> " << FormatResult(code, export_name) << "\n";
    if (!returned.empty()) PrintAligned(returned, 4);
    // The next call may wait for a card or a swipe, so the finished step is pushed out first.
    std::cout.flush();
    return code == 0;
  }

  // Ends the log in both modes and gives the exit status. Text mode prints its own closing line
  // and returns 0 or 1 directly; JSON mode leaves the status to Output::Finish.
  int Finish() {
    output_.Field("steps", steps_);
    output_.Field("failures", failures_);
    if (!output_.json()) {
      std::cout << "\n"
                << (failures_ == 0 ? "Every step succeeded."
                                   : std::to_string(failures_) + " step(s) failed.")
                << "\n";
      return failures_ == 0 ? 0 : 1;
    }
    // -59: the demo's own summary code when a step failed (each step carries its own code).
    return output_.Finish(failures_ == 0 ? 0 : -59, "demo");
  }

 private:
  Output& output_;
  std::string section_;
  Json steps_ = Json::array();
  int failures_ = 0;
};

// The length comes from the module, so it is clamped to the buffer before the span is made: with a
// capacity of 128, a length of -1 becomes 0 and 200 becomes 128.
std::string Hex(const unsigned char* bytes, int length, int capacity) {
  return ToHex(std::span(bytes, static_cast<std::size_t>(std::clamp(length, 0, capacity))));
}

// Stops at the first NUL or at size, whichever comes first, so a buffer the module filled to the
// end is not read past. The bytes up to there are converted from GBK to UTF-8.
std::string Text(const char* buffer, std::size_t size) {
  return GbkToUtf8(std::string_view(buffer, strnlen(buffer, size)));
}

// A further simulated reader on COM `port`; the simulator stops when this goes.
struct ExtraReader {
  SimulatorChild simulator;
};

// Starts a simulator, points the port's environment variable at it and connects. A simulator that
// does not start is logged as a failed step with code -1, and false tells the caller to skip the
// card steps. The caller owns `reader` and must keep it alive for as long as it uses the
// connection.
bool StartReader(DemoLog& log, ExtraReader& reader, const GlobalOptions& options, int port,
                 const std::string& fixture, const std::vector<std::string>& args) {
  if (auto error = reader.simulator.Start(options.baud, options.trace, fixture, args)) {
    log.Step("mireq-sim", -1, {{"error", *error}});
    return false;
  }
  // Has to come after Start, which makes the path known, and before Dev_Connect, which reaches the
  // simulator under this COM number through the variable.
  SetEnvironment("MIREQ_COM" + std::to_string(port), reader.simulator.path(), true);
  const int connected = Dev_Connect(port, '0', options.baud);
  return log.Step(
      "Dev_Connect(" + std::to_string(port) + ", '0', " + std::to_string(options.baud) + ")",
      connected,
      {{"simulator", reader.simulator.path()},
       {"reached as", "COM" + std::to_string(port) + " (MIREQ_COM" + std::to_string(port) + ")"}});
}

void DeviceSteps(DemoLog& log, const Session& session) {
  log.Section("Module and reader");
  char version[64] = {};
  const int got_version = GetDllVersion(version);
  log.Step("GetDllVersion", got_version,
           got_version == 0 ? Json{{"version", Text(version, sizeof version)}} : Json::object());
  unsigned char firmware[256] = {};
  int length = 0;
  const int got_firmware = Dev_GetFirmVer(firmware, &length);
  // The length is clamped to 255, one less than the buffer, before Text looks for the end of the
  // string.
  log.Step("Dev_GetFirmVer", got_firmware,
           got_firmware == 0
               ? Json{{"firmware", Text(reinterpret_cast<const char*>(firmware),
                                        static_cast<std::size_t>(std::clamp(length, 0, 255)))}}
               : Json::object());
  Json modules = Json::object();
  int worst = 0;
  for (const char* name : {"CK", "IC", "FJ", "ZW", "MM", "CARD"}) {
    char text[256] = {};
    std::string module = name;
    const int read =
        GetFwVersion(session.port(), session.options().baud, nullptr, module.data(), text);
    modules[name] = read == 0 ? Text(text, sizeof text) : FormatResult(read);
    // Keeps the last non-zero code, so one failing module fails the combined step even when later
    // ones succeed. If IC gives -1 and MM gives -2, the step shows -2, while each module's own
    // result stays in `modules`.
    if (read != 0) worst = read;
  }
  log.Step("GetFwVersion(CK, IC, FJ, ZW, MM, CARD)", worst, modules);
  log.Step("ICCard_Beep(1, 1, 1)", ICCard_Beep(1, 1, 1));
}

// Reads the ID card on the current reader into ./out/<name>/ (JPEG), then its SAM and serial.
bool IdCardSteps(DemoLog& log, const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path shown = fs::path("out") / name;
  // The module gets the absolute path; the relative one in `shown` is kept for the step's name and
  // the image list.
  const std::string folder = fs::absolute(shown, error).lexically_normal().string();
  auto record = std::make_unique<MireqIdCardRecord>();
  // The zeros also end the path: the memcpy below copies the folder name without a NUL.
  std::memset(record.get(), 0, sizeof *record);
  // Checked before the copy. Using >= keeps one byte of photoPath for the ending NUL, so a field
  // of N bytes takes a name of at most N - 1.
  if (error || folder.size() >= sizeof record->photoPath) {
    return log.Step("IDCardReadInfo_TK", -101, {{"error", "folder name too long: " + folder}});
  }
  std::memcpy(record->photoPath, folder.data(), folder.size());
  int read = 0;
  {
    // The inner scope limits the work folder to this one call; it is gone before the images are
    // looked for.
    const WorkFolder work;
    read = IDCardReadInfo_TK(record.get(), 0, 1, 0, 3, 0);
  }
  Json returned = Json::object();
  if (read == 0) {
    returned = IdRecordJson(*record);
    Json images = Json::array();
    for (const char* file : {"head.jpg", "front.jpg", "back.jpg"}) {
      // Lists only the pictures found on disk. The overload with an error code reports a file
      // system problem as "not there" instead of throwing.
      if (fs::exists(fs::path(folder) / file, error)) images.push_back((shown / file).string());
    }
    returned["images"] = std::move(images);
    returned["head photo Base64"] =
        std::to_string(strnlen(record->headPhotoBase64, sizeof record->headPhotoBase64)) +
        " characters";
  }
  bool ok = log.Step("IDCardReadInfo_TK(photos: JPEG, " + shown.string() + "/)", read, returned);

  unsigned char length = 0;
  char sam[64] = {};
  const int got_sam = IDCardReadSam(&length, sam);
  // Step stands left of && so that it runs and is logged even when an earlier step failed; with
  // `ok` first, a failed read would skip this call.
  ok = log.Step("IDCardReadSam", got_sam,
                got_sam == 0 ? Json{{"sam", Text(sam, sizeof sam)}} : Json::object()) &&
       ok;
  char serial[80] = {};
  const int got_serial = IDCardReadSerialNum(&length, serial);
  ok = log.Step("IDCardReadSerialNum", got_serial,
                got_serial == 0 ? Json{{"serial", Text(serial, sizeof serial)}} : Json::object()) &&
       ok;
  return ok;
}

// The same card through the ID-reader library (its stand-in beside the module serves the
// simulator's card): the summary text, images in ./out/library/.
void IdLibrarySteps(DemoLog& log) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path shown = fs::path("out") / "library";
  const std::string folder = fs::absolute(shown, error).lexically_normal().string();
  std::vector<char> info(MIREQ_ID_INFO_SIZE, '\0');
  int got = 0;
  {
    const WorkFolder work;
    got = GetIDCardInfo(info.data(), 3, 1, 2, folder.c_str());
  }
  Json returned = Json::object();
  if (got == 0) {
    const std::string text = Text(info.data(), info.size());
    const auto summary = IdSummaryJson(text, true);
    // When the text does not parse as a summary it is shown whole, and the Base64 lengths are left
    // out.
    returned["summary"] = summary ? (*summary)["summary"] : Json(text);
    if (summary) returned["Base64"] = (*summary)["Base64"];
    Json images = Json::array();
    for (const char* file : {"head.jpg", "front.jpg", "back.jpg"}) {
      if (fs::exists(fs::path(folder) / file, error)) images.push_back((shown / file).string());
    }
    returned["images"] = std::move(images);
  }
  log.Step("GetIDCardInfo(photos: JPEG, " + shown.string() + "/)", got, returned);
}

// Cuts the module's buffer at its first NUL but leaves the bytes in GBK. The letter fields carry
// byte counts, and a Chinese character takes two bytes in GBK but three in UTF-8, so converting
// before the parse would break the counts.
std::string InfoText(const char* info) {
  return std::string(info, strnlen(info, MIREQ_CARD_INFO_SIZE));
}

// The card number and track data shown masked, as everywhere in the tool.
Json InfoJson(const char* info) {
  auto fields = ParseLetterFields(InfoText(info));
  // Answers with a fixed note rather than the text itself, which may hold a card number that could
  // not be found and masked.
  if (!fields) return {{"text", "not in letter fields"}};
  // Masking depends on the field's letter, so it happens here, before LetterFieldsJson replaces
  // the letters with names.
  for (LetterField& field : *fields) field.value = MaskedCardInfoValue(field.letter, field.value);
  return LetterFieldsJson(*fields, CardInfoLetterName);
}

// Records that do not parse are shown as one converted text, so the log is still visible.
Json LogJson(const char* log) {
  const std::string text = InfoText(log);
  if (auto records = LogRecordsJson(text)) return {{"records", *records}};
  return {{"text", GbkToUtf8(text)}};
}

// Each stage rests on the one before: power on, card information, ARQC, issuer script, new
// balance. A failed information read or ARQC skips the stages that build on it, but once the card
// has power, both logs and the power off still run.
void PbocSteps(DemoLog& log, const Session& session) {
  log.Section("PBOC transaction (bank card in the contact slot)");
  unsigned char atr[128] = {};
  int atr_length = 0;
  // Each call runs before its outputs are gathered.
  const int on = ICCardPowerOn(0, 3, atr, &atr_length);
  if (!log.Step("ICCardPowerOn(contact)", on, {{"atr", Hex(atr, atr_length, 128)}})) {
    return;
  }
  auto info = std::make_unique<char[]>(MIREQ_CARD_INFO_SIZE);
  std::memset(info.get(), 0, MIREQ_CARD_INFO_SIZE);
  int length = 0;
  const int read = ICCardReadInfo(0, 5, "ABEIJGU", info.get(), &length);
  if (log.Step("ICCardReadInfo(\"ABEIJGU\")", read, InfoJson(info.get()))) {
    Transaction transaction;
    // Twelve digits in fen: 1000 fen are the 10.00 yuan named in the step below.
    transaction.amount = "000000001000";
    transaction.merchant = "DEMO SHOP";
    StampTransaction(transaction, std::chrono::system_clock::now());
    // Built once and given to both ICCardGenARQC and ICCardExecScript, so the two calls see the
    // same amount, date and time.
    const std::string data = TransactionText(transaction);
    char field55[MIREQ_ARQC_SIZE] = {};
    int field55_length = 0;
    const int arqc = ICCardGenARQC(0, 5, data.c_str(), field55, &field55_length);
    Json returned = {{"transaction data", data}};
    if (arqc == 0) returned["field 55"] = std::string(field55);
    if (log.Step("ICCardGenARQC(10.00 yuan)", arqc, returned)) {
      // May be empty when the build has no simulated issuer. The optional is then not
      // dereferenced: the card call is skipped and the step is logged as failed with -45.
      const auto issuer = SimulatedIssuerAnswer(field55);
      log.Say("    the issuer approves and sends a script that sets the e-cash balance to 200.00");
      char script_result[MIREQ_SCRIPT_RESULT_SIZE] = {};
      char tc[MIREQ_TC_SIZE] = {};
      int tc_length = 0;
      const int script = issuer ? ICCardExecScript(0, 5, data.c_str(), issuer->c_str(), tc,
                                                   &tc_length, script_result)
                                : -45;
      log.Step("ICCardExecScript", script,
               {{"issuer answer", issuer.value_or("(none: no simulated issuer in this build)")},
                {"script result", std::string(script_result)}});
      // The buffer still holds the longer answer to "ABEIJGU"; clearing it keeps those fields from
      // showing as the balance if this read fails or writes less.
      std::memset(info.get(), 0, MIREQ_CARD_INFO_SIZE);
      const int balance = ICCardReadInfo(0, 5, "G", info.get(), &length);
      log.Step("ICCardReadInfo(\"G\")", balance, InfoJson(info.get()));
    }
  }
  auto text = std::make_unique<char[]>(MIREQ_CARD_INFO_SIZE);
  std::memset(text.get(), 0, MIREQ_CARD_INFO_SIZE);
  const int details = ICCardGetTransDetail(0, 5, 10, text.get(), &length);
  // The text is parsed only after a successful call; a failure shows just its code.
  log.Step("ICCardGetTransDetail(10)", details,
           details == 0 ? LogJson(text.get()) : Json::object());
  std::memset(text.get(), 0, MIREQ_CARD_INFO_SIZE);
  const int loads = ICCardGetLoadLog(0, 5, 10, text.get(), &length);
  log.Step("ICCardGetLoadLog(10)", loads, loads == 0 ? LogJson(text.get()) : Json::object());
  log.Step("ICCardPowerOff", ICCardPowerOff());
  (void)session;
}

// A track read, its card number masked as everywhere in the tool.
std::string Track(const char* buffer, std::size_t size) {
  // Reads at most `size` bytes and stops at the first NUL. Callers pass one less than the array's
  // length, such as 1024 for track2[1025].
  return MaskedTrack(std::string_view(buffer, strnlen(buffer, size)));
}

void StripeSteps(DemoLog& log) {
  log.Section("Magnetic stripe (the simulator swipes a bank card whenever the head waits)");
  char track1[257] = {};
  char track2[1025] = {};
  char track3[1025] = {};
  int r = MagStripeReadInfo(23, 0, track2, track3, 5);
  log.Step("MagStripeReadInfo(23)", r,
           r == 0 ? Json{{"track 2", Track(track2, 1024)}, {"track 3", Track(track3, 1024)}}
                  : Json::object());
  char new2[] = "6228480000000000001=30121010000000000";
  char new3[] = "996228480000000000001=000000000000000000000000000000000000000000000";
  // The full tracks go to the card, but only masked ones to the log: track 2 shows its number as
  // 622848*********0001.
  log.Step("MagStripeWriteInfo(23)", MagStripeWriteInfo(23, 0, new2, new3, 5),
           {{"track 2", MaskedTrack(new2)}, {"track 3", MaskedTrack(new3)}});
  // Without this, the tracks of the first read could pass for the result of the next one.
  std::memset(track2, 0, sizeof track2);
  std::memset(track3, 0, sizeof track3);
  r = MagStripeReadInfo_T(track1, track2, track3, 5);
  log.Step("MagStripeReadInfo_T", r,
           r == 0 ? Json{{"track 1", Track(track1, 256)},
                         {"track 2", Track(track2, 1024)},
                         {"track 3", Track(track3, 1024)}}
                  : Json::object());

  // Opens the stepwise form of the same read: start, poll for a swipe, fetch the tracks, stop. If
  // the start fails there is nothing to poll or stop.
  if (!log.Step("Mag_StartReadCard", Mag_StartReadCard())) return;
  int status = 0;
  int polls = 0;
  r = 0;
  // Ends at the first error code, at status 1, or after 20 polls, so a missing swipe cannot hold
  // the demo here forever. Status 1 on the third poll leaves `polls` at 3.
  while (r == 0 && status != 1 && polls < 20) {
    r = Mag_GetStatus(&status);
    ++polls;
  }
  log.Step("Mag_GetStatus", r, {{"status", status}, {"polls", polls}});
  std::memset(track1, 0, sizeof track1);
  std::memset(track2, 0, sizeof track2);
  std::memset(track3, 0, sizeof track3);
  int l1 = 0, l2 = 0, l3 = 0;
  r = Mag_GetMagData(track1, track2, track3, &l1, &l2, &l3);
  log.Step("Mag_GetMagData", r,
           r == 0 ? Json{{"track 1", Track(track1, 256)},
                         {"track 2", Track(track2, 1024)},
                         {"track 3", Track(track3, 1024)}}
                  : Json::object());
  // Reached whatever the polling and the fetch returned, so a started read is also stopped.
  log.Step("Mag_StopReadMag", Mag_StopReadMag());
}

void M1Steps(DemoLog& log) {
  log.Section("M1 card in the field");
  unsigned char type = 0;
  unsigned char uid_length = 0;
  char uid[32] = {};
  const int found = M1Card_Request(300, &type, uid, &uid_length);
  if (!log.Step("M1Card_Request(300 ms)", found,
                {{"uid", Text(uid, sizeof uid)}, {"type", Hex(&type, 1, 1)}})) {
    return;
  }
  const unsigned char key[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // An M1 card has four blocks to a sector here, so sector 2 covers blocks 8 to 11, and this one
  // authentication serves all the calls on block 8 below. Without it they would be refused, hence
  // the early return.
  if (!log.Step("M1Card_Authentication(key A, sector 2)", M1Card_Authentication(0x60, 2, key))) {
    return;
  }
  unsigned char block[16] = {};
  unsigned char block_length = 0;
  const int read = M1Card_ReadBlock(8, block, &block_length);
  log.Step("M1Card_ReadBlock(8)", read,
           read == 0 ? Json{{"data", Hex(block, block_length, 16)}} : Json::object());
  // Overwrites block 8, whose old content was just shown, with the value 100 in the card's value
  // format, which the decrease needs.
  log.Step("M1Card_initVal(8, 100)", M1Card_initVal(8, 100));
  log.Step("M1Card_DecreaseVal(8, 30)", M1Card_DecreaseVal(8, 30));
  // On such a card a decrease stays in an internal register until a transfer writes it to a block.
  // The order therefore matters: 100 - 30 leaves 70 in block 8 for the read that follows.
  log.Step("M1Card_Transfer(8)", M1Card_Transfer(8));
  int value = 0;
  const int got = M1Card_ReadVal(8, &value);
  log.Step("M1Card_ReadVal(8)", got, got == 0 ? Json{{"value", value}} : Json::object());
}

void EtcSteps(DemoLog& log) {
  log.Section("ETC card in the field");
  unsigned char ats[128] = {};
  int ats_length = 0;
  // Slot 1 is the contactless one; PbocSteps uses 0 for the contact slot.
  const int on = ICCardPowerOn(1, 3, ats, &ats_length);
  if (!log.Step("ICCardPowerOn(contactless)", on, {{"ats", Hex(ats, ats_length, 128)}})) {
    return;
  }
  char number[32] = {};
  const int got = ETC_ReadCardNum(number, 3);
  log.Step(
      "ETC_ReadCardNum", got,
      got == 0 ? Json{{"card number", MaskedNumber(Text(number, sizeof number))}} : Json::object());
  // Runs even when the number could not be read, so the card does not stay powered.
  log.Step("ICCardPowerOff", ICCardPowerOff());
}

void RecordCardSteps(DemoLog& log) {
  std::vector<char> data(kSocialSecurityEf05.buffer_size, '\0');
  int got = GetEF05data(data.data(), 3);
  log.Step("GetEF05data", got, SlotsJson(data, kSocialSecurityEf05));
  std::fill(data.begin(), data.end(), '\0');
  got = GetEF06data(data.data(), 3);
  log.Step("GetEF06data", got, SlotsJson(data, kSocialSecurityEf06));
  std::vector<char> health(kHealthEf05.buffer_size, '\0');
  got = Get_Ht_EF05data(health.data(), 3);
  log.Step("Get_Ht_EF05data", got, SlotsJson(health, kHealthEf05));
}

// Connects to the main simulator and runs its card steps, then moves to two further readers in
// turn. Only a failed first connection ends the demo early; later failures are counted and the
// remaining sections still run.
int RunDemo(Session& session, Output& output) {
  DemoLog log(output);
  const GlobalOptions& options = session.options();
  log.Section("Connection");
  std::string call;
  // A steady clock, so a change of the system time cannot distort the measured duration.
  const auto start = std::chrono::steady_clock::now();
  const int connected = session.Connect(&call);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  const std::string com = "COM" + std::to_string(session.port());
  if (!log.Step("Dev_Connect(" + std::to_string(session.port()) + ", '" + options.ext + "', " +
                    std::to_string(options.baud) + ")",
                connected,
                connected == 0 ? Json{{"simulator", session.simulator().path()},
                                      {"reached as",
                                       com + " (MIREQ_COM" + std::to_string(session.port()) + ")"},
                                      {"took", std::to_string(ms) + " ms"}}
                               : Json::object())) {
    return log.Finish();
  }

  DeviceSteps(log, session);
  log.Section("Resident ID card");
  IdCardSteps(log, "resident_id");
  IdLibrarySteps(log);
  PbocSteps(log, session);
  StripeSteps(log);
  M1Steps(log);
  EtcSteps(log);
  // IdCardSteps and the other card steps name no port but work on the current reader, so this
  // connection is closed before another one opens.
  log.Step("Dev_Disconnect", Dev_Disconnect());

  // The other readers sit on the next COM numbers.
  const int second = session.port() % 1000 + 1;
  // The remainder keeps the numbers within 1 to 1000: port 3 gives 4 and 5, 999 gives 1000 and 1,
  // and 1000 gives 1 and 2.
  const int third = second % 1000 + 1;
  {
    log.Section("Foreign permanent-resident ID card (a second reader)");
    // Lives until the end of this block, so the second simulator has stopped before the third
    // starts.
    ExtraReader reader;
    if (StartReader(log, reader, options, second, "foreign_id", {})) {
      IdCardSteps(log, "foreign_id");
      log.Step("Dev_Disconnect", Dev_Disconnect());
    }
  }
  {
    log.Section("Social-security and health card (a third reader)");
    ExtraReader reader;
    if (StartReader(log, reader, options, third, "", {"--contact-card", "social-security"})) {
      log.Say("    each read powers the card, reads its records and closes the port behind it");
      // No Dev_Disconnect follows, unlike for the second reader, because each of these reads
      // closes the port itself, as the printed line says.
      RecordCardSteps(log);
    }
  }
  return log.Finish();
}

}  // namespace

void RegisterDemoCommand(Registry& registry) {
  // With kSimulator the command connects itself, which lets RunDemo time the connection and log it
  // as the first step.
  registry.Command(&registry.app(), "demo",
                   "Start the built-in reader simulator and run every card kind end to end\n"
                   "(ID cards, PBOC transaction, stripe, M1, ETC, social-security and health\n"
                   "cards), printing what each call returned. ID card images go to ./out/.",
                   Needs::kSimulator, RunDemo);
}

}  // namespace mireq::cli
