/*
 * Fills a buffer from its end with the digits of a 128-bit value, last digit first; the do-while
 * still writes "0" for zero.
 */
#include "model/number_text.h"

namespace vorlex {

void AppendDecimal(std::string& out, UInt128 value) {
  char digits[40];  // 2^128 has 39 digits
  char* end = digits + sizeof digits;
  char* begin = end;
  do {
    *--begin = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  out.append(begin, end);
}

}  // namespace vorlex
