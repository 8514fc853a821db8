#include "script/GbkText.h"

#include "Util/Error.h"

#include <iconv.h>

#include <cerrno>

namespace reprisa {

std::string gbk_to_utf8(const std::string& bytes) {
    iconv_t converter = iconv_open("UTF-8", "GBK");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        throw Error("This system cannot convert GBK text");
    }
    std::string out(bytes.size() * 2 + 16, '\0');
    char* in_ptr = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char* out_ptr = out.data();
    std::size_t out_left = out.size();
    const std::size_t result = iconv(converter, &in_ptr, &in_left, &out_ptr, &out_left);
    const int error = errno;
    iconv_close(converter);
    if (result == static_cast<std::size_t>(-1)) {
        throw Error("The script is neither UTF-8 nor GBK text (byte " + std::to_string(bytes.size() - in_left + 1) +
                    (error == EILSEQ ? " cannot be decoded)" : " starts an incomplete character)"));
    }
    out.resize(out.size() - out_left);
    return out;
}

} // namespace reprisa
