#pragma once

#include "variant.h"

#include <functional>
#include <memory>
#include <optional>

namespace velmora::automation {

class Error;

// The answer to a call that a member gives later. A member that has to wait on another program (the
// owner of the clipboard, say) takes over its call's answer with deferAnswer() and returns at once, so
// the host's thread goes on serving its other clients; the caller keeps waiting, as for any call. The
// answer is given from the thread that served the call.
class DeferredAnswer
{
public:
    // value, or else the fault; nullopt for the value means the call failed.
    using Deliver = std::function<void(const std::optional<Variant>& value, const Error* fault)>;

    explicit DeferredAnswer(Deliver deliver);
    // An answer never given is a fault, so the caller is not left waiting.
    ~DeferredAnswer();
    DeferredAnswer(const DeferredAnswer&) = delete;
    DeferredAnswer& operator=(const DeferredAnswer&) = delete;

    void resolve(const Variant& value);
    void fail(const Error& fault);
    bool answered() const { return m_answered; }

    // Runs `gone` once, when the caller goes away (its connection closes) before the answer is given, so
    // that a member can stop waiting on another program for an answer nobody wants any more. Runs at once
    // when the caller is gone already; never after the answer was given.
    void whenCallerLeaves(std::function<void()> gone);
    bool callerLeft() const { return m_callerLeft; }
    // Said by the connection that carries the call, as it closes.
    void callerHasLeft();

private:
    Deliver m_deliver;
    std::function<void()> m_gone;
    bool m_answered = false;
    bool m_callerLeft = false;
};

using DeferredAnswerPtr = std::shared_ptr<DeferredAnswer>;

// Inside a member called through an Endpoint: takes over the answer of the call being served; whatever the
// member then returns or throws is ignored. Elsewhere (an in-process call) gives nothing, and the member
// answers as usual.
DeferredAnswerPtr deferAnswer();

namespace detail {

// What the Endpoint tells deferAnswer() about the call it serves on this thread, for as long as it lives.
class DeferrableCall
{
public:
    DeferrableCall();
    virtual ~DeferrableCall();
    DeferrableCall(const DeferrableCall&) = delete;
    DeferrableCall& operator=(const DeferrableCall&) = delete;

    bool deferred() const { return m_deferred; }

protected:
    virtual DeferredAnswerPtr makeAnswer() = 0;

private:
    friend DeferredAnswerPtr automation::deferAnswer();
    DeferrableCall* m_outer;
    bool m_deferred = false;
};

} // namespace detail

} // namespace velmora::automation
