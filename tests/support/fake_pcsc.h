// A PC/SC service in the test process: named readers holding the simulator's cards as vpcd
// serves them (sim/vpcd_card.h), a switch for a service that is not running, and a record of
// what the module asked for.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/pcsc.h"
#include "sim/vpcd_card.h"

namespace mireq::testing {

// Answers PC/SC calls from an in-memory list of named readers. Connect turns a reader's position
// in that list into a handle, and Atr and Transmit turn the handle back into the reader, so the
// list must keep its order while a connection is in use. Calls by name first check the running
// switch; calls on a handle do not. Commands and disconnect dispositions are recorded in order for
// the test to inspect.
class FakePcsc final : public platform::Pcsc {
 public:
  struct Reader {
    std::unique_ptr<sim::VpcdCard> card;  // nullptr: empty
    // The next transmits answer this many bytes of nothing (a card pulled mid-command).
    int vanish_on_transmit = 0;
  };

  bool running = true;
  std::vector<std::pair<std::string, Reader>> readers;
  std::vector<platform::PcscDisposition> disconnects;
  std::vector<sim::Bytes> sent;

  // The returned reference points into the vector, so a later Add may move the readers and leave
  // it dangling.
  Reader& Add(const std::string& name, std::unique_ptr<sim::VpcdCard> card = nullptr) {
    readers.emplace_back(name, Reader{std::move(card)});
    return readers.back().second;
  }

  platform::PcscCode ListReaders(std::vector<std::string>& names) override {
    names.clear();
    if (!running) return platform::kPcscNoService;
    for (const auto& [name, reader] : readers) names.push_back(name);
    return names.empty() ? platform::kPcscNoReaders : platform::kPcscOk;
  }
  platform::PcscCode Presence(std::string_view name, platform::CardPresence& presence) override {
    if (!running) return platform::kPcscNoService;
    Reader* reader = Find(name);
    if (reader == nullptr) return platform::kPcscUnknownReader;
    presence = reader->card ? platform::CardPresence::kPresent : platform::CardPresence::kEmpty;
    return platform::kPcscOk;
  }
  platform::PcscCode Connect(std::string_view name, platform::PcscConnection& card) override {
    if (!running) return platform::kPcscNoService;
    Reader* reader = Find(name);
    if (reader == nullptr) return platform::kPcscUnknownReader;
    if (!reader->card) return platform::kPcscNoSmartcard;
    // Disconnect does not touch the card, so this reset is what starts it over between
    // connections.
    reader->card->Reset();
    // One more than the position, so that 0 never matches a reader: the first reader gets 1, the
    // third gets 3.
    card.handle = Index(name) + 1;
    card.protocol = 1;
    return platform::kPcscOk;
  }
  platform::PcscCode Atr(const platform::PcscConnection& card,
                         std::vector<std::uint8_t>& atr) override {
    Reader* reader = ByHandle(card);
    if (reader == nullptr || !reader->card) return platform::kPcscRemovedCard;
    atr = reader->card->Atr();
    return platform::kPcscOk;
  }
  platform::PcscCode Transmit(const platform::PcscConnection& card,
                              std::span<const std::uint8_t> command,
                              std::span<std::uint8_t> response, std::size_t& length) override {
    Reader* reader = ByHandle(card);
    if (reader == nullptr || !reader->card) return platform::kPcscRemovedCard;
    // Recorded before the vanish check, so a command the card never processed is listed too.
    sent.emplace_back(command.begin(), command.end());
    length = 0;
    if (reader->vanish_on_transmit > 0) {
      // With a count of 2, the next two transmits succeed with length 0 and the third reaches the
      // card.
      --reader->vanish_on_transmit;
      return platform::kPcscOk;
    }
    const sim::Bytes answer = reader->card->Process(command);
    // The card has already processed the command by now; only its answer is dropped, and length
    // stays 0.
    if (answer.size() > response.size()) return platform::kPcscInsufficientBuffer;
    std::copy(answer.begin(), answer.end(), response.begin());
    length = answer.size();
    return platform::kPcscOk;
  }
  platform::PcscCode Disconnect(const platform::PcscConnection&,
                                platform::PcscDisposition disposition) override {
    disconnects.push_back(disposition);
    return platform::kPcscOk;
  }

 private:
  std::uintptr_t Index(std::string_view name) const {
    for (std::size_t i = 0; i < readers.size(); ++i) {
      if (readers[i].first == name) return i;
    }
    // The list size means not found, which Find turns into nullptr.
    return readers.size();
  }
  Reader* Find(std::string_view name) {
    const std::uintptr_t i = Index(name);
    return i < readers.size() ? &readers[i].second : nullptr;
  }
  Reader* ByHandle(const platform::PcscConnection& card) {
    return card.handle >= 1 && card.handle <= readers.size() ? &readers[card.handle - 1].second
                                                             : nullptr;
  }
};

}  // namespace mireq::testing
