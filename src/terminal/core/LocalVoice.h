#pragma once
// The terminal's own voice: eSpeak NG speaks an announcement into a WAV file
// when the speech server cannot be had, so a call is still heard with the
// line down.
#include <filesystem>
#include <string>

namespace kova {

enum class VoiceLanguage { Mandarin, English };

// Mandarin when the text holds a Chinese character, else English: chosen by
// what is said, not by the skin.
VoiceLanguage LanguageOf(const std::string& text);

class ILocalVoice {
  public:
    virtual ~ILocalVoice() = default;
    // Writes text, spoken, as a WAV file: whole, or not at all.
    virtual bool Speak(const std::string& text, VoiceLanguage language,
                       const std::filesystem::path& wav) = 0;
};

// eSpeak NG, one synthesis at a time for the whole process. Without the
// library's voice data it logs that once and speaks nothing.
ILocalVoice& SystemVoice();

}  // namespace kova
