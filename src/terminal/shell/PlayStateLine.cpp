/*
 * Turns a PlayBarFacts snapshot into the play bar's state line. The words come from the skin's
 * JSON: Word looks up plain keys and SourceWord the source list. ShortTime formats playing times.
 */
#include "terminal/shell/PlayStateLine.h"

namespace kova {
namespace {

// In jsoncpp, a missing key reads as a null value and gives an empty string.
QString Word(const Json::Value& words, const char* key) {
    return FromUtf8(words[key].asString());
}

QString SourceWord(const Json::Value& words, const PlayBarFacts& f) {
    const Json::Value& list = words["source"];
    // The list is indexed by source. A song sheet standing in for the plan uses the SongSheet
    // entry, and a local plan uses index 5. An index of zero or below, a list that is not an
    // array, or an index past its end gives an empty word, and then no part is added.
    int index = ToInt(f.player.source);
    if (f.player.source == ItemSource::Plan && f.sheetInsteadOfPlan) {
        index = ToInt(ItemSource::SongSheet);
    } else if (f.player.source == ItemSource::Plan && f.localPlan) {
        index = 5;
    }
    return index > 0 && list.isArray() && static_cast<Json::ArrayIndex>(index) < list.size()
               ? FromUtf8(list[index].asString())
               : QString();
}

}  // namespace

// Negative values count as 0. Example: 3725000 ms is 3725 s, which gives "1:02:05", while 59999 ms
// gives "00:59".
QString ShortTime(int64_t ms) {
    const int64_t s = std::max<int64_t>(ms, 0) / 1000;
    const auto two = [](int64_t v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (s >= 3600) {
        return QString::number(s / 3600) + QLatin1Char(':') + two(s / 60 % 60) + QLatin1Char(':') +
               two(s % 60);
    }
    return two(s / 60) + QLatin1Char(':') + two(s % 60);
}

PlayBarLine DescribePlayBar(const PlayBarFacts& f, const Json::Value& words) {
    PlayBarLine line;
    const PlayState state = f.player.state;
    // Example: paused and streaming gives "paused · <source> · streaming". The tone is Warning
    // when paused or offline.
    if (state == PlayState::Playing || state == PlayState::Paused) {
        line.idle = false;
        QStringList parts;
        if (state == PlayState::Paused) {
            parts << Word(words, "paused");
        }
        if (const QString source = SourceWord(words, f); !source.isEmpty()) {
            parts << source;
        }
        // Streaming wins over offline, so only one of the two words is shown.
        if (f.player.fromNetwork) {
            parts << Word(words, "streaming");
        } else if (f.offline) {
            parts << Word(words, "offline");
        }
        if (f.downloadPercent >= 0) {
            parts << Word(words, "downloading").arg(f.downloadPercent);
        }
        line.text = parts.join(QStringLiteral(" · "));
        line.tone = f.offline || state == PlayState::Paused ? Outcome::Warning : Outcome::Neutral;
        return line;
    }
    if (state == PlayState::Opening) {
        // The title is known already; only the sound is not there yet.
        line.idle = false;
        line.text = Word(words, "opening");
        return line;
    }
    // Nothing plays: the first reason that holds, the gravest first.
    if (f.failuresInARow >= 2 && !f.fileAtFault) {
        line.text = Word(words, "device");
        line.tone = Outcome::Failure;
    } else if (f.failuresInARow >= 1) {
        line.text = Word(words, "failed").arg(FromUtf8(f.player.title));
        line.tone = Outcome::Failure;
    } else if (!f.planTimeNow && f.player.source != ItemSource::SongSheet) {
        line.text = Word(words, "noplan");
    } else if (f.queued > 0) {
        // The percent is clamped so that -1 (no download under way) shows as 0.
        line.text = Word(words, "download").arg(std::max(f.downloadPercent, 0));
        line.tone = Outcome::Warning;
    } else {
        line.text = Word(words, "idle");
    }
    // Being offline is added to whatever idle reason was chosen.
    if (f.offline) {
        line.text += QStringLiteral(" · ") + Word(words, "offlineidle");
    }
    return line;
}

}  // namespace kova
