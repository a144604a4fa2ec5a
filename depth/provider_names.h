#pragma once
// The execution provider names that the model holders report and the user
// interface shows. Each name is one long-lived string, so a holder can
// publish which one is current through an atomic pointer.

#include <string>

// "CUDA" for the CUDA backend, "ROCm" for ROCm, "CPU" for every other code.
const std::string& executionProviderName(int backend);
// "Unavailable": nothing is loaded.
const std::string& unavailableProviderName();
