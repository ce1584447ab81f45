// Replays a fuzz target's corpus without libFuzzer, so that the normal build (any compiler, no
// sanitizers) runs every committed input as a test:
//
//     fuzz_<target> [--timeout=SECONDS] [--memory=MEGABYTES] FILE_OR_FOLDER...
//
// Each file, and each file of each folder (in name order), is handed to the target once, in a
// process of its own, so that one input that fails does not hide the next. An input fails when the
// target's checks abort (or it crashes), when it runs longer than the timeout (10 s: an endless
// loop), or when it would take more address space than the memory limit (8192 MB: the allocation
// throws std::bad_alloc, which nothing catches). The run lists the inputs that failed and fails
// when there is one.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

bool starts_with(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// Runs the target on one input in this process and ends it.
[[noreturn]] void replay(const std::filesystem::path &path, long long timeout, long long memory)
{
    if (memory > 0) {
        const rlim_t bytes = rlim_t(memory) << 20;
        const rlimit limit{bytes, bytes};
        setrlimit(RLIMIT_AS, &limit);
    }
    std::ifstream file(path, std::ios::binary);
    // Exactly the input's size, so that a read past its end is a read past the end.
    const std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    alarm(unsigned(timeout));
    LLVMFuzzerTestOneInput(data.data(), data.size());
    std::exit(0); // with the statics' destructors: the target's temporary folder goes
}

// What became of the process that replayed an input; empty when it passed.
std::string outcome(int status, long long timeout)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status) == 0 ? std::string() : "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        if (WTERMSIG(status) == SIGALRM)
            return "did not finish within " + std::to_string(timeout) + " s (an endless loop?)";
        return std::string("ended by signal ") + strsignal(WTERMSIG(status));
    }
    return "ended oddly";
}

} // namespace

int main(int argc, char **argv)
{
    long long timeout = 10;
    long long memory = 8192;
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (starts_with(arg, "--timeout=")) {
            timeout = std::max(1LL, std::atoll(argv[i] + 10));
        } else if (starts_with(arg, "--memory=")) {
            memory = std::atoll(argv[i] + 9);
        } else if (std::filesystem::is_directory(arg)) {
            std::vector<std::filesystem::path> files;
            for (const auto &entry : std::filesystem::directory_iterator(arg)) {
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            }
            std::sort(files.begin(), files.end());
            inputs.insert(inputs.end(), files.begin(), files.end());
        } else if (std::filesystem::is_regular_file(arg)) {
            inputs.emplace_back(arg);
        } else {
            std::fprintf(stderr, "%s: no such file or folder\n", argv[i]);
            return 2;
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "usage: %s [--timeout=SECONDS] [--memory=MEGABYTES] FILE_OR_FOLDER...\n", argv[0]);
        return 2;
    }

    std::vector<std::string> failed;
    for (const std::filesystem::path &path : inputs) {
        std::fprintf(stderr, "replaying %s\n", path.c_str());
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child < 0) {
            std::perror("fork");
            return 2;
        }
        if (child == 0)
            replay(path, timeout, memory);
        int status = 0;
        while (waitpid(child, &status, 0) < 0) {
        }
        if (const std::string what = outcome(status, timeout); !what.empty()) {
            std::fprintf(stderr, "==== %s: %s ====\n", path.c_str(), what.c_str());
            failed.push_back(path.string() + ": " + what);
        }
    }
    std::fprintf(stderr, "%zu inputs replayed, %zu failed\n", inputs.size(), failed.size());
    for (const std::string &line : failed)
        std::fprintf(stderr, "  FAILED %s\n", line.c_str());
    return failed.empty() ? 0 : 1;
}
