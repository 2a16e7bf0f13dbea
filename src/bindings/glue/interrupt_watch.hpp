// Ctrl-C during a native call.
//
// Python acts on SIGINT only between bytecodes of its main thread: its C-level handler merely notes
// the signal, and the KeyboardInterrupt comes once the native call returns. While the main thread
// runs native work without the interpreter lock, a SigintWatch chains a C-level handler in front
// of Python's that also raises the call's interrupt flag (core/interrupt.hpp), so the long loops
// stop at their next poll; the call then ends with what Python's own handler raises
// (KeyboardInterrupt unless the program installed another handler). Python's handler still runs
// on every signal, so nothing of the signal is lost. Calls of other threads are never watched:
// signals reach Python's handlers only on the main thread.
#pragma once

namespace velunor::bindings {

// Starts and ends watching the calling thread's current call; calls nest, and only the outermost
// pair on the main thread watches.
void begin_sigint_watch() noexcept;
void end_sigint_watch() noexcept;

class SigintWatch {
public:
    SigintWatch() noexcept { begin_sigint_watch(); }
    ~SigintWatch() { end_sigint_watch(); }
    SigintWatch(const SigintWatch&) = delete;
    SigintWatch& operator=(const SigintWatch&) = delete;
};

// Sets the Python exception of a call that stopped on its interrupt flag, with the interpreter
// lock held: the pending signal's handler runs now (its exception is the call's), and
// KeyboardInterrupt is set when it raised none.
void raise_call_interrupted() noexcept;

}  // namespace velunor::bindings
