// The window layer's input sink as one table, for start-up to register with the drivers.
#include "user32/input_sink.h"

namespace posix {

const InputSink* window_input_sink() {
    static const InputSink sink{sink_key, sink_close_request, sink_expose, sink_mouse_move};
    return &sink;
}

} // namespace posix
