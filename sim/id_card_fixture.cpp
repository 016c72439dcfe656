// ID card fixtures: "key = value" lines (UTF-8) turned into raw card text with the card text
// builder, and the photo file in the photo decoder's format.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "platform/dynamic_library.h"
#include "sim/card_text_builder.h"
#include "sim/id_card_state.h"
#include "sim/wire.h"

namespace mireq::sim {

namespace {

// Strips carriage returns as well, so files with CR LF line ends give the same keys and values. A
// text of blanks only becomes empty.
std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// The stand-in ID-reader library loads fixtures on Windows too, where either separator may end
// the folder.
std::string FolderOf(const std::string& path) {
  // A bare file name has no parent folder; "." keeps the joined path relative instead of starting
  // at the root.
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  return folder.empty() ? std::string(".") : folder.string();
}

bool ReadWhole(const std::string& path, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

// Reads the lines into a map, builds the card text by kind, then adds photo, serial number and
// fingerprint. Everything goes into a local card that is moved out at the very end, so on failure
// the caller's card is unchanged and error says why.
bool LoadIdCard(const std::string& path, VirtualIdCard& card, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  std::map<std::string, std::string> values;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Blank and comment lines count too, so the number in an error message matches the file.
    ++number;
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    // Only the first '=' separates, so a value may contain more of them.
    const auto eq = line.find('=');
    if (eq == std::string::npos) {
      error = path + ":" + std::to_string(number) + ": expected key = value";
      return false;
    }
    // A key given twice keeps its last value.
    values[Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
  }
  // The views point into the map, which must not change while they are in use. A missing key reads
  // the same as an empty value, and keys that nobody asks for are ignored.
  auto get = [&](const char* key) -> std::string_view {
    const auto it = values.find(key);
    return it == values.end() ? std::string_view{} : std::string_view(it->second);
  };

  VirtualIdCard loaded;
  RawCardText text{};
  Result built = MIREQ_E_INVALID_INPUT;
  const std::string_view kind = get("kind");
  if (kind == "resident") {
    ResidentCardFields f;
    f.name = get("name");
    f.gender_code = get("gender_code");
    f.nation_code = get("nation_code");
    f.birth_date = get("birth_date");
    f.address = get("address");
    f.id_number = get("id_number");
    f.authority = get("authority");
    f.valid_start = get("valid_start");
    f.valid_end = get("valid_end");
    f.trailing = get("trailing");
    f.card_type = get("card_type");
    built = BuildResidentCardText(f, text);
  } else if (kind == "foreign") {
    ForeignCardFields f;
    f.english_name = get("english_name");
    f.gender_code = get("gender_code");
    f.permit_number = get("permit_number");
    f.nationality = get("nationality");
    f.chinese_name = get("chinese_name");
    f.valid_start = get("valid_start");
    f.valid_end = get("valid_end");
    f.birth_date = get("birth_date");
    f.card_version = get("card_version");
    f.authority_code = get("authority_code");
    built = BuildForeignCardText(f, text);
  } else {
    error = path + ": kind must be resident or foreign";
    return false;
  }
  if (built != MIREQ_OK) {
    error = path + ": a value does not fit its field";
    return false;
  }
  std::copy(text.begin(), text.end(), loaded.text.begin());

  if (const std::string_view photo = get("photo"); !photo.empty()) {
    Bytes bytes;
    // The photo is looked up beside the fixture, not in the working directory: "photo = a.bin" in
    // cards/x.card opens cards/a.bin.
    const std::string photo_path = FolderOf(path) + "/" + std::string(photo);
    if (!ReadWhole(photo_path, bytes)) {
      error = "cannot read " + photo_path;
      return false;
    }
    // Keeps the copy below inside the fixed photo buffer. A shorter file fills only its beginning.
    if (bytes.size() > loaded.photo.size()) {
      error = photo_path + ": more than 1024 bytes";
      return false;
    }
    std::copy(bytes.begin(), bytes.end(), loaded.photo.begin());
  }
  if (!ParseHex(get("serial_number"), loaded.serial_number)) {
    error = path + ": serial_number must be hex";
    return false;
  }
  // Fingerprint data are opaque to the module: a recognisable pattern will do.
  for (std::size_t i = 0; i < loaded.fingerprint.size(); ++i) {
    // The cast keeps the low byte: index 0 gives 7, index 1 gives 20, and index 20 gives 267,
    // stored as 11.
    loaded.fingerprint[i] = static_cast<std::uint8_t>(i * 13 + 7);
  }
  card = std::move(loaded);
  return true;
}

std::string IdCardFixtureDir() {
  if (const char* dir = std::getenv("MIREQ_SIM_CARDS"); dir != nullptr && *dir != '\0') return dir;
  // share/mireq/cards in the nearest folder above the program or library holding this code: an
  // installed copy's prefix (which may move), or the top of a build tree, where configuring links
  // it to the source tree's cards. No folder of the build is compiled in.
  std::error_code error;
  const std::string own = platform::OwnModuleFolder();
  if (own.empty()) return {};
  std::filesystem::path folder = std::filesystem::path(own).parent_path();
  for (;;) {
    const auto cards = folder / "share" / "mireq" / "cards";
    if (std::filesystem::is_directory(cards, error)) return cards.string();
    if (!folder.has_relative_path()) return {};
    folder = folder.parent_path();
  }
}

// Tries the text as a path first, then as a name in the fixture folder. An empty result means
// nothing was found.
std::string FindIdCardFixture(const std::string& given) {
  std::error_code error;
  if (given.empty()) return {};
  if (std::filesystem::is_regular_file(given, error)) return given;
  // A text with a separator was meant as a path, so it is not searched for in the fixture folder.
  if (given.find_first_of("/\\") != std::string::npos) return {};
  const std::filesystem::path folder = IdCardFixtureDir();
  // The exact name goes before the one with the ending added: "demo" tries demo, then demo.card.
  for (const std::string& name : {given, given + ".card"}) {
    if (std::filesystem::is_regular_file(folder / name, error)) return (folder / name).string();
  }
  return {};
}

}  // namespace mireq::sim
