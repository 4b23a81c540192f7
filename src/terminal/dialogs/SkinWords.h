#pragma once
// Words the viewers and editors show that the schedule keeps as codes: the
// skin names them in its own language.
#include <cstdint>
#include <string>

#include "terminal/model/SkinDocument.h"
#include "terminal/schedule/PlanModel.h"

namespace kova {

// The day text of a day code (0 every day, 1..7 Monday..Sunday); the
// schedule's own text when the skin has none.
inline std::string SkinDayText(int64_t code) {
    const int index = code >= 0 && code <= 7 ? static_cast<int>(code) : 0;
    std::string text = SkinSectionText("Days", index);
    return text.empty() ? std::string(DayText(index)) : text;
}

}  // namespace kova
