// id sam, id serial: the ID card module's own queries.
#include <algorithm>
#include <cstring>

#include "Mireq_GetCardInfo.h"
#include "commands.h"
#include "text.h"

namespace mireq::cli {

void RegisterIdCommands(Registry& registry) {
  CLI::App* id =
      registry.Group(&registry.app(), "id", "ID card module: SAM identity, card serial.");
  registry.Command(id, "id sam", "Show the identity of the ID card module's SAM.", Needs::kReader,
                   [](Session&, Output& output) {
                     unsigned char length = 0;
                     char text[64] = {};
                     const int got = IDCardReadSam(&length, text);
                     if (got != 0) return output.Finish(got, "IDCardReadSam");
                     output.Field("sam", std::string(text, strnlen(text, sizeof text)));
                     return output.Finish(0);
                   });
  registry.Command(id, "id serial", "Show the serial number of the ID card on the reader.",
                   Needs::kReader, [](Session&, Output& output) {
                     unsigned char length = 0;
                     char text[80] = {};
                     const int got = IDCardReadSerialNum(&length, text);
                     if (got != 0) return output.Finish(got, "IDCardReadSerialNum");
                     output.Field("serial", std::string(text, strnlen(text, sizeof text)));
                     return output.Finish(0);
                   });
}

}  // namespace mireq::cli
