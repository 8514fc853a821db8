#include "platform/Platform.h"

#include "Event/InputSynthesizer.h"

#include <stdexcept>

namespace reprisa {

std::shared_ptr<InputSynthesizer> create_input_synthesizer() { throw std::runtime_error("not yet"); }

} // namespace reprisa
