// A caller on Debian's own telnet client (inetutils-telnet) in a tmux pane,
// through the tests' host: the list, a board added, a browse with the
// details, each read back from what the pane shows; then the quit, and the
// host's own line reaches the client.
#include <stdio.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "testkit/process.h"
#include "tests/listdoor/e2e/socket_visit.h"

namespace e2e {
namespace {


// A tmux server of this test's own, on a socket of its own name, with one
// pane of 80 by 25 running the command.
class TmuxPane {
 public:
  explicit TmuxPane(const std::string& command)
      : server_("listdoor-test-" + std::to_string(getpid())) {
    Run("new-session -d -x 80 -y 25 '" + command + "'");
  }
  ~TmuxPane() { Close(); }
  // Ends the server and the client in it.
  void Close() { Run("kill-server"); }

  // tmux send-keys: key names ("Right", "Enter") or, with literal, text.
  void Keys(const std::string& keys, bool literal = false) {
    Run(std::string("send-keys ") + (literal ? "-l " : "") + "'" + keys + "'");
  }
  // Bytes given in hexadecimal ("1b"), as the terminal would send them.
  void Bytes(const std::string& hex) { Run("send-keys -H " + hex); }
  std::string Capture() {
    std::string text;
    FILE* out = popen(Command("capture-pane -p").c_str(), "r");
    if (out == nullptr) return text;
    char block[4096];
    for (std::size_t got; (got = fread(block, 1, sizeof block, out)) > 0;)
      text.append(block, got);
    pclose(out);
    return text;
  }

 private:
  std::string Command(const std::string& what) const {
    return "tmux -L " + server_ + " -f /dev/null " + what;
  }
  void Run(const std::string& what) {
    int ignored = std::system((Command(what) + " >/dev/null 2>&1").c_str());
    (void)ignored;
  }
  std::string server_;
};

class RealTelnet : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testkit::FindOnPath("telnet").empty() ||
        testkit::FindOnPath("tmux").empty())
      GTEST_SKIP() << "needs telnet (inetutils-telnet) and tmux";
  }
  // Reads the console meanwhile, so that the door never waits on it, until
  // the pane shows every text; the pane when it does not.
  std::string WaitForPane(TmuxPane& pane, SocketHost& host,
                          const std::vector<std::string>& texts,
                          Millis patience = testkit::kPatience) {
    std::string shown;
    auto showsAll = [&] {
      shown = pane.Capture();
      bool all = true;
      for (const std::string& text : texts)
        all = all && shown.find(text) != std::string::npos;
      return all;
    };
    // tmux tells nothing when the pane changes: the console's read is the
    // pause between looks.
    auto read = [&](int) { host.run.console.ReadSome(20); };
    if (testkit::PumpUntil(showsAll, patience, read)) return "";
    std::optional<Ending> ended = host.run.WaitForEnd(Millis{1});
    return "The pane shows\n" + shown +
           (ended ? "\nThe door ended: " + ended->Describe() : "");
  }
};

TEST_F(RealTelnet, ListAddBrowseDetailsAndQuit) {
  SocketHost host;
  TmuxPane pane("telnet 127.0.0.1 " + std::to_string(host.listener.port()));
  host.Accept();
  host.run.folders.WriteFile(host.run.folders.node() / "door32.sys",
                             Door32Text(2, kDoorSocket));
  host.StartDoor();
  const Layout& layout = host.layout;
  ASSERT_EQ(WaitForPane(pane, host, {"noname", "Browse the list"}), "");

  pane.Keys("Right");
  pane.Keys("Right");
  pane.Keys("Enter");
  ASSERT_EQ(WaitForPane(pane, host, {layout.addHeader}), "");
  const Board added{"Night Owl BBS", "(555)123-4567",   "Ada Lovelace",
                    "22:00-06:00",   "2 GB",            "Files and doors",
                    "Since 1991",    "Fidonet 2:250/1", "ANSI welcome"};
  for (const FormField& field : FormFields(layout, added)) {
    pane.Keys(field.text, true);
    ASSERT_EQ(WaitForPane(pane, host, {field.text}), "") << field.name;
    pane.Keys("Enter");
  }
  ASSERT_EQ(WaitForPane(pane, host, {"Night Owl BBS", "Browse the list"}), "");
  EXPECT_EQ(ReadBoard(host.ListFile(), 15), added);

  pane.Keys("Right");
  pane.Keys("Enter");
  pane.Keys("Enter");
  ASSERT_EQ(WaitForPane(pane, host, {layout.viewHeader, "nonumber"}), "");
  // Any key leaves the details; Escape leaves the browse; Quit ends the
  // door, and the host has the caller back.
  pane.Keys("x", true);
  ASSERT_EQ(WaitForPane(pane, host, {"Browse the list"}, Millis{3000}), "");
  ASSERT_EQ(pane.Capture().find(layout.viewHeader), std::string::npos)
      << pane.Capture();
  pane.Keys("Escape");
  pane.Keys("Left");
  pane.Keys("Enter");
  std::optional<Ending> ending = host.run.WaitForEnd(Millis{10000});
  ASSERT_TRUE(ending) << "the door did not end\n" << pane.Capture();
  EXPECT_EQ(ending->Describe(), "exit code 0");
  testkit::WriteAll(host.hostSocket, "\r\nBack at the host's menu.\r\n");
  EXPECT_EQ(WaitForPane(pane, host, {"Back at the host's menu."}), "");
  EXPECT_EQ(ReadBoard(host.ListFile(), 15), added);
}

}  // namespace
}  // namespace e2e
