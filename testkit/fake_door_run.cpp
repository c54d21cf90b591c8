/*
 * Runs door code inside the test against a fake platform and wraps single parts of that fake to
 * steer or observe it. A test scripts its input first, then passes a body to Run. A wrapper such
 * as CarrierCut or RetraceMarks goes into a Platform made by WithSerial or WithRetrace, which
 * RunOn takes in place of the fake's own.
 */
#include "testkit/fake_door_run.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "doorkit/keys.h"

namespace testkit {

const char* ModeName(Mode mode) {
  return mode == Mode::kRemote ? "remote run" : "local run";
}

void Enter(doorkit::Kit& kit, Mode mode) {
  kit.info.localMode = mode == Mode::kLocal ? 1 : 0;
  kit.info.portNumber = mode == Mode::kLocal ? kLocalPort : kCallerPort;
}

void FakeDoorRun::Script(const std::vector<Arrival>& local,
                     const std::vector<Arrival>& remote) {
  for (const Arrival& a : local) fake_.LocalKeys(a.at, a.bytes);
  for (const Arrival& a : remote) fake_.RemoteBytes(a.at, a.bytes);
}

int FakeDoorRun::Run(const std::function<void(doorkit::Kit&)>& body) {
  return RunOn(fake_.platform(), body);
}

int FakeDoorRun::RunOn(platform::Platform& os,
                   const std::function<void(doorkit::Kit&)>& body) {
  int code = doorkit::RunProgram(os, body);
  EXPECT_EQ(fake_.endCode(), code) << "the platform was not ended";
  return code;
}

bool CarrierCut::CarrierPresent(std::uint16_t port) {
  // The inner port is asked even after the cut, so the fake sees each test. With failFrom 3, tests
  // 1 and 2 pass the fake's answer on and the third returns false.
  bool present = inner_.CarrierPresent(port);
  ++tests_;
  return present && (failFrom_ == 0 || tests_ < failFrom_);
}

RetraceMarks::RetraceMarks(platform::FakePlatform& fake)
    : fake_(fake), inner_(fake.platform().retrace) {}

platform::ErrorCode RetraceMarks::WaitOne() {
  marks_.push_back(fake_.console().size());
  return inner_.WaitOne();
}

std::string RetraceMarks::Transcript() const {
  std::string out;
  // With console abcde and marks 3, 3, 5 the result is abc||de|, so two waits with no output
  // between them show as adjacent bars.
  std::size_t from = 0;
  for (std::size_t mark : marks_) {
    out += fake_.console().substr(from, mark - from);
    out += '|';
    from = mark;
  }
  out += fake_.console().substr(from);
  return out;
}

platform::Platform WithSerial(platform::FakePlatform& fake,
                              platform::SerialPort& serial) {
  platform::Platform& os = fake.platform();
  return platform::Platform{os.console, os.keyboard, serial,   os.idle,
                            os.retrace, os.clock,    os.files, os.program};
}

platform::Platform WithRetrace(platform::FakePlatform& fake,
                               platform::Retrace& retrace) {
  platform::Platform& os = fake.platform();
  // A new Platform is built and the fake's own stays as it was, so the inner retrace that
  // RetraceMarks took from it is still the fake's and WaitOne does not call itself.
  return platform::Platform{os.console, os.keyboard, os.serial, os.idle,
                            retrace,    os.clock,    os.files,  os.program};
}

std::vector<KeyAt> ReadKeys(FakeDoorRun& run, Mode mode, int count) {
  std::vector<KeyAt> keys;
  int code = run.Run([&](doorkit::Kit& kit) {
    Enter(kit, mode);
    for (int i = 0; i < count; ++i) {
      int key = doorkit::ReadKey(kit);
      keys.emplace_back(key, run.fake().retraces());
    }
  });
  EXPECT_EQ(code, 0);
  return keys;
}

}  // namespace testkit
