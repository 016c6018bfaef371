// scaffin's JSON reader on any bytes: a text is read or refused with one of the
// reader's own errors, and what is read writes back to a text that reads as the
// same value (compared by the writer's text, which tells -0.0 from 0.0 and keeps
// NaN equal to itself), in the file layout and on one line.
#include "scaffin/src/jsonText.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  scaffin::Json value;
  try {
    value = scaffin::parseJsonText(text);
  } catch (const scaffin::JsonSyntaxError&) {
    return 0;
  } catch (const scaffin::JsonEncodingError&) {
    return 0;
  } catch (const scaffin::JsonDepthError&) {
    return 0;
  }
  for (const int indent : {3, -1}) {
    const std::string written = scaffin::dumpJsonText(value, indent);
    // Any failure to read back our own text is a fault: let it escape.
    const scaffin::Json again = scaffin::parseJsonText(written);
    if (scaffin::dumpJsonText(again, indent) != written) std::abort();
  }
  return 0;
}
