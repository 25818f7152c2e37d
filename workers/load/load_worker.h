// The steps of the plug-in load worker, apart from the program entry so that
// tests can run them in their own process.
#pragma once

namespace tlx::load_worker {

// Checks the command line, hands the path to the framework, initialises it
// without registry update, cache or tracers and runs the loader client.
// Returns the process exit status: 0 after an orderly end, 1 on any failure.
int load_worker_main(int argc, char **argv);

}  // namespace tlx::load_worker
