/*
 * Turns one reply into a send plan under the knobs. Mute is checked first. Then the first ignored
 * on-the-fly commands are skipped and the rest reworded. Then every Nth reply is dropped and the
 * status letter is overridden. The two counters live across calls: muted replies advance neither,
 * and skipped on-the-fly commands do not advance the reply count.
 */
#include "tools/dsemu/fault.h"

namespace dsemu {

namespace {

// The serial-settings commands: "P", then two letters or a letter and a pin ("PBR", "PG2").
bool IsOnFlyRequest(const std::string& name) {
    return name.size() == 3 && name[0] == 'P';
}

} // namespace

std::string WordOnFlyReply(const std::string& text, ReplyForm form, long fixedNumber) {
    if (form == ReplyForm::Echo || text.empty())
        return text;
    // Example: "A3|1f" with FixedNumber 7 gives "A7|1f"; any other form but Echo gives "A|1f".
    std::size_t suffix = text.find('|');
    std::string tail = suffix == std::string::npos ? "" : text.substr(suffix);
    std::string worded(1, text[0]);
    if (form == ReplyForm::FixedNumber)
        worded += std::to_string(fixedNumber);
    return worded + tail;
}

ReplyPlan ReplyFaults::Plan(const Knobs& knobs, std::string text, const std::string& requestName) {
    ReplyPlan plan;
    if (knobs.mute)
        return plan;
    if (IsOnFlyRequest(requestName)) {
        if (++m_onFlyRequests <= knobs.ignoreFirstCommands)
            return plan;
        text = WordOnFlyReply(text, knobs.replyForm, knobs.fixedReplyNumber);
    }
    ++m_replies;
    if (knobs.dropEveryNthReply != 0 && m_replies % knobs.dropEveryNthReply == 0)
        return plan;
    if (knobs.replyLetter && !text.empty())
        text[0] = *knobs.replyLetter;
    auto letter = knobs.replyLetterFor.find(requestName);
    // Applied after the general letter, so a per-name letter wins.
    if (letter != knobs.replyLetterFor.end() && !text.empty())
        text[0] = letter->second;
    plan.send = true;
    plan.text = std::move(text);
    plan.delay = knobs.replyDelay;
    plan.copies = 1 + knobs.duplicateReplies;
    return plan;
}

} // namespace dsemu
