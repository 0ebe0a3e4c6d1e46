#include "tools/dsemu/fault.h"

namespace dsemu {

ReplyPlan ReplyFaults::Plan(const Knobs& knobs, std::string text, const std::string& requestName) {
    ReplyPlan plan;
    if (knobs.mute)
        return plan;
    ++m_replies;
    if (knobs.dropEveryNthReply != 0 && m_replies % knobs.dropEveryNthReply == 0)
        return plan;
    if (knobs.replyLetter && !text.empty())
        text[0] = *knobs.replyLetter;
    auto letter = knobs.replyLetterFor.find(requestName);
    if (letter != knobs.replyLetterFor.end() && !text.empty())
        text[0] = letter->second;
    plan.send = true;
    plan.text = std::move(text);
    plan.delay = knobs.replyDelay;
    plan.copies = 1 + knobs.duplicateReplies;
    return plan;
}

} // namespace dsemu
