#include "script/ObjectType.h"

namespace reprisa {

std::string object_type_list() {
    std::string list;
    for (std::size_t i = 0; i < kObjectTypes.size(); ++i) {
        if (i > 0) {
            list += i + 1 == kObjectTypes.size() ? " or " : ", ";
        }
        list += "'" + std::string(object_type_name(kObjectTypes[i])) + "'";
    }
    return list;
}

} // namespace reprisa
