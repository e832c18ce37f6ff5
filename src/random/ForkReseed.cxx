// A forked child inherits gRandom's state, so every child of one parent
// would draw the parent's next numbers: identical "independent" samples in
// each worker of a process pool. With automatic re-seeding on, the child
// re-seeds gRandom from the operating system's entropy as soon as it starts.
// Registered once, when the library is loaded; it fires for every fork() of
// the process, whether C++, Python's os.fork or multiprocessing calls it.
// Explicit generators (PhiloxRandom) are left alone: their streams are
// reproducible by design, so workers choose distinct streams themselves.
#include <pthread.h>

#include "tesrak/random/AutoReseed.h"

namespace Tesrak {

namespace {

void reseed_in_child() { auto_reseed_shared_generator(); }

// pthread_atfork cannot fail here but by lack of memory, at load time; the
// process then simply keeps the inherited behaviour.
[[maybe_unused]] const int fork_handler_registered = pthread_atfork(nullptr, nullptr, reseed_in_child);

} // namespace

} // namespace Tesrak
