// Main of the replay executables: runs a fuzz target's entry function over
// its regression inputs (files, or every file of the folders named), within
// a memory cap and a time limit per input. Built by every build, so compilers
// without libFuzzer and CI keep every input that once failed passing.
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "tests/fuzz/FuzzEnvironment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GM_REPLAY_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define GM_REPLAY_UNDER_ASAN 1
#endif

namespace {

// The address space of a replay; an input that makes a parser allocate
// more fails with bad_alloc or is killed instead of swapping the machine.
constexpr rlim_t kAddressSpaceCap = rlim_t(1) << 30;
// Wall-clock seconds one input may take; the alarm's default action ends
// the replay, right after the line that named the input. A page the HTML
// layer refuses takes its whole limit of processor time (7.5 s for 1 MiB,
// four times that under the sanitizer), and a busy machine may give the
// replay half a processor.
#ifdef GM_REPLAY_UNDER_ASAN
constexpr unsigned kSecondsPerInput = 240;
#else
constexpr unsigned kSecondsPerInput = 60;
#endif

void capAddressSpace()
{
#ifndef GM_REPLAY_UNDER_ASAN  // the sanitizer reserves terabytes of shadow space
    rlimit limit{kAddressSpaceCap, kAddressSpaceCap};
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        std::perror("setrlimit");
#endif
}

}  // namespace

int main(int argc, char** argv)
{
    FuzzEnvironment::start();
    QStringList inputs;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        const QFileInfo fi(arg);
        if (fi.isDir()) {
            for (const QFileInfo& f : QDir(arg).entryInfoList(QDir::Files, QDir::Name))
                inputs << f.filePath();
        } else if (fi.isFile()) {
            inputs << arg;
        } else {
            std::fprintf(stderr, "no such input: %s\n", argv[i]);
            return 2;
        }
    }
    if (inputs.isEmpty()) {
        std::fprintf(stderr, "usage: %s <input file or folder>...: no regression input given\n", argv[0]);
        return 2;
    }
    // Read every input before the cap, then replay within it.
    std::vector<QByteArray> bytes;
    for (const QString& path : std::as_const(inputs)) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
            return 2;
        }
        bytes.push_back(f.readAll());
    }
    capAddressSpace();
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::printf("replaying %s (%lld bytes)\n", qPrintable(inputs[qsizetype(i)]), static_cast<long long>(bytes[i].size()));
        std::fflush(stdout);
        alarm(kSecondsPerInput);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes[i].constData()), size_t(bytes[i].size()));
        alarm(0);
    }
    std::printf("%zu inputs replayed\n", bytes.size());
    return 0;
}
