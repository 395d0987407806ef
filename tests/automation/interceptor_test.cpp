/*
 * Exercises the Interceptor's call log and fault rules, and the creation failures an
 * InProcessConnector can be told to produce. The host objects are the Root and Child of
 * testserver.h, made directly in the test, with no server thread or socket involved.
 */
#include "testserver.h"

#include "automation/inprocess.h"
#include "automation/interceptor.h"

#include <gtest/gtest.h>

using namespace velmora::automation;
using namespace velmora::automation::testing;

TEST(Interceptor, LogsCallsInOrderAcrossTheObjectsItHandsOut)
{
    Interceptor interceptor;
    DispatchPtr root = interceptor.wrap(std::make_shared<Root>());
    DispatchPtr child = root->call(Member::id(2), { Variant(qint32(4)) }).toObject();
    child->get(Member::id(1));
    // A wrapped object passed back reaches the host unwrapped.
    EXPECT_EQ(root->call(Member::named(QStringLiteral("tagof")), { Variant(child) }).toInt(), 4);

    // Two calls went by id and one by a lower-case name, yet the log gives the names as the member
    // tables spell them, and an object argument by its type name.
    EXPECT_EQ(interceptor.callTexts(),
        (QStringList { QStringLiteral("Root.Child(4) call"), QStringLiteral("Child.Tag() get"),
            QStringLiteral("Root.TagOf(Child) call") }));
    EXPECT_EQ(interceptor.count(QStringLiteral("Child"), QStringLiteral("Tag")), 1);
}

TEST(Interceptor, FailsTheChosenOccurrenceOnly)
{
    Interceptor interceptor;
    FaultRule rule;
    rule.object = QStringLiteral("Root");
    rule.member = QStringLiteral("Echo");
    // Occurrences count from 1: with repeat 2, the second and third Echo fail, which are i = 1 and
    // i = 2.
    rule.occurrence = 2;
    rule.repeat = 2;
    rule.number = 1000;
    rule.description = QStringLiteral("Chosen failure");
    interceptor.failOn(rule);
    DispatchPtr root = interceptor.wrap(std::make_shared<Root>());
    std::vector<int> outcome;
    for (int i = 0; i < 5; ++i) {
        try {
            root->call(Member::id(1), { Variant(qint32(i)) });
            outcome.push_back(0);
        } catch (const Error& e) {
            EXPECT_EQ(e.description(), QStringLiteral("Chosen failure"));
            outcome.push_back(e.number());
        }
    }
    EXPECT_EQ(outcome, (std::vector<int> { 0, 1000, 1000, 0, 0 }));
    // Index 1 is the second Echo, the first to fail; its entry ends in the error number.
    EXPECT_EQ(interceptor.callTexts(QStringLiteral("Echo")).at(1), QStringLiteral("Root.Echo(1) call !1000"));
}

TEST(InProcessConnector, CanActAsIfTheHostWereNotRunning)
{
    InProcessConnector connector([] { return DispatchPtr(std::make_shared<Root>()); });
    connector.failNextCreations(1);
    EXPECT_THROW(connector.createObject(kApplicationProgId), Error);
    EXPECT_TRUE(connector.createObject(kApplicationProgId));
    connector.setRunning(false);
    // Caught by hand, since EXPECT_THROW would not show the number and description.
    try {
        connector.createObject(kApplicationProgId);
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), 429);
        EXPECT_TRUE(e.description().contains(kApplicationProgId));
    }
}
