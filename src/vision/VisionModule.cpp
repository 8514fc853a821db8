// The module behind image/Vision.h: OpenCV's template matching and Tesseract's
// OCR. Built as a loadable module of its own so that a run which never looks
// at the screen does not load either library. It links neither our
// libraries nor Qt; errors leave it as standard exceptions.
#include "image/Vision.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace reprisa {
namespace {

// Below this side a reduced anchor has too little detail to find candidates.
constexpr int kCoarseSide = 12;
constexpr int kLargestReduction = 8;
// Candidates of the coarse search checked at full resolution: a busy screen
// may rank the right place second or third when reduced.
constexpr int kCandidates = 4;

cv::Mat wrap(const ScreenImage& image) {
    if (image.width < 1 || image.height < 1 ||
        image.bgra.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4) {
        throw std::invalid_argument("the picture is empty or incomplete");
    }
    return cv::Mat(image.height, image.width, CV_8UC4, const_cast<std::uint8_t*>(image.bgra.data()));
}

cv::Mat to_colours(const cv::Mat& bgra, bool grayscale) {
    cv::Mat out;
    cv::cvtColor(bgra, out, grayscale ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGRA2BGR);
    return out;
}

cv::Mat shrink(const cv::Mat& bgra, cv::Size size) {
    cv::Mat out;
    cv::resize(bgra, out, size, 0, 0, cv::INTER_AREA);
    return out;
}

// An anchor ready to match: its colours, and its mask when some pixels are
// transparent (empty when none is).
struct Anchor {
    cv::Mat pixels;
    cv::Mat mask;
    // One colour under the mask: correlation has nothing to compare, so the
    // distance is used instead.
    bool flat = false;
};

Anchor prepare(const cv::Mat& bgra, bool grayscale) {
    Anchor anchor;
    anchor.pixels = to_colours(bgra, grayscale);
    cv::Mat alpha;
    cv::extractChannel(bgra, alpha, 3);
    cv::Mat mask;
    cv::threshold(alpha, mask, 127, 255, cv::THRESH_BINARY);
    const int opaque = cv::countNonZero(mask);
    if (opaque == 0) {
        throw std::invalid_argument("the image has no opaque pixel");
    }
    if (opaque < mask.rows * mask.cols) {
        // matchTemplate wants the mask in the anchor's depth.
        if (grayscale) {
            anchor.mask = mask;
        } else {
            cv::cvtColor(mask, anchor.mask, cv::COLOR_GRAY2BGR);
        }
    }
    cv::Scalar mean, deviation;
    cv::meanStdDev(anchor.pixels, mean, deviation, mask);
    anchor.flat = deviation[0] < 0.5 && deviation[1] < 0.5 && deviation[2] < 0.5;
    return anchor;
}

// Higher is better, 1.0 the same pixels.
cv::Mat scores(const cv::Mat& picture, const Anchor& anchor) {
    cv::Mat result;
    if (anchor.flat) {
        cv::matchTemplate(picture, anchor.pixels, result, cv::TM_SQDIFF, anchor.mask);
        const double compared =
            (anchor.mask.empty() ? anchor.pixels.total() * anchor.pixels.channels()
                                 : static_cast<std::size_t>(cv::countNonZero(anchor.mask.reshape(1))));
        cv::Mat root;
        cv::sqrt(cv::max(result, 0) / compared, root);
        result = 1.0 - root / 255.0;
    } else {
        cv::matchTemplate(picture, anchor.pixels, result, cv::TM_CCOEFF_NORMED, anchor.mask);
    }
    // Masked correlation divides by zero over flat parts of the screen.
    cv::patchNaNs(result, -1.0);
    cv::threshold(result, result, 1.0, 1.0, cv::THRESH_TRUNC);
    return result;
}

// The best places of a score map, each at least half an anchor from the others.
std::vector<cv::Point> best_places(cv::Mat map, cv::Size anchor, int count) {
    std::vector<cv::Point> places;
    for (int i = 0; i < count; ++i) {
        double best = 0;
        cv::Point at;
        cv::minMaxLoc(map, nullptr, &best, nullptr, &at);
        if (best < -0.5 && !places.empty()) {
            break;
        }
        places.push_back(at);
        const cv::Rect around(at.x - anchor.width / 2, at.y - anchor.height / 2, anchor.width, anchor.height);
        map(around & cv::Rect(0, 0, map.cols, map.rows)).setTo(-2.0);
    }
    return places;
}

class OpenCvTesseract final : public Vision {
public:
    ImageMatch find(const ScreenImage& picture_image, const ScreenImage& anchor_image,
                    const MatchRequest& request) override {
        const std::lock_guard lock(mutex_);
        const cv::Mat picture = wrap(picture_image);
        const cv::Mat anchor_bgra = wrap(anchor_image);
        // Reduced pictures, made once for all scales.
        std::map<int, cv::Mat> reduced;
        ImageMatch best;
        for (const double scale : request.scales) {
            if (!(scale > 0) || !std::isfinite(scale)) {
                throw std::invalid_argument("a scale must be above 0");
            }
            const cv::Size size(std::max(1, static_cast<int>(std::lround(anchor_image.width * scale))),
                                std::max(1, static_cast<int>(std::lround(anchor_image.height * scale))));
            if (size.width > picture.cols || size.height > picture.rows) {
                continue;
            }
            cv::Mat scaled = anchor_bgra;
            if (size != anchor_bgra.size()) {
                cv::resize(anchor_bgra, scaled, size, 0, 0, scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
            }
            ImageMatch found = find_one(picture, scaled, request.grayscale, reduced);
            found.scale = scale;
            if (found.score > best.score) {
                best = found;
            }
        }
        return best;
    }

    std::vector<TextWord> read(const ScreenImage& picture, const std::string& language,
                               const std::function<bool()>& cancelled) override {
        const std::lock_guard lock(mutex_);
        wrap(picture);
        tesseract::TessBaseAPI& api = reader(language);
        api.SetImage(picture.bgra.data(), picture.width, picture.height, 4, picture.width * 4);
        api.SetSourceResolution(96);
        tesseract::ETEXT_DESC monitor;
        monitor.cancel = [](void* asked, int) { return (*static_cast<const std::function<bool()>*>(asked))(); };
        monitor.cancel_this = const_cast<std::function<bool()>*>(&cancelled);
        std::vector<TextWord> words;
        if (api.Recognize(&monitor) != 0 || cancelled()) {
            api.Clear();
            return words;
        }
        std::unique_ptr<tesseract::ResultIterator> iterator(api.GetIterator());
        int line = -1;
        if (iterator) {
            do {
                if (iterator->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
                    ++line;
                }
                const std::unique_ptr<char[]> text(iterator->GetUTF8Text(tesseract::RIL_WORD));
                int left = 0, top = 0, right = 0, bottom = 0;
                if (text == nullptr || !iterator->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) {
                    continue;
                }
                TextWord word;
                word.place = {left, top, right - left, bottom - top};
                word.confidence = iterator->Confidence(tesseract::RIL_WORD);
                word.text = text.get();
                word.line = std::max(line, 0);
                if (!word.text.empty()) {
                    words.push_back(std::move(word));
                }
            } while (iterator->Next(tesseract::RIL_WORD));
        }
        api.Clear();
        return words;
    }

    std::vector<std::string> languages() override {
        std::vector<std::string> names;
        for (const std::filesystem::path& folder : data_folders()) {
            std::error_code code;
            for (const auto& entry : std::filesystem::directory_iterator(folder, code)) {
                if (entry.path().extension() == ".traineddata") {
                    names.push_back(entry.path().stem().string());
                }
            }
        }
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        return names;
    }

private:
    ImageMatch find_one(const cv::Mat& picture, const cv::Mat& anchor_bgra, bool grayscale,
                        std::map<int, cv::Mat>& reduced) {
        int factor = 1;
        while (factor < kLargestReduction &&
               std::min(anchor_bgra.cols, anchor_bgra.rows) / (factor * 2) >= kCoarseSide) {
            factor *= 2;
        }
        const Anchor anchor = prepare(anchor_bgra, grayscale);
        std::vector<cv::Point> candidates;
        if (factor == 1) {
            candidates.emplace_back(-1, -1);
        } else {
            cv::Mat& small = reduced[factor * (grayscale ? -1 : 1)];
            if (small.empty()) {
                small = to_colours(shrink(picture, cv::Size(picture.cols / factor, picture.rows / factor)), grayscale);
            }
            const Anchor coarse =
                prepare(shrink(anchor_bgra, cv::Size(anchor_bgra.cols / factor, anchor_bgra.rows / factor)), grayscale);
            candidates = best_places(scores(small, coarse), coarse.pixels.size(), kCandidates);
        }
        ImageMatch best;
        for (const cv::Point candidate : candidates) {
            // The whole picture without reduction; else the full resolution
            // around the candidate, a reduced pixel and a margin each way.
            cv::Rect window(0, 0, picture.cols, picture.rows);
            if (candidate.x >= 0) {
                const int margin = factor * 2;
                window = cv::Rect(candidate.x * factor - margin, candidate.y * factor - margin,
                                  anchor_bgra.cols + 2 * margin, anchor_bgra.rows + 2 * margin) &
                         window;
            }
            if (window.width < anchor_bgra.cols || window.height < anchor_bgra.rows) {
                continue;
            }
            const cv::Mat map = scores(to_colours(picture(window), grayscale), anchor);
            double score = 0;
            cv::Point at;
            cv::minMaxLoc(map, nullptr, &score, nullptr, &at);
            if (score > best.score) {
                best.score = score;
                best.place = {window.x + at.x, window.y + at.y, anchor_bgra.cols, anchor_bgra.rows};
            }
        }
        return best;
    }

    // Where Tesseract reads its data: TESSDATA_PREFIX as it takes it, else
    // the folder of the Debian package.
    static std::vector<std::filesystem::path> data_folders() {
        std::vector<std::filesystem::path> folders;
        if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix != nullptr && *prefix != '\0') {
            folders.emplace_back(prefix);
            folders.emplace_back(std::filesystem::path(prefix) / "tessdata");
        } else {
            folders.emplace_back("/usr/share/tesseract-ocr/5/tessdata");
        }
        return folders;
    }

    // One reader per language, its model loaded at its first use. A language
    // without data is refused here, before Tesseract prints its own complaint.
    tesseract::TessBaseAPI& reader(const std::string& language) {
        if (auto found = readers_.find(language); found != readers_.end()) {
            return *found->second;
        }
        if (language.empty() || language.size() > 64 ||
            language.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_+") !=
                std::string::npos) {
            throw std::invalid_argument("not a language name");
        }
        const std::vector<std::string> known = languages();
        std::size_t start = 0;
        while (start <= language.size()) {
            std::size_t end = language.find('+', start);
            if (end == std::string::npos) {
                end = language.size();
            }
            if (std::find(known.begin(), known.end(), language.substr(start, end - start)) == known.end()) {
                throw std::invalid_argument("no data installed for it");
            }
            start = end + 1;
        }
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        if (api->Init(nullptr, language.c_str()) != 0) {
            throw std::invalid_argument("Tesseract cannot load it");
        }
        // Tesseract's cache of models is made at the first Init and complains
        // at exit of readers still open; readers closed by a handler
        // registered after it are closed before it goes.
        static const bool registered = [this] {
            static OpenCvTesseract* self = this;
            std::atexit([] {
                // A reading still under way keeps its reader: no wait at exit.
                if (self->mutex_.try_lock()) {
                    self->readers_.clear();
                    self->mutex_.unlock();
                }
            });
            return true;
        }();
        (void)registered;
        // Screens hold sparse words, labels and lines rather than a page.
        api->SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
        return *readers_.emplace(language, std::move(api)).first->second;
    }

    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<tesseract::TessBaseAPI>> readers_;
};

} // namespace
} // namespace reprisa

extern "C" __attribute__((visibility("default"))) reprisa::Vision* reprisa_create_vision(int interface_version) {
    if (interface_version != reprisa::kVisionInterfaceVersion) {
        return nullptr;
    }
    static reprisa::OpenCvTesseract vision;
    return &vision;
}
