// What the ad-sync helper sends on its port: the stream is cut into blocks
// of at most the receive size, as the receiver reads them, and each block is
// read as one message.
#include <algorithm>
#include <string_view>

#include "FuzzSupport.h"
#include "terminal/playback/AdSyncLink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (kova::fuzz::QuietLogs(), true);
    (void)quiet;
    kova::fuzz::Input in(data, size);
    // Short reads: a block may end anywhere before the receive size.
    const size_t step = 1 + in.Byte() % kova::AdSyncLink::kBlockSize;
    // Blocks are judged alone, so a few per input say as much as thousands
    // and keep the executions fast.
    constexpr size_t kMaxBlocks = 8;
    std::string_view stream = in.Rest().substr(0, kMaxBlocks * step);
    using What = kova::AdSyncLink::Heard::What;
    while (!stream.empty()) {
        const std::string_view block = stream.substr(0, std::min(step, stream.size()));
        stream.remove_prefix(block.size());
        const auto heard = kova::AdSyncLink::ReadBlock(block);
        FUZZ_CHECK(heard.what == What::kDuckMode || heard.mode == 0);
        // A message is judged alone: the same block reads the same again.
        const auto again = kova::AdSyncLink::ReadBlock(block);
        FUZZ_CHECK(again.what == heard.what && again.mode == heard.mode);
    }
    return 0;
}
