#pragma once

#include "Util/StopCheck.h"

#include <QByteArray>

#include <cstddef>
#include <filesystem>

// Reading a file of any kind to its end, bounded and stoppable.
namespace reprisa::stream_read {

// How long one wait for data lasts before the stop is asked again.
inline constexpr int kWaitSliceMs = 50;

// Appends the content of `name` to `out`. A regular file is read at its size
// (and at most `cap` bytes more, should it grow meanwhile); anything else up to
// `cap` bytes. Opening never blocks: a FIFO without a writer opens at once, and
// the read then waits for one in slices of kWaitSliceMs, asking `stop` between
// them and between pieces. Gives 0, or an errno value: EFBIG when more than the
// bound comes, ECANCELED when `stop` said so.
int read_file(const std::filesystem::path& name, std::size_t cap, const StopCheck& stop, QByteArray& out);

} // namespace reprisa::stream_read
