// The card issuer's answer to an ARQC, for runs against the simulator: the tool plays the
// issuer with the simulated card's key (a setting of the simulator, not a real key).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mireq::cli {

// Issuer data for ICCardExecScript (hex text): 91 with the ARPC and response code "00", and a
// script template 72 (identifier 00000001) whose one command sets the e-cash balance to 200.00.
// nullopt when field 55 has no ARQC (9F26) or this build has no simulator.
std::optional<std::string> SimulatedIssuerAnswer(std::string_view field55);

}  // namespace mireq::cli
