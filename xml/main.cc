// xmlcheck: checks XML and HTML documents for well-formedness and validity,
// queries, streams, traces and rewrites them, and explores them in a shell.
#include <cstdio>

#include "xmlcheck.h"

int main(int argc, char **argv) { return xmlcheck::xmlcheck_run(argc, argv, stderr, nullptr); }
