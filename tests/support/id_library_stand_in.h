// Test helpers for reads through the ID-reader library: the stand-in library (built beside the
// module) bound with a fake clock, its card and switches set through its environment, its call
// log read back, and a scratch current folder for the work files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Mireq_GetCardInfo.h"
#include "idcard/head_photo.h"
#include "idcard/id_card_read.h"
#include "imaging/scratch_folder.h"
#include "platform/dynamic_library.h"
#include "platform/fake_clock.h"
#include "session/reader_context.h"
#include "sim/id_card_state.h"

namespace mireq::testing {

// Where the build puts the module and its stand-ins, and the test variants of the ID-reader
// stand-in that each lack one entry.
inline const std::string kModuleFolder = MIREQ_BINARY_DIR "/src/host/";
inline std::string StandInVariant(const std::string& missing_entry) {
  return MIREQ_BINARY_DIR "/stand-ins/" +
         platform::LibraryFileName("sdtapi_without_" + missing_entry);
}

// Base is ::testing::Test, or a fixture that also serves the simulated reader.
template <typename Base = ::testing::Test>
class LibraryTestOn : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    session::ResetReaderContext();
    scratch_ = std::make_unique<ScratchFolder>();
    // The log lives outside the current folder, so file listings there show only the read's.
    log_ = scratch_->path().string() + ".log";
    std::filesystem::remove(log_);
    ::setenv("MIREQ_SDTAPI_LOG", log_.c_str(), 1);
    ::unsetenv("MIREQ_SDTAPI_SWITCHES");
    PutCard("resident_id.card");
    BindFrom(kModuleFolder);
  }
  void TearDown() override {
    ::unsetenv("MIREQ_SDTAPI_LOG");
    ::unsetenv("MIREQ_SDTAPI_CARD");
    ::unsetenv("MIREQ_SDTAPI_SWITCHES");
    std::filesystem::remove(log_);
    scratch_.reset();
    session::ResetReaderContext();
    Base::TearDown();
  }

  // The library is looked for in folder (with the fake clock for the pauses).
  void BindFrom(const std::string& folder) { session::IdLibrary().Attach(folder, clock_); }

  void PutCard(const std::string& fixture) {
    ::setenv("MIREQ_SDTAPI_CARD", (sim::IdCardFixtureDir() + "/" + fixture).c_str(), 1);
  }
  void RemoveCard() { ::unsetenv("MIREQ_SDTAPI_CARD"); }
  void Switch(const std::string& switches) {
    ::setenv("MIREQ_SDTAPI_SWITCHES", switches.c_str(), 1);
  }

  // The stand-in's calls so far, "sdtapi SDT_OpenPort 1001 = 144" each; cleared by ClearCalls.
  std::vector<std::string> Calls() const {
    std::vector<std::string> lines;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  void ClearCalls() const { std::filesystem::remove(log_); }
  int CallsOf(const std::string& entry) const {
    int n = 0;
    for (const std::string& line : Calls()) n += line.find(" " + entry + " ") != std::string::npos;
    return n;
  }

  // Regular files under the current folder, relative to it, sorted.
  std::vector<std::string> Files() const {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch_->path())) {
      if (entry.is_regular_file()) {
        files.push_back(std::filesystem::relative(entry.path(), scratch_->path()).string());
      }
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  // A zeroed record with photoPath set.
  std::unique_ptr<MireqIdCardRecord> Record(const std::string& photo_path) {
    auto record = std::make_unique<MireqIdCardRecord>();
    std::memset(record.get(), 0, sizeof *record);
    std::strncpy(record->photoPath, photo_path.c_str(), sizeof record->photoPath - 1);
    return record;
  }

  platform::FakeClock clock_;
  idcard::PhotoDecoder decoder_{kModuleFolder, platform::LibraryFileName("WltRS")};
  std::unique_ptr<idcard::HeadPhotoState> state_ = std::make_unique<idcard::HeadPhotoState>();
  idcard::HeadPhotoWork photos_{decoder_, *state_};

 private:
  std::unique_ptr<ScratchFolder> scratch_;
  std::string log_;
};

using LibraryTest = LibraryTestOn<>;

}  // namespace mireq::testing
