/*
 * Runs a control line against the simulator's reader and serves such lines over a Unix socket. One
 * thread accepts a client, splits its bytes into lines, passes each to ApplyControl and sends back
 * the answer; a second client waits until the first is done. Removed cards are remembered in
 * process-wide state, so a later place finds them whichever connection asked. A pipe watched
 * beside the sockets ends the thread.
 */
#include "sim/control_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "sim/id_card_state.h"
#include "sim/pboc_card.h"
#include "sim/stripe_head.h"

namespace mireq::sim {
namespace {

// Cards taken out, so that placing one again puts the same card back.
struct Taken {
  std::shared_ptr<ApduCard> contact, field;
  std::shared_ptr<M1Card> m1;
  std::optional<VirtualIdCard> id;
};

// One set for the whole process, shared by all simulators. ApplyControl uses it with its mutex
// held.
Taken& TakenCards() {
  static Taken taken;
  return taken;
}

// Tries three sources in order: a card already in place stays untouched, then the remembered card,
// then the fixture, whose absence gives an error line.
std::string PlaceId(IdModuleState& id, Taken& taken) {
  if (id.card) return "ok";
  if (taken.id) {
    id.card = std::move(taken.id);
    // Moving from an optional leaves it engaged, so it has to be emptied explicitly.
    taken.id.reset();
    return "ok";
  }
  VirtualIdCard card;
  std::string error;
  const std::string fixture = FindIdCardFixture("resident_id");
  if (fixture.empty() || !LoadIdCard(fixture, card, error)) return "error: no ID card fixture";
  id.card = std::move(card);
  return "ok";
}

}  // namespace

std::string ApplyControl(Simulator& simulator, const std::string& line) {
  static std::mutex mutex;  // of the cards taken out
  std::lock_guard lock(mutex);
  return simulator.WithReader([&](Reader& reader) -> std::string {
    ReaderState& state = reader.state();
    Taken& taken = TakenCards();
    if (line == "swipe") {
      state.stripe.swiped = SampleStripeCard();
      return "ok";
    }
    if (line == "place contact") {
      if (!state.ic.contact.card) {
        state.ic.contact.Insert(taken.contact ? taken.contact : std::make_shared<PbocCard>());
      }
      return "ok";
    }
    if (line == "remove contact") {
      // The check keeps a repeated remove from overwriting the remembered card with null.
      if (state.ic.contact.card) taken.contact = state.ic.contact.card;
      state.ic.contact.Remove();
      return "ok";
    }
    if (line == "place contactless") {
      if (!state.ic.field.card && !state.ic.m1) {
        if (taken.field || taken.m1) {
          state.ic.field.Insert(taken.field);
          state.ic.m1 = taken.m1;
        } else {
          InsertDemoCards(state.ic);
        }
      }
      return "ok";
    }
    if (line == "remove contactless") {
      if (state.ic.field.card || state.ic.m1) {
        // Both pointers are saved together, nulls included, so the next place restores exactly
        // this combination and not a card from an earlier removal.
        taken.field = state.ic.field.card;
        taken.m1 = state.ic.m1;
      }
      state.ic.field.Remove();
      state.ic.m1.reset();
      return "ok";
    }
    if (line == "place id") return PlaceId(state.id, taken);
    if (line == "remove id") {
      if (state.id.card) taken.id = std::move(state.id.card);
      state.id.card.reset();
      return "ok";
    }
    return "error: not a control: " + line + " (place|remove contact|contactless|id, swipe)";
  });
}

struct ControlSocket::Impl {
  Simulator& simulator;
  std::string path;
  int listener = -1;
  int stop[2] = {-1, -1};
  std::thread thread;

  void Serve() {
    for (;;) {
      pollfd fds[2] = {{listener, POLLIN, 0}, {stop[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents != 0) return;
      // After EINTR both revents are still zero, so the loop simply polls again.
      if ((fds[0].revents & POLLIN) == 0) continue;
      const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      Talk(client);
      ::close(client);
    }
  }

  // Lines until the peer closes (or the simulator stops).
  void Talk(int client) {
    std::string pending;
    char chunk[256];
    for (;;) {
      pollfd fds[2] = {{client, POLLIN, 0}, {stop[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents != 0) return;
      const ssize_t got = ::read(client, chunk, sizeof chunk);
      if (got <= 0) return;
      pending.append(chunk, static_cast<std::size_t>(got));
      // Complete lines were consumed in earlier rounds, so this mainly bounds a line that never
      // ends.
      if (pending.size() > 4096) return;
      // One read may hold several lines or a part of one: "swipe\npla" runs swipe and leaves "pla"
      // for the next read.
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string answer = ApplyControl(simulator, line) + "\n";
        // MSG_NOSIGNAL turns a vanished peer into an error return; otherwise SIGPIPE could end the
        // process.
        if (::send(client, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) return;
      }
    }
  }
};

ControlSocket::ControlSocket(Simulator& simulator, const std::string& path)
    : impl_(new Impl{simulator, path, -1, {-1, -1}, {}}) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Equality is refused too, because strcpy also writes the terminating zero.
  if (path.size() >= sizeof address.sun_path) {
    throw std::system_error(ENAMETOOLONG, std::generic_category(), "control socket " + path);
  }
  std::strcpy(address.sun_path, path.c_str());
  impl_->listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (impl_->listener < 0 || ::pipe2(impl_->stop, O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "control socket");
  }
  ::unlink(path.c_str());
  if (::bind(impl_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(impl_->listener, 4) != 0) {
    // Saved first, since close may change errno.
    const int error = errno;
    ::close(impl_->listener);
    throw std::system_error(error, std::generic_category(), "control socket " + path);
  }
  // Started last, when the listener and pipe that Serve reads are ready.
  impl_->thread = std::thread([this] { impl_->Serve(); });
}

ControlSocket::~ControlSocket() {
  const char byte = 0;
  // Nobody reads this byte, so the pipe stays readable and stops first Talk, then Serve. The join
  // must come before the descriptors are closed.
  [[maybe_unused]] const ssize_t woken = ::write(impl_->stop[1], &byte, 1);
  impl_->thread.join();
  ::close(impl_->listener);
  ::close(impl_->stop[0]);
  ::close(impl_->stop[1]);
  ::unlink(impl_->path.c_str());
}

}  // namespace mireq::sim
