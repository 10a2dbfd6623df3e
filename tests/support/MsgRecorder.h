// Records the message boxes shown while it lives and answers them, in place of modal dialogs.
#pragma once

#include <vector>

#include "common/uMessages.h"

class TMsgRecorder
{
public:
    explicit TMsgRecorder(TMsgButton answer = TMsgButton::mbYes)
    {
        MsgSetHook([this, answer](const TMsgBoxCall& call) {
            Calls.push_back(call);
            return call.kind == TMsgKind::mkQuestion ? answer : TMsgButton::mbOK;
        });
    }
    ~TMsgRecorder() { MsgSetHook({}); }
    TMsgRecorder(const TMsgRecorder&) = delete;
    TMsgRecorder& operator=(const TMsgRecorder&) = delete;

    std::vector<TMsgBoxCall> Calls;
};
