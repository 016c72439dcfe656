/*
 * Binds an ID-reader library at run time and keeps its entry pointers for later callers. The port
 * number picks the file name and the caller picks the result codes and strictness; Bind then loads
 * the file, resolves the entries and marks the object bound. The pointers are usable only after
 * Bind has returned MIREQ_OK. Failures leave a text in the last-error store besides the returned
 * code.
 */
#include "session/id_reader_library.h"

#include <utility>

#include "core/last_error.h"
#include "session/reader_context.h"

namespace mireq::session {
namespace {

// GetIDCardInfo's codes for the binding (numbers of the general table).
constexpr Result kInfoLibraryNotLoaded = -6;
constexpr Result kInfoLibraryEntryMissing = -7;

template <typename Entry>
bool Look(platform::LibraryHandle library, const char* name, Entry& entry) {
  // The cast is unchecked: the member types in IdReaderEntries must match the library's real
  // signatures and calling convention.
  entry = reinterpret_cast<Entry>(platform::FindLibraryEntry(library, name));
  return entry != nullptr;
}

// Looks up every entry (all of them, so a missing one does not hide the others from a trace).
bool LookUpEntries(platform::LibraryHandle library, bool sam_id_required, IdReaderEntries& e) {
  // &= on bool does not short-circuit, so each Look still runs after a miss; && here would stop at
  // the first one.
  bool all = true;
  all &= Look(library, "SDT_OpenPort", e.open_port);
  all &= Look(library, "SDT_ClosePort", e.close_port);
  all &= Look(library, "SDT_GetCOMBaud", e.get_com_baud);
  all &= Look(library, "SDT_SetCOMBaud", e.set_com_baud);
  all &= Look(library, "SDT_GetSAMStatus", e.get_sam_status);
  all &= Look(library, "SDT_ReadBaseMsg", e.read_base_msg);
  all &= Look(library, "SDT_ReadBaseFPMsg", e.read_base_fp_msg);
  all &= Look(library, "SDT_SelectIDCard", e.select_id_card);
  all &= Look(library, "SDT_StartFindIDCard", e.start_find_id_card);
  const bool sam_id = Look(library, "SDT_GetSAMIDToStr", e.get_sam_id_to_str);
  return all && (sam_id || !sam_id_required);
}

}  // namespace

std::string IdReaderLibraryFile(std::int32_t port_number) {
  const bool hid = port_number >= kFirstHidPort && port_number <= kFirstHidPort + 15;
  return platform::LibraryFileName(hid ? kHidIdReaderLibraryName : kIdReaderLibraryName);
}

LibraryCodes CodesFor(LibraryCaller caller) {
  switch (caller) {
    case LibraryCaller::kConnection:
      return {MIREQ_E_ID_LIBRARY_NOT_LOADED, MIREQ_E_ID_LIBRARY_FUNCTION_MISSING, false, false};
    case LibraryCaller::kCardRead:
      return {MIREQ_E_LOAD_LIBRARY_FAILED, MIREQ_E_LOAD_FUNCTION_FAILED, true, true};
    case LibraryCaller::kInfoRead:
      break;
  }
  return {kInfoLibraryNotLoaded, kInfoLibraryEntryMissing, true, true};
}

void IdReaderLibrary::Attach(std::string folder, platform::Clock& clock) {
  folder_ = std::move(folder);
  clock_ = &clock;
  bound_ = false;
  entries_ = {};
}

Result IdReaderLibrary::Bind(LibraryCaller caller, const std::string& file_name) {
  // Once bound, caller and file_name are ignored: the first file bound serves later calls until
  // Attach.
  if (bound_) return MIREQ_OK;
  const LibraryCodes codes = CodesFor(caller);
  const std::string first = folder_.empty() ? file_name : folder_ + file_name;
  platform::LibraryHandle library = platform::LoadLibraryFile(first);
  // With an empty folder, first equals file_name, and a second try would only repeat the same
  // load.
  if (library == nullptr && codes.retry_bare_name && first != file_name) {
    library = platform::LoadLibraryFile(file_name);
  }
  if (library == nullptr) {
    SetLastErrorText(DescribeFailure({"load", file_name, platform::LibraryError(),
                                      "it is looked for beside the module, then by the system"}));
    return codes.load_failed;
  }
  // Resolved into a local, so a partial lookup never reaches entries_.
  IdReaderEntries entries;
  if (!LookUpEntries(library, codes.sam_id_entry_required, entries)) {
    // The error text is fetched before the unload, which could replace it.
    SetLastErrorText(DescribeFailure({"look up in", file_name, platform::LibraryError(), ""}));
    platform::UnloadLibrary(library);
    return codes.entry_missing;
  }
  Context().module_folder = folder_;
  entries_ = entries;
  bound_ = true;
  return MIREQ_OK;
}

}  // namespace mireq::session
