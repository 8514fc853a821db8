#include "image/Vision.h"

#include "Util/Error.h"

namespace reprisa {

// Debian's MinGW has no OpenCV or Tesseract to build the module with.
Vision& vision() {
    throw Error("Image and text search not available on this backend");
}

} // namespace reprisa
