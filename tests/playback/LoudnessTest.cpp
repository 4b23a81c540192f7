// Even loudness: the gain rule, the measurement files beside the cache, the
// measuring worker, the setting, and the rendered sound of two items of very
// different loudness played through the real engine.
#include "terminal/playback/Loudness.h"

#include <gtest/gtest.h>
#include <json/value.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "TestSupport.h"
#include "base/Guarded.h"
#include "base/Json.h"
#include "platform/Files.h"
#include "terminal/core/Housekeeping.h"
#include "terminal/model/Messages.h"
#include "terminal/model/TerminalSettings.h"
#include "terminal/playback/MediaEngine.h"

namespace kova {
namespace {

namespace fs = std::filesystem;
using State = LoudnessMeasure::State;
using test::TempDir;

// The one rate shared by the generated tones, the WAV writer and the measurement calls.
constexpr unsigned kRate = 48000;

// Interleaved stereo float: a 1 kHz sine of this peak amplitude in both
// channels (about 20 log10(amplitude) LUFS).
std::vector<float> Sine(double seconds, double amplitude) {
    // For example, 3.0 s gives 144 000 frames and 288 000 interleaved floats.
    const auto frames = static_cast<size_t>(seconds * kRate);
    std::vector<float> out(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        // At 1 kHz and 48 000 Hz one cycle spans 48 samples, so every second holds a whole number
        // of cycles.
        const auto v = static_cast<float>(
            amplitude * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / kRate));
        out[2 * i] = v;
        out[2 * i + 1] = v;
    }
    return out;
}

// 16-bit stereo WAV at kRate.
std::string Wav(const std::vector<float>& samples) {
    // Both helpers copy the integer's bytes in the host's native order into the header string.
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    // One 16-bit sample per interleaved float: 4 s of stereo is 384 000 floats and 768 000 data
    // bytes.
    const auto bytes = static_cast<uint32_t>(samples.size() * 2);
    // A 44-byte header: the RIFF size counts the 36 header bytes after it plus the data, then a
    // 16-byte fmt chunk (PCM 1, 2 channels, kRate, byte rate kRate*4, block align 4, 16 bits) and
    // the data chunk's length.
    std::string w = "RIFF" + u32(36 + bytes) + "WAVEfmt " + u32(16) + u16(1) + u16(2) + u32(kRate) +
                    u32(kRate * 4) + u16(4) + u16(16) + "data" + u32(bytes);
    for (const float s : samples) {
        // Scaled by 32767 and rounded; every amplitude these tests use stays below 1, so the value
        // fits in int16 before it is reinterpreted as uint16.
        w += u16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(s * 32767.0))));
    }
    return w;
}

// The samples of a 16-bit WAV file (its own head skipped), as float.
std::vector<float> ReadWav16(const fs::path& path, unsigned& channels, unsigned& rate) {
    std::ifstream in(path, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> out;
    // Anything shorter than a canonical header yields no samples and leaves channels and rate as
    // the caller set them, which RenderedLufs checks for.
    if (b.size() < 44) {
        return out;
    }
    uint16_t ch = 0;
    uint32_t r = 0;
    // Channels and rate are read from the fixed offsets of a fmt chunk that directly follows the
    // RIFF header.
    std::memcpy(&ch, b.data() + 22, 2);
    std::memcpy(&r, b.data() + 24, 4);
    channels = ch;
    rate = r;
    // Walks the chunks after the 12-byte RIFF/WAVE head (4-byte id, 4-byte length, body) until
    // "data"; if none is found, pos ends past the end and the sample loop below adds nothing.
    size_t pos = 12;
    while (pos + 8 <= b.size() && b.compare(pos, 4, "data") != 0) {
        uint32_t len = 0;
        std::memcpy(&len, b.data() + pos + 4, 4);
        pos += 8 + len;
    }
    out.reserve(b.size() / 2);
    for (size_t i = pos + 8; i + 1 < b.size(); i += 2) {
        int16_t s = 0;
        std::memcpy(&s, b.data() + i, 2);
        // Dividing by 32768 maps the most negative sample to exactly -1.0.
        out.push_back(static_cast<float>(s) / 32768.0F);
    }
    return out;
}

TEST(LoudnessGain, FollowsTheRule) {
    const double target = -18.0;
    const struct {
        const char* name;
        std::optional<LoudnessMeasure> measure;
        double gain;
    } cases[] = {
        {"loud: brought down", LoudnessMeasure{State::Measured, -10.0, -0.5}, -8.0},
        {"quiet: brought up", LoudnessMeasure{State::Measured, -24.0, -12.0}, 6.0},
        {"very quiet: at most +12", LoudnessMeasure{State::Measured, -40.0, -25.0}, 12.0},
        {"very loud: at most -12", LoudnessMeasure{State::Measured, -3.0, 0.0}, -12.0},
        {"peaky: lifted only to -1 dBTP", LoudnessMeasure{State::Measured, -25.0, -3.0}, 2.0},
        {"peaky at full scale: lowered", LoudnessMeasure{State::Measured, -18.5, 0.2}, -1.2},
        {"on target", LoudnessMeasure{State::Measured, -18.0, -6.0}, 0.0},
        {"silent", LoudnessMeasure{State::Silent, 0.0, 0.0}, 0.0},
        {"unmeasurable", LoudnessMeasure{State::Unmeasurable, 0.0, 0.0}, 0.0},
        {"not measured yet", std::nullopt, 0.0},
        {"nonsense figures", LoudnessMeasure{State::Measured, NAN, -3.0}, 0.0},
    };
    // The table follows one rule: target minus LUFS, held within ±12 dB, then lowered so that peak
    // plus gain stays at or under -1 dBTP; peaky wants +7 but -3 + 7 = 4 is over, so -1 - (-3) =
    // 2; at full scale +0.5 is wanted but 0.2 + 0.5 is over, so -1 - 0.2 = -1.2.
    for (const auto& c : cases) {
        EXPECT_NEAR(LoudnessGainDb(c.measure, target), c.gain, 1e-9) << c.name;
    }
}

TEST(LoudnessMeter, MeasuresToneAndSilence) {
    // Amplitude 10^(-20/20) = 0.1; the sine's loudness and its true peak are both expected near
    // -20.
    const auto tone = Sine(3.0, std::pow(10.0, -20.0 / 20.0));
    const LoudnessMeasure m = MeasureSamples(tone.data(), tone.size() / 2, kRate, 2);
    ASSERT_EQ(m.state, State::Measured);
    EXPECT_NEAR(m.lufs, -20.0, 0.3);
    EXPECT_NEAR(m.truePeakDb, -20.0, 0.3);

    // Two seconds of stereo zeros: samples are present but silent, which is told apart from having
    // no samples at all (Unmeasurable, below).
    const std::vector<float> silence(size_t{kRate} * 2 * 2, 0.0F);
    EXPECT_EQ(MeasureSamples(silence.data(), size_t{kRate} * 2, kRate, 2).state, State::Silent);
    EXPECT_EQ(MeasureSamples(nullptr, 0, kRate, 2).state, State::Unmeasurable);
}

TEST(LoudnessIndex, KeysOnNameSizeAndTimeAndIgnoresGarbage) {
    TempDir dir;
    const LoudnessIndex index(LoudnessFolder(dir.str() + "KOVAVideo"));
    const std::string song = dir.Write("KOVAVideo/song.mp3", "one").string();
    // KeyOf returns an optional key; the file exists here, so it must yield one.
    const auto key = LoudnessIndex::KeyOf(song);
    ASSERT_TRUE(key);
    const LoudnessMeasure m{State::Measured, -14.25, -1.5};
    ASSERT_TRUE(index.Store(*key, m));
    EXPECT_EQ(index.Find(*key), m);
    // The same file by another spelling of its path.
    EXPECT_EQ(index.Find(*LoudnessIndex::KeyOf(dir.str() + "KOVAVideo//./song.mp3")), m);

    // Replaced under the same name: measured anew.
    dir.Write("KOVAVideo/song.mp3", "a longer file");
    // The rewrite changed the size from 3 to 13 bytes, so the key no longer matches the stored
    // record.
    EXPECT_FALSE(index.Find(*LoudnessIndex::KeyOf(song)));
    ASSERT_TRUE(index.Store(*LoudnessIndex::KeyOf(song), m));

    // Each entry is written straight over the sidecar; the last one names the right file with the
    // right size of 13, yet its mtime is a string, so even a nearly valid record is refused.
    for (const std::string& junk :
         {std::string("\x01\x02garbage\xff", 10), std::string("{\"file\":"), std::string("[]"),
          std::string(R"({"file":5,"size":"x","state":"measured"})"),
          std::string(R"({"file":")") + song +
              R"(","size":13,"mtime":"now","state":"measured"})"}) {
        ASSERT_TRUE(WriteFileAtomic(index.SidecarOf(song), junk));
        EXPECT_FALSE(index.Find(*LoudnessIndex::KeyOf(song))) << junk;
    }

    // The cache cleaner's call takes the measurement with the file.
    ASSERT_TRUE(index.Store(*LoudnessIndex::KeyOf(song), m));
    // Removes the sidecar of the given file in that cache's measurement folder.
    DropLoudnessOf(dir.str() + "KOVAVideo", song);
    EXPECT_FALSE(fs::exists(index.SidecarOf(song)));
}

TEST(LoudnessIndex, TheCacheCleanerTakesMeasurementsWithTheirFiles) {
    TempDir dir;
    const std::string cache = dir.str() + "KOVAVideo";
    const LoudnessIndex index(LoudnessFolder(cache));
    const std::string old = dir.Write("KOVAVideo/old.mp3", "old").string();
    const std::string kept = dir.Write("KOVAVideo/kept.mp3", "kept").string();
    const LoudnessMeasure m{State::Measured, -20.0, -4.0};
    ASSERT_TRUE(index.Store(*LoudnessIndex::KeyOf(old), m));
    ASSERT_TRUE(index.Store(*LoudnessIndex::KeyOf(kept), m));
    // Both probes give fixed answers for any path, so only the download record and the keep list
    // decide what goes.
    const DiskSource full{[](const std::string&) { return 0.0F; },
                          [](const std::string&) -> uint64_t { return 1; }};
    RecordDownload(cache, "old.mp3");  // the cleaner deletes only what was downloaded
    // The keep list names kept.mp3 by URL and only old.mp3 was recorded as downloaded, so exactly
    // one file is expected to go.
    EXPECT_EQ(ClearOldMusic(
                  cache, 100, [] { return std::vector<std::string>{"http://h/kept.mp3"}; }, full),
              1);
    EXPECT_FALSE(fs::exists(old));
    EXPECT_FALSE(fs::exists(index.SidecarOf(old)));
    // The kept file's measurement survives the clean.
    EXPECT_EQ(index.Find(*LoudnessIndex::KeyOf(kept)), m);
}

TEST(LoudnessIndex, SurvivesAKillWhileWriting) {
    TempDir dir;
    const LoudnessIndex index(LoudnessFolder(dir.str()));
    std::vector<LoudnessIndex::Key> keys;
    keys.reserve(8);
    // Eight files of 100 to 107 bytes, so each has its own key.
    for (int i = 0; i < 8; ++i) {
        keys.push_back(*LoudnessIndex::KeyOf(
            dir.Write("song" + std::to_string(i) + ".mp3", std::string(100 + i, 'x')).string()));
    }
    // Six rounds, each killing after a longer wait (5, 12, … 40 ms), so SIGKILL lands at different
    // points of a store.
    for (int round = 0; round < 6; ++round) {
        int started[2];
        // The pipe tells the parent when the child has finished one full pass, so every key has a
        // record before the kill.
        ASSERT_EQ(::pipe(started), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child never leaves this loop; it ends only by SIGKILL, storing LUFS values that
            // cycle through -20, -21, -22 and -23.
            for (int i = 0;; ++i) {
                for (const auto& k : keys) {
                    index.Store(k, LoudnessMeasure{State::Measured, -20.0 - (i % 4), -3.0});
                }
                if (i == 0) {
                    (void)!::write(started[1], "1", 1);
                }
            }
        }
        char byte = 0;
        // Blocks until the child's first full pass is done.
        ASSERT_EQ(::read(started[0], &byte, 1), 1);
        ::close(started[0]);
        ::close(started[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + 7 * round));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // A torn write would show as a missing record or a LUFS outside the values the child ever
        // stored.
        for (const auto& k : keys) {
            const auto found = index.Find(k);
            ASSERT_TRUE(found) << "round " << round << " " << k.path;
            EXPECT_TRUE(found->lufs <= -20.0 && found->lufs >= -23.0) << found->lufs;
        }
    }
}

// A decoder that plays back a sample table per file name and counts its calls.
struct FakeDecoder {
    // Interleaved stereo per file name; a name missing from the map makes the decode fail.
    std::map<std::string, std::vector<float>> sound;  // absent: cannot decode
    std::atomic<int> calls{0};
    LoudnessDecodeFn Fn() {
        return
            [this](const std::string& path, const std::function<void(const float*, size_t)>& sink,
                   const std::atomic<bool>& /*stop*/) {
                // Counts every call, failed ones included, so the tests can see what was decoded
                // and how often.
                ++calls;
                // Looked up by file name alone: the folder a path lies in does not matter.
                const auto it = sound.find(fs::path(path).filename().string());
                if (it == sound.end()) {
                    return false;
                }
                // The whole table goes to the sink in one call, as size/2 stereo frames.
                sink(it->second.data(), it->second.size() / 2);
                return true;
            };
    }
};

TEST(LoudnessService, MeasuresOnceAndRebuildsGarbage) {
    TempDir dir;
    const std::string cache = dir.str() + "KOVAVideo";
    FakeDecoder decoder;
    // -8 dB peak gives about -8 LUFS, so at -18 the gain should be -10; the -28 dB tone gives +10,
    // within the ±12 limit.
    decoder.sound["loud.mp3"] = Sine(2.0, std::pow(10.0, -8.0 / 20.0));
    decoder.sound["quiet.wav"] = Sine(2.0, std::pow(10.0, -28.0 / 20.0));
    // kRate * 4 floats is two seconds of stereo silence.
    decoder.sound["silent.mp3"] = std::vector<float>(size_t{kRate} * 4, 0.0F);
    const std::string loud = dir.Write("KOVAVideo/loud.mp3", "1").string();
    const std::string quiet = dir.Write("KOVAVideo/quiet.wav", "2").string();
    const std::string silent = dir.Write("KOVAVideo/silent.mp3", "3").string();
    // No entry in the decoder's table: this one fails to decode.
    const std::string broken = dir.Write("KOVAVideo/broken.mp3", "4").string();
    // Neither the picture nor the file with the partial suffix is decoded: the expected five calls
    // are the four sound files in the cache plus the local one.
    dir.Write("KOVAVideo/cover.jpg", "5");
    dir.Write("KOVAVideo/partial.mp3_qx", "6");
    // Outside the cache, this file is measured only because GainFor asks for it.
    const std::string local = dir.Write("local/own.mp3", "7").string();  // outside the cache
    decoder.sound["own.mp3"] = decoder.sound["quiet.wav"];

    test::LogCapture log;
    {
        LoudnessService service([cache] { return cache; }, -18.0, decoder.Fn(), kRate, 2);
        // Not measured yet: 0 dB, and queued.
        EXPECT_EQ(service.GainFor(local), 0.0);
        EXPECT_EQ(service.Pending(), 1);
        service.Start();
        ASSERT_TRUE(service.WaitIdle(std::chrono::seconds(20)));
        EXPECT_EQ(service.Pending(), 0);
        EXPECT_EQ(decoder.calls.load(), 5) << "the cache's four sound files and the local one";
        EXPECT_NEAR(service.GainFor(loud), -10.0, 0.3);
        EXPECT_NEAR(service.GainFor(quiet), 10.0, 0.3);
        EXPECT_NEAR(service.GainFor(local), 10.0, 0.3);
        EXPECT_EQ(service.GainFor(silent), 0.0);
        EXPECT_EQ(service.GainFor(broken), 0.0);
        EXPECT_EQ(service.Known(broken)->state, State::Unmeasurable);
        // A URL is neither measured nor queued: it gets 0 dB.
        EXPECT_EQ(service.GainFor("http://host/loud.mp3"), 0.0);
        // Asked again and again: no retry.
        for (int i = 0; i < 3; ++i) {
            service.GainFor(broken);
        }
        ASSERT_TRUE(service.WaitIdle(std::chrono::seconds(20)));
        EXPECT_EQ(decoder.calls.load(), 5);
    }
    // One log line per measured file; the " LUFS, true peak " figure appears three times, for
    // loud, quiet and the local file, since silent and broken have no figures.
    EXPECT_EQ(log.Containing("Loudness " + broken).size(), 1U);
    EXPECT_EQ(log.Containing("Loudness " + loud).size(), 1U);
    EXPECT_EQ(log.Containing(" LUFS, true peak ").size(), 3U);

    // A new start finds every measurement; a garbage one is measured again.
    const LoudnessIndex index(LoudnessFolder(cache));
    // A garbage sidecar for loud: the second service's scan must decode only that file again,
    // raising the calls from 5 to 6.
    ASSERT_TRUE(WriteFileAtomic(index.SidecarOf(loud), "\x7f\x45garbage"));
    {
        LoudnessService service([cache] { return cache; }, -18.0, decoder.Fn(), kRate, 2);
        service.Start();
        ASSERT_TRUE(service.WaitIdle(std::chrono::seconds(20)));
        EXPECT_EQ(decoder.calls.load(), 6);
        EXPECT_NEAR(service.GainFor(loud), -10.0, 0.3);
    }
    // The re-measurement rewrote the sidecar with a valid record.
    EXPECT_EQ(index.Find(*LoudnessIndex::KeyOf(loud))->state, State::Measured);
}

// A file that decodes on and on (an endless tune out of a few bytes) is
// given up at the caps and stored as unmeasurable: measured once, not at
// every start, and the files behind it are measured meanwhile.
TEST(LoudnessService, AnEndlessFileIsCappedAndNotMeasuredAgain) {
    TempDir dir;
    const std::string cache = dir.str() + "KOVAVideo";
    // A small file that the decode below treats as never-ending.
    const std::string endless =
        dir.Write("KOVAVideo/endless.mp3", std::string(158, '\x33')).string();
    const std::string song = dir.Write("KOVAVideo/song.mp3", "x").string();
    std::atomic<int> calls{0};
    const std::vector<float> tone = Sine(1.0, 0.3);
    // Other files get one second of tone; the endless one feeds the sink until the service sets
    // stop, then reports failure.
    const LoudnessDecodeFn decode = [&](const std::string& path,
                                        const std::function<void(const float*, size_t)>& sink,
                                        const std::atomic<bool>& stop) {
        ++calls;
        if (path != endless) {
            sink(tone.data(), tone.size() / 2);
            return true;
        }
        while (!stop.load()) {  // as long as anyone listens
            sink(tone.data(), tone.size() / 2);
        }
        return false;
    };
    struct Case {
        const char* what;
        LoudnessCaps caps;
    };
    // Each case sets one cap low and the other out of reach, so each cap alone must end the
    // endless decode.
    const Case cases[] = {{"audio length", {5.0, 1e9}}, {"CPU seconds", {1e9, 0.2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the stored measurements and the count, so each case starts with nothing known.
        fs::remove_all(LoudnessFolder(cache));
        calls = 0;
        // Two service lifetimes over the same folder: the second must find both results stored and
        // decode nothing.
        for (int start = 0; start < 2; ++start) {
            LoudnessService service([cache] { return cache; }, -18.0, decode, kRate, 2);
            service.SetCaps(c.caps);
            service.Start();
            ASSERT_TRUE(service.WaitIdle(std::chrono::seconds(60)));
            EXPECT_EQ(service.Known(endless)->state, State::Unmeasurable);
            EXPECT_EQ(service.GainFor(endless), 0.0);
            EXPECT_EQ(service.Known(song)->state, State::Measured);
        }
        // Two calls in total: endless and song once each, both during the first start.
        EXPECT_EQ(calls.load(), 2) << "each file once, over two starts";
    }
}

// The measurements are read on the player's path: a FIFO, a device link or
// a huge sparse file in their folder is no measurement and holds nothing.
TEST(LoudnessIndex, OnlySmallRegularFilesAreRead) {
    TempDir dir;
    const LoudnessIndex index(dir.path() / ".loudness");
    fs::create_directories(index.Folder());
    const std::string fifoFile = dir.Write("a.mp3", "a").string();
    const std::string hugeFile = dir.Write("b.mp3", "b").string();
    const std::string linkFile = dir.Write("c.mp3", "c").string();
    // A FIFO as sidecar: opening it for reading would block with no writer.
    ASSERT_EQ(::mkfifo(index.SidecarOf(fifoFile).c_str(), 0600), 0);
    {
        // Seeking 2 GiB and writing one byte makes a sparse file that would be huge to read.
        std::ofstream huge(index.SidecarOf(hugeFile));
        huge.seekp(std::streamoff{2} << 30);
        huge << '}';
    }
    // A link to /dev/zero would read forever.
    fs::create_symlink("/dev/zero", index.SidecarOf(linkFile));
    const auto started = std::chrono::steady_clock::now();
    for (const std::string& f : {fifoFile, hugeFile, linkFile}) {
        EXPECT_FALSE(index.Find(*LoudnessIndex::KeyOf(f))) << f;
    }
    // All three must be refused within two seconds together, so none was opened for a blocking or
    // endless read.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    // Stored over, each is a measurement again.
    for (const std::string& f : {fifoFile, hugeFile}) {
        fs::remove(index.SidecarOf(f));
        const auto key = *LoudnessIndex::KeyOf(f);
        ASSERT_TRUE(index.Store(key, LoudnessMeasure{State::Measured, -20.0, -3.0}));
        EXPECT_EQ(index.Find(key)->lufs, -20.0);
    }
}

// A finished download is measured at once, not at the next minute's scan,
// and the scan follows the media folder where it is now.
TEST(LoudnessService, MeasuresSoonWhatItIsToldAndFollowsTheFolder) {
    TempDir dir;
    FakeDecoder decoder;
    decoder.sound["new.mp3"] = Sine(1.0, 0.3);
    decoder.sound["moved.mp3"] = Sine(1.0, 0.3);
    // The service calls the getter on each use, so Set below moves where it looks.
    Guarded<std::string> folder(dir.str() + "first");
    fs::create_directories(dir.path() / "first");
    LoudnessService service([&folder] { return folder.Get(); }, -18.0, decoder.Fn(), kRate, 2);
    service.Start();
    ASSERT_TRUE(service.WaitIdle(std::chrono::seconds(20)));  // the first scan: nothing
    const std::string fresh = dir.Write("first/new.mp3", "1").string();
    // Called from another thread, as a download worker would after finishing a file.
    std::thread worker([&] { service.MeasureSoon(fresh); });  // the download worker
    worker.join();
    ASSERT_TRUE(test::WaitUntil([&] { return service.Known(fresh).has_value(); }, 5000));
    EXPECT_EQ(service.Known(fresh)->state, State::Measured);
    // Neither a picture nor a URL is queued, so the call count stays at the single decode of
    // new.mp3.
    service.MeasureSoon(dir.str() + "first/cover.jpg");  // not sound: nothing
    service.MeasureSoon("http://host/new.mp3");
    ASSERT_TRUE(service.WaitIdle(std::chrono::seconds(20)));
    EXPECT_EQ(decoder.calls.load(), 1);

    // The player names the file likely to follow; the engine passes it on.
    MediaEngine engine;
    std::vector<std::string> asked;
    engine.SetGainSource([&asked](const std::string& p) {
        asked.push_back(p);
        return 0.0;
    });
    // Only the local path reaches the gain source; the URL is not passed on.
    engine.Foresee(fresh);
    engine.Foresee("http://host/new.mp3");
    EXPECT_EQ(asked, (std::vector<std::string>{fresh}));

    folder.Set(dir.str() + "second");
    const std::string moved = dir.Write("second/moved.mp3", "2").string();
    // Switching folders leaves the old measurement folder in place.
    EXPECT_TRUE(fs::exists(LoudnessFolder(dir.str() + "first")));
    // Not measured yet, so 0 dB, but the ask queues it in the new folder.
    EXPECT_EQ(service.GainFor(moved), 0.0);  // asked by the player: measured
    ASSERT_TRUE(service.WaitIdle(std::chrono::seconds(20)));
    EXPECT_TRUE(fs::exists(LoudnessFolder(dir.str() + "second")))
        << "the measurements live beside the folder in use";
}

TEST(LoudnessSetting, AbsentOffAndOn) {
    const struct {
        const char* doc;
        bool open;
        double target;
    } cases[] = {
        {R"({})", false, -18.0},
        {R"({"loudness": true})", false, -18.0},
        {R"({"loudness": {"open": false, "target": -14}})", false, -14.0},
        {R"({"loudness": {"open": true}})", true, -18.0},
        {R"({"loudness": {"open": true, "target": -23}})", true, -23.0},
        {R"({"loudness": {"open": 1, "target": -16.5}})", true, -16.5},
        {R"({"loudness": {"open": true, "target": "-14"}})", true, -18.0},
    };
    // The table shows the rules: a non-object value leaves loudness off at -18, open counts when
    // numeric (1 is on), a target is read even when off, and a string target falls back to -18.
    for (const auto& c : cases) {
        Json::Value doc;
        ASSERT_TRUE(ParseJson(c.doc, doc));
        const TerminalSettings s = TerminalSettings::Parse(doc);
        EXPECT_EQ(s.loudness.open, c.open) << c.doc;
        EXPECT_EQ(s.loudness.targetLufs, c.target) << c.doc;
    }
    // The package's default turns it on at -18.
    Json::Value shipped;
    // Reads the Config.ini shipped in the source tree's packaging folder.
    ASSERT_TRUE(ReadJsonFile(fs::path(KOVA_SOURCE_DIR) / "packaging/Config.ini", shipped));
    const TerminalSettings s = TerminalSettings::Parse(shipped);
    EXPECT_TRUE(s.loudness.open);
    EXPECT_EQ(s.loudness.targetLufs, -18.0);
}

// libvlc decodes what the terminal plays; what it cannot is unmeasurable.
TEST(LoudnessDecode, RealFilesThroughLibvlc) {
    TempDir dir;
    // A -16 dB tone, written as a real 16-bit WAV for libvlc to decode.
    const auto tone = Sine(3.0, std::pow(10.0, -16.0 / 20.0));
    const std::string wav = dir.Write("tone.wav", Wav(tone)).string();
    // 5000 bytes of one repeated byte value, which is not a sound file libvlc can decode.
    const std::string junk = dir.Write("junk.mp3", std::string(5000, '\x5a')).string();
    AudioDecoder decoder;
    std::atomic<bool> stop{false};
    auto decode = [&decoder](const std::string& p,
                             const std::function<void(const float*, size_t)>& sink,
                             const std::atomic<bool>& s) { return decoder.Decode(p, sink, s); };
    // Decoded at AudioDecoder's own rate and channel count; the result is optional and must be
    // present here.
    const auto m = MeasureLoudness(wav, decode, AudioDecoder::kRate, AudioDecoder::kChannels, stop);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->state, State::Measured);
    // Compared with the same tone measured from memory, so decoding and 16-bit rounding must stay
    // within 0.3 LU.
    EXPECT_NEAR(m->lufs, MeasureSamples(tone.data(), tone.size() / 2, kRate, 2).lufs, 0.3);
    const auto bad =
        MeasureLoudness(junk, decode, AudioDecoder::kRate, AudioDecoder::kChannels, stop);
    ASSERT_TRUE(bad);
    // A failed decode still returns a value, recorded as Unmeasurable.
    EXPECT_EQ(bad->state, State::Unmeasurable);
}

// Integrated loudness of what libvlc's file output wrote for one item.
double RenderedLufs(const std::string& file, const std::string& out, LoudnessService* service) {
    test::RecordingTarget target;
    {
        MediaEngine engine;
        // libvlc writes its audio as 16-bit samples to the out file, with a dummy video output.
        engine.SetExtraArguments({"--aout=afile", "--audiofile-format=s16",
                                  "--audiofile-file=" + out, "--vout=dummy", "--quiet"});
        engine.PostEventsTo(&target);
        // Without a service no gain source is set, so the item plays at its own level.
        if (service != nullptr) {
            engine.SetGainSource([service](const std::string& p) { return service->GainFor(p); });
        }
        if (!engine.Open("", file)) {
            return NAN;
        }
        const uint64_t item = engine.CurrentItem();
        // Polls every 20 ms for up to 20 s for the end event of this item; the engine's scope then
        // closes before the output file is read.
        test::WaitUntil(
            [&] {
                for (const auto& m : target.WithId(msg::kEngineEnd)) {
                    if (m.lParam == static_cast<int64_t>(item)) {
                        return true;
                    }
                }
                return false;
            },
            20000, 20);
    }
    unsigned channels = 0;
    unsigned rate = 0;
    const auto samples = ReadWav16(out, channels, rate);
    // An empty or unreadable output gives NaN, which makes the caller's comparisons fail.
    if (channels == 0 || rate == 0 || samples.empty()) {
        return NAN;
    }
    return MeasureSamples(samples.data(), samples.size() / channels, rate, channels).lufs;
}

TEST(LoudnessEndToEnd, TwoItemsPlayAtOneLevel) {
    TempDir dir;
    const std::string cache = dir.str() + "KOVAVideo";
    // Tones at -30 dB and -10 dB, 20 dB apart.
    const std::string quiet =
        dir.Write("KOVAVideo/quiet.wav", Wav(Sine(4.0, std::pow(10.0, -30.0 / 20.0)))).string();
    const std::string loud =
        dir.Write("KOVAVideo/loud.wav", Wav(Sine(4.0, std::pow(10.0, -10.0 / 20.0)))).string();

    // Off: the sound differs as the files do.
    const double offQuiet = RenderedLufs(quiet, dir.str() + "off-quiet.wav", nullptr);
    const double offLoud = RenderedLufs(loud, dir.str() + "off-loud.wav", nullptr);
    EXPECT_NEAR(offLoud - offQuiet, 20.0, 1.0) << offQuiet << " " << offLoud;

    LoudnessSetting setting;
    setting.open = true;
    setting.targetLufs = -18.0;
    MediaEngine unused;
    const auto service = StartLoudness(
        setting, [cache] { return cache; }, unused);
    ASSERT_TRUE(service);
    // The scan of the cache must finish, so both files have gains before they are played.
    ASSERT_TRUE(service->WaitIdle(std::chrono::seconds(30)));
    // Gains at -18: quiet -18 - (-30) = +12, exactly the limit; loud -18 - (-10) = -8; both files
    // should come out at -18.
    const double onQuiet = RenderedLufs(quiet, dir.str() + "on-quiet.wav", service.get());
    const double onLoud = RenderedLufs(loud, dir.str() + "on-loud.wav", service.get());
    EXPECT_LE(std::fabs(onLoud - onQuiet), 1.0) << onQuiet << " " << onLoud;
    // offLoud + 10 is the offset the render path adds to a -10 file, so the loud item should
    // render at -18 plus that offset.
    EXPECT_NEAR(onLoud, -18.0 + (offLoud + 10.0), 1.0) << onQuiet << " " << onLoud;
}

}  // namespace
}  // namespace kova
