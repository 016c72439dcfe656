// The outside ID-reader library: loaded at run time from this module's folder (then, for the
// card reads, by bare name), once per process and never unloaded. Readers it serves are driven
// through its SDT_* entries instead of the reader protocol.
#pragma once

#include <cstdint>
#include <string>

#include "Mireq_GetCardInfo.h"
#include "core/result_codes.h"
#include "platform/clock.h"
#include "platform/dynamic_library.h"

namespace mireq::session {

// Values of the library the module relies on; every other value is the library's own.
inline constexpr int kLibraryDone = 144;       // port opened, SAM ready, card selected or read
inline constexpr int kLibraryCardFound = 159;  // SDT_StartFindIDCard: a card is on the reader

// Base names of the two library files, for platform::LibraryFileName ("libsdtapi.so",
// "sdtapi.dll"). The HID variant serves readers on ports 2001 to 2016.
inline constexpr char kIdReaderLibraryName[] = "sdtapi";
inline constexpr char kHidIdReaderLibraryName[] = "HID_sdtapi";

// The library file for a port number.
std::string IdReaderLibraryFile(std::int32_t port_number);

// The ten entries. Lengths are outputs of the library; the buffers are the caller's.
struct IdReaderEntries {
  int(MIREQ_CALL* open_port)(int port) = nullptr;
  int(MIREQ_CALL* close_port)(int port) = nullptr;
  int(MIREQ_CALL* get_com_baud)(int port, unsigned int* baud) = nullptr;
  int(MIREQ_CALL* set_com_baud)(int port, unsigned int current, unsigned int wanted) = nullptr;
  int(MIREQ_CALL* get_sam_status)(int port, int if_open) = nullptr;
  int(MIREQ_CALL* read_base_msg)(int port, unsigned char* text, unsigned int* text_length,
                                 unsigned char* photo, unsigned int* photo_length,
                                 int if_open) = nullptr;
  int(MIREQ_CALL* read_base_fp_msg)(int port, unsigned char* text, unsigned int* text_length,
                                    unsigned char* photo, unsigned int* photo_length,
                                    unsigned char* fingerprint, unsigned int* fingerprint_length,
                                    int if_open) = nullptr;
  int(MIREQ_CALL* select_id_card)(int port, unsigned char* work, int if_open) = nullptr;
  int(MIREQ_CALL* start_find_id_card)(int port, unsigned char* work, int if_open) = nullptr;
  // Looked up, never called.
  int(MIREQ_CALL* get_sam_id_to_str)(int port, char* text, int if_open) = nullptr;
};

// Who binds the library decides the codes, whether a failed first load is retried by bare
// name, and whether SDT_GetSAMIDToStr must be there.
enum class LibraryCaller {
  kConnection,  // Dev_Connect, Dev_Disconnect: -1006 / -1007, no retry, SAM-ID entry optional
  kCardRead,    // IDCardReadInfo(_TK) on library ports: -106 / -107
  kInfoRead,    // GetIDCardInfo: -6 / -7
};

struct LibraryCodes {
  Result load_failed;
  Result entry_missing;
  bool retry_bare_name;
  bool sam_id_entry_required;
};
LibraryCodes CodesFor(LibraryCaller caller);

class IdReaderLibrary {
 public:
  // folder: where the library is looked for first (ending with the separator; empty: the bare
  // name only).
  explicit IdReaderLibrary(std::string folder = platform::OwnModuleFolder(),
                           platform::Clock& clock = platform::SystemClock())
      : folder_(std::move(folder)), clock_(&clock) {}

  // Tests: look in folder first and pause on clock; forgets the binding (nothing is unloaded).
  void Attach(std::string folder, platform::Clock& clock);

  bool IsBound() const { return bound_; }

  // Binds the library unless it is bound: file_name in the folder (or alone when the folder is
  // unknown), then, when the caller allows it, file_name alone; then the entries. A failed
  // binding leaves nothing bound, so the next caller tries again. MIREQ_OK or the caller's codes.
  Result Bind(LibraryCaller caller, const std::string& file_name);

  // Valid while IsBound().
  const IdReaderEntries& entries() const { return entries_; }
  const std::string& folder() const { return folder_; }
  platform::Clock& clock() { return *clock_; }

 private:
  std::string folder_;
  platform::Clock* clock_;
  bool bound_ = false;
  IdReaderEntries entries_{};
};

}  // namespace mireq::session
