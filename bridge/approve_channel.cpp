#include "approve_channel.h"

namespace mireq::bridge {

std::string AnswerCommand(Pairing& pairing, const std::string& line) {
  if (line == "list") {
    std::string out;
    for (const std::string& origin : pairing.Paired()) out += "paired " + origin + "\n";
    for (const std::string& origin : pairing.Waiting()) out += "waiting " + origin + "\n";
    return out + "ok";
  }
  const std::size_t space = line.find(' ');
  if (space == std::string::npos) return "error: bad request";
  const std::string verb = line.substr(0, space);
  const std::string origin = line.substr(space + 1);
  if (verb == "approve") {
    const std::size_t answered = pairing.Approve(origin);
    return answered == 0 ? "none" : "ok " + std::to_string(answered);
  }
  if (verb == "deny") {
    const Pairing::Refusal refusal = pairing.Deny(origin);
    if (refusal.answered == 0 && !refusal.revoked) return "none";
    return "ok " + std::to_string(refusal.answered) + (refusal.revoked ? " revoked" : "");
  }
  if (verb == "revoke") return pairing.Revoke(origin) ? "ok" : "none";
  return "error: bad request";
}

}  // namespace mireq::bridge
