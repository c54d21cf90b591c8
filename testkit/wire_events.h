// The bytes a test caught on the console or the caller's line, read as a
// terminal reads them: one event per line, so that a failing byte-exact test
// shows "CUP 12,5" and "SGR 1;33" where it would print \x1b[12;5H\x1b[1;33m.
//
// The events of a stream:
//   CUP row,col        ESC [ row ; col H (parameters as sent, "-" included:
//                      the door sends negative positions as they are)
//   SGR 1;33           ESC [ ... m
//   ED 2, EL           ESC [ ... J, ESC [ ... K
//   CUU, CUD, CUF, CUB ESC [ ... A to D, the cursor moves
//   DECSCUSR 3         ESC [ 3 SP q, the local console's cursor shape
//   ESC [ ? 2 5 h      any other escape sequence, byte by byte (SP for a
//                      space, \xNN for the rest)
//   ESC [ 1 2 (cut)    a sequence the stream ends or breaks off inside
//   CR, LF, BEL, BS    each control byte by its ASCII name
//   "text"             a run of other bytes; \xNN for DEL and every byte
//                      from 80h (the code page 437 half), \" and \\ for
//                      those two
// Two different streams never read as the same events.
//
// Self-contained on purpose (the standard library and GoogleTest only), so
// that any test kit can carry it as it is.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace testkit {

// The events of a stream, in order.
std::vector<std::string> WireEvents(std::string_view bytes);

// What a failed comparison prints: the fewest events taken from the actual
// (-) and put in from the expected (+) to make one stream of the other, a
// few alike events around each change and the rest counted, the first
// change marked with ">" and placed by event number and byte offset in
// both streams. Empty when the streams are equal.
std::string WireDiff(std::string_view actual, std::string_view expected);

// For EXPECT_PRED_FORMAT2: success when the bytes are equal, otherwise the
// diff above under the two expressions.
::testing::AssertionResult WireEq(const char* actualExpression,
                                  const char* expectedExpression,
                                  std::string_view actual,
                                  std::string_view expected);

}  // namespace testkit

// Byte-exact comparison of two streams that reports in terminal events.
#define EXPECT_WIRE_EQ(actual, expected) \
  EXPECT_PRED_FORMAT2(::testkit::WireEq, actual, expected)
#define ASSERT_WIRE_EQ(actual, expected) \
  ASSERT_PRED_FORMAT2(::testkit::WireEq, actual, expected)
