/*
 * Speaks text offline with eSpeak NG. LanguageOf scans UTF-8 text for CJK code points to choose
 * Mandarin or English, and SystemVoice hands out one EspeakVoice for the whole process. Speak
 * holds a mutex while it starts the library lazily on first use, picks a voice and synthesizes.
 * The library's callback appends samples to a vector passed as user data; the samples are then
 * wrapped in a WAV header and written out in one atomic step.
 */
#include "terminal/core/LocalVoice.h"

#include <espeak-ng/espeak_ng.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "base/Log.h"
#include "platform/Files.h"

namespace kova {
namespace {

// A code point from U+2E80 on (CJK radicals, ideographs, full-width forms)
// starts with a lead byte of 0xE2 0xBA or above.
bool IsChineseAt(const std::string& text, size_t i) {
    // Only lead bytes 0xE2 to 0xEF start three-byte sequences that can reach these ranges, and the
    // two bytes after them must exist within the text.
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0xE2 || b0 > 0xEF || i + 2 >= text.size()) {
        return false;
    }
    const auto b1 = static_cast<unsigned char>(text[i + 1]);
    // Joins the low four bits of the lead byte with six bits from each following byte: the bytes
    // E4 B8 AD give 0x4E2D, which falls inside 0x2E80 to 0x9FFF.
    const uint32_t cp = ((b0 & 0x0FU) << 12U) | ((b1 & 0x3FU) << 6U) |
                        (static_cast<unsigned char>(text[i + 2]) & 0x3FU);
    return (cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
           (cp >= 0xFF00 && cp <= 0xFFEF);
}

void PutLe(std::string& out, uint32_t value, int bytes) {
    // Little-endian, lowest byte first: 16 written in 4 bytes becomes 10 00 00 00.
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFFU);
    }
}

// 16-bit mono PCM, as eSpeak makes it.
std::string WavBytes(const std::vector<short>& samples, int rate) {
    // Two bytes per sample. The RIFF size counts everything after its own 8 bytes, which is 36
    // bytes of header plus the data: 1000 samples give 2000 data bytes and a RIFF size of 2036.
    const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::string wav = "RIFF";
    PutLe(wav, 36 + dataBytes, 4);
    wav += "WAVEfmt ";
    PutLe(wav, 16, 4);
    PutLe(wav, 1, 2);  // PCM
    PutLe(wav, 1, 2);  // mono
    PutLe(wav, static_cast<uint32_t>(rate), 4);
    // The byte rate is the sample rate times 2 bytes per mono 16-bit frame, so 22050 Hz gives
    // 44100; the block align of 2 and the 16 bits per sample follow from the same format.
    PutLe(wav, static_cast<uint32_t>(rate) * 2, 4);
    PutLe(wav, 2, 2);
    PutLe(wav, 16, 2);
    wav += "data";
    PutLe(wav, dataBytes, 4);
    for (const short s : samples) {
        // The cast to uint16_t keeps the two's-complement bits of negative samples.
        PutLe(wav, static_cast<uint16_t>(s), 2);
    }
    return wav;
}

std::string StatusText(espeak_ng_STATUS status) {
    // The buffer is zeroed first, so the text still ends even if the library writes nothing.
    std::array<char, 512> text{};
    espeak_ng_GetStatusCodeMessage(status, text.data(), text.size());
    return text.data();
}

class EspeakVoice final : public ILocalVoice {
  public:
    bool Speak(const std::string& text, VoiceLanguage language,
               const std::filesystem::path& wav) override {
        // The lock covers start-up, the choice of voice and the synthesis, because eSpeak's
        // current voice and its synthesis callback are global to the process.
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!Ready()) {
            return false;
        }
        // The pinyin voice reads Mandarin; the plain one spells it in English
        // on some builds of the data.
        const char* voice = language == VoiceLanguage::Mandarin ? "cmn-latn-pinyin" : "en";
        // When the named voice cannot be set, Mandarin falls back to "cmn"; English has no
        // fallback.
        if (espeak_ng_SetVoiceByName(voice) != ENS_OK &&
            (language != VoiceLanguage::Mandarin || espeak_ng_SetVoiceByName("cmn") != ENS_OK)) {
            LOG(ERROR) << "LocalVoice no voice " << voice;
            return false;
        }
        std::vector<short> samples;
        // The length passed includes the terminating NUL. The samples vector goes in as user data,
        // and OnSamples receives it through the events.
        const espeak_ng_STATUS status =
            espeak_ng_Synthesize(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0,
                                 espeakCHARS_UTF8 | espeakENDPAUSE, nullptr, &samples);
        // A run that gives no samples is treated as a failure, the same as a bad status.
        if (status != ENS_OK || espeak_ng_Synchronize() != ENS_OK || samples.empty()) {
            LOG(ERROR) << "LocalVoice synthesis failed: " << StatusText(status);
            return false;
        }
        // m_rate was set by Ready, which must have succeeded to get this far.
        return WriteFileAtomic(wav, WavBytes(samples, m_rate));
    }

  private:
    static int OnSamples(short* wav, int count, espeak_EVENT* events) {
        // Returning 0 tells eSpeak to go on. Calls with no samples or no user data add nothing.
        if (wav != nullptr && count > 0 && events != nullptr && events->user_data != nullptr) {
            auto* out = static_cast<std::vector<short>*>(events->user_data);
            out->insert(out->end(), wav, wav + count);
        }
        return 0;  // go on
    }

    // Caller holds m_mutex.
    bool Ready() {
        // m_tried limits start-up to one attempt for the life of the process; a failure stays
        // remembered because m_rate remains 0.
        if (m_tried) {
            return m_rate > 0;
        }
        m_tried = true;
        // A null path leaves eSpeak to find its data in its default place.
        espeak_ng_InitializePath(nullptr);
        espeak_ng_ERROR_CONTEXT context = nullptr;
        espeak_ng_STATUS status = espeak_ng_Initialize(&context);
        if (status == ENS_OK) {
            status = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr);
        }
        if (status != ENS_OK) {
            // Once: every later call plays as if there were no local voice.
            LOG(ERROR) << "LocalVoice unavailable, announcements need the speech server: "
                       << StatusText(status);
            espeak_ng_ClearErrorContext(&context);
            return false;
        }
        espeak_SetSynthCallback(&EspeakVoice::OnSamples);
        m_rate = espeak_ng_GetSampleRate();
        // A sample rate that is not positive also counts as not ready.
        return m_rate > 0;
    }

    std::mutex m_mutex;
    bool m_tried = false;
    int m_rate = 0;
};

}  // namespace

VoiceLanguage LanguageOf(const std::string& text) {
    // Continuation bytes (0x80 to 0xBF) never pass the lead-byte test, so trying every offset is
    // harmless. The first Chinese character decides the language; empty text gives English.
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsChineseAt(text, i)) {
            return VoiceLanguage::Mandarin;
        }
    }
    return VoiceLanguage::English;
}

ILocalVoice& SystemVoice() {
    // A function-local static is built on first use, and its construction is thread-safe under
    // C++11.
    static EspeakVoice voice;
    return voice;
}

}  // namespace kova
