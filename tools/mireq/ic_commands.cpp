// ic on|off|status, apdu: the IC card slots and the APDU exchange.
#include <algorithm>
#include <map>

#include "Mireq_GetCardInfo.h"
#include "commands.h"
#include "spinner.h"
#include "text.h"

namespace mireq::cli {
namespace {

// What ICCardSendCommand carries on each route.
constexpr std::size_t kMaxSerialApdu = 249;
constexpr std::size_t kMaxSerialHexFrameApdu = 252;  // contact slot, selectors 26 and 28
constexpr std::size_t kMaxHidApdu = 505;

// Slot names to the CardType of ICCardPowerOn; the second contact slot's number differs
// between the serial and the HID route.
const std::map<std::string, int> kSlots = {
    {"contact", 0}, {"contactless", 1}, {"auto", 2}, {"second", -1}};

// A number without a wording of its own is still reported, so 7 gives "status 7".
std::string StatusText(int status) {
  switch (status) {
    case 1:
      return "card present, powered";
    case 2:
      return "card present, not powered";
    case 5:
      return "no card";
    default:
      return "status " + std::to_string(status);
  }
}

}  // namespace

// Turns a --slot name into the module's slot number. Only "second" is stored as -1 and depends on
// the port: port 5 gives 16, and port 2001 gives 10. An unknown name makes at() throw, so names
// must first pass the IsMember checks on the options.
int SlotNumber(const std::string& name, int port) {
  const int slot = kSlots.at(name);
  if (slot >= 0) return slot;
  return (port >= 1 && port <= 1000) ? 16 : 10;
}

static int PowerOn(Session& session, Output& output, const std::string& slot_name) {
  unsigned char atr[128] = {};
  int length = 0;
  const int slot = SlotNumber(slot_name, session.port());
  const int result = ICCardPowerOn(slot, session.options().timeout, atr, &length);
  if (result != 0) return output.Finish(result, "ICCardPowerOn");
  output.Field("slot", slot_name);
  // The span is built from a length the module reports, so it is clamped to the buffer's 128
  // bytes; a negative length gives an empty span.
  output.Field("atr", ToHex(std::span(atr, static_cast<std::size_t>(std::clamp(length, 0, 128)))));
  return output.Finish(0);
}

void RegisterIcCommands(Registry& registry) {
  CLI::App& app = registry.app();
  CLI::App* ic = registry.Group(&app, "ic", "Power the card in a slot, ask its status.");

  // Static so that the option's target and the value the command reads outlive this function; the
  // initial value is also the default that the help shows.
  static std::string slot = "auto";
  CLI::App* on = registry.Command(
      ic, "ic on", "Power on the card in a slot; prints its answer to reset.", Needs::kReader,
      [](Session& session, Output& output) { return PowerOn(session, output, slot); });
  on->add_option("--slot", slot, "contact, contactless, second or auto (the first with a card)")
      ->check(CLI::IsMember({"contact", "contactless", "second", "auto"}))
      ->capture_default_str();

  registry.Command(
      ic, "ic off", "Power off the card in the active slot.", Needs::kReader,
      [](Session&, Output& output) { return output.Finish(ICCardPowerOff(), "ICCardPowerOff"); });
  registry.Command(ic, "ic status", "Ask about the card in the contact slot.", Needs::kReader,
                   [](Session&, Output& output) {
                     int status = 0;
                     const int result = ICCardGetCardStatus(&status);
                     if (result != 0) return output.Finish(result, "ICCardGetCardStatus");
                     // The raw number is given next to its wording, so a status that StatusText
                     // does not know can still be told apart.
                     output.Field("status", status);
                     output.Field("meaning", StatusText(status));
                     return output.Finish(0);
                   });

  static std::vector<std::string> apdus;
  static std::string apdu_slot = "auto";
  CLI::App* apdu = registry.Command(
      &app, "apdu",
      "Power on a card and send APDUs to it, one per argument; prints each answer's data and\n"
      "SW1 SW2.",
      Needs::kReader, [](Session& session, Output& output) {
        unsigned char atr[128] = {};
        int atr_length = 0;
        // One power-on serves the whole list: the APDUs go to the card in the order of the
        // arguments, with no reset between them.
        const int on = ICCardPowerOn(SlotNumber(apdu_slot, session.port()),
                                     session.options().timeout, atr, &atr_length);
        if (on != 0) return output.Finish(on, "ICCardPowerOn");
        output.Field(
            "atr", ToHex(std::span(atr, static_cast<std::size_t>(std::clamp(atr_length, 0, 128)))));
        Json exchanges = Json::array();
        int failed = 0;
        for (const std::string& text : apdus) {
          // Dereferenced without a check, which relies on the HexBytes check on the option having
          // refused bad hex while the command line was parsed.
          const std::vector<std::uint8_t> command = *ParseHex(text);
          unsigned char answer[512] = {};
          int length = 0;
          failed = ICCardSendCommand(0, command.data(), static_cast<int>(command.size()), answer,
                                     &length);
          // The first failure ends the list. The exchanges completed before it are still output
          // below, and Finish then reports the failed call.
          if (failed != 0) break;
          const std::span<const unsigned char> got(
              answer, static_cast<std::size_t>(std::clamp(length, 0, 512)));
          Json exchange = {{"apdu", ToHex(command)}};
          // The last two bytes of an answer are the status word: 6F1A9000 gives data 6F1A and sw
          // 9000. An answer under two bytes has no status word, so it is shown whole as data with
          // an empty sw.
          exchange["data"] = got.size() >= 2 ? ToHex(got.first(got.size() - 2)) : ToHex(got);
          exchange["sw"] = got.size() >= 2 ? ToHex(got.last(2)) : "";
          exchanges.push_back(std::move(exchange));
        }
        output.Field("exchanges", std::move(exchanges));
        return output.Finish(failed, "ICCardSendCommand");
      });
  // The upper limit here is that of the HID route, the larger one, since the route is not
  // considered at this point; the precheck below applies the smaller serial limits.
  apdu->add_option("APDU", apdus,
                   "command bytes in hex, e.g. 00A404000E315041592E5359532E4444463031")
      ->required()
      ->check(HexBytes(4, kMaxHidApdu));
  apdu->add_option("--slot", apdu_slot, "contact, contactless, second or auto")
      ->check(CLI::IsMember({"contact", "contactless", "second", "auto"}))
      ->capture_default_str();
  // The module refuses what the route cannot carry, but only after the card is powered: say it
  // before anything is sent.
  registry.AddPrecheck(apdu, [](const GlobalOptions& options) -> std::string {
    const int port = PortOf(options);
    // On this route the option's own check has already held every APDU to kMaxHidApdu, so there is
    // nothing more to test.
    if (port > 1000) return {};
    const bool hex_frames =
        options.selector && (*options.selector == 26 || *options.selector == 28);
    // The higher limit needs the contact slot to be named. With selector 26, a 250-byte APDU
    // passes with --slot contact but is refused with auto, where the slot is not known in advance.
    const std::size_t limit =
        hex_frames && apdu_slot == "contact" ? kMaxSerialHexFrameApdu : kMaxSerialApdu;
    for (const std::string& text : apdus) {
      // Text that does not parse is passed over here, as it has no size to compare. The first APDU
      // that is too long supplies the message.
      if (const auto bytes = ParseHex(text); bytes && bytes->size() > limit) {
        return "an APDU of " + std::to_string(bytes->size()) +
               " bytes does not fit a COM port (at most " + std::to_string(limit) + " bytes; " +
               std::to_string(kMaxHidApdu) + " over USB-HID)";
      }
    }
    // An empty string means no objection; any other text is the reason for refusing.
    return {};
  });
}

}  // namespace mireq::cli
