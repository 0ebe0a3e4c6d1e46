#include "tools/dsemu/fault.h"

namespace dsemu {

ReplyPlan ReplyFaults::Plan(const Knobs& knobs, std::string text) {
    ReplyPlan plan;
    if (knobs.mute)
        return plan;
    ++m_replies;
    if (knobs.dropEveryNthReply != 0 && m_replies % knobs.dropEveryNthReply == 0)
        return plan;
    if (knobs.replyLetter && !text.empty())
        text[0] = *knobs.replyLetter;
    plan.send = true;
    plan.text = std::move(text);
    plan.delay = knobs.replyDelay;
    return plan;
}

} // namespace dsemu
