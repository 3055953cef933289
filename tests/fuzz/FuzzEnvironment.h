// What every fuzz target shares: the process set-up (a Qt application object,
// a private scratch data root and settings folder, the shared library's
// start-up) and the turning of raw fuzzer bytes into the inputs the parsers
// take. Used by the libFuzzer builds and by the replay executables alike, so a
// regression input runs through exactly the code the fuzzer ran.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

class FuzzEnvironment {
public:
    // Idempotent. Called by LLVMFuzzerInitialize (defined with this class)
    // and by the replay main before the first input.
    static void start();

    // The bytes as UTF-8 text (invalid sequences become U+FFFD).
    static QString text(const uint8_t* data, size_t size);
    // Writes the bytes to a fresh file in the scratch folder and returns
    // its path; the file is replaced by the next call.
    static QString scratchFile(const uint8_t* data, size_t size, const QString& suffix);
};
