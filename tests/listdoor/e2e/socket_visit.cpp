/*
 * Plays the host's side of a socket door run: prepares the door's folder, accepts a caller on a
 * listening socket, starts the door with that socket handed on, and follows the caller's screen
 * until the door ends. Accept or AcceptPlain has to come before StartDoor, which passes on the
 * hostSocket they set.
 */
#include "tests/listdoor/e2e/socket_visit.h"

#include <unistd.h>

namespace e2e {

std::string Door32Text(int commType, int handle, int node, int minutes,
                       std::string_view lineEnd) {
  // The order is the format, since the lines carry no labels: comm type 2, handle 7, node 3 and 45
  // minutes give "2", "7", "38400" first and "45", "1", "3" last.
  const std::string lines[] = {
      std::to_string(commType), std::to_string(handle), "38400",
      "Test BBS 1.0",           "7",                    "Ada Lovelace",
      "ada",                    "100",                  std::to_string(minutes),
      "1",                      std::to_string(node)};
  std::string text;
  for (const std::string& line : lines) text += line + std::string(lineEnd);
  return text;
}

SocketHost::SocketHost() : run(LISTDOOR_PATH) {
  testkit::CopyDoorFiles(LISTDOOR_SHIPPED_DOOR_DIR, run.folders.door());
  layout = ReadLayout(run.folders.door() / "TAV!LIST.CTL");
}

SocketHost::~SocketHost() {
  // Starts at -1, so a visit that accepted nobody closes nothing.
  if (hostSocket >= 0) close(hostSocket);
}

void SocketHost::ConnectScriptedCaller(int receiveBuffer) {
  caller = std::make_unique<TelnetCaller>(listener.port(), receiveBuffer);
}

void SocketHost::Accept() {
  hostSocket = listener.Accept();
  if (hostSocket < 0) throw std::runtime_error("no caller came");
  testkit::OfferAsHost(hostSocket);
  // The scripted caller answers as it reads; a real client on its own.
  if (caller) caller->ReadSome(1000);
  testkit::TakeAnswers(hostSocket);
}

void SocketHost::AcceptPlain() {
  hostSocket = listener.Accept();
  if (hostSocket < 0) throw std::runtime_error("no caller came");
  plain = true;
}

void SocketHost::StartDoor(std::string_view fileArgument,
                           const std::vector<std::string>& more,
                           const std::vector<std::string>& wrapper) {
  run.standard.handedOn = {{hostSocket, kDoorSocket}};
  std::vector<std::string> command = wrapper;
  command.push_back(run.folders.program().string());
  command.push_back("--door32=" + std::string(fileArgument));
  command.insert(command.end(), more.begin(), more.end());
  run.door = std::make_unique<Process>(command, run.folders.node(),
                                       run.console, run.standard);
}

void SocketHost::Pump(int ms) {
  run.console.ReadSome(0);
  if (caller) caller->ReadSome(ms);
  else run.console.ReadSome(ms);
  if (caller) {
    const std::string& shown = plain ? caller->wire() : caller->data();
    // Only bytes not yet fed go to the screen: with fed at 100 and 130 received, the last 30.
    screen.Feed(std::string_view(shown).substr(fed));
    fed = shown.size();
  }
}

std::string SocketHost::WaitToSee(const Sight& sight, Millis patience) {
  std::string differences;
  auto seen = [&] {
    Pump(0);
    differences = sight(screen);
    return differences.empty();
  };
  // Needs the scripted caller. Slices of at most 20 ms let the sight be checked again soon after
  // bytes arrive.
  auto read = [&](int left) {
    if (caller->ended()) return false;
    Pump(std::min(left, 20));
    return true;
  };
  if (testkit::PumpUntil(seen, patience, read)) return "";
  return "The caller shows\n" + screen.Picture() + differences;
}

std::optional<Ending> SocketHost::End(Millis patience) {
  std::optional<Ending> ending = run.WaitForEnd(patience);
  // Taken before the console is drained, so that reading does not count as the door's running
  // time.
  endedAt = SteadyClock::now();
  run.console.CloseSlave();
  run.console.ReadToEnd();
  return ending;
}

}  // namespace e2e
