/*
 * Collects the output of a watched pseudo-terminal and tells when awaited bytes in it arrived, to
 * the moment the completing read returned. Await and ReadFor both read through ReadOnce, which
 * stamps lastRead_. Await searches from point_, where the wait before it stopped, so awaited bytes
 * must be asked for in the order they come; Span then gives the stretch that wait passed over.
 * TimeTransfer keeps a loop of its own, because it needs the moments of two reads.
 */
#include "bench/arrivals.h"

#include <stdexcept>

namespace bench {

namespace {

int MillisLeft(Moment deadline) {
  // The cast drops fractions: 0.9 ms left gives 0, which the callers take as the deadline having
  // passed.
  auto left =
      std::chrono::duration_cast<Millis>(deadline - SteadyClock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// A byte string as printable text: escapes as \e, other control and
// non-ASCII bytes in hexadecimal.
std::string Printable(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (char c : bytes) {
    // A plain char may be signed; without the cast 0xB0 could be negative and index before kHex.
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

}  // namespace

Arrivals::Arrivals(testkit::Pty& watched, std::vector<testkit::Pty*> alongside)
    : watched_(watched), all_{&watched} {
  all_.insert(all_.end(), alongside.begin(), alongside.end());
  // Output received before construction is skipped by the first wait.
  point_ = spanStart_ = watched.output().size();
}

void Arrivals::ReadOnce(int timeoutMs) {
  if (all_.size() == 1)
    watched_.ReadSome(timeoutMs);
  else
    testkit::ReadAny(all_, timeoutMs);
  lastRead_ = SteadyClock::now();
}

Moment Arrivals::Await(std::string_view bytes, Millis patience) {
  Moment deadline = SteadyClock::now() + patience;
  std::size_t found;
  // The search comes before any reading, so bytes already received return at once with the moment
  // of the latest read. Searching again from point_ also finds a match split over two reads.
  while ((found = watched_.output().find(bytes, point_)) ==
         std::string::npos) {
    int left = MillisLeft(deadline);
    if (left == 0 || watched_.ended())
      throw std::runtime_error("awaited bytes \"" + Printable(bytes) +
                               "\" did not come; last bytes \"" +
                               Tail(watched_) + "\"");
    ReadOnce(left);
  }
  // With point_ at 100 and 5 bytes found at 110, the span is 100 to 115 and the next search starts
  // at 115.
  spanStart_ = point_;
  point_ = found + bytes.size();
  return lastRead_;
}

std::string_view Arrivals::Span() const {
  return std::string_view(watched_.output())
      .substr(spanStart_, point_ - spanStart_);
}

std::size_t Arrivals::ReadFor(Millis duration) {
  std::size_t before = watched_.output().size();
  Moment deadline = SteadyClock::now() + duration;
  int left;
  while ((left = MillisLeft(deadline)) > 0) ReadOnce(left);
  return watched_.output().size() - before;
}

void Arrivals::DrainAlongside() {
  // Index 0 is the watched terminal; reading it here would bypass lastRead_.
  for (std::size_t i = 1; i < all_.size(); ++i) all_[i]->ReadSome(0);
}

double Transfer::Rate(std::size_t blockSize) const {
  double seconds = std::chrono::duration<double>(lastAt - firstAt).count();
  // Head and tail in one read leave no time between them to divide by.
  if (seconds <= 0) throw std::runtime_error("the block came in one read");
  return static_cast<double>(blockSize - firstBytes) / seconds;
}

Transfer TimeTransfer(testkit::Pty& watched, std::vector<testkit::Pty*> alongside,
                      std::string_view head, std::string_view tail,
                      std::size_t blockSize, Millis patience) {
  std::vector<testkit::Pty*> all{&watched};
  all.insert(all.end(), alongside.begin(), alongside.end());
  Moment deadline = SteadyClock::now() + patience;
  std::size_t from = watched.output().size();
  std::size_t headAt = std::string::npos;
  Transfer transfer;
  for (;;) {
    int left = MillisLeft(deadline);
    if (left == 0 || watched.ended())
      throw std::runtime_error("the block did not come whole; last bytes \"" +
                               Tail(watched) + "\"");
    if (all.size() == 1)
      watched.ReadSome(left);
    else
      testkit::ReadAny(all, left);
    Moment now = SteadyClock::now();
    const std::string& output = watched.output();
    if (headAt == std::string::npos) {
      headAt = output.find(head, from);
      if (headAt == std::string::npos) {
        // Only what came since needs looking at next time.
        if (output.size() > head.size()) from = output.size() - head.size();
        continue;
      }
      from = headAt;
      transfer.firstAt = now;
      // Bytes before the head do not count, and anything beyond the block is capped.
      transfer.firstBytes = std::min(output.size() - headAt, blockSize);
    }
    if (output.find(tail, from) != std::string::npos) {
      transfer.lastAt = now;
      return transfer;
    }
    // Keeps the last tail.size() bytes in the search, so a tail split over two reads is still
    // found.
    if (output.size() > from + tail.size()) from = output.size() - tail.size();
  }
}

std::string Tail(const testkit::Pty& pty) {
  constexpr std::size_t kShown = 120;
  const std::string& output = pty.output();
  std::size_t start = output.size() > kShown ? output.size() - kShown : 0;
  return Printable(std::string_view(output).substr(start));
}

}  // namespace bench
