// Holds DelayScanner to its header on arbitrary bytes: it reads nothing past
// what it is given, reads the same whether fed at once or in pieces, stops
// where the grammar says, and rounds as an exact slow reference does. The
// DelayCache, given the bytes as a token, must take exactly the tokens that
// are one whole number, with the scanner's value, whether it reads them or
// finds them again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "number/delay_cache.h"
#include "number/delay_scanner.h"
#include "reference_float.h"
#include "support/hand_worked_roundings.h"

namespace {

using songentry::DelayScan;
using songentry::DelayScanner;
using songentry_fuzz::GrammarMatch;
using songentry_fuzz::match_number;
using songentry_fuzz::reference_float_bits;

// The reference's cost grows with the digit count (10^digits denominators);
// past this the fuzzer would slow to a crawl for little gain, so longer
// numbers are checked for everything but their value.
constexpr size_t kLongestNumberForReference = 8192;

std::string escaped(std::string_view bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
      text.push_back(static_cast<char>(c));
    } else {
      char cell[8];
      std::snprintf(cell, sizeof cell, "\\x%02X", c);
      text += cell;
    }
  }
  return text;
}

[[noreturn]] void fail(std::string_view input, const char* what,
                       const std::string& details) {
  std::fprintf(stderr, "delay_fuzz: %s\n  input (%zu bytes): \"%s\"\n  %s\n",
               what, input.size(), escaped(input).c_str(), details.c_str());
  std::abort();
}

std::string hex32(uint32_t bits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", bits);
  return text;
}

std::string expected_and_actual(const std::string& expected,
                                const std::string& actual) {
  return "expected " + expected + ", got " + actual;
}

uint32_t bits_of(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// A scan made through feed() and finish(), summed up as scan_delay() does.
struct FedScan {
  bool ok;
  uint32_t bits;
  size_t consumed;
};

// Feeds `input` in pieces of the sizes next_piece_size() gives (0 allowed,
// but never twice running), each piece copied into its own allocation of
// exactly its size so that AddressSanitizer sees any read past `last`.
template <typename NextPieceSize>
FedScan scan_in_pieces(std::string_view input, const char* how,
                       NextPieceSize next_piece_size) {
  DelayScanner scanner;
  size_t consumed = 0;
  bool ended = false;
  // At least one feed, so that empty input is fed too.
  do {
    size_t size = std::min(next_piece_size(), input.size() - consumed);
    std::unique_ptr<char[]> piece(new char[size]);
    std::memcpy(piece.get(), input.data() + consumed, size);
    const char* first = piece.get();
    const char* last = first + size;
    const char* end = scanner.feed(first, last);
    if (end < first || end > last) {
      fail(input, "feed() returned a pointer outside its piece", how);
    }
    consumed += static_cast<size_t>(end - first);
    if (scanner.status() != DelayScanner::Status::kNeedMore) {
      ended = true;
      break;
    }
    if (end != last) {
      fail(input, "feed() wants more but left part of its piece", how);
    }
  } while (consumed < input.size());
  DelayScanner::Status before_finish = scanner.status();
  scanner.finish();
  if (scanner.status() == DelayScanner::Status::kNeedMore) {
    fail(input, "still kNeedMore after finish()", how);
  }
  if (ended && scanner.status() != before_finish) {
    fail(input, "finish() changed the status of an ended scan", how);
  }
  bool ok = scanner.status() == DelayScanner::Status::kDone;
  if (ok && bits_of(scanner.value()) != scanner.value_bits()) {
    fail(
        input, "value() and value_bits() disagree",
        hex32(bits_of(scanner.value())) + " vs " + hex32(scanner.value_bits()));
  }
  return {ok, ok ? scanner.value_bits() : 0, consumed};
}

// Piece sizes drawn from the input's own bytes, so that each input always
// splits the same way and every mutation tries another split.
class PieceSizes {
 public:
  explicit PieceSizes(std::string_view input) {
    uint64_t hash = 0xCBF29CE484222325;  // FNV-1a
    for (unsigned char c : input) hash = (hash ^ c) * 0x100000001B3;
    state_ = hash | 1;
    static constexpr size_t kLargestPieces[] = {1, 2, 3, 5, 8, 17, 64, 300};
    largest_ = kLargestPieces[next() % std::size(kLargestPieces)];
  }

  size_t operator()() {
    uint64_t r = next();
    if (!last_was_empty_ && r % 8 == 0) {
      last_was_empty_ = true;
      return 0;
    }
    last_was_empty_ = false;
    return 1 + static_cast<size_t>((r >> 3) % largest_);
  }

  size_t largest() const { return largest_; }

 private:
  uint64_t next() {  // xorshift64
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }

  uint64_t state_;
  size_t largest_;
  bool last_was_empty_ = false;
};

void expect_same_scan(std::string_view input, const DelayScan& whole,
                      const FedScan& fed, const char* how) {
  if (fed.ok != whole.ok) {
    fail(input, "fed in pieces, the scan ends otherwise",
         std::string(how) + ": " + (fed.ok ? "ok" : "failed") +
             ", whole: " + (whole.ok ? "ok" : "failed"));
  }
  if (fed.consumed != whole.consumed) {
    fail(input, "fed in pieces, the scan stops elsewhere",
         std::string(how) + ": " + std::to_string(fed.consumed) +
             ", whole: " + std::to_string(whole.consumed));
  }
  if (fed.bits != whole.bits) {
    fail(input, "fed in pieces, the value differs",
         std::string(how) + ": " + hex32(fed.bits) +
             ", whole: " + hex32(whole.bits));
  }
}

// The reference and the grammar matcher are checked on values worked out by
// hand before any input is trusted to them.
void check_the_checkers() {
  int failures = 0;
  for (const songentry::HandWorkedRounding& v :
       songentry::kHandWorkedRoundings) {
    uint32_t bits = reference_float_bits(v.text);
    if (bits != v.bits) {
      std::fprintf(stderr, "reference self-check: \"%s\": %s\n", v.text,
                   expected_and_actual(hex32(v.bits), hex32(bits)).c_str());
      ++failures;
    }
  }
  struct Stop {
    const char* text;
    bool is_number;
    size_t stop;
  };
  const Stop kStops[] = {
      {"", false, 0},     {"abc", false, 0},   {"-", false, 1},
      {".", false, 1},    {"+.", false, 2},    {"-.e1", false, 2},
      {".e1", false, 1},  {"e5", false, 0},    {"1e", false, 2},
      {"1E", false, 2},   {"1e+", false, 3},   {"1e-x", false, 3},
      {"1ex", false, 2},  {"2.5e", false, 4},  {"+-1", false, 1},
      {" 1", false, 0},   {"0", true, 1},      {"5.", true, 2},
      {".25", true, 3},   {"2.5x", true, 3},   {"0x10", true, 1},
      {"1.5.5", true, 3}, {"3e4e5", true, 3},  {"1E+2", true, 4},
      {"2-1", true, 1},   {"-0.0e7", true, 6},
  };
  for (const Stop& s : kStops) {
    GrammarMatch match = match_number(s.text);
    if (match.is_number != s.is_number || match.stop != s.stop) {
      std::fprintf(
          stderr, "grammar self-check: \"%s\": %s\n", s.text,
          expected_and_actual(std::string(s.is_number ? "number" : "not") +
                                  " at " + std::to_string(s.stop),
                              std::string(match.is_number ? "number" : "not") +
                                  " at " + std::to_string(match.stop))
              .c_str());
      ++failures;
    }
  }
  if (failures != 0) std::abort();
  std::fprintf(stderr,
               "delay_fuzz: self-check passed (%zu values, %zu stops)\n",
               std::size(songentry::kHandWorkedRoundings), std::size(kStops));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  check_the_checkers();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly sized, so that a read past the end is caught.
  std::unique_ptr<char[]> copy(new char[size]);
  std::memcpy(copy.get(), data, size);
  const std::string_view input(copy.get(), size);

  const DelayScan whole = songentry::scan_delay(input);
  if (whole.consumed > input.size()) {
    fail(input, "scan_delay() consumed more than the input",
         std::to_string(whole.consumed));
  }
  if (whole.ok && bits_of(whole.value) != whole.bits) {
    fail(input, "scan_delay() value and bits disagree",
         hex32(bits_of(whole.value)) + " vs " + hex32(whole.bits));
  }

  const GrammarMatch match = match_number(input);
  if (whole.ok != match.is_number || whole.consumed != match.stop) {
    fail(input, "the scan does not stop where the grammar does",
         expected_and_actual(
             std::string(match.is_number ? "number" : "not a number") + " at " +
                 std::to_string(match.stop),
             std::string(whole.ok ? "number" : "not a number") + " at " +
                 std::to_string(whole.consumed)));
  }

  // With blanks after it in the same buffer, the number ends there as it
  // does at the end of the input; this is how most delays reach the
  // scanner. The one-pass path needs one such byte, the quickest one a
  // window of several: the count of blanks, drawn from the input, gives
  // each path its turn, and the buffer's end at every place in the window.
  {
    size_t byte_sum = 0;
    for (unsigned char c : input) byte_sum += c;
    const size_t blanks = 1 + byte_sum % 16;
    const size_t buffered_size = input.size() + blanks;
    std::unique_ptr<char[]> buffered(new char[buffered_size]);
    std::memcpy(buffered.get(), input.data(), input.size());
    std::memset(buffered.get() + input.size(), ' ', blanks);
    DelayScanner scanner;
    const char* end =
        scanner.feed(buffered.get(), buffered.get() + buffered_size);
    if (scanner.status() == DelayScanner::Status::kNeedMore) {
      fail(input, "followed by blanks, the scan still wants more", "");
    }
    const bool ok = scanner.status() == DelayScanner::Status::kDone;
    expect_same_scan(input, whole,
                     {ok, ok ? scanner.value_bits() : 0,
                      static_cast<size_t>(end - buffered.get())},
                     "followed by blanks");
  }

  if (input.size() <= 1024) {
    expect_same_scan(
        input, whole,
        scan_in_pieces(input, "one byte at a time", [] { return size_t{1}; }),
        "one byte at a time");
  }
  PieceSizes piece_sizes(input);
  const std::string how =
      "pieces of up to " + std::to_string(piece_sizes.largest()) + " bytes";
  expect_same_scan(input, whole,
                   scan_in_pieces(input, how.c_str(), std::ref(piece_sizes)),
                   how.c_str());

  // As a token of the buffered notes: read by the cache's own pass or the
  // scanner, then found again. One cache for every input, so that texts of
  // the same place meet. The cache reads 24 bytes at the token.
  if (!input.empty()) {
    static songentry::DelayCache cache;
    std::unique_ptr<char[]> token(new char[input.size() + 24]);
    std::memcpy(token.get(), input.data(), input.size());
    std::memset(token.get() + input.size(), 'x', 24);
    const bool number = whole.ok && whole.consumed == input.size();
    for (const char* pass : {"read", "found again"}) {
      uint32_t bits = 0;
      const bool found =
          cache.find(token.get(), token.get() + input.size(), &bits);
      if (found != number) {
        fail(input,
             "the cache takes a token that is not one number, or not "
             "one that is",
             pass);
      }
      if (found && bits != whole.bits) {
        fail(input, "the cache's value differs from the scanner's",
             std::string(pass) + ": " +
                 expected_and_actual(hex32(whole.bits), hex32(bits)));
      }
    }
  }

  if (whole.ok && whole.consumed <= kLongestNumberForReference) {
    uint32_t expected = reference_float_bits(input.substr(0, whole.consumed));
    if (expected != whole.bits) {
      fail(input, "the value is not the correctly rounded one",
           expected_and_actual(hex32(expected), hex32(whole.bits)));
    }
  }
  return 0;
}
