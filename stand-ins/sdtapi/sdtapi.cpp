// Stand-in for the outside ID-reader library: the SDT_* entries the module binds, serving a
// virtual ID card from a fixture file of the simulator (sim/cards/*.card). Users of readers
// served by such a library put the reader maker's library in its place.
//
// Set at run time through the environment, read at every call so tests can change it:
//   MIREQ_SDTAPI_CARD      the card on the reader: a fixture file (a bare name is also looked
//                          for among the simulator's fixtures); unset or empty: no card
//   MIREQ_SDTAPI_SWITCHES  comma-separated faults: "no-card", "sam-not-ready",
//                          "port-not-opening"
//   MIREQ_SDTAPI_LOG       a file that gets one line per call, "<library> <entry> <port> =
//                          <result>" ("sdtapi SDT_OpenPort 1001 = 144"); SDT_SetCOMBaud adds
//                          its two rates after the port
//
// Values: 144 done, 159 card found (what the module relies on); the failures are this
// stand-in's own: 1 port not opened, 2 SAM not ready, 3 no card, 4 a fixture that cannot be
// read.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "sim/id_card_state.h"

#if defined(_WIN32)
#define SDTAPI_API extern "C" __declspec(dllexport)
#define SDTAPI_CALL __stdcall
#else
#define SDTAPI_API extern "C" __attribute__((visibility("default")))
#define SDTAPI_CALL
#endif

#ifndef SDTAPI_LIBRARY_NAME
#define SDTAPI_LIBRARY_NAME "sdtapi"
#endif

namespace {

constexpr int kDone = 144;
constexpr int kCardFound = 159;
constexpr int kPortNotOpened = 1;
constexpr int kSamNotReady = 2;
constexpr int kNoCard = 3;
constexpr int kBadFixture = 4;

// The SAM identity the stand-in's security module reports.
constexpr char kSamIdentity[] = "05.01-20110516-0003061574-2132802125";

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

bool Switched(std::string_view name) {
  const std::string switches = Env("MIREQ_SDTAPI_SWITCHES");
  std::string_view rest = switches;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    if (rest.substr(0, comma) == name) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

int Log(const char* call, int port, int result, const std::string& details = {}) {
  const std::string path = Env("MIREQ_SDTAPI_LOG");
  if (path.empty()) return result;
  if (std::FILE* log = std::fopen(path.c_str(), "a")) {
    std::fprintf(log, "%s %s %d%s = %d\n", SDTAPI_LIBRARY_NAME, call, port, details.c_str(),
                 result);
    std::fclose(log);
  }
  return result;
}

bool CardOnReader() {
  return !Env("MIREQ_SDTAPI_CARD").empty() && !Switched("no-card");
}

// The card of MIREQ_SDTAPI_CARD; a bare name that is no file here is taken from the
// simulator's fixtures.
bool LoadCard(mireq::sim::VirtualIdCard& card) {
  const std::string path = Env("MIREQ_SDTAPI_CARD");
  std::string error;
  if (mireq::sim::LoadIdCard(path, card, error)) return true;
  const std::string fixture = mireq::sim::FindIdCardFixture(path);
  return !fixture.empty() && fixture != path && mireq::sim::LoadIdCard(fixture, card, error);
}

template <std::size_t N>
void Hand(const std::array<std::uint8_t, N>& from, unsigned char* to, unsigned int* length) {
  if (to != nullptr) std::memcpy(to, from.data(), N);
  if (length != nullptr) *length = static_cast<unsigned int>(N);
}

int ReadCard(int port, unsigned char* text, unsigned int* text_length, unsigned char* photo,
             unsigned int* photo_length, unsigned char* fingerprint,
             unsigned int* fingerprint_length) {
  if (!CardOnReader()) return kNoCard;
  mireq::sim::VirtualIdCard card;
  if (!LoadCard(card)) return kBadFixture;
  (void)port;
  Hand(card.text, text, text_length);
  Hand(card.photo, photo, photo_length);
  if (fingerprint != nullptr || fingerprint_length != nullptr) {
    Hand(card.fingerprint, fingerprint, fingerprint_length);
  }
  return kDone;
}

}  // namespace

SDTAPI_API int SDTAPI_CALL SDT_OpenPort(int port) {
  return Log("SDT_OpenPort", port, Switched("port-not-opening") ? kPortNotOpened : kDone);
}

SDTAPI_API int SDTAPI_CALL SDT_ClosePort(int port) {
  return Log("SDT_ClosePort", port, kDone);
}

// The stand-in's line runs at 115200 until told otherwise; it keeps no state.
SDTAPI_API int SDTAPI_CALL SDT_GetCOMBaud(int port, unsigned int* baud) {
  if (baud != nullptr) *baud = 115200;
  return Log("SDT_GetCOMBaud", port, kDone);
}

SDTAPI_API int SDTAPI_CALL SDT_SetCOMBaud(int port, unsigned int current, unsigned int wanted) {
  char rates[32];
  std::snprintf(rates, sizeof rates, " %u %u", current, wanted);
  return Log("SDT_SetCOMBaud", port, kDone, rates);
}

SDTAPI_API int SDTAPI_CALL SDT_GetSAMStatus(int port, int if_open) {
  (void)if_open;
  return Log("SDT_GetSAMStatus", port, Switched("sam-not-ready") ? kSamNotReady : kDone);
}

SDTAPI_API int SDTAPI_CALL SDT_StartFindIDCard(int port, unsigned char* work, int if_open) {
  (void)if_open;
  if (work != nullptr) std::memset(work, 0, 4);
  return Log("SDT_StartFindIDCard", port, CardOnReader() ? kCardFound : kNoCard);
}

SDTAPI_API int SDTAPI_CALL SDT_SelectIDCard(int port, unsigned char* work, int if_open) {
  (void)if_open;
  if (work != nullptr) std::memset(work, 0, 8);
  return Log("SDT_SelectIDCard", port, CardOnReader() ? kDone : kNoCard);
}

SDTAPI_API int SDTAPI_CALL SDT_ReadBaseMsg(int port, unsigned char* text, unsigned int* text_length,
                                           unsigned char* photo, unsigned int* photo_length,
                                           int if_open) {
  (void)if_open;
  return Log("SDT_ReadBaseMsg", port,
             ReadCard(port, text, text_length, photo, photo_length, nullptr, nullptr));
}

#ifndef SDTAPI_LEAVE_OUT_SDT_ReadBaseFPMsg
SDTAPI_API int SDTAPI_CALL SDT_ReadBaseFPMsg(int port, unsigned char* text,
                                             unsigned int* text_length, unsigned char* photo,
                                             unsigned int* photo_length, unsigned char* fingerprint,
                                             unsigned int* fingerprint_length, int if_open) {
  (void)if_open;
  return Log(
      "SDT_ReadBaseFPMsg", port,
      ReadCard(port, text, text_length, photo, photo_length, fingerprint, fingerprint_length));
}
#endif

#ifndef SDTAPI_LEAVE_OUT_SDT_GetSAMIDToStr
SDTAPI_API int SDTAPI_CALL SDT_GetSAMIDToStr(int port, char* text, int if_open) {
  (void)if_open;
  if (text != nullptr) std::memcpy(text, kSamIdentity, sizeof kSamIdentity);
  return Log("SDT_GetSAMIDToStr", port, kDone);
}
#endif
