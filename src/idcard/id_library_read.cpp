#include "idcard/id_library_read.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "idcard/head_photo.h"
#include "idcard/id_module.h"
#include "idcard/id_text.h"
#include "link/call_cancel.h"
#include "link/trace.h"
#include "session/device_queries.h"
#include "session/reader_context.h"

namespace mireq::idcard {
namespace {

using session::IdReaderEntries;
using session::kLibraryCardFound;
using session::kLibraryDone;
using session::ReaderContext;

// Serial ports whose speed the library is told before it opens them.
constexpr std::int32_t kLastBaudStepPort = 16;
// After a read through the library these COM ports get the serial link back; every other port
// has its library port closed instead.
constexpr std::int32_t kLastReopenedComPort = 15;
constexpr std::int32_t kLastComPort = 1000;
// The HID beep and link repair of GetIDCardInfo start one below the HID ports.
constexpr std::int32_t kFirstInfoHidPort = 2000;

// GetIDCardInfo's code for no card before the time ran out.
constexpr Result kNoCardInTime = -2;

// GetIDCardInfo's success beep: once, shortest duration and interval.
constexpr std::uint8_t kBeepDuration = 1;
constexpr std::uint8_t kBeepInterval = 1;
constexpr std::uint8_t kBeepTimes = 1;

static_assert(kIdInfoTextSize >= 2 + kIdSummarySize + 1 + kHeadBase64Capacity + 1 +
                                     2 * (kFaceBase64Capacity + 1) + 1,
              "the documented size holds the longest text");

// Buffers handed to the library: far larger than what it fills (256 bytes of text, 1024 of
// photo, up to 1024 of fingerprint data), zero-filled so the text is followed by a zero
// character.
struct LibraryCard {
  std::array<std::uint8_t, 1024> text{};
  std::array<std::uint8_t, 4096> photo{};
  std::array<std::uint8_t, 4096> fingerprint{};
  unsigned int text_length = 0;
  unsigned int photo_length = 0;
  unsigned int fingerprint_length = 0;
  std::array<std::uint8_t, 256> find_work{};
  std::array<std::uint8_t, 256> select_work{};

  std::span<const std::uint8_t> raw_text() const { return {text.data(), kRawCardTextSize}; }
  std::span<const std::uint8_t> encoded_photo() const { return {photo.data(), kEncodedPhotoSize}; }
  // What the library says it filled, within the buffers.
  std::span<const std::uint8_t> returned_text() const {
    return {text.data(), std::min<std::size_t>(text_length, text.size())};
  }
  std::span<const std::uint8_t> returned_photo() const {
    return {photo.data(), std::min<std::size_t>(photo_length, photo.size())};
  }
  std::span<const std::uint8_t> fingerprint_data() const {
    const std::size_t n = std::min<std::size_t>(
        {fingerprint_length, fingerprint.size(), sizeof MireqIdCardRecord{}.fingerprint});
    return {fingerprint.data(), n};
  }
};

bool IsExtensionPort(char c) {
  return c >= 'A' && c <= 'k';
}

// Speed step for COM ports: the library's current value and the context's baud rate. Results
// are not looked at.
void TellLibraryTheBaudRate(const IdReaderEntries& sdt, std::int32_t port, std::int32_t baud) {
  if (port < 1 || port > kLastBaudStepPort) return;
  unsigned int current = 0;
  (void)sdt.get_com_baud(port, &current);
  (void)sdt.set_com_baud(port, current, static_cast<unsigned int>(baud));
}

// Opens the library port and asks for the SAM. -1 unless both succeed or an earlier open left
// the port open.
Result OpenLibraryPort(ReaderContext& context, const IdReaderEntries& sdt, std::int32_t port) {
  const int opened = sdt.open_port(port);
  trace::LibraryCall("SDT_OpenPort", port, opened);
  if (opened == kLibraryDone) {
    const int sam = sdt.get_sam_status(port, 0);
    trace::LibraryCall("SDT_GetSAMStatus", port, sam);
    if (sam == kLibraryDone) context.library_port_open = true;
  }
  return context.library_port_open ? MIREQ_OK : MIREQ_E_OPEN_PORT_FAILED;
}

void CloseLibraryPort(ReaderContext& context, const IdReaderEntries& sdt, std::int32_t port) {
  if (!context.library_port_open) return;
  trace::LibraryCall("SDT_ClosePort", port, sdt.close_port(port));
  context.library_port_open = false;
}

// Find, select, read: the first call that fails ends the attempt.
bool ReadAttempt(const IdReaderEntries& sdt, std::int32_t port, bool fingerprint,
                 LibraryCard& card) {
  const int found = sdt.start_find_id_card(port, card.find_work.data(), 0);
  trace::LibraryCall("SDT_StartFindIDCard", port, found);
  if (found != kLibraryCardFound) return false;
  const int selected = sdt.select_id_card(port, card.select_work.data(), 0);
  trace::LibraryCall("SDT_SelectIDCard", port, selected);
  if (selected != kLibraryDone) return false;
  if (fingerprint) {
    const int read = sdt.read_base_fp_msg(port, card.text.data(), &card.text_length,
                                          card.photo.data(), &card.photo_length,
                                          card.fingerprint.data(), &card.fingerprint_length, 0);
    trace::LibraryCall("SDT_ReadBaseFPMsg", port, read,
                       {{"text", card.returned_text()},
                        {"photo", card.returned_photo()},
                        {"fingerprint", card.fingerprint_data()}});
    return read == kLibraryDone;
  }
  const int read = sdt.read_base_msg(port, card.text.data(), &card.text_length, card.photo.data(),
                                     &card.photo_length, 0);
  trace::LibraryCall("SDT_ReadBaseMsg", port, read,
                     {{"text", card.returned_text()}, {"photo", card.returned_photo()}});
  return read == kLibraryDone;
}

// Steps of the library route after the binding; the caller finishes.
Result ReadBound(ReaderContext& context, PhotoWork& chain, const PhotoFiles& files,
                 MireqIdCardRecord& record, bool fingerprint, const LibraryAttemptPlan& plan) {
  const IdReaderEntries& sdt = context.id_library.entries();
  const std::int32_t port = context.port_number;
  context.serial.Close();
  TellLibraryTheBaudRate(sdt, port, context.baud);
  Result r = OpenLibraryPort(context, sdt, port);
  if (r != MIREQ_OK) return r;
  auto card = std::make_unique<LibraryCard>();
  const bool got = RunLibraryAttempts(plan, context.id_library.clock(),
                                      [&] { return ReadAttempt(sdt, port, fingerprint, *card); });
  CloseLibraryPort(context, sdt, port);
  if (!got) return MIREQ_E_NO_ID_CARD;
  r = chain.Make(PhotoChain::kSinglePhoto, files, card->encoded_photo(), card->raw_text(), 0);
  if (r != MIREQ_OK) return r;
  r = StoreDecodedCard(card->raw_text(), record);
  if (r != MIREQ_OK) return r;
  StoreHeadBase64(chain.HeadBase64(), record);
  if (fingerprint) {
    const std::span<const std::uint8_t> data = card->fingerprint_data();
    std::memset(record.fingerprint, 0, sizeof record.fingerprint);
    std::memcpy(record.fingerprint, data.data(), data.size());
  }
  return MIREQ_OK;
}

// The extension-port switch when the context names one on COM 1 to 16 at 9600; the serial
// link is closed afterwards in every case, the library takes the port.
void SwitchExtensionPortAndCloseSerial(ReaderContext& context) {
  const std::int32_t port = context.port_number;
  if (port >= 1 && port <= kLastBaudStepPort && context.baud == 9600 &&
      IsExtensionPort(context.extension_port)) {
    context.serial.Close();
    if (context.serial.Open(port, 9600) == MIREQ_OK) {
      (void)context.serial.WriteExtensionPortSwitch(context.extension_port);
    }
  }
  context.serial.Close();
}

// The reader's beep after a card was read: over the serial link for COM ports, over a freshly
// opened HID link from port 2000 on. -1 when the link does not open; the beep's own outcome
// changes nothing.
Result SuccessBeep(ReaderContext& context) {
  const std::int32_t port = context.port_number;
  if (port <= kLastComPort) {
    if (session::EnsureSerialOpen() != MIREQ_OK) return MIREQ_E_OPEN_PORT_FAILED;
    (void)session::SerialBeep(context.serial, {port, context.baud}, kBeepDuration, kBeepInterval,
                              kBeepTimes);
  } else if (port >= kFirstInfoHidPort) {
    context.hid.Close();
    context.hid.Open();
    if (!context.hid.IsOpen()) return MIREQ_E_OPEN_PORT_FAILED;
    (void)session::HidBeep(context.hid, kBeepDuration, kBeepInterval, kBeepTimes);
  }
  return MIREQ_OK;
}

Result InfoBound(ReaderContext& context, PhotoWork& chain, const PhotoFiles& files,
                 std::span<char> out, const IdInfoArgs& args) {
  const IdReaderEntries& sdt = context.id_library.entries();
  const std::int32_t port = context.port_number;
  SwitchExtensionPortAndCloseSerial(context);
  if (context.hid.IsOpen()) context.hid.Close();
  TellLibraryTheBaudRate(sdt, port, context.baud);
  Result r = OpenLibraryPort(context, sdt, port);
  if (r != MIREQ_OK) return r;
  auto card = std::make_unique<LibraryCard>();
  const bool got = RunLibraryAttempts(PlanInfoAttempts(args.timeout_s), context.id_library.clock(),
                                      [&] { return ReadAttempt(sdt, port, false, *card); });
  CloseLibraryPort(context, sdt, port);
  if (!got) return kNoCardInTime;
  r = SuccessBeep(context);
  if (r != MIREQ_OK) return r;
  if (args.make_images) {
    r = chain.Make(PhotoChain::kImageSet, files, card->encoded_photo(), card->raw_text(),
                   args.photo_type);
    if (r != MIREQ_OK) return r;
    const ImageTexts images{chain.HeadBase64(), chain.FrontBase64(), chain.BackBase64()};
    return BuildIdInfoText(card->raw_text(), &images, out);
  }
  return BuildIdInfoText(card->raw_text(), nullptr, out);
}

// Appends text to out at position at; false when it would not leave room for the zero byte.
bool Append(std::span<char> out, std::size_t& at, std::string_view text) {
  if (text.size() >= out.size() - at) return false;
  std::memcpy(out.data() + at, text.data(), text.size());
  at += text.size();
  return true;
}

}  // namespace

LibraryAttemptPlan PlanLibraryAttempts(std::int32_t timeout_s, std::int32_t select_times) {
  if (select_times > 0) return {select_times, 0};
  if (timeout_s != 0) return {0, std::int64_t{timeout_s} * 1000};
  return {kDefaultAttempts, 0};
}

LibraryAttemptPlan PlanInfoAttempts(std::int32_t timeout_s) {
  return {0, std::int64_t{std::max<std::int32_t>(timeout_s, 0)} * 1000};
}

bool RunLibraryAttempts(const LibraryAttemptPlan& plan, platform::Clock& clock,
                        const std::function<bool()>& attempt) {
  if (plan.max_attempts > 0) {
    for (int i = 0; i < plan.max_attempts; ++i) {
      if (attempt()) return true;
      // A cancelled call tries no more (see link/call_cancel.h).
      if (link::CallCancelled()) return false;
      if (i + 1 < plan.max_attempts) clock.SleepMs(kAttemptPauseMs);
    }
    return false;
  }
  const std::int64_t started = clock.NowMs();
  for (;;) {
    if (attempt()) return true;
    if (link::CallCancelled()) return false;
    clock.SleepMs(kAttemptPauseMs);
    if (clock.NowMs() - started > plan.limit_ms) return false;
  }
}

Result ReadIdCardThroughLibrary(PhotoWork& chain, MireqIdCardRecord* record, bool fingerprint,
                                std::int32_t timeout_s, std::int32_t select_times) {
  if (record == nullptr) return MIREQ_E_NULL_POINTER;
  std::string_view photo_path;
  if (!PhotoPathOf(*record, photo_path)) return MIREQ_E_PHOTO_FOLDER_MISSING;
  PhotoFiles files;
  Result r = chain.Resolve(PhotoChain::kSinglePhoto, photo_path, 0, files);
  if (r != MIREQ_OK) return r;

  ReaderContext& context = session::Context();
  const std::int32_t port = context.port_number;
  session::IdReaderLibrary& library = context.id_library;
  r = library.Bind(session::LibraryCaller::kCardRead, session::IdReaderLibraryFile(port));
  if (r == MIREQ_OK) {
    r = ReadBound(context, chain, files, *record, fingerprint,
                  PlanLibraryAttempts(timeout_s, select_times));
  }
  // Finish: COM 1 to 15 get their serial link back; other ports have the library port closed
  // (once more, when the read closed it already).
  if (!context.serial.IsOpen()) {
    if (port >= 1 && port <= kLastReopenedComPort) {
      (void)context.serial.Open(port, context.baud);
    } else if (library.IsBound()) {
      (void)library.entries().close_port(port);
    }
  }
  chain.DeleteWorkBitmap();
  return r;
}

Result GetIdCardInfo(PhotoWork& chain, std::span<char> out, const IdInfoArgs& args) {
  if (out.empty() || out.data() == nullptr) return MIREQ_E_NULL_POINTER;
  PhotoFiles files;
  Result r = chain.Resolve(PhotoChain::kImageSet, args.photo_dir, args.photo_type, files);
  if (r != MIREQ_OK) return r;

  ReaderContext& context = session::Context();
  const std::int32_t port = context.port_number;
  r = context.id_library.Bind(session::LibraryCaller::kInfoRead,
                              session::IdReaderLibraryFile(port));
  if (r == MIREQ_OK) r = InfoBound(context, chain, files, out, args);
  // Finish: the link of the port is there again for the next call.
  if (port <= kLastComPort) {
    if (!context.serial.IsOpen() && context.serial.Open(port, context.baud) != MIREQ_OK) {
      r = MIREQ_E_OPEN_PORT_FAILED;
    }
  } else if (port >= kFirstInfoHidPort) {
    if (!context.hid.IsOpen()) context.hid.Open();
    if (!context.hid.IsOpen()) r = MIREQ_E_OPEN_PORT_FAILED;
  }
  if (args.make_images) chain.DeleteWorkBitmap();
  return r;
}

Result BuildIdInfoText(std::span<const std::uint8_t> raw_card_text, const ImageTexts* images,
                       std::span<char> out) {
  if (out.empty()) return MIREQ_E_BUFFER_TOO_SMALL;
  out[0] = '\0';
  std::array<char, kIdSummarySize> summary{};
  const bool foreign = IsForeignCardText(raw_card_text);
  const Result r = foreign ? DecodeForeignSummary(raw_card_text, summary)
                           : DecodeResidentSummary(raw_card_text, summary);
  if (r != MIREQ_OK) return r;
  std::size_t at = 0;
  bool fits = (foreign || Append(out, at, "N|")) && Append(out, at, summary.data()) &&
              (foreign || Append(out, at, "|"));
  if (images != nullptr) {
    for (const std::string_view text : {images->head, images->front, images->back}) {
      fits = fits && Append(out, at, text) && Append(out, at, "|");
    }
  }
  if (!fits) {
    out[0] = '\0';
    return MIREQ_E_BUFFER_TOO_SMALL;
  }
  out[at] = '\0';
  return MIREQ_OK;
}

}  // namespace mireq::idcard
