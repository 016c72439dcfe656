// ssc ef05|ef06, health: the social-security card's files and the resident health card.
#include <vector>

#include "Mireq_GetCardInfo.h"
#include "card_fields.h"
#include "commands.h"

namespace mireq::cli {
namespace {

// The simulator's contact slot then holds a card with both applications.
const std::vector<std::string> kSimCard = {"--contact-card", "social-security"};

using FileRead = int (*)(char*, int);

// --full of each command: the card number whole.
bool whole_numbers = false;

Runner ReadFile(FileRead read, const char* call, const sscard::FileLayout& layout) {
  return [=, &layout](Session& session, Output& output) {
    // Zero-filled: slots no record fills stay empty.
    std::vector<char> data(layout.buffer_size, '\0');
    const int got = read(data.data(), session.options().timeout);
    // Slots filled before a failure keep their values: show them either way.
    const Json fields = SlotsJson(data, layout, whole_numbers);
    if (got == 0) {
      for (const auto& [key, value] : fields.items()) output.Field(key, value);
    } else {
      bool any = false;
      for (const auto& [key, value] : fields.items())
        any = any || !value.get<std::string>().empty();
      if (any) output.Field("read before the failure", fields);
    }
    return output.Finish(got, call);
  };
}

}  // namespace

void RegisterRecordCardCommands(Registry& registry) {
  CLI::App* ssc = registry.Group(&registry.app(), "ssc",
                                 "Social-security card in the contact slot: files EF05, EF06.");
  const char* const kFull =
      "show the card number whole (otherwise its first six and last four characters)";
  registry
      .Command(ssc, "ssc ef05",
               "Read file EF05: card identification code, type, version, issuer, dates,\n"
               "card number.",
               Needs::kReader, ReadFile(GetEF05data, "GetEF05data", kSocialSecurityEf05), kSimCard)
      ->add_flag("--full", whole_numbers, kFull);
  registry.Command(ssc, "ssc ef06",
                   "Read file EF06: social-security number, name, gender, nation, birth place\n"
                   "and date.",
                   Needs::kReader, ReadFile(GetEF06data, "GetEF06data", kSocialSecurityEf06),
                   kSimCard);
  registry
      .Command(&registry.app(), "health",
               "Read the resident health card in the contact slot (file EF05).", Needs::kReader,
               ReadFile(Get_Ht_EF05data, "Get_Ht_EF05data", kHealthEf05), kSimCard)
      ->add_flag("--full", whole_numbers, kFull);
}

}  // namespace mireq::cli
