#include "input/Platform.h"

#include "Util/Utf8.h"
#include "input/KeyVocabulary.h"
#include "platform/x11/XKeyNames.h"

namespace reprisa {

bool playable_key_name(std::string_view name) {
    if (keys::keysym_for_name(name)) {
        return true;
    }
    const std::u32string characters = utf8::decode(name);
    return characters.size() == 1 && xkey::keysym_for_char(characters[0]);
}

} // namespace reprisa
