// The annotation text of a device context's record, with the macros that only the printing
// user's process can fill replaced.
#pragma once
#include <win/windows.h>

struct QuorvaneDEVMODE;

// Replaces "<<NAME>>" macros of the record's annotation text in place (128 characters): the
// user's domain, name and computer, the machine's address, any environment variable; the
// document name, page number and printer name stay for the port side. The variables used are
// recorded under the printer's "EnvVars" key. Nothing happens when annotation is off.
void ParseAnnotationText(QuorvaneDEVMODE* devmode);
