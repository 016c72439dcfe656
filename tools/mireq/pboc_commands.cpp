// pboc info|arqc|script|log|loadlog: the financial card application. Every command powers the
// card on and off itself: a transaction lives within one power-on, and so within one run.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "Mireq_GetCardInfo.h"
#include "card_fields.h"
#include "commands.h"
#include "issuer.h"
#include "text.h"

namespace mireq::cli {
namespace {

// The default of --tags. The letters M to T are accepted too but read only when asked for.
constexpr const char* kAllInfoLetters = "ABCDEFGHIJKLU";

// Shared by all pboc commands, since one run executes one of them. Several options are bound to
// the same field by more than one command, such as slot, amount and count.
struct PbocOptions {
  std::string slot = "auto";
  std::string tags = kAllInfoLetters;
  std::string amount;
  std::string other_amount = "0";
  std::string currency = "0156";
  std::string type = "00";
  std::string merchant;
  std::string issuer_data;
  int count = 10;
  bool full = false;  // card number, ID number and track data unmasked
};

PbocOptions& Options() {
  static PbocOptions options;
  return options;
}

// Powers the card off when the command is done, whatever happened.
class PoweredCard {
 public:
  // Runs when the command function returns, which is after Finish has printed, and on each early
  // return as well. Only a card that was really powered on is switched off.
  ~PoweredCard() {
    if (on_) ICCardPowerOff();
  }
  int PowerOn(Session& session, Output& output) {
    unsigned char atr[128] = {};
    int length = 0;
    // The slot name is turned into the module's number with the help of the port, so the same
    // --slot may mean different numbers on different connections.
    const int got = ICCardPowerOn(SlotNumber(Options().slot, session.port()),
                                  session.options().timeout, atr, &length);
    if (got == 0) {
      on_ = true;
      // The reported length is clamped to the size of atr, so the span never reaches past the
      // array.
      output.Field("atr",
                   ToHex(std::span(atr, static_cast<std::size_t>(std::clamp(length, 0, 128)))));
    }
    return got;
  }

 private:
  bool on_ = false;
};

std::string InfoText(const char* buffer, int length) {
  // Whatever length the module reports, the scan covers between 1 and MIREQ_CARD_INFO_SIZE bytes
  // and ends at the first zero.
  return std::string(buffer, strnlen(buffer, std::clamp(length, 0, MIREQ_CARD_INFO_SIZE - 1) + 1));
}

// Reads the card information named by `letters` into the output; returns the Result code.
int ReadInfo(Session& session, Output& output, const std::string& letters, std::string* call) {
  auto info = std::make_unique<char[]>(MIREQ_CARD_INFO_SIZE);
  std::memset(info.get(), 0, MIREQ_CARD_INFO_SIZE);
  int length = 0;
  const int got =
      ICCardReadInfo(0, session.options().timeout, letters.c_str(), info.get(), &length);
  // The fields read before a failure are written too: show them.
  const std::string text(info.get(), strnlen(info.get(), MIREQ_CARD_INFO_SIZE));
  // Three outcomes: letter fields are shown by name, other text is shown raw only with --full, and
  // an empty text adds no field.
  if (auto fields = ParseLetterFields(text); fields && !fields->empty()) {
    if (!Options().full) {
      // Masking goes by the letter of each field, so it has to happen before the letters are
      // turned into names.
      for (LetterField& field : *fields)
        field.value = MaskedCardInfoValue(field.letter, field.value);
    }
    output.Field("card", LetterFieldsJson(*fields, CardInfoLetterName));
  } else if (!text.empty() && Options().full) {
    output.Field("card information", GbkToUtf8(text));
  } else if (!text.empty()) {
    // Text that cannot be split into fields cannot be masked either, so it is withheld and only
    // its presence is reported.
    output.Field("card information", "not in letter fields; --full shows it");
  }
  // call is written only on failure; on success the caller's string stays as it was.
  if (got != 0) *call = "ICCardReadInfo";
  return got;
}

std::optional<Transaction> MakeTransaction() {
  const PbocOptions& o = Options();
  Transaction t;
  // Dereferencing relies on the parse: --amount is required and checked on the commands that get
  // here, and the default 0 of the other amount must remain a text AmountDigits accepts. Commands
  // without the transaction options must not call this.
  t.amount = *AmountDigits(o.amount);
  t.other_amount = *AmountDigits(o.other_amount);
  t.currency = o.currency;
  t.type = o.type;
  // Takes the current time, so two calls can give different transactions. A command builds its
  // transaction once and reuses the text.
  StampTransaction(t, std::chrono::system_clock::now());
  // The --merchant check has already refused names that GBK cannot hold, so the conversion has a
  // value here.
  if (!o.merchant.empty()) t.merchant = *Utf8ToGbk(o.merchant);
  return t;
}

// Power on, the records (for the card's CDOL1), then GENERATE AC: the ARQC as field 55.
int RequestArqc(Session& session, Output& output, PoweredCard& card, const std::string& text,
                std::string* field55, std::string* call) {
  // The caller owns the PoweredCard, so the card stays on after this returns and RunScript can
  // continue the same transaction.
  if (const int on = card.PowerOn(session, output); on != 0) {
    *call = "ICCardPowerOn";
    return on;
  }
  // Reads just the card number and its sequence number, but the read itself is a required step
  // before the ARQC, and a failure ends the transaction here.
  if (const int read = ReadInfo(session, output, "AJ", call); read != 0) return read;
  char arqc[MIREQ_ARQC_SIZE] = {};
  int length = 0;
  output.Field("transaction data", GbkToUtf8(text));
  const int got = ICCardGenARQC(0, session.options().timeout, text.c_str(), arqc, &length);
  if (got != 0) {
    *call = "ICCardGenARQC";
    return got;
  }
  *field55 = std::string(arqc, strnlen(arqc, sizeof arqc));
  // Set only after ICCardGenARQC succeeded; on each earlier return the caller's field55 stays
  // empty.
  output.Field("field 55", *field55);
  // The split into elements is an extra: if it fails, the raw field 55 is still shown.
  if (const auto elements = Field55Json(*field55)) output.Field("elements", *elements);
  return 0;
}

// Returns an empty string for a result it does not know, and RunScript then leaves out the meaning
// field.
std::string ScriptResultMeaning(const std::string& result) {
  if (result == "ARPC0100") return "the second GENERATE AC failed";
  if (result == "ARPC0101") return "approved; the issuer sent no script";
  // After the six characters DF3105 come two of status and then the script's id. DF31051200000001
  // has status 12 and id 00000001, and reads as script command 2 failed.
  if (result.rfind("DF3105", 0) == 0 && result.size() >= 8) {
    const std::string status = result.substr(6, 2);
    const std::string id = result.substr(8);
    if (status == "20") return "every script command succeeded (script " + id + ")";
    if (status[0] == '1') {
      return "script command " + status.substr(1) + " failed (script " + id + ")";
    }
  }
  return "";
}

// The issuer's answer: from --issuer-data, from the simulated issuer, or one line of standard
// input (a person or a host program answering the field 55 shown).
std::optional<std::string> IssuerAnswer(Session& session, const std::string& field55) {
  const std::string& given = Options().issuer_data;
  // A lone - means standard input, so it falls through to the prompt below.
  if (!given.empty() && given != "-") return given;
  // The simulator's card: over --sim, or its HID interface reached through MIREQ_HID_SIM.
  const char* hid_sim = std::getenv("MIREQ_HID_SIM");
  // MIREQ_HID_SIM counts only when the session is not serial and the variable is not empty.
  const bool simulated =
      session.options().sim || (!session.serial() && hid_sim != nullptr && *hid_sim != '\0');
  // Needs --issuer-data to be absent: with - the answer is read from standard input even when the
  // card is simulated.
  if (given.empty() && simulated) return SimulatedIssuerAnswer(field55);
  // Output holds its fields back until Finish, so field 55 must be shown here for anyone to answer
  // it. Standard error keeps the prompt out of the results and the JSON on standard output.
  std::cerr << "field 55 for the issuer: " << field55 << "\nissuer answer (hex): ";
  std::cerr.flush();
  std::string line;
  // One line is read and there is no second try: end of input, an empty line or text that is not
  // hex all give no answer.
  if (!std::getline(std::cin, line)) return std::nullopt;
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  const auto bytes = ParseHex(line);
  if (!bytes || bytes->empty()) return std::nullopt;
  return ToHex(*bytes);
}

int RunScript(Session& session, Output& output) {
  PoweredCard card;
  // This one text serves both the ARQC and ICCardExecScript. Building it again for the second call
  // could stamp another time and so describe another transaction.
  const std::string text = TransactionText(*MakeTransaction());
  std::string field55;
  std::string call;
  // On success the card is still powered on; the steps below depend on that, because the ARQC
  // belongs to this power-on.
  if (const int got = RequestArqc(session, output, card, text, &field55, &call); got != 0) {
    return output.Finish(got, call);
  }
  const auto answer = IssuerAnswer(session, field55);
  if (!answer) {
    // Not a usage error: the card has already generated the ARQC and counted the transaction.
    std::cerr << "\nmireq pboc script: no issuer answer (hex text of 91 and 72) came on standard "
                 "input; the card generated an ARQC (its transaction counter moved), the "
                 "transaction was not completed\n";
    // The same status as a failed card operation, so that scripts can tell it from a usage error,
    // which gives 2.
    return 1;
  }
  output.Field("issuer answer", *answer);
  // On the HID route the module skips the text's first three characters.
  const std::string issuer = session.serial() ? *answer : "000" + *answer;
  char result[MIREQ_SCRIPT_RESULT_SIZE] = {};
  char tc[MIREQ_TC_SIZE] = {};
  int tc_length = 0;
  const int got = ICCardExecScript(0, session.options().timeout, text.c_str(), issuer.c_str(), tc,
                                   &tc_length, result);
  const std::string script_result(result, strnlen(result, sizeof result));
  // Shown whatever got says, since the module may have filled it before a failure.
  if (!script_result.empty()) {
    output.Field("script result", script_result);
    if (const std::string meaning = ScriptResultMeaning(script_result); !meaning.empty()) {
      output.Field("meaning", meaning);
    }
  }
  return output.Finish(got, "ICCardExecScript");
}

// Serves both pboc log and pboc loadlog; load_log chooses the module function, and the name
// reported on failure must follow the same choice.
int RunLog(Session& session, Output& output, bool load_log) {
  PoweredCard card;
  if (const int on = card.PowerOn(session, output); on != 0) {
    return output.Finish(on, "ICCardPowerOn");
  }
  auto log = std::make_unique<char[]>(MIREQ_CARD_INFO_SIZE);
  std::memset(log.get(), 0, MIREQ_CARD_INFO_SIZE);
  int length = 0;
  const int timeout = session.options().timeout;
  const int got = load_log ? ICCardGetLoadLog(0, timeout, Options().count, log.get(), &length)
                           : ICCardGetTransDetail(0, timeout, Options().count, log.get(), &length);
  const char* call = load_log ? "ICCardGetLoadLog" : "ICCardGetTransDetail";
  // Unlike ReadInfo, a failure here shows no partial records, only the atr and the error.
  if (got != 0) return output.Finish(got, call);
  const std::string text = InfoText(log.get(), length);
  if (const auto records = LogRecordsJson(text)) {
    output.Field("records", *records);
  } else {
    // A log that does not split into records is shown as plain text instead of being dropped.
    output.Field("log", GbkToUtf8(text));
  }
  // A note, not a field, so it appears neither in JSON nor with --quiet.
  if (text.empty()) output.Note("The card holds no records.");
  return output.Finish(0);
}

CLI::Validator DigitsOf(std::size_t count, const char* what) {
  return CLI::Validator(
      [count, what](std::string& value) -> std::string {
        // Leading zeros must be typed: with a count of 4, 0156 passes and 156 is refused.
        if (value.size() == count &&
            std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
          return {};
        }
        return std::string(what) + " must be " + std::to_string(count) + " digits: " + value;
      },
      "DIGITS");
}

void AddSlotOption(CLI::App* command) {
  command->add_option("--slot", Options().slot, "contact, contactless, second or auto")
      ->check(CLI::IsMember({"contact", "contactless", "second", "auto"}))
      ->capture_default_str();
}

void AddTransactionOptions(CLI::App* command) {
  PbocOptions& o = Options();
  // One validator for both amounts. It uses the same AmountDigits as MakeTransaction, which is why
  // the values can be dereferenced there without another test.
  const CLI::Validator amount(
      [](std::string& value) -> std::string {
        return AmountDigits(value) ? ""
                                   : "an amount in yuan, e.g. 12.34 (at most 12 digits): " + value;
      },
      "YUAN");
  command->add_option("--amount", o.amount, "amount authorised, in yuan (12.34)")
      ->required()
      ->check(amount);
  command->add_option("--other-amount", o.other_amount, "other amount (cash back), in yuan")
      ->check(amount)
      ->capture_default_str();
  command->add_option("--currency", o.currency, "ISO 4217 currency code, 4 digits")
      ->check(DigitsOf(4, "--currency"))
      ->capture_default_str();
  command->add_option("--type", o.type, "transaction type, 2 digits (00 goods and services)")
      ->check(DigitsOf(2, "--type"))
      ->capture_default_str();
  command
      ->add_option("--merchant", o.merchant,
                   "merchant name (its first 20 bytes in GBK go to the card)")
      ->check(CLI::Validator(
          [](std::string& value) -> std::string {
            const auto gbk = Utf8ToGbk(value);
            if (!gbk) return "the merchant name has characters GBK cannot hold";
            // The limit counts GBK bytes, not the UTF-8 bytes typed: 100 Chinese characters take
            // 300 bytes in UTF-8 but 200 in GBK, and pass.
            if (gbk->size() > 255) return "the merchant name is longer than 255 bytes";
            return {};
          },
          "TEXT"));
  AddSlotOption(command);
}

}  // namespace

void RegisterPbocCommands(Registry& registry) {
  PbocOptions& o = Options();
  CLI::App* pboc = registry.Group(
      &registry.app(), "pboc", "Financial IC card (PBOC): card data, ARQC, issuer script, logs.");

  CLI::App* info = registry.Command(
      pboc, "pboc info", "Power on the card and read its data objects (PAN, name, tracks...).",
      Needs::kReader, [](Session& session, Output& output) {
        PoweredCard card;
        if (const int on = card.PowerOn(session, output); on != 0) {
          return output.Finish(on, "ICCardPowerOn");
        }
        std::string call;
        // A failure part way through still leaves the fields read so far in output, and Finish
        // prints them along with the error.
        const int got = ReadInfo(session, output, Options().tags, &call);
        return output.Finish(got, call);
      });
  info->add_option("--tags", o.tags,
                   "letters of the objects to read, in order: A PAN, B name, C ID type, D ID\n"
                   "number, E track 2, F track 1 data, G e-cash balance, H its limit, I expiry,\n"
                   "J PAN sequence, K single limit, L reset threshold, M-T risk data, U SELECT "
                   "status")
      ->check(CLI::Validator(
          [](std::string& value) -> std::string {
            // Order and repetition are not checked; the letters reach the module as typed.
            if (value.empty() || value.size() > 63) return "--tags takes 1 to 63 letters";
            for (const char c : value) {
              if (c < 'A' || c > 'U') return "--tags letters are A to U: " + value;
            }
            return {};
          },
          "LETTERS"))
      ->capture_default_str();
  info->add_flag("--full", o.full,
                 "show the card number, the cardholder ID number and the track data in full\n"
                 "(masked to the first six and last four digits otherwise)");
  AddSlotOption(info);

  CLI::App* arqc = registry.Command(
      pboc, "pboc arqc",
      "Start a transaction: read the card's records and ask it for an ARQC; prints the\n"
      "field 55 text for the issuer and its elements.",
      Needs::kReader, [](Session& session, Output& output) {
        PoweredCard card;
        std::string field55;
        std::string call;
        // The transaction stops at the ARQC. When the lambda returns, card goes out of scope and
        // the power-on ends, so a later run cannot complete it.
        const int got = RequestArqc(session, output, card, TransactionText(*MakeTransaction()),
                                    &field55, &call);
        return output.Finish(got, call);
      });
  AddTransactionOptions(arqc);

  CLI::App* script = registry.Command(
      pboc, "pboc script",
      "A whole online transaction: ARQC, the issuer's answer, issuer authentication, the\n"
      "TC and the issuer's script commands; prints the script result. The issuer's answer\n"
      "(hex text of 91 and 72) comes from --issuer-data, or is asked for on standard input\n"
      "once field 55 is shown; with --sim the tool plays the issuer.",
      Needs::kReader, RunScript);
  // Binds the same fields as for pboc arqc, so both commands accept the same options with the same
  // defaults.
  AddTransactionOptions(script);
  script
      ->add_option("--issuer-data", o.issuer_data,
                   "the issuer's answer in hex (91 ARPC+ARC, optional 72 script); - reads it\n"
                   "from standard input")
      ->check(CLI::Validator(
          [](std::string& value) -> std::string {
            // The dash passes unchecked because the answer does not exist yet; what arrives on
            // standard input is examined in IssuerAnswer.
            if (value == "-") return {};
            const auto bytes = ParseHex(value);
            if (!bytes || bytes->size() < 10) {
              return "--issuer-data must be hex text of at least 10 bytes (91 0A ...): " + value;
            }
            value = ToHex(*bytes);
            return {};
          },
          "HEX"));

  // The first round registers pboc log and the second pboc loadlog. load is captured by value, so
  // each command keeps its own choice after the loop ends.
  for (const bool load : {false, true}) {
    CLI::App* log = registry.Command(
        pboc, load ? "pboc loadlog" : "pboc log",
        load ? "Read the card's electronic cash load log." : "Read the card's transaction log.",
        Needs::kReader,
        [load](Session& session, Output& output) { return RunLog(session, output, load); });
    log->add_option("--count", o.count, "records to read at most")
        ->check(CLI::Range(1, 255))
        ->capture_default_str();
    AddSlotOption(log);
  }
}

}  // namespace mireq::cli
