#include "image/Vision.h"

#include "Util/Error.h"
#include "Util/Log.h"
#include "Util/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace reprisa {
namespace {

#ifdef __APPLE__
constexpr const char* kModuleName = "reprisa-vision.dylib";
#else
constexpr const char* kModuleName = "reprisa-vision.so";
#endif

// Beside the program (a build or an unpacked copy), where an installation
// keeps its modules, and, for tests and benchmarks, in the build itself.
QStringList module_paths() {
    const QString folder = QFileInfo(running_program_file(QString())).absolutePath();
    QStringList paths{QDir(folder).filePath(kModuleName),
                      QDir::cleanPath(QDir(folder).filePath(REPRISA_VISION_INSTALLED "/" + QString(kModuleName)))};
#ifdef REPRISA_VISION_BUILD_DIR
    paths << QDir(REPRISA_VISION_BUILD_DIR).filePath(kModuleName);
#endif
    return paths;
}

// Loaded once, never unloaded: its object lives until the program ends.
Vision* load() {
    std::string reasons;
    for (const QString& path : module_paths()) {
        if (!QFileInfo::exists(path)) {
            continue;
        }
        void* module = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            const char* why = dlerror();
            reasons += std::string("; ") + (why != nullptr ? why : path.toStdString());
            continue;
        }
        auto create = reinterpret_cast<CreateVision>(dlsym(module, REPRISA_VISION_ENTRY));
        Vision* made = create != nullptr ? create(kVisionInterfaceVersion) : nullptr;
        if (made == nullptr) {
            dlclose(module);
            reasons += "; '" + path.toStdString() + "' is of another version";
            continue;
        }
        spdlog::debug("Image and text search from '{}'", path.toStdString());
        return made;
    }
    throw Error("Image and text search not available on this backend: " +
                (reasons.empty() ? std::string("no ") + kModuleName + " beside the program" : reasons.substr(2)));
}

} // namespace

Vision& vision() {
    // Tried again after a failure: a later call says why again.
    static std::mutex mutex;
    static Vision* loaded = nullptr;
    const std::lock_guard lock(mutex);
    if (loaded == nullptr) {
        loaded = load();
    }
    return *loaded;
}

} // namespace reprisa
