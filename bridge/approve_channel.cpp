#include "approve_channel.h"

namespace mireq::bridge {

std::string AnswerCommand(Pairing& pairing, const std::string& line) {
  if (line == "list") {
    std::string out;
    for (const std::string& origin : pairing.Paired()) out += "paired " + origin + "\n";
    for (const WaitingRequest& request : pairing.Waiting()) {
      out += "waiting " + request.origin + " code " + request.code + "\n";
    }
    return out + "ok";
  }
  const std::size_t space = line.find(' ');
  if (space == std::string::npos) return "error: bad request";
  const std::string verb = line.substr(0, space);
  const std::string origin = line.substr(space + 1);
  if (verb == "approve") {
    // Origins hold no space: a second word is the code.
    const std::size_t code_at = origin.find(' ');
    const Pairing::Approval approval =
        code_at == std::string::npos
            ? pairing.Approve(origin)
            : pairing.Approve(origin.substr(0, code_at), origin.substr(code_at + 1));
    switch (approval.kind) {
      case Pairing::Approval::Kind::kApproved:
        return "ok " + approval.request.code;
      case Pairing::Approval::Kind::kSeveral:
        return "several " + std::to_string(approval.waiting);
      case Pairing::Approval::Kind::kNone:
        break;
    }
    return "none";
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
