/*
 * Collects bytes from a watched source, a terminal or a telnet caller, and notes the clock right
 * after each read round, so a moment is only as fine as one round. ByteSource forwards to
 * whichever source it wraps, and a round also drains the terminals alongside. Arrivals searches
 * the growing received text from a moving point, so awaits must be made in the order the bytes
 * come. TimeTransfer keeps its own position and times one block from head to tail.
 */
#include "bench/arrivals.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "testkit/pump_until.h"

namespace bench {

namespace {

// A byte string as printable text: escapes as \e, other control and
// non-ASCII bytes in hexadecimal.
std::string Printable(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (char c : bytes) {
    // Plain char may be signed: 0xdb would then compare as negative and give a wrong index into
    // kHex.
    auto byte = static_cast<unsigned char>(c);
    if (byte == 0x1b) {
      text += "\\e";
    } else if (byte < 0x20 || byte >= 0x7f) {
      text += "\\x";
      text += kHex[byte >> 4];
      text += kHex[byte & 0xf];
    } else {
      text += c;
    }
  }
  return text;
}

// Waits up to timeoutMs for the first byte on the source or one of the
// terminals alongside it, then takes what has come on each. Alone, the
// source's own read waits.
void ReadOnce(ByteSource& watched, const std::vector<testkit::Pty*>& alongside,
              int timeoutMs) {
  if (alongside.empty()) {
    watched.ReadSome(timeoutMs);
    return;
  }
  std::vector<pollfd> watch;
  // Ended sources stay out of the set, because poll reports a hung-up descriptor at once and the
  // wait would become a busy loop.
  if (!watched.ended()) watch.push_back({watched.fd(), POLLIN, 0});
  for (testkit::Pty* pty : alongside)
    if (!pty->ended()) watch.push_back({pty->master(), POLLIN, 0});
  if (watch.empty()) return;
  // A signal that cuts the wait short is no failure; the round goes on with whatever has come.
  if (poll(watch.data(), watch.size(), timeoutMs) < 0 && errno != EINTR)
    throw std::runtime_error("poll failed");
  watched.ReadSome(0);
  for (testkit::Pty* pty : alongside) pty->ReadSome(0);
}

std::string Missing(std::string_view what, const ByteSource& source) {
  return std::string(what) + " did not come" +
         (source.ended() ? " (the other side closed)" : "") +
         "; last bytes \"" + Tail(source) + "\"";
}

}  // namespace

// --- ByteSource ---

const std::string& ByteSource::received() const {
  // Each constructor sets exactly one of the two pointers, so testing terminal_ is enough to
  // choose.
  return terminal_ != nullptr ? terminal_->output() : caller_->data();
}

bool ByteSource::ended() const {
  return terminal_ != nullptr ? terminal_->ended() : caller_->ended();
}

int ByteSource::fd() const {
  return terminal_ != nullptr ? terminal_->master() : caller_->fd();
}

void ByteSource::ReadSome(int timeoutMs) {
  if (terminal_ != nullptr)
    terminal_->ReadSome(timeoutMs);
  else
    caller_->ReadSome(timeoutMs);
}

// --- Arrivals ---

Arrivals::Arrivals(ByteSource watched, std::vector<testkit::Pty*> alongside)
    : watched_(watched), alongside_(std::move(alongside)) {
  // Bytes received before construction lie before the point, so no Await matches them.
  point_ = spanStart_ = watched_.received().size();
}

void Arrivals::ReadOnce(int timeoutMs) {
  // The qualifier is needed: the member of the same name hides the free function.
  bench::ReadOnce(watched_, alongside_, timeoutMs);
  lastRead_ = SteadyClock::now();
}

// Bytes that an earlier read already brought are found without reading again, and the moment
// returned is then that of the latest read.
Moment Arrivals::Await(std::string_view bytes, Millis patience) {
  std::size_t found = std::string::npos;
  auto arrived = [&] {
    found = watched_.received().find(bytes, point_);
    return found != std::string::npos;
  };
  auto read = [&](int left) {
    if (watched_.ended()) return false;
    ReadOnce(left);
    return true;
  };
  if (!testkit::PumpUntil(arrived, patience, read))
    throw std::runtime_error(
        Missing("awaited bytes \"" + Printable(bytes) + "\"", watched_));
  // With point_ at 10 and 3 bytes found at 14, the span becomes 10 to 17 and the next search
  // starts at 17.
  spanStart_ = point_;
  point_ = found + bytes.size();
  return lastRead_;
}

// The view points into the source's own string, so use it before the next read, which may
// reallocate that string.
std::string_view Arrivals::Span() const {
  return std::string_view(watched_.received())
      .substr(spanStart_, point_ - spanStart_);
}

// Leaves point_ alone, so a later Await still finds what came meanwhile.
std::size_t Arrivals::ReadFor(Millis duration) {
  std::size_t before = watched_.received().size();
  // Nothing ends this wait early: the time is the point.
  testkit::PumpUntil([] { return false; }, duration,
                     [&](int left) { ReadOnce(left); });
  return watched_.received().size() - before;
}

// --- a whole transfer ---

double Transfer::Rate(std::size_t blockSize) const {
  double seconds = std::chrono::duration<double>(lastAt - firstAt).count();
  if (seconds <= 0) throw std::runtime_error("the block came in one read");
  // The first read's bytes came before the clock started: 65536 bytes with 4096 in the first read
  // and 0.01 s between give 61440 / 0.01 = 6144000 per second.
  return static_cast<double>(blockSize - firstBytes) / seconds;
}

Transfer TimeTransfer(ByteSource watched, std::vector<testkit::Pty*> alongside,
                      std::string_view head, std::string_view tail,
                      std::size_t blockSize, Millis patience) {
  std::size_t from = watched.received().size();
  std::size_t headAt = std::string::npos;
  bool whole = false;
  Transfer transfer;
  // The moments are those of the reads, so each read looks at what it
  // brought.
  auto read = [&](int left) {
    if (watched.ended()) return false;
    ReadOnce(watched, alongside, left);
    Moment now = SteadyClock::now();
    const std::string& received = watched.received();
    if (headAt == std::string::npos) {
      headAt = received.find(head, from);
      if (headAt == std::string::npos) {
        // Only what came since needs looking at next time.
        if (received.size() > head.size()) from = received.size() - head.size();
        return true;
      }
      // Falls through to the tail search, since one read may bring both; the two moments are then
      // equal and Rate throws.
      from = headAt;
      transfer.firstAt = now;
      transfer.firstBytes = std::min(received.size() - headAt, blockSize);
    }
    if (received.find(tail, from) != std::string::npos) {
      transfer.lastAt = now;
      whole = true;
      return true;
    }
    // Keeps the last tail.size() bytes in view for a tail split between reads: with 4096 received
    // and a 32-byte tail, the next search starts at 4064.
    if (received.size() > from + tail.size())
      from = received.size() - tail.size();
    return true;
  };
  if (!testkit::PumpUntil([&] { return whole; }, patience, read))
    throw std::runtime_error(Missing("the whole block", watched));
  return transfer;
}

std::string Tail(const ByteSource& source) {
  constexpr std::size_t kShown = 120;
  const std::string& received = source.received();
  // Of 300 bytes the last 120 are taken, from 180 on; escaping can make the text longer than that.
  std::size_t start = received.size() > kShown ? received.size() - kShown : 0;
  return Printable(std::string_view(received).substr(start));
}

}  // namespace bench
