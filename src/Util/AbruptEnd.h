#pragma once

#include <functional>

namespace reprisa {

// Some failures end the process at once, without unwinding (a lost display:
// destructors would talk to a server that is gone). Before they do, they call
// the handler set here, on the failing thread, at most once. The handler may
// block until it has kept what must not be lost (the recorder saves its
// events); the process ends when it returns.
void on_abrupt_end(std::function<void()> keep);
void before_abrupt_end();

} // namespace reprisa
