// The one rule for a format's buffers: they belong to the reading. A
// format keeps everything it needs between its calls, buffers included, in
// one state of its own, made in the reading's workspace by the first of
// its calls that needs it; the later calls on the same reading find it
// there. The state is of a fixed size, like every buffer of the tool.
#pragma once

#include <new>
#include <type_traits>

#include "core/reading.h"

namespace bootlay {

template <class State>
constexpr bool fits_workspace() {
    return sizeof(State) <= format_workspace_size && alignof(State) <= alignof(std::max_align_t) &&
           std::is_trivially_destructible_v<State>;
}

// Makes the format's state, its arrays left as they are: a format touches
// of them only what it writes first.
template <class State>
State& make_state(Reading& reading) {
    static_assert(fits_workspace<State>(), "a format's state fits the reading's workspace");
    return *::new (static_cast<void*>(reading.workspace)) State;
}

// The same, for a state made from arguments (a track writer and its buffers).
template <class State, class... Args>
State& make_state(Reading& reading, Args&&... args) {
    static_assert(fits_workspace<State>(), "a format's state fits the reading's workspace");
    return *::new (static_cast<void*>(reading.workspace)) State(static_cast<Args&&>(args)...);
}

// The state a call before made.
template <class State>
State& state_of(Reading& reading) {
    static_assert(fits_workspace<State>(), "a format's state fits the reading's workspace");
    return *std::launder(reinterpret_cast<State*>(reading.workspace));
}

}  // namespace bootlay
