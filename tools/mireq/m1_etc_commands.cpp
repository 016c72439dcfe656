// m1 request|auth|read|write|value, etc: the M1 and ETC card commands.
#include <algorithm>
#include <cstring>

#include "Mireq_GetCardInfo.h"
#include "card_fields.h"
#include "commands.h"
#include "text.h"

namespace mireq::cli {
namespace {

// One static instance serves all the m1 commands, so these defaults are theirs too. The block
// commands overwrite sector with the one that holds their block.
struct M1Options {
  int sector = 0;
  std::string key_type = "A";
  std::string key = "FFFFFFFFFFFF";
  int block = 4;
  std::string data;
  std::string operation = "read";
  int value = 0;
};

// Request and authenticate: every block command needs both, and each run of the tool is a
// fresh session with the reader.
// The sector holding a block: 4 blocks a sector up to block 127, then 16 (4K cards).
int SectorOf(int block) {
  // Block 63 gives sector 15 and block 127 gives 31; from there the larger sectors count on from
  // 32, so block 128 gives 32 and block 255 gives 32 + 127 / 16 = 39.
  return block < 128 ? block / 4 : 32 + (block - 128) / 16;
}

// The trailer is the last block of its sector: 3, 7 and so on up to 127, then 143, 159 and so on
// up to 255. The split at 128 must match the one in SectorOf.
bool IsTrailer(int block) {
  return block < 128 ? block % 4 == 3 : (block - 128) % 16 == 15;
}

// Finds a card and, if asked, authenticates options.sector, which the caller must have set.
// Returns the first nonzero result with *call naming the step that failed; on success *call is
// left as it was. The UID and type are output before authentication, so they appear even when the
// key is refused.
int Select(Session& session, Output& output, const M1Options& options, bool authenticate,
           std::string* call) {
  unsigned char type = 0;
  char uid[32] = {};
  unsigned char uid_length = 0;
  // The timeout option is in seconds, as the ID card spinner uses it, and is multiplied by 1000
  // for this call: 5 becomes 5000.
  if (const int got = M1Card_Request(session.options().timeout * 1000, &type, uid, &uid_length);
      got != 0) {
    *call = "M1Card_Request";
    return got;
  }
  // The UID arrives as text and is output unchanged; strnlen keeps the read inside the buffer if
  // no zero byte ends it.
  output.Field("uid", std::string(uid, strnlen(uid, sizeof uid)));
  output.Field("type", ToHex(std::span(&type, 1)));
  if (!authenticate) return 0;
  // Dereferenced without a check and passed on without a length, so it relies on HexBytes(6, 6) on
  // --key having allowed exactly 6 bytes.
  const std::vector<std::uint8_t> key = *ParseHex(options.key);
  // 0x60 and 0x61 are the Mifare Classic commands for authenticating with key A and key B.
  // Anything but "A" is taken as B, which holds because --key-type accepts just these two.
  const unsigned char key_type = options.key_type == "A" ? 0x60 : 0x61;
  if (const int got =
          M1Card_Authentication(key_type, static_cast<unsigned char>(options.sector), key.data());
      got != 0) {
    *call = "M1Card_Authentication";
    return got;
  }
  output.Field("sector", options.sector);
  return 0;
}

void AddKeyOptions(CLI::App* command, M1Options& options, bool with_sector) {
  // The block commands leave --sector out, because they work out the sector from --block and a
  // value given by the user would be overwritten.
  if (with_sector) {
    command->add_option("--sector", options.sector, "sector to authenticate")
        ->check(CLI::Range(0, 39))
        ->capture_default_str();
  }
  command->add_option("--key-type", options.key_type, "A or B")
      ->check(CLI::IsMember({"A", "B"}))
      ->capture_default_str();
  command->add_option("--key", options.key, "6-byte key in hex")
      ->check(HexBytes(6, 6))
      ->capture_default_str();
}

}  // namespace

void RegisterM1EtcCommands(Registry& registry) {
  CLI::App& app = registry.app();
  static M1Options options;
  CLI::App* m1 = registry.Group(&app, "m1", "M1 (Mifare Classic) card commands.");

  registry.Command(m1, "m1 request", "Find a card in the field; prints its UID and type.",
                   Needs::kReader, [](Session& session, Output& output) {
                     std::string call;
                     // With authenticate false, Select stops after the request, so neither sector
                     // nor key plays a part.
                     const int got = Select(session, output, options, false, &call);
                     return output.Finish(got, call);
                   });
  CLI::App* auth = registry.Command(m1, "m1 auth", "Find a card and authenticate a sector.",
                                    Needs::kReader, [](Session& session, Output& output) {
                                      std::string call;
                                      const int got = Select(session, output, options, true, &call);
                                      return output.Finish(got, call);
                                    });
  AddKeyOptions(auth, options, true);
  // --block as in the other m1 commands: the sector that holds it.
  static int auth_block = -1;
  CLI::Option* auth_by_block =
      auth->add_option("--block", auth_block, "authenticate the sector holding this block")
          ->check(CLI::Range(0, 255));
  // get_option throws for an unknown name, so AddKeyOptions must have added --sector before this
  // line.
  auth_by_block->excludes(auth->get_option("--sector"));
  auth->parse_complete_callback([] {
    // -1 means that --block was not given and --sector stands. Block 0 is a valid choice, hence >=
    // 0; --block 130 selects sector 32.
    if (auth_block >= 0) options.sector = SectorOf(auth_block);
  });

  CLI::App* read = registry.Command(
      m1, "m1 read", "Read a block (after request and authentication).", Needs::kReader,
      [](Session& session, Output& output) {
        std::string call;
        // Must come before Select, which authenticates options.sector; otherwise the default
        // sector would be opened and not the one holding the block.
        options.sector = SectorOf(options.block);
        if (const int got = Select(session, output, options, true, &call); got != 0) {
          return output.Finish(got, call);
        }
        unsigned char data[16] = {};
        unsigned char length = 0;
        const int got = M1Card_ReadBlock(static_cast<unsigned char>(options.block), data, &length);
        if (got != 0) return output.Finish(got, "M1Card_ReadBlock");
        output.Field("block", options.block);
        // The length comes from the module, so it is capped at the 16 bytes of the buffer.
        output.Field("data", ToHex(std::span(data, std::min<std::size_t>(length, 16))));
        return output.Finish(0);
      });
  AddKeyOptions(read, options, false);
  read->add_option("--block", options.block, "block number")
      ->check(CLI::Range(0, 255))
      ->capture_default_str();

  CLI::App* write = registry.Command(
      m1, "m1 write", "Write 16 bytes to a block.", Needs::kReader,
      [](Session& session, Output& output) {
        std::string call;
        options.sector = SectorOf(options.block);
        if (const int got = Select(session, output, options, true, &call); got != 0) {
          return output.Finish(got, call);
        }
        // The write call gets a pointer with no length, so exactly 16 bytes must be there; the
        // check on --data sees to that.
        const std::vector<std::uint8_t> data = *ParseHex(options.data);
        const int got = M1Card_WriteBlock(static_cast<unsigned char>(options.block), data.data());
        // Output before the result is known to be good, so a failed write also names its block.
        output.Field("block", options.block);
        return output.Finish(got, "M1Card_WriteBlock");
      });
  AddKeyOptions(write, options, false);
  write->add_option("--block", options.block, "block number")
      ->check(CLI::Range(0, 255))
      ->capture_default_str();
  write->add_option("--data", options.data, "16 bytes in hex")->required()->check(HexBytes(16, 16));
  static bool trailer = false;
  write->add_flag("--trailer", trailer,
                  "allow writing a sector trailer (keys and access bits: a wrong one locks the "
                  "sector for good)");
  write->parse_complete_callback([] {
    // Tested when parsing of this command completes, when --block and --trailer both have their
    // final values whatever their order. Block 7 or 143 without --trailer ends in an error; block
    // 4 passes.
    if (IsTrailer(options.block) && !trailer) {
      throw CLI::ValidationError("--block", "block " + std::to_string(options.block) +
                                                " is a sector trailer; add --trailer to write it");
    }
  });

  CLI::App* value = registry.Command(
      m1, "m1 value",
      "Value block operations: read, init, increase, decrease, restore (each stores the\n"
      "result with a transfer, then reads the value back).",
      Needs::kReader, [](Session& session, Output& output) {
        std::string call;
        options.sector = SectorOf(options.block);
        if (const int got = Select(session, output, options, true, &call); got != 0) {
          return output.Finish(got, call);
        }
        const auto block = static_cast<unsigned char>(options.block);
        int got = 0;
        const std::string& op = options.operation;
        // "read" matches none of the branches and goes straight on to reading the value; "init" is
        // a single call with no transfer after it.
        if (op == "init") {
          got = M1Card_initVal(block, options.value);
          call = "M1Card_initVal";
        } else if (op == "increase" || op == "decrease" || op == "restore") {
          // On Mifare Classic these operations leave their result in the card's internal register,
          // and the block changes only with the transfer that follows.
          got = op == "increase"   ? M1Card_IncreaseVal(block, options.value)
                : op == "decrease" ? M1Card_DecreaseVal(block, options.value)
                                   : M1Card_Restore(block);
          call = op == "increase"   ? "M1Card_IncreaseVal"
                 : op == "decrease" ? "M1Card_DecreaseVal"
                                    : "M1Card_Restore";
          // The transfer is tried only after a successful operation, and call is updated with it,
          // so an error names the step that really failed.
          if (got == 0) {
            got = M1Card_Transfer(block);
            call = "M1Card_Transfer";
          }
        }
        if (got != 0) return output.Finish(got, call);
        int current = 0;
        // The value shown is read back from the card, not calculated here, so it reflects what the
        // block now holds.
        got = M1Card_ReadVal(block, &current);
        if (got != 0) return output.Finish(got, "M1Card_ReadVal");
        output.Field("block", options.block);
        output.Field("value", current);
        return output.Finish(0);
      });
  AddKeyOptions(value, options, false);
  value->add_option("OPERATION", options.operation, "read, init, increase, decrease or restore")
      ->check(CLI::IsMember({"read", "init", "increase", "decrease", "restore"}))
      ->capture_default_str();
  // The range is symmetric and leaves out -2147483648. Negative amounts are accepted. The option
  // pointer is kept for the check below on whether an amount was given.
  CLI::Option* amount =
      value->add_option("AMOUNT", options.value, "the value for init, increase and decrease")
          ->check(CLI::Range(-2147483647, 2147483647));
  value->add_option("--block", options.block, "block number")
      ->check(CLI::Range(0, 255))
      ->capture_default_str();
  // An amount left out must not become 0 on the card.
  value->parse_complete_callback([amount] {
    // Tests count() and not the value, because options.value is 0 both when AMOUNT is missing and
    // when 0 was typed: "init 0" is accepted, "init" alone is refused.
    const std::string& op = options.operation;
    if ((op == "init" || op == "increase" || op == "decrease") && amount->count() == 0) {
      throw CLI::ValidationError("AMOUNT", "m1 value " + op + " needs an AMOUNT");
    }
    if ((op == "read" || op == "restore") && amount->count() > 0) {
      throw CLI::ValidationError("AMOUNT", "m1 value " + op + " takes no AMOUNT");
    }
  });

  static bool full_number = false;
  CLI::App* etc = registry.Command(
      &app, "etc", "Read the number of the ETC card in the field.", Needs::kReader,
      [](Session& session, Output& output) {
        // The number is read from the active slot: power the field first.
        unsigned char atr[128] = {};
        int atr_length = 0;
        // Slot 1 is the contactless slot, the number that the ic commands use for that name.
        if (const int on = ICCardPowerOn(1, session.options().timeout, atr, &atr_length); on != 0) {
          return output.Finish(on, "ICCardPowerOn");
        }
        char number[32] = {};
        // The timeout is passed on as given, unlike in M1Card_Request, which gets it multiplied by
        // 1000.
        const int got = ETC_ReadCardNum(number, session.options().timeout);
        if (got != 0) return output.Finish(got, "ETC_ReadCardNum");
        const std::string text(number, strnlen(number, 32));
        // Masked unless --full is given, so the whole card number does not end up in terminals or
        // logs by default.
        output.Field("card number", full_number ? text : MaskedNumber(text));
        return output.Finish(0);
      });
  etc->add_flag("--full", full_number,
                "show the card number whole (otherwise its first six and last four characters)");
}

}  // namespace mireq::cli
