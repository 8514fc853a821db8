#pragma once

#include "input/DesktopView.h"

#include <functional>
#include <string>
#include <vector>

namespace reprisa {

// Where an anchor looks most like a part of a picture, at which of the scales
// tried. score is the normalised correlation (1.0 the same picture); -1 when
// no scale of the anchor fits inside the picture.
struct ImageMatch {
    ScreenRect place;
    double score = -1;
    double scale = 1.0;
};

struct MatchRequest {
    // Each is tried; the anchor's size is multiplied by it.
    std::vector<double> scales{1.0};
    bool grayscale = false;
};

// One word that OCR read, where it stands in the picture.
struct TextWord {
    ScreenRect place;
    // 0-100, as Tesseract gives it.
    double confidence = 0;
    std::string text;
    // Words of one line share it, counted from 0 top to bottom.
    int line = 0;
};

// Image matching and OCR, built with OpenCV and Tesseract as a module of its
// own (reprisa-vision) that is loaded at the first search: a run that never
// looks at the screen loads neither. The module's object serves one call at a
// time (it holds a lock); Tesseract's models stay loaded per language.
class Vision {
public:
    // Raised by the module's calls for bad input; the message says why.
    virtual ~Vision() = default;

    // The best place of `anchor` (BGRA; pixels with alpha below 128 are
    // ignored) in `picture`, over all scales: a coarse search on a reduced
    // picture, then the full resolution near its best candidates.
    virtual ImageMatch find(const ScreenImage& picture, const ScreenImage& anchor, const MatchRequest& request) = 0;

    // The words in `picture` in `language` (Tesseract's names, "eng" or
    // "eng+deu"). `cancelled` is asked while it reads; when it says yes the
    // reading ends and gives what it had. Throws std::invalid_argument for a
    // language without data.
    virtual std::vector<TextWord> read(const ScreenImage& picture, const std::string& language,
                                       const std::function<bool()>& cancelled) = 0;

    // The languages whose data is installed.
    virtual std::vector<std::string> languages() = 0;
};

// The module, loaded at the first call on any thread. Throws reprisa::Error
// "Image and text search not available on this backend: <why>" when it is
// absent (Windows builds have none) or does not load.
Vision& vision();

// The module's one exported function, version-checked at load.
constexpr int kVisionInterfaceVersion = 1;
using CreateVision = Vision* (*)(int interface_version);
#define REPRISA_VISION_ENTRY "reprisa_create_vision"

} // namespace reprisa
