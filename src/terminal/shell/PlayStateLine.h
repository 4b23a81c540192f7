#pragma once
// What the play bar says besides the title: where the item comes from and
// how far it is, or, when nothing plays, why. The facts come from their
// owners (the player controller, the plan, the download queue, the status
// call); the words from the skin's "PlayDlg"."statestatic".
#include <QString>
#include <cstdint>

#include "base/Json.h"
#include "terminal/playback/PlayerController.h"
#include "terminal/ui/Skin.h"

namespace kova {

struct PlayBarFacts {
    PlayerController::Status player;
    bool localPlan = false;           // the plan in use is the shop's own
    bool sheetInsteadOfPlan = false;  // a song sheet's "play all" stands in for the plan
    bool planTimeNow = true;          // a plan slot covers the time now
    size_t queued = 0;                // downloads waiting
    int downloadPercent = -1;         // of the download under way; -1: none
    int failuresInARow = 0;           // items in a row that did not play (the player's count)
    bool fileAtFault = false;         // the last of them failed for its file, not the output
    bool offline = false;             // the service did not answer the last status call
};

struct PlayBarLine {
    QString text;
    Outcome tone = Outcome::Neutral;
    bool idle = true;  // nothing plays or is paused: no title, no time
};

// words: the skin's "statestatic" element.
PlayBarLine DescribePlayBar(const PlayBarFacts& facts, const Json::Value& words);

// "mm:ss", or "h:mm:ss" from an hour on.
QString ShortTime(int64_t ms);

}  // namespace kova
