// The cache's answers on texts either side of the limits of its own
// whole-number reader must be the delay scanner's, whether the text is read
// or found again.
#include "delay_cache.h"

#include <gtest/gtest.h>

#include <string>

#include "delay_scanner.h"

namespace songentry {
namespace {

TEST(DelayCache, TakesWhatTheScannerReadsAsOneNumberWithItsValue) {
  const char* const texts[] = {
      // Short texts, found from their first word.
      "0.5", "+1.5", "-0", ".5", "5.", "1e1", "12345678",
      // Zeros before the first significant digit count against the 19
      // digits the reader takes in one run; past them the scanner reads.
      "0.0625", "0.000000000000000001", "0.0000000000000000001",
      "00000000000000000001", "1234567890123456789", "12345678901234567891",
      "99999999999999999999", "0.123456789012345678901234",
      "0.1234567890123456789", "1.000000000000000001e-3",
      // Either side of 15 significant digits, the most kept as one number,
      // and midpoints between two binary32 values, decided by the digits.
      "999999999999999", "9999999999999999", "1000000000000000",
      "0.00999999999999999", "999999999999999999", "16777217", "0016777217",
      "8388608.5", "00008388608.50000",
      // Exponents of four digits and of five.
      "1e9999", "1e-9999", "1e+0038", "1e00038", "3.5e-45",
      // Not numbers, or more than one.
      "1e", "1e+", "e5", ".", "-", "+", "0x10", "1.2.3", "1e5e5", "--1", "1-",
      "12345678901234567890123y"};
  DelayCache cache;
  for (const std::string text : texts) {
    SCOPED_TRACE(text);
    const DelayScan scan = scan_delay(text);
    const bool number = scan.ok && scan.consumed == text.size();
    // The cache reads 24 bytes at the text and 8 at its end.
    const std::string buffer = text + std::string(32, ' ');
    for (int pass = 0; pass < 2; ++pass) {
      uint32_t bits = 0;
      EXPECT_EQ(cache.find(buffer.data(), buffer.data() + text.size(), &bits),
                number);
      if (number) {
        EXPECT_EQ(bits, scan.bits);
      }
    }
  }
}

}  // namespace
}  // namespace songentry
