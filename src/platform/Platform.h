#pragma once

#include <memory>

namespace reprisa {

class InputSynthesizer;

// The input synthesiser of the system this build targets, on a display
// connection of its own. Throws when the display cannot be reached.
std::shared_ptr<InputSynthesizer> create_input_synthesizer();

} // namespace reprisa
