#pragma once

namespace reprisa {

// What an event waits on before it plays: the runners' shared timed sleep,
// which a pause, resume or stop can cut short. The runners implement it.
class EventWaiter {
public:
    virtual ~EventWaiter() = default;

    // Waits until woken or until msecs have passed; values below 1 do not wait.
    virtual void sleep(double msecs) = 0;
};

} // namespace reprisa
