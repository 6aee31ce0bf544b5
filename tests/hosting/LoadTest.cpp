// Many plug-ins in the one module graph, processed at once from several
// threads, each plug-in on one thread at a time: every block comes back
// right.
#include "tests/hosting/HostingTestSupport.h"

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

using namespace hostingtest;
namespace fx = hostingfixtures;

constexpr int32_t frames = 256;
constexpr int pluginCount = 64;
constexpr int threadCount = 8;
constexpr int phases = 4;              // plug-ins move to another thread per phase
constexpr int blocksPerPhase = 250;    // per plug-in

struct Hosted {
    PluginPtr plugin;
    bool quantises = false;  // a 16-bit stream between host and effect
};

// A fresh, reproducible block per plug-in and block number.
void fillBlock(HostBlock& block, uint32_t seed)
{
    uint32_t x = seed * 2654435761u + 12345u;
    for (int c = 0; c < 2; ++c)
        for (int32_t i = 0; i < frames; ++i) {
            x = x * 1664525u + 1013904223u;
            block.in[c][i] = float(int32_t(x >> 8) - (1 << 23)) / float(1 << 23);
        }
}

TEST(Load, SixtyFourPluginsOnEightThreadsGiveEveryBlockRight)
{
    HostSession host(frames);
    ASSERT_TRUE(host.ready());
    // Half DirectShow filters and half DMOs, when the filter catalogue lists
    // the test filter; DMOs only otherwise.
    const bool filtersListed = host.lists(fx::floatStereo, false);
    if (!filtersListed) std::printf("note: the filter catalogue lists no test filter; DMOs only\n");
    ASSERT_TRUE(host.lists(fx::passThroughDmo, true));

    std::vector<Hosted> hosted(pluginCount);
    for (int i = 0; i < pluginCount; ++i) {
        bool dmo = !filtersListed || i % 2 == 1;
        hosted[i].plugin.reset(host.create(dmo ? fx::passThroughDmo : fx::floatStereo, dmo));
        hosted[i].quantises = dmo;
        ASSERT_NE(hosted[i].plugin, nullptr) << "plug-in " << i;
    }

    std::atomic<long> wrongBlocks{0}, blocksDone{0};
    for (int phase = 0; phase < phases; ++phase) {
        std::vector<std::thread> threads;
        for (int t = 0; t < threadCount; ++t) {
            threads.emplace_back([&, t, phase] {
                HostBlock block(frames);
                for (int b = 0; b < blocksPerPhase; ++b) {
                    for (int i = 0; i < pluginCount; ++i) {
                        if ((i + phase) % threadCount != t) continue;
                        const uint32_t blockNumber = uint32_t(phase * blocksPerPhase + b);
                        fillBlock(block, uint32_t(i) * 100003u + blockNumber);
                        block.reset();
                        block.process(hosted[i].plugin.get());
                        bool right = block.outPtr[0] == block.out[0].data() + frames &&
                                     block.outPtr[1] == block.out[1].data() + frames && block.guardsUntouched();
                        for (int c = 0; c < 2 && right; ++c)
                            for (int32_t k = 0; k < frames; ++k) {
                                float expected = hosted[i].quantises ? quantised(block.in[c][k]) : block.in[c][k];
                                if (std::memcmp(&block.out[c][k], &expected, 4) != 0) {
                                    right = false;
                                    break;
                                }
                            }
                        if (!right) ++wrongBlocks;
                        ++blocksDone;
                    }
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
    }
    EXPECT_EQ(blocksDone.load(), long(pluginCount) * phases * blocksPerPhase);
    EXPECT_EQ(wrongBlocks.load(), 0);

    // All of them leave the graph cleanly.
    hosted.clear();
}

}  // namespace
