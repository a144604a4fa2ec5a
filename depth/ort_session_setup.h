#pragma once
// Session set-up shared by the model holders: which backend a new session
// uses, its execution provider, and the model file test.

#include <onnxruntime_cxx_api.h>

#include <filesystem>

// The CPU when it is asked for, else the process's active backend (the CPU
// again once a GPU session has failed).
int sessionBackend(int requestedBackend);

// Appends CUDA (backend 5) or ROCm (backend 3) with the runtime's default
// provider options; any other backend keeps the runtime's CPU provider.
void appendExecutionProvider(Ort::SessionOptions& options, int backend);

// A non-empty path naming a regular file, symbolic links followed.
bool isModelFile(const std::filesystem::path& path);
