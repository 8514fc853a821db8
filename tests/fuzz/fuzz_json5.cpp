// The JSON5 reader on arbitrary bytes: it either reads a value or throws a
// SyntaxError, and whatever it reads the writer writes back to text that
// reads back to the same text again. Reading with locations gives the same
// value. The notation of log lines shows it too.
#include "Util/Error.h"
#include "Util/Json5.h"
#include "Util/Notation.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace reprisa;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Json value;
    try {
        value = json5::parse(text);
    } catch (const json5::SyntaxError&) {
        return 0;
    }
    std::string written;
    try {
        written = json5::write(value);
    } catch (const Error&) {
        // Values the writer refuses (texts that are not UTF-8) cannot come
        // from the reader.
        std::abort();
    }
    if (json5::write(json5::parse(written)) != written) {
        std::abort();
    }
    // Reading with locations reads the same (compared as written: NaN equals
    // nothing), and every path finds a place.
    json5::Locations locations;
    if (json5::write(json5::parse(text, &locations)) != written || !locations.find("scripts[0].do[1].action[1]") ||
        !locations.find("[0][3]")) {
        std::abort();
    }
    const std::string shown = to_notation(value);
    (void)shown;
    return 0;
}
