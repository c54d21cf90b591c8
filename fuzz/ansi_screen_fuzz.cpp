// ShowAnsiFile over any file bytes, typed in a remote run.
//
// What must hold: the local console and the caller's line each receive
// exactly the file up to its first 1Ah (all of it when there is none), in
// order and unchanged; the carrier is tested once before every byte and
// never when nothing is typed; nothing is left pending, and the run goes
// on.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "doorkit/effects.h"
#include "fuzz/fuzz_support.h"

namespace {

using fuzzsupport::Outcome;
using fuzzsupport::Printable;

constexpr std::string_view kScreenName = "SCREEN.ANS";

std::string Head(std::string_view bytes) {
  std::string shown = Printable(bytes.substr(0, 60));
  if (bytes.size() > 60) shown += "...";
  return shown;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static fuzzsupport::ScratchFolder folder("screen");
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  folder.Write(kScreenName, bytes);

  platform::FakePlatform fake(folder.path());
  doorkit::PendingFailure pending;
  Outcome outcome = fuzzsupport::RunOnFake(fake, [&](doorkit::Kit& kit) {
    kit.info.localMode = 0;
    kit.info.portNumber = 1;
    doorkit::ShowAnsiFile(kit, folder.DosName(kScreenName));
    pending = kit.pending;
  });

  std::string_view typed = bytes.substr(0, bytes.find('\x1a'));
  FUZZ_CHECK(outcome.end == Outcome::End::kReturned,
             "typing a screen ended the run with code " +
                 std::to_string(outcome.exitCode));
  FUZZ_CHECK(pending.code == platform::kOk,
             "typing a screen left a failure pending");
  FUZZ_CHECK(fake.console() == typed,
             "the console got " + Head(fake.console()) + " of " +
                 std::to_string(fake.console().size()) +
                 " bytes for the file's " + std::to_string(typed.size()) +
                 " before its end: " + Head(typed));
  FUZZ_CHECK(fake.line() == typed,
             "the line got " + std::to_string(fake.line().size()) +
                 " bytes for the file's " + std::to_string(typed.size()));
  FUZZ_CHECK(fake.CountPortCalls(platform::PortCall::Kind::kCarrier) ==
                 typed.size(),
             "the carrier was tested " +
                 std::to_string(fake.CountPortCalls(
                     platform::PortCall::Kind::kCarrier)) +
                 " times for " + std::to_string(typed.size()) + " bytes");
  return 0;
}
