// A script file's bytes to a chain, as the player reads them: JSON5 as UTF-8,
// else as GBK; the current grammar, else the legacy one; and once more as the
// checker reads them, with its checks. Every failure must be a reported
// error, never a crash, a leak or a hang.
#include "script/Diagnostics.h"
#include "script/Parser.h"
#include "Util/Json5.h"
#include "Util/Log.h"

#include <spdlog/sinks/null_sink.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace {

// The records the program writes from INFO up are still formatted (traces
// included), only not written anywhere. The DEBUG copy of the whole document
// is left out: fuzz_json5 covers the notation, and here it would cost half the
// time of every run.
void quiet_log() {
    static const bool done = [] {
        auto logger = std::make_shared<spdlog::logger>("fuzz", std::make_shared<spdlog::sinks::null_sink_mt>());
        logger->set_level(spdlog::level::info);
        spdlog::set_default_logger(logger);
        return true;
    }();
    (void)done;
}

std::optional<reprisa::Json> read(const std::string& bytes, reprisa::json5::Locations* locations) {
    using namespace reprisa;
    try {
        return json5::parse(bytes, locations);
    } catch (const json5::SyntaxError&) {
    }
    try {
        return json5::parse(gbk_to_utf8(bytes), locations);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace reprisa;
    quiet_log();
    // Located as the checker reads it; the player reads the same document.
    json5::Locations locations;
    const std::optional<Json> document = read(std::string(reinterpret_cast<const char*>(data), size), &locations);
    if (!document) {
        return 0;
    }
    // As the player loads it, reporting to the log.
    try {
        ScriptParser::parse_document(*document);
    } catch (const std::exception&) {
        try {
            LegacyParser::parse_document(*document);
        } catch (const std::exception&) {
        }
    }
    // As the checker loads it.
    DiagnosticList list;
    ParseOptions options;
    options.sink = &list;
    options.checks = true;
    options.path = "fuzz.json5";
    options.locations = &locations;
    try {
        ScriptParser::parse_document(*document, options);
    } catch (const std::exception&) {
        try {
            LegacyParser::parse_document(*document, options);
        } catch (const std::exception&) {
        }
    }
    for (const Diagnostic& diagnostic : list.items) {
        const std::string text = diagnostic.to_string();
        (void)text;
    }
    return 0;
}
