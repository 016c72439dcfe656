// id read, id info, id sam, id serial: the ID card module.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>

#include "Mireq_GetCardInfo.h"
#include "card_fields.h"
#include "commands.h"
#include "platform/files.h"
#include "spinner.h"
#include "text.h"
#include "work_folder.h"

namespace mireq::cli {
namespace {

// Shared by "id read" and "id info"; fingerprint is set and used by "id read" alone.
struct IdReadOptions {
  std::string out;  // empty: the current folder
  bool bmp = false;
  bool jpeg = false;
  bool no_images = false;
  bool fingerprint = false;
};

// Holds the single instance that registration binds the command-line options to and that RunIdRead
// and RunIdInfo read later. Being a function-local static, it stays valid after RegisterIdCommands
// returns.
IdReadOptions& ReadOptions() {
  static IdReadOptions options;
  return options;
}

namespace fs = std::filesystem;

// Runs a read that waits for a card, with the spinner and in a private work folder.
template <typename Read>
int WaitForCard(const Session& session, int timeout, Read read) {
  // Declared before the spinner so that it is destroyed after it: the spinner ends first, then the
  // work folder. Both last until read() has returned, so whatever the read needs from the work
  // folder must be used inside the callback.
  const WorkFolder work;
  Spinner spinner("Place an ID card on the reader", std::chrono::seconds(timeout),
                  SpinnerStyleHere(session.options().quiet));
  return read();
}

// The image files of the head and both faces a read wrote in folder, named as the user gave
// the folder (shown).
Json ImageFiles(const std::string& folder, const fs::path& shown, bool bmp) {
  // Looks in the absolute folder but reports names under the folder as typed: --out cards gives
  // cards/head.jpg, and no --out gives head.jpg. Only files that exist are listed, so the array
  // may be empty.
  Json files = Json::array();
  std::error_code error;
  for (const char* face : {"head", "front", "back"}) {
    const std::string name = std::string(face) + (bmp ? ".bmp" : ".jpg");
    // With the error_code overload a failed lookup counts as "not there" instead of throwing.
    if (fs::exists(fs::path(folder) / name, error)) {
      files.push_back((shown / name).lexically_normal().string());
    }
  }
  return files;
}

// A text the module writes with its length into a buffer of Size bytes, shown as field.
template <std::size_t Size>
int ShowModuleText(int (*read)(unsigned char* length, char* text), const char* call,
                   const char* field, Output& output) {
  unsigned char length = 0;
  char text[Size] = {};
  const int got = read(&length, text);
  if (got != 0) return output.Finish(got, call);
  // The text ends at its first zero byte, or at Size when there is none, so a completely filled
  // buffer is not read past its end. The length byte is passed because the call takes it, but it
  // does not set the size here.
  output.Field(field, std::string(text, strnlen(text, sizeof text)));
  return output.Finish(0);
}

// --out, a folder name of max_out bytes at most, then --bmp, --jpeg and --no-images, which
// exclude one another.
void AddImageOptions(CLI::App* command, IdReadOptions& o, std::size_t max_out) {
  command->add_option("--out", o.out, "folder for the images (made when missing; default: here)")
      ->check(CLI::Validator(
          [max_out](std::string& value) -> std::string {
            // Refusing an empty value here lets the run functions take an empty out to mean that
            // the option was left out.
            if (value.empty()) return "--out needs a folder";
            if (value.size() > max_out) {
              return "--out is longer than " + std::to_string(max_out) + " bytes";
            }
            return {};
          },
          "DIR"));
  CLI::Option* bmp = command->add_flag("--bmp", o.bmp, "write BMP images");
  // The run functions test only bmp, since JPEG is what they ask for otherwise; this flag lets the
  // user say so and makes it clash with the other two.
  CLI::Option* jpeg = command->add_flag("--jpeg", o.jpeg, "write JPEG images (the default)");
  // In CLI11 an exclusion works in both directions, so one call for each pair is enough.
  bmp->excludes(jpeg);
  command->add_flag("--no-images", o.no_images, "write no image files")
      ->excludes(bmp)
      ->excludes(jpeg);
}

int RunIdRead(Session& session, Output& output) {
  const IdReadOptions& o = ReadOptions();
  // Absolute, as the read runs in the work folder.
  std::error_code error;
  const fs::path shown = o.out.empty() ? fs::path(".") : fs::path(o.out);
  const std::string folder = fs::absolute(shown, error).lexically_normal().string();
  auto record = std::make_unique<MireqIdCardRecord>();
  std::memset(record.get(), 0, sizeof *record);
  if (error || folder.size() >= sizeof record->photoPath) {
    std::cerr << "mireq id read: the folder's full name must be under 256 bytes: " << folder
              << "\n";
    return 2;
  }
  std::memcpy(record->photoPath, folder.data(), folder.size());
  const bool images = !o.no_images;
  const int photo_type = o.bmp ? 1 : 0;
  const int timeout = session.options().timeout;
  const int got = WaitForCard(session, timeout, [&] {
    return IDCardReadInfo_TK(record.get(), o.fingerprint ? 1 : 0, images ? 1 : 0, photo_type,
                             timeout, 0);
  });
  if (got != 0) return output.Finish(got, "IDCardReadInfo_TK");
  const Json fields = IdRecordJson(*record);
  for (const auto& [key, value] : fields.items()) output.Field(key, value);

  if (images) output.Field("images", ImageFiles(folder, shown, o.bmp));
  if (o.fingerprint) {
    const std::span<const unsigned char> data(record->fingerprint);
    if (std::all_of(data.begin(), data.end(), [](unsigned char b) { return b == 0; })) {
      output.Field("fingerprint", "none on the card");
    } else {
      fs::create_directories(folder, error);
      const fs::path file = (shown / "fingerprint.dat").lexically_normal();
      // Private, and never through a link planted in --out, as the module writes its pictures.
      if (platform::WriteWholeFile(file.string(), data) != static_cast<long>(data.size())) {
        output.Finish(0);
        std::cerr << "mireq id read: the card was read, but " << file.string()
                  << " cannot be written\n";
        return 1;
      }
      output.Field("fingerprint", file.string());
    }
  }
  return output.Finish(0);
}

// GetIDCardInfo: the card through the ID-reader library, as its summary text.
int RunIdInfo(Session& session, Output& output) {
  const IdReadOptions& o = ReadOptions();
  std::error_code error;
  const fs::path shown = o.out.empty() ? fs::path(".") : fs::path(o.out);
  const std::string folder = fs::absolute(shown, error).lexically_normal().string();
  if (error) {
    std::cerr << "mireq id info: no folder " << shown.string() << "\n";
    return 2;
  }
  const bool images = !o.no_images;
  auto info = std::make_unique<char[]>(MIREQ_ID_INFO_SIZE);
  std::memset(info.get(), 0, MIREQ_ID_INFO_SIZE);
  const int timeout = session.options().timeout;
  const int got = WaitForCard(session, timeout, [&] {
    // The image type is numbered differently from IDCardReadInfo_TK: here BMP is 1 and JPEG is 2,
    // there BMP is 1 and JPEG is 0.
    return GetIDCardInfo(info.get(), timeout, images ? 1 : 0, o.bmp ? 1 : 2, folder.c_str());
  });
  if (got != 0) return output.Finish(got, "GetIDCardInfo");
  // Converted from GBK first, so both the summary parser and the raw fallback work on UTF-8.
  const std::string text =
      GbkToUtf8(std::string_view(info.get(), strnlen(info.get(), MIREQ_ID_INFO_SIZE)));
  // When the text cannot be split into fields it is shown whole, so a successful read still gives
  // output.
  if (const auto summary = IdSummaryJson(text, images)) {
    for (const auto& [key, value] : summary->items()) output.Field(key, value);
  } else {
    output.Field("summary", text);
  }
  if (images) output.Field("images", ImageFiles(folder, shown, o.bmp));
  return output.Finish(0);
}

}  // namespace

void RegisterIdCommands(Registry& registry) {
  CLI::App* id =
      registry.Group(&registry.app(), "id",
                     "ID card module: read a card, its summary, SAM identity, card serial.");
  registry.Command(id, "id sam", "Show the identity of the ID card module's SAM.", Needs::kReader,
                   [](Session&, Output& output) {
                     return ShowModuleText<64>(IDCardReadSam, "IDCardReadSam", "sam", output);
                   });
  registry.Command(id, "id serial", "Show the serial number of the ID card on the reader.",
                   Needs::kReader, [](Session&, Output& output) {
                     return ShowModuleText<80>(IDCardReadSerialNum, "IDCardReadSerialNum", "serial",
                                               output);
                   });

  IdReadOptions& o = ReadOptions();
  CLI::App* read = registry.Command(
      id, "id read",
      "Wait for an ID card and read it: the holder's fields, and images of the head and both\n"
      "card faces (head, front, back; JPEG unless --bmp) in --out.",
      Needs::kReader, RunIdRead);
  // The full folder name must fit the record's photo path with its zero byte.
  AddImageOptions(read, o, sizeof MireqIdCardRecord::photoPath - 1);
  CLI::App* info = registry.Command(
      id, "id info",
      "Read the ID card through the ID-reader library (whatever --port says) and show its\n"
      "summary text and fields; images of the head and both faces go to --out.",
      Needs::kReader, RunIdInfo);
  // No practical limit on the name: this command passes the folder as a pointer and does not copy
  // it into the record's fixed field.
  AddImageOptions(info, o, std::numeric_limits<std::size_t>::max());

  read->add_flag("--fingerprint", o.fingerprint,
                 "also read the fingerprint data (written to fingerprint.dat in --out)");
}

}  // namespace mireq::cli
