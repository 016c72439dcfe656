// mireq-sim: a simulated card reader on a pseudo-terminal. Prints the pty's path on the first
// line of standard output, then serves until interrupted.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "sim/control_socket.h"
#include "sim/hid_socket_server.h"
#include "sim/id_card_state.h"
#include "sim/pty_server.h"
#include "sim/record_cards.h"
#include "sim/simulator.h"
#include "sim/stripe_head.h"
#include "sim/vpcd_card.h"

int main(int argc, char** argv) {
  using namespace mireq::sim;

  CLI::App app{
      "Simulated multi-function card reader on a pseudo-terminal.\n"
      "Prints the pty path on the first line; point the module at it with\n"
      "MIREQ_COM<n>=<path> and Dev_Connect(n, ...). Stops on Ctrl-C."};
  int rate = kRate9600;
  std::string link;
  std::vector<std::string> fault_items;
  std::string hid_socket;
  bool quiet = false;
  bool no_stripe_card = false;
  std::string contact_card = "payment";
  std::string id_card;
  pid_t parent = 0;
  std::string vpcd;
  std::string vpcd_card = "contact";
  int vpcd_remove_at = 0;
  app.set_version_flag("--version", "mireq-sim " MIREQ_TOOL_VERSION);
  app.add_option("-r,--rate", rate, "line rate the reader starts at")
      ->check(CLI::IsMember({kRate9600, kRate115200}))
      ->capture_default_str();
  app.add_option("-l,--link", link, "also make a symlink to the pty at PATH (removed on exit)");
  app.add_option("-f,--fault", fault_items,
                 "fault on every reply (repeatable): delay=MS, hold, split=N, split-gap=MS,\n"
                 "corrupt-check, truncate=N, garbage=HEX, silence, long-length=N,\n"
                 "count=N (next N only), skip=N (after N plain replies)")
      ->type_name("FAULT");
  app.add_option("--id-card", id_card,
                 "ID card to put on the reader: a fixture file, or the name of one of the\n"
                 "simulator's own (resident_id, foreign_id)")
      ->type_name("CARD");
  app.add_option("--hid-socket", hid_socket,
                 "also serve the reader's USB-HID interface on a local socket at PATH;\n"
                 "point the module at it with MIREQ_HID_SIM=<path>")
      ->type_name("PATH");
  std::string control;
  app.add_option("--control", control,
                 "also take controls on a local socket at PATH, one line each: place|remove\n"
                 "contact|contactless|id, swipe (see sim/control_socket.h)")
      ->type_name("PATH");
  app.add_flag("-q,--quiet", quiet, "do not log frames to standard error");
  app.add_flag("--no-stripe-card", no_stripe_card,
               "no card is swiped through the stripe head (reads wait until they time out);\n"
               "by default a sample bank card is swiped whenever the head waits for one");
  app.add_option("--contact-card", contact_card,
                 "card in the contact slot: a payment card, or one carrying the\n"
                 "social-security application and the resident health card directory")
      ->check(CLI::IsMember({"payment", "social-security"}))
      ->capture_default_str();
  app.add_option("--vpcd", vpcd,
                 "instead of the reader, be a virtual card of pcscd's vsmartcard-vpcd driver\n"
                 "listening at HOST:PORT (35963 for its first reader, 35964 for its second)")
      ->type_name("HOST:PORT");
  app.add_option("--vpcd-card", vpcd_card,
                 "the card --vpcd serves: the contact slot's card (see --contact-card), the\n"
                 "ETC card, or the M1 card behind a reader with the storage-card commands")
      ->check(CLI::IsMember({"contact", "etc", "m1"}))
      ->capture_default_str();
  app.add_option("--vpcd-remove-at", vpcd_remove_at,
                 "pull the --vpcd card out while its N-th APDU is under way (for tests)")
      ->type_name("N");
  app.add_option("--parent-pid", parent,
                 "stop when process PID ends (the programs that start the simulator give\n"
                 "their own, so that no simulator outlives them)")
      ->type_name("PID");
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return 2;
  }

  Faults faults;
  for (const std::string& item : fault_items) {
    const std::string error = ApplyFaultItem(item, faults);
    if (!error.empty()) {
      std::cerr << "mireq-sim: " << error << "\n";
      return 2;
    }
  }

  // Signals are taken synchronously below; block them before any thread starts.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  if (parent > 0) {
    // SIGTERM (taken by sigwait below) when the parent goes, however it ends; it may have gone
    // before the request was made.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) return 0;
  }

  Simulator simulator(rate);
  if (!no_stripe_card) {
    simulator.WithReader(
        [](Reader& reader) { reader.state().stripe.standing = SampleStripeCard(); });
  }
  simulator.SetFaults(faults);
  simulator.WithReader([&](Reader& reader) {
    InsertDemoCards(reader.state().ic);
    if (contact_card == "social-security") {
      reader.state().ic.contact.Insert(MakeSocialSecurityAndHealthCard());
    }
  });
  if (!id_card.empty()) {
    VirtualIdCard card;
    std::string error;
    const std::string fixture = FindIdCardFixture(id_card);
    if (fixture.empty()) {
      std::cerr << "mireq-sim: no ID card fixture " << id_card << " (a file, or a name from "
                << IdCardFixtureDir() << ")\n";
      return 2;
    }
    if (!LoadIdCard(fixture, card, error)) {
      std::cerr << "mireq-sim: " << error << "\n";
      return 2;
    }
    simulator.WithReader([&](Reader& reader) { reader.state().id.card = std::move(card); });
  }
  if (!vpcd.empty()) {
    const auto colon = vpcd.rfind(':');
    VpcdOptions options;
    options.host = vpcd.substr(0, colon);
    options.remove_at_apdu = vpcd_remove_at;
    try {
      options.port = static_cast<std::uint16_t>(std::stoi(vpcd.substr(colon + 1)));
    } catch (const std::exception&) {
      std::cerr << "mireq-sim: --vpcd takes HOST:PORT, not " << vpcd << "\n";
      return 2;
    }
    if (colon == std::string::npos || options.host.empty()) {
      std::cerr << "mireq-sim: --vpcd takes HOST:PORT, not " << vpcd << "\n";
      return 2;
    }
    std::unique_ptr<VpcdCard> card = simulator.WithReader([&](Reader& reader) {
      IcCards& ic = reader.state().ic;
      if (vpcd_card == "etc") return MakeVpcdCpuCard(ic.field.card, false);
      if (vpcd_card == "m1") return MakeVpcdM1Card(ic.m1);
      return MakeVpcdCpuCard(ic.contact.card, true);
    });
    // The stop signals end the process as usual while the card serves.
    pthread_sigmask(SIG_UNBLOCK, &stop_signals, nullptr);
    VpcdLink link;
    const std::string error = link.Connect(options);
    if (!error.empty()) {
      std::cerr << "mireq-sim: " << error << "\n";
      return 1;
    }
    std::printf("vpcd %s\n", vpcd.c_str());
    std::fflush(stdout);
    link.Serve(*card);
    return 0;
  }
  if (!quiet) {
    simulator.OnEvent([](const Event& event) {
      std::fprintf(stderr, "[sim] %s\n", DescribeEvent(event).c_str());
    });
  }
  try {
    PtyServer server(simulator, {.link_path = link});
    // Before the path goes out: whoever reads it may start talking at once.
    std::unique_ptr<HidSocketServer> hid;
    if (!hid_socket.empty()) {
      hid = std::make_unique<HidSocketServer>(simulator, hid_socket);
      std::fprintf(stderr, "[sim] USB-HID interface on %s\n", hid->path().c_str());
    }
    std::unique_ptr<ControlSocket> control_socket;
    if (!control.empty()) control_socket = std::make_unique<ControlSocket>(simulator, control);
    std::fprintf(stderr, "[sim] reader at %d baud on %s%s%s, faults: %s\n", rate,
                 server.path().c_str(), link.empty() ? "" : " (link ",
                 link.empty() ? "" : (link + ")").c_str(), DescribeFaults(faults).c_str());
    // The path goes out last: whoever reads it may start talking at once.
    std::printf("%s\n", server.path().c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop_signals, &signal);
    server.Stop();
  } catch (const std::exception& e) {
    std::cerr << "mireq-sim: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
