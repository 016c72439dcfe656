// readers: the standard (PC/SC) card readers --pcsc can name.
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "platform/pcsc.h"

namespace mireq::cli {
namespace {

// Turns a presence value into the word that both the JSON and the text listing show.
const char* PresenceText(platform::CardPresence presence) {
  switch (presence) {
    case platform::CardPresence::kPresent:
      return "card";
    case platform::CardPresence::kMute:
      return "mute card";
    case platform::CardPresence::kEmpty:
      // Leaves the switch for the shared return, so a value outside the named ones also reads as
      // "empty".
      break;
  }
  return "empty";
}

}  // namespace

void RegisterPcscCommands(Registry& registry) {
  registry.Command(
      &registry.app(), "readers",
      "List the standard (PC/SC) card readers and whether each holds a card; name one with\n"
      "--pcsc NAME (or MIREQ_PCSC) to send the IC card commands through it.",
      Needs::kNothing, [](Session&, Output& output) {
        platform::Pcsc& pcsc = platform::SystemPcsc();
        std::vector<std::string> names;
        const platform::PcscCode code = pcsc.ListReaders(names);
        // Built once for both outputs: the text form below reads its names and card words back
        // from this array.
        Json readers = Json::array();
        for (const std::string& name : names) {
          // Set before the query, so a reader whose state is not filled in is still listed, as
          // "empty".
          platform::CardPresence presence = platform::CardPresence::kEmpty;
          pcsc.Presence(name, presence);
          readers.push_back({{"name", name}, {"card", PresenceText(presence)}});
        }
        // JSON carries the readers array even when it is empty and adds pcsc only on failure. Both
        // forms end with 0, so a script has to look at the pcsc field to notice that the listing
        // failed.
        if (output.json()) {
          output.Field("readers", readers);
          if (code != platform::kPcscOk) output.Field("pcsc", platform::PcscCodeText(code));
          return output.Finish(0);
        }
        if (code != platform::kPcscOk) {
          std::cout << "No PC/SC reader: " << platform::PcscCodeText(code) << "\n";
          return 0;
        }
        for (const Json& reader : readers) {
          std::cout << "  " << reader["name"].get<std::string>() << "  ("
                    << reader["card"].get<std::string>() << ")\n";
        }
        return 0;
      });
}

}  // namespace mireq::cli
