// mag read|write|cycle: the magnetic stripe head.
#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>

#include "Mireq_GetCardInfo.h"
#include "card_fields.h"
#include "commands.h"
#include "spinner.h"
#include "text.h"

namespace mireq::cli {
namespace {

// One object behind Options() serves all three mag commands: the command line parse fills it, and
// the Run methods read it afterwards. tracks holds the wanted track numbers as digits, so it is
// one of 2, 3, 23 or 123.
struct MagOptions {
  std::string tracks = "23";
  std::string track2;
  std::string track3;
  bool full = false;  // tracks unmasked
};

// CLI11 keeps references to these fields from RegisterMagCommands until the parse, so they need
// the static lifetime.
MagOptions& Options() {
  static MagOptions options;
  return options;
}

constexpr std::size_t kTrack1Size = 256;
constexpr std::size_t kTrackSize = 1024;

// A track as read, its card number masked unless --full asked for it whole.
std::string TrackText(std::string_view track) {
  // The masked branch hands the raw bytes to MaskedTrack; the GBK conversion is applied only to a
  // whole track.
  return Options().full ? GbkToUtf8(track) : MaskedTrack(track);
}
// Cuts the text at the first zero byte, or at size when there is none. A track left unfilled
// becomes an empty text and still gets its field.
std::string TrackText(const char* buffer, std::size_t size) {
  return TrackText(std::string_view(buffer, strnlen(buffer, size)));
}

// The spinner lives as long as the caller's variable. Each caller keeps it in a block of its own,
// so it is gone before any result is printed.
Spinner WaitForSwipe(const Session& session, const char* what) {
  return Spinner(what, std::chrono::seconds(session.options().timeout),
                 SpinnerStyleHere(session.options().quiet));
}

int RunRead(Session& session, Output& output) {
  // One byte beyond each buffer the module may fill keeps every track zero-terminated.
  char track1[kTrack1Size + 1] = {};
  char track2[kTrackSize + 1] = {};
  char track3[kTrackSize + 1] = {};
  const int timeout = session.options().timeout;
  int got = 0;
  // Must name the function that was really called, because Finish reports it on failure.
  const char* call = "MagStripeReadInfo";
  {
    auto spinner = WaitForSwipe(session, "Swipe a card");
    if (Options().tracks == "123") {
      got = MagStripeReadInfo_T(track1, track2, track3, timeout);
      call = "MagStripeReadInfo_T";
    } else {
      // stoi cannot fail here: the --tracks check and the flags leave only 2, 3 or 23 for this
      // branch, and the text 23 becomes the number 23.
      got = MagStripeReadInfo(std::stoi(Options().tracks), 0, track2, track3, timeout);
    }
  }
  if (got != 0) return output.Finish(got, call);
  // The three tests pick the fields from the same text: 2 shows track 2 alone, 3 shows track 3
  // alone, 23 shows both and 123 shows all three.
  if (Options().tracks == "123") output.Field("track 1", TrackText(track1, kTrack1Size));
  if (Options().tracks != "3") output.Field("track 2", TrackText(track2, kTrackSize));
  if (Options().tracks != "2") output.Field("track 3", TrackText(track3, kTrackSize));
  return output.Finish(0);
}

int RunWrite(Session& session, Output& output) {
  std::string track2 = Options().track2;
  std::string track3 = Options().track3;
  // Track 3 alone gives 3, track 2 alone gives 2, both give 23. Neither would also give 3, but the
  // parse callback of mag write refuses that case beforehand.
  const int select = track2.empty() ? 3 : track3.empty() ? 2 : 23;
  int got = 0;
  {
    auto spinner = WaitForSwipe(session, "Swipe the card to write");
    got = MagStripeWriteInfo(select, 0, track2.data(), track3.data(), session.options().timeout);
  }
  // The fields repeat the text that was sent; nothing is read back from the card.
  if (got == 0) {
    if (!track2.empty()) output.Field("track 2 written", TrackText(track2));
    if (!track3.empty()) output.Field("track 3 written", TrackText(track3));
  }
  return output.Finish(got, "MagStripeWriteInfo");
}

// Arm, poll until the reader has a swipe or the time is up, fetch, disarm.
int RunCycle(Session& session, Output& output) {
  // A failed arming returns at once, with nothing to disarm. From here on every path has to call
  // Mag_StopReadMag.
  if (const int armed = Mag_StartReadCard(); armed != 0) {
    return output.Finish(armed, "Mag_StartReadCard");
  }
  int status = 0;
  int got = 0;
  {
    auto spinner = WaitForSwipe(session, "Swipe a card");
    // The steady clock keeps the waiting time right even if the system time is changed meanwhile.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(session.options().timeout);
    while (true) {
      got = Mag_GetStatus(&status);
      // The status is tested before the time, so at least one poll happens and a swipe seen by the
      // last poll still counts. With a timeout of 10 seconds that is at most about 100 polls.
      if (got != 0 || status == 1 || std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  if (got != 0 || status != 1) {
    // The result of disarming is dropped here, since the poll error or the time-out is what the
    // user needs to see.
    Mag_StopReadMag();
    // No swipe in time is the module's time-out.
    return output.Finish(got != 0 ? got : -3, "Mag_GetStatus");
  }
  char track1[kTrack1Size + 1] = {};
  char track2[kTrackSize + 1] = {};
  char track3[kTrackSize + 1] = {};
  int l1 = 0, l2 = 0, l3 = 0;
  got = Mag_GetMagData(track1, track2, track3, &l1, &l2, &l3);
  // Disarm before looking at got, so that a failed fetch does not leave the reader armed.
  const int stopped = Mag_StopReadMag();
  if (got != 0) return output.Finish(got, "Mag_GetMagData");
  output.Field("track 1", TrackText(track1, kTrack1Size));
  output.Field("track 2", TrackText(track2, kTrackSize));
  output.Field("track 3", TrackText(track3, kTrackSize));
  // A failure to disarm is reported, but the tracks are printed all the same because they are
  // already in output.
  return output.Finish(stopped, "Mag_StopReadMag");
}

// Tracks 2 and 3 carry the 16 characters of the 5-bit stripe code.
CLI::Validator TrackOption(std::size_t max) {
  // CLI11 takes an empty string as accepted and any other text as the error. max is captured by
  // value because the validator outlives this call.
  return CLI::Validator(
      [max](std::string& value) -> std::string {
        if (value.size() > max)
          return "a track holds at most " + std::to_string(max) + " characters";
        for (const char c : value) {
          // The range test works because these characters are consecutive in ASCII, 0x30 to 0x3F:
          // = (0x3D) passes, A (0x41) does not.
          if (c < '0' || c > '?') return "tracks 2 and 3 hold only 0-9 : ; < = > ?: " + value;
        }
        return {};
      },
      "TRACK");
}

}  // namespace

void RegisterMagCommands(Registry& registry) {
  MagOptions& o = Options();
  CLI::App* mag =
      registry.Group(&registry.app(), "mag", "Magnetic stripe: read, write, read cycle.");

  CLI::App* read = registry.Command(
      mag, "mag read",
      "Wait for a swipe and show its tracks (2 and 3; --track1 also track 1, over a COM port\n"
      "only).",
      Needs::kReader, RunRead);
  // --track1/2/3 as in mag write; --tracks 23 is the older spelling of the same choice.
  static bool track1 = false, track2 = false, track3 = false;
  // The flag variables are static because the callback below reads them without a capture, after
  // this function has returned.
  read->add_flag("--track1", track1, "also track 1 (with tracks 2 and 3; over a COM port only)");
  read->add_flag("--track2", track2, "track 2");
  read->add_flag("--track3", track3, "track 3");
  read->add_option("--tracks", o.tracks, "2, 3, 23 or 123 (default: 2 and 3)")
      ->check(CLI::IsMember({"2", "3", "23", "123"}))
      ->capture_default_str();
  read->parse_complete_callback([] {
    // The flags win over --tracks, and --track1 wins over the other two: --track1 --track2 still
    // gives 123, while --track3 alone gives 3.
    if (track1) {
      Options().tracks = "123";
    } else if (track2 || track3) {
      Options().tracks = std::string(track2 ? "2" : "") + (track3 ? "3" : "");
    }
  });
  registry.AddPrecheck(read, [](const GlobalOptions& options) -> std::string {
    const int port = PortOf(options);
    // This waits until the whole line is parsed, since --port may come after the command and
    // decides the outcome together with the track choice.
    if (Options().tracks == "123" && port > 1000) {
      return "track 1 is read over a COM port only; over USB-HID use mag cycle";
    }
    return {};
  });

  CLI::App* write = registry.Command(mag, "mag write",
                                     "Wait for a swipe and write tracks 2 and/or 3 to the card.",
                                     Needs::kReader, RunWrite);
  write->add_option("--track2", o.track2, "track 2 text, e.g. 6228480000000000001=30121010000")
      ->check(TrackOption(255));
  write->add_option("--track3", o.track3, "track 3 text")->check(TrackOption(255));
  write->parse_complete_callback([] {
    if (Options().track2.empty() && Options().track3.empty()) {
      // main catches this as a parse error, so it ends with the usage status and no card is
      // touched.
      throw CLI::ValidationError("mag write", "give --track2, --track3 or both");
    }
  });

  CLI::App* cycle =
      registry.Command(mag, "mag cycle",
                       "The reader's read cycle: arm it, wait for a swipe, fetch tracks 1, 2 and "
                       "3,\ndisarm.",
                       Needs::kReader, RunCycle);
  for (CLI::App* command : {read, write, cycle}) {
    command->add_flag("--full", o.full,
                      "show the tracks whole (otherwise the card number is shown as its first\n"
                      "six and last four digits and the rest of the track as '*')");
  }
}

}  // namespace mireq::cli
