#pragma once

#include <memory>

namespace reprisa {

class InputSynthesizer;
class InputListener;

// The input synthesiser of the system this build targets, on a display
// connection of its own. Throws when the display cannot be reached.
std::shared_ptr<InputSynthesizer> create_input_synthesizer();

// The global input listener of the system this build targets; it reaches the
// display only when a listener starts.
std::shared_ptr<InputListener> create_input_listener();

} // namespace reprisa
