#pragma once
// The on-the-fly command control of a pipeline, as the pipeline sees it: the in-band forms
// bring a transmit stage (the 0xFF escaper) and a receive stage (the reply parser), which the
// control owns; the out-of-band form brings none.

class CFilterNode;

class IOnFlyChannel {
public:
    virtual ~IOnFlyChannel() = default;
    // Stages that the control owns (StageOwnership::Member); null when it has none.
    virtual CFilterNode* TransmitStage() = 0;
    virtual CFilterNode* ReceiveStage() = 0;
};
