// How the program ends once its window has closed.
#pragma once

namespace quorvane {

// Flushes the standard streams and ends the process with status at once. Download workers may
// still be inside a transfer: they are not waited for, and no static destructor or exit handler
// runs, since those would tear libcurl's and the TLS library's global state from under them.
// Call on the main thread after the window, its services and the application object are gone.
[[noreturn]] void EndProcessWithoutWaiting(int status);

}  // namespace quorvane
