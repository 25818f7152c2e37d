// tlx-load-worker: loads plug-ins for the framework in a process of their
// own, so that a module that crashes or hangs takes only this process down.
#include "load_worker.h"

int main(int argc, char **argv) {
  return tlx::load_worker::load_worker_main(argc, argv);
}
