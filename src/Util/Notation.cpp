#include "Util/Notation.h"

namespace reprisa {

// Placeholder until the notation module lands.
std::string to_notation(const Json& value) { return value.dump(); }
std::string number_notation(const Json& number) { return number.dump(); }

} // namespace reprisa
