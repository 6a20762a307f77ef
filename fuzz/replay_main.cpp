// Feeds each file named on the command line, or each file in a folder named
// there, to the fuzz target once, in name order, as libFuzzer does when handed
// its corpus. A target's check that trips ends the process abnormally.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> seeds;
    for (int i = 1; i < argc; ++i) {
        const fs::path given(argv[i]);
        if (!fs::is_directory(given)) {
            seeds.push_back(given);
            continue;
        }
        for (const fs::directory_entry& e : fs::directory_iterator(given))
            if (e.is_regular_file()) seeds.push_back(e.path());
    }
    if (seeds.empty()) {
        std::fprintf(stderr, "no seeds to replay\n");
        return 2;
    }
    std::sort(seeds.begin(), seeds.end());
    for (const fs::path& seed : seeds) {
        std::ifstream in(seed, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", seed.string().c_str());
            return 2;
        }
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Named before it runs: a trap leaves the seed that set it off on the screen.
        std::printf("%s (%zu bytes)\n", seed.string().c_str(), bytes.size());
        std::fflush(stdout);
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("%zu seeds replayed\n", seeds.size());
    return 0;
}
