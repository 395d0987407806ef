/*
 * Lets a member answer its call later, once, by value or by fault. Calls being served on a thread
 * form a stack linked through m_outer, and deferAnswer() takes over the innermost. A caller's
 * leaving runs the stored callback but leaves the answer open.
 */
#include "deferredanswer.h"

#include "error.h"

namespace velmora::automation {

namespace {

thread_local detail::DeferrableCall* t_servedCall = nullptr;

} // namespace

DeferredAnswer::DeferredAnswer(Deliver deliver)
    : m_deliver(std::move(deliver))
{
}

DeferredAnswer::~DeferredAnswer()
{
    if (!m_answered)
        fail(Error(err::AutomationError, QStringLiteral("Automation error: the host dropped the call unanswered")));
}

void DeferredAnswer::resolve(const Variant& value)
{
    // Marked before delivery, so a second answer, even one made from inside m_deliver, does
    // nothing.
    if (std::exchange(m_answered, true))
        return;
    m_gone = nullptr;
    m_deliver(value, nullptr);
}

void DeferredAnswer::fail(const Error& fault)
{
    if (std::exchange(m_answered, true))
        return;
    m_gone = nullptr;
    m_deliver(std::nullopt, &fault);
}

void DeferredAnswer::whenCallerLeaves(std::function<void()> gone)
{
    if (m_answered)
        return;
    if (m_callerLeft) {
        gone();
        return;
    }
    m_gone = std::move(gone);
}

void DeferredAnswer::callerHasLeft()
{
    if (m_answered || std::exchange(m_callerLeft, true))
        return;
    // Taken out first: what it runs may let go of this answer's last owner but the caller's.
    if (const std::function<void()> gone = std::exchange(m_gone, nullptr))
        gone();
}

DeferredAnswerPtr deferAnswer()
{
    detail::DeferrableCall* call = t_servedCall;
    // A second request during the same call gets an empty pointer.
    if (!call || call->m_deferred)
        return {};
    call->m_deferred = true;
    return call->makeAnswer();
}

namespace detail {

DeferrableCall::DeferrableCall()
    : m_outer(std::exchange(t_servedCall, this))
{
}

DeferrableCall::~DeferrableCall()
{
    // Nested calls must end innermost first, or t_servedCall would be left pointing at a destroyed
    // one.
    t_servedCall = m_outer;
}

} // namespace detail

} // namespace velmora::automation
